// An entry nobody holds: the one rule by which the program decides that a
// temporary file of its own is left over (no save holds its lock) before it
// removes it.
#include "platform/unheld_entry.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <utility>

#include "platform/file_locks.h"
#include "platform/kept_copy.h"

namespace platform {

namespace {

// The lock a saver holds, taken without waiting: kNone where the file system
// keeps none (or refuses it).
enum class Lock { kTaken, kHeld, kNone };
Lock TakeLock(int fd) {
  switch (AttemptLock(fd, LockKind::kExclusiveFlock)) {
    case LockAttempt::kTaken:
      return Lock::kTaken;
    case LockAttempt::kHeldByAnother:
      return Lock::kHeld;
    case LockAttempt::kNoLocksHere:
    case LockAttempt::kRefused:
      break;
  }
  return Lock::kNone;
}

}  // namespace

OpenedEntry::~OpenedEntry() {
  if (fd >= 0) ::close(fd);
}

bool OpenUnheld(int folder, const char* entry, OpenedEntry& opened, WithoutLocks withoutLocks) {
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
  return lock == Lock::kTaken || (lock == Lock::kNone && withoutLocks == WithoutLocks::kFree);
}

namespace {

// The open file is as it was when `before` was taken: its length, its last
// write and the last change of its inode.
bool Unchanged(int fd, const struct stat& before) {
  struct stat now;
  return ::fstat(fd, &now) == 0 && now.st_size == before.st_size && now.st_mtim.tv_sec == before.st_mtim.tv_sec &&
         now.st_mtim.tv_nsec == before.st_mtim.tv_nsec && now.st_ctim.tv_sec == before.st_ctim.tv_sec &&
         now.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
}

}  // namespace

bool RemoveLocked(int folder, const char* entry, int fd, const struct stat* read) {
  PauseLeftoverRemoval(entry);
  return (!read || Unchanged(fd, *read)) && NameHolds(folder, entry, fd) && ::unlinkat(folder, entry, 0) == 0;
}

int MakeHeldFile(int folder, const std::function<int(std::string& name)>& make, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string made;
    const int fd = make(made);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    // Held by this process from here (a file system without locks has none
    // to take), while its name still holds it.
    const Lock lock = TakeLock(fd);
    if (lock != Lock::kHeld && NameHolds(folder, made.c_str(), fd)) {
      name = std::move(made);
      return fd;
    }
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

bool RemoveIfUnheld(int folder, const char* entry, WithoutLocks withoutLocks) {
  OpenedEntry opened;
  return OpenUnheld(folder, entry, opened, withoutLocks) && RemoveLocked(folder, entry, opened.fd);
}

}  // namespace platform
