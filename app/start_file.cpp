#include "app/start_file.h"

#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

#include "app/data_file_saving.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/project_files.h"
#include "app/shell_globals.h"
#include "platform/file_replacement.h"
#include "platform/paths.h"
#include "platform/state_reset.h"

bool endingWithoutDriver = false;

namespace {

const bool registered = platform::RegisterStateReset("start file", [] { endingWithoutDriver = false; });

constexpr int kSaveProjectItem = 3;
constexpr int kRecentEntries = 4;

}  // namespace

void WriteCString(std::ostream& stream, const std::string& text) {
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  stream.put('\0');
}

void ReadCString(std::string& text, std::istream& stream) {
  text.clear();
  std::istream::int_type c;
  while ((c = stream.get()) != std::istream::traits_type::eof() && c != 0) {
    if (text.size() < kMaxStartFileText) text.push_back(static_cast<char>(c));
  }
}

void ReadStartFile(TMainForm& form, const std::string& path) {
  // Read only where it is written: never from a user folder another user could reach.
  if (!platform::MayReadProgramFile(path)) return;
  std::ifstream file(platform::MapPath(path), std::ios::binary);
  if (!file) return;

  for (int i = 0; i < kRecentEntries; ++i) ReadCString(recentList[i], file);
  std::string version;
  ReadCString(version, file);
  const bool sameVersion = version == kStartFileVersion;
  if (sameVersion) {
    ReadCString(installDir, file);
    // Only "Save project" is taken; the other items keep the state they have.
    for (int item = 0; item < form.CheckListBox2->ItemCount(); ++item) {
      const std::istream::int_type c = file.get();
      if (c == std::istream::traits_type::eof()) break;
      if (item == kSaveProjectItem) form.CheckListBox2->SetChecked(item, (c & 1) != 0);
    }
  }
  file.close();

  if (sameVersion) {
    ui::Action* entries[kRecentEntries] = {form.Nf1, form.Nf2, form.Nf3, form.Nf4};
    for (int i = 0; i < kRecentEntries; ++i) entries[i]->SetCaption(recentList[i]);
  } else {
    LogLine("Bad file!!!");
  }
}

void TMainForm::FormClose() {
  if (CheckListBox2->ItemCount() > kSaveProjectItem && CheckListBox2->Checked(kSaveProjectItem) &&
      !endingWithoutDriver) {
    WriteScreenProject();
  }

  // Unlike the screen project's, a failure here says nothing; the file is
  // written beside the old one and replaces it only when all of it was written.
  // It is the user's: never in a user folder another user could reach.
  if (!platform::EnsureUserFolder()) return;
  std::ostringstream text;
  for (int i = 0; i < kRecentEntries; ++i) WriteCString(text, recentList[i]);
  WriteCString(text, kStartFileVersion);
  // A run from a drive's root ends in two backslashes: the folder keeps one.
  const size_t doubled = workDir.find("\\\\");
  if (doubled != std::string::npos) workDir.erase(doubled, 1);
  WriteCString(text, workDir);
  for (int item = 0; item < CheckListBox2->ItemCount(); ++item) {
    text.put(static_cast<char>('0' + (CheckListBox2->Checked(item) ? 1 : 0)));
  }
  text.put('\x0A');
  text.put('\0');
  platform::ReplaceFileContent(platform::MapPath(startFilePath), text.str());
}

void TMainForm::WriteScreenProject() {
  // The next start shows the chip this run showed, or none. Until a chip is
  // chosen the device line is the device dialog's default, which no module was
  // bound for: restored, it would bind that chip and show its operations and
  // address range under no name. Without a chip bound and named, the screen
  // project holds no device line, and the next start binds nothing.
  const bool chipShown = moduleEntry != nullptr && !deviceName.empty();
  std::string unboundLine;
  if (!chipShown) std::swap(unboundLine, deviceLine);
  platform::SaveResult saved;
  const ProjectWriteResult written = WriteProject(*this, kScreenProjectPath, &saved);
  if (!chipShown) std::swap(unboundLine, deviceLine);
  // A text too long for a project was said so. Where the user folder may not
  // be used, the start's log said so and what is not kept: nothing more is
  // said.
  if (written != ProjectWriteResult::NotWritten) return;
  if (platform::CheckUserFolder(false).fault != platform::UserFolderFault::kNone) return;
  // The next start will not show what this run showed: the close says so, and
  // why, before it goes on (a close is never refused).
  ShowSaveFailure(saved, kCannotWriteScreenProject, {platform::MapPath(kScreenProjectPath)});
}

void TMainForm::ExitQelExecute() { Close(); }
