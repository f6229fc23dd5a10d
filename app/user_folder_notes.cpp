/*
 * Turns the result of the user folder check into sentences for the log and for save failure
 * messages. UserFolderFaultText words the reason, and its empty result tells both callers that the
 * folder may be used. Each caller runs the check afresh and puts the reason after the folder's
 * path in a longer text.
 */
#include "app/user_folder_notes.h"

#include "app/data_file_saving.h"
#include "app/messages.h"
#include "platform/kept_copy.h"

namespace {

// The user folder's path as the check names folders: no trailing '/'.
std::string UserFolderPath() {
  std::string path = platform::UserFolder();
  // The size test keeps a root "/" whole, while "/home/a/" becomes "/home/a" and can equal
  // state.at.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string UserFolderFaultText(const platform::UserFolderState& state) {
  using Fault = platform::UserFolderFault;
  // The "it" wordings lean on the callers' sentence, which has already named the user folder;
  // another folder on its path must be named.
  const bool itself = state.at == UserFolderPath();
  // A new fault needs its own case below, or this is still null at PickLanguageText.
  const char* text = nullptr;
  switch (state.fault) {
    case Fault::kNone:
      return {};
    case Fault::kAnotherUsers:
      text = itself ? kUserFolderOfAnotherUser : kFolderOfAnotherUser;
      break;
    case Fault::kOthersMayWrite:
      text = itself ? kUserFolderOthersMayWrite : kFolderOthersMayWrite;
      break;
    case Fault::kRefusedLink:
      text = itself ? kUserFolderRefusedLink : kFolderRefusedLink;
      break;
    case Fault::kCannotBeMade:
      text = itself ? kUserFolderCannotBeMade : kFolderCannotBeMade;
      break;
  }
  // The English half ends in the blank before the '*': the sentence goes on.
  std::string picked = PickLanguageText(text, {state.at});
  while (!picked.empty() && picked.back() == ' ') picked.pop_back();
  return picked;
}

void LogUnusableUserFolder() {
  const std::string why = UserFolderFaultText(platform::CheckUserFolder(false));
  if (why.empty()) return;
  LogPickedLine(PickLanguageText(kUserFolderNotUsed, {platform::UserFolder(), why}));
  if (const size_t copies = platform::CountKeptCopies(platform::UserFolder()); copies > 0) {
    LogPickedLine(PickLanguageText(kUserFolderHoldsCopies, {std::to_string(copies)}));
  }
}

std::string OldContentNotKeptText() {
  const std::string why = UserFolderFaultText(platform::CheckUserFolder(false));
  if (why.empty()) return PickLanguageText(kOldContentNotKept);
  return PickLanguageText(kOldContentNotKeptNoUserFolder, {platform::UserFolder(), why});
}
