#include "platform/unfinished_saves.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "platform/kept_copy.h"

namespace platform {
namespace {

// The letters mkstemp chooses from, and how many it puts in.
constexpr std::string_view kTemporaryLetters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kTemporaryLetterCount = 6;

// The lock a saver holds, taken without waiting: true only when it was taken
// (where the file system keeps no locks, a save in progress cannot be told
// from a killed one, and nothing is removed).
bool TakeLock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Removes `entry` of the open folder where it is a regular file that nobody
// holds and its name still holds that file when it goes; whether it went.
bool RemoveIfUnheld(int folder, const char* entry) {
  struct stat found;
  // Nothing but a regular file is opened (a device's open may act on it).
  if (::fstatat(folder, entry, &found, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(found.st_mode)) return false;
  constexpr int kOpen = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::openat(folder, entry, O_RDONLY | kOpen);
  // A file the user may write but not read (its saver gave it the mode of the
  // file it was to replace) takes the lock as well through a write descriptor.
  if (fd < 0 && errno == EACCES) fd = ::openat(folder, entry, O_WRONLY | kOpen);
  if (fd < 0) return false;
  struct stat opened;
  // The lock stays taken until the close: a saver that made this name meanwhile
  // cannot take it, and makes another.
  bool removed = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && TakeLock(fd);
  if (removed) {
    PauseLeftoverRemoval(entry);
    removed = NameHolds(folder, entry, fd) && ::unlinkat(folder, entry, 0) == 0;
  }
  ::close(fd);
  return removed;
}

}  // namespace

bool IsTemporaryNameOf(const std::string& entry, const std::string& name) {
  if (name.empty() || entry.size() != 1 + name.size() + 1 + kTemporaryLetterCount) return false;
  const std::string_view view(entry);
  if (view.front() != '.' || view.substr(1, name.size()) != name || view[1 + name.size()] != '.') return false;
  for (const char letter : view.substr(2 + name.size())) {
    if (kTemporaryLetters.find(letter) == std::string_view::npos) return false;
  }
  return true;
}

std::vector<std::string> RemoveUnfinishedSaves(const std::string& folder, const std::vector<std::string>& names) {
  std::vector<std::string> removed;
  if (names.empty()) return removed;
  DIR* entries = ::opendir(folder.c_str());
  if (!entries) return removed;
  // The whole listing first: the removals do not change what it reads.
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string entryName = entry->d_name;
    for (const std::string& name : names) {
      if (IsTemporaryNameOf(entryName, name)) {
        candidates.push_back(entryName);
        break;
      }
    }
  }
  for (const std::string& candidate : candidates) {
    if (RemoveIfUnheld(::dirfd(entries), candidate.c_str())) removed.push_back(candidate);
  }
  ::closedir(entries);
  return removed;
}

}  // namespace platform
