// Removal by entry: an entry goes only while its name still holds the file
// opened, so that a file another program put under the name meanwhile stays.
#include "platform/kept_copy_parts.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/state_reset.h"
#include "platform/unheld_entry.h"

namespace platform {
namespace {

std::function<void(const std::string&)>& LeftoverRemovalPause() {
  static std::function<void(const std::string&)> pause;
  return pause;
}

const bool removalResetRegistered = RegisterStateReset("kept copy removal", [] { LeftoverRemovalPause() = nullptr; });

}  // namespace

namespace kept {

bool RemoveIfStill(int folder, const std::string& name, int fd) {
  return NameHolds(folder, name.c_str(), fd) && ::unlinkat(folder, name.c_str(), 0) == 0;
}

bool RemovePair(int folder, const std::string& record, int copy, int recordFd) {
  if (!RemoveIfStill(folder, CopyOf(record), copy)) return false;
  RemoveIfStill(folder, record, recordFd);
  return true;
}

void RemoveUnheld(int folder, const std::string& name) {
  // The user folder's temporaries are the program's alone.
  RemoveIfUnheld(folder, name.c_str(), WithoutLocks::kFree);
}

}  // namespace kept

void SetLeftoverRemovalPause(std::function<void(const std::string& entry)> pause) {
  LeftoverRemovalPause() = std::move(pause);
}

void PauseLeftoverRemoval(const std::string& entry) {
  if (LeftoverRemovalPause()) LeftoverRemovalPause()(entry);
}

}  // namespace platform
