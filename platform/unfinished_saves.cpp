#include "platform/unfinished_saves.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/kept_copy.h"
#include "platform/paths.h"

namespace platform {
namespace {

// The letters mkstemp chooses from, and how many it puts in.
constexpr std::string_view kTemporaryLetters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kTemporaryLetterCount = 6;

// The lock a saver holds, taken without waiting.
enum class Lock { kTaken, kHeld, kNone };
Lock TakeLock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Lock::kTaken;
    if (errno == EWOULDBLOCK) return Lock::kHeld;
    // Where the file system keeps no locks, a save in progress cannot be told
    // from a killed one, and nothing is removed.
    if (errno != EINTR) return Lock::kNone;
  }
}

// An entry of the temporary form, opened; closed when it goes (its lock ends).
struct OpenedEntry {
  int fd = -1;
  bool readable = false;
  bool held = false;  // another holds its lock
  uint64_t length = 0;
  OpenedEntry() = default;
  OpenedEntry(const OpenedEntry&) = delete;
  OpenedEntry& operator=(const OpenedEntry&) = delete;
  ~OpenedEntry() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens `entry` of the open folder where it is a regular file, and takes its
// lock: true when it is taken. The lock stays taken until the close: a saver
// that made this name meanwhile cannot take it, and makes another.
bool OpenUnheld(int folder, const char* entry, OpenedEntry& opened) {
  struct stat found;
  // Nothing but a regular file is opened (a device's open may act on it).
  if (::fstatat(folder, entry, &found, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(found.st_mode)) return false;
  constexpr int kOpen = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  opened.fd = ::openat(folder, entry, O_RDONLY | kOpen);
  opened.readable = opened.fd >= 0;
  // A file the user may write but not read (its saver gave it the mode of the
  // file it was to replace) takes the lock as well through a write descriptor.
  if (opened.fd < 0 && errno == EACCES) opened.fd = ::openat(folder, entry, O_WRONLY | kOpen);
  if (opened.fd < 0) return false;
  struct stat info;
  if (::fstat(opened.fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  opened.length = static_cast<uint64_t>(info.st_size);
  const Lock lock = TakeLock(opened.fd);
  opened.held = lock == Lock::kHeld;
  return lock == Lock::kTaken;
}

// The open file is as it was when `before` was taken: its length, its last
// write and the last change of its inode.
bool Unchanged(int fd, const struct stat& before) {
  struct stat now;
  return ::fstat(fd, &now) == 0 && now.st_size == before.st_size && now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == before.st_mtim.tv_nsec && now.st_ctim.tv_sec == before.st_ctim.tv_sec &&
         now.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
}

// Removes `entry` of the open folder, opened and locked as `fd`, where its
// name still holds that file and, where `read` is given, the file is still as
// it was when it was read; whether it went.
bool RemoveLocked(int folder, const char* entry, int fd, const struct stat* read = nullptr) {
  PauseLeftoverRemoval(entry);
  return (!read || Unchanged(fd, *read)) && NameHolds(folder, entry, fd) && ::unlinkat(folder, entry, 0) == 0;
}

// Removes `entry` of the open folder where it is a regular file that nobody
// holds and its name still holds that file when it goes; whether it went.
bool RemoveIfUnheld(int folder, const char* entry) {
  OpenedEntry opened;
  return OpenUnheld(folder, entry, opened) && RemoveLocked(folder, entry, opened.fd);
}

// The entries of the open folder `entries` that have the form of a save's
// temporary file of one of `names`, the whole listing read first (removals do
// not change what it reads), in the folder's order.
std::vector<std::string> TemporaryEntries(DIR* entries, const std::vector<std::string>& names) {
  std::vector<std::string> found;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string entryName = entry->d_name;
    for (const std::string& name : names) {
      if (IsTemporaryNameOf(entryName, name)) {
        found.push_back(entryName);
        break;
      }
    }
  }
  return found;
}

// The print of the open file's content, read from its start to its end; none
// where a read fails.
std::optional<ContentPrint> PrintOfOpenFile(int fd) {
  PrintMaker print;
  if (!print.Ready()) return std::nullopt;
  std::vector<char> block(size_t{1} << 16);
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, block.data(), block.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return print.Print();
    print.Add(block.data(), static_cast<size_t>(got));
    offset += got;
  }
}

// Whether the regular file at `path` holds the content `print` stands for:
// its length first, then its print.
bool FileHolds(const std::string& path, const ContentPrint& print) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (static_cast<uint64_t>(info.st_size) != print.length) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool holds = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (holds) {
    const std::optional<ContentPrint> found = PrintOfOpenFile(fd);
    holds = found && *found == print;
  }
  ::close(fd);
  return holds;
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
  for (const std::string& candidate : TemporaryEntries(entries, names)) {
    if (RemoveIfUnheld(::dirfd(entries), candidate.c_str())) removed.push_back(candidate);
  }
  ::closedir(entries);
  return removed;
}

std::vector<SaveLeftover> ClearLeftoversBeside(const std::string& path) {
  std::vector<SaveLeftover> left;
  // A save of a link replaces the file it leads to, beside that file.
  std::string file = path;
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    file = resolved;
    std::free(resolved);
  }
  const std::string name = NameOf(file);
  const std::string folder = FolderOf(file);
  DIR* entries = ::opendir(folder.c_str());
  if (!entries) return left;
  std::vector<std::string> candidates = TemporaryEntries(entries, {name});
  std::sort(candidates.begin(), candidates.end());
  const std::string prefix = folder == "/" ? folder : folder + "/";
  for (const std::string& candidate : candidates) {
    const int folderFd = ::dirfd(entries);
    OpenedEntry opened;
    if (!OpenUnheld(folderFd, candidate.c_str(), opened)) {
      if (opened.held) left.push_back({prefix + candidate, opened.length, true});
      continue;
    }
    if (!opened.readable) continue;
    struct stat before;
    if (::fstat(opened.fd, &before) != 0) continue;
    const std::optional<ContentPrint> print = PrintOfOpenFile(opened.fd);
    if (!print) continue;
    if (!FileHolds(file, *print) && !KeptCopyHolds(*print)) {
      left.push_back({prefix + candidate, print->length, false});
      continue;
    }
    // Kept elsewhere as it was read: it goes.
    RemoveLocked(folderFd, candidate.c_str(), opened.fd, &before);
  }
  ::closedir(entries);
  return left;
}

}  // namespace platform
