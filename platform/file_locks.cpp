#include "platform/file_locks.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>

namespace platform {

LockAttempt AttemptLock(int fd, LockKind kind) {
  const bool flockKind = kind == LockKind::kSharedFlock || kind == LockKind::kExclusiveFlock;
  for (;;) {
    int result;
    if (flockKind) {
      result = ::flock(fd, (kind == LockKind::kSharedFlock ? LOCK_SH : LOCK_EX) | LOCK_NB);
    } else {
      struct flock lock {};
      lock.l_type = kind == LockKind::kReadRange ? F_RDLCK : F_WRLCK;
      lock.l_whence = SEEK_SET;
      result = ::fcntl(fd, F_OFD_SETLK, &lock);
    }
    if (result == 0) return LockAttempt::kTaken;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK || errno == EAGAIN || errno == EACCES) return LockAttempt::kHeldByAnother;
    // flock on a file system that keeps no such locks (or gives a lock of the
    // bytes a descriptor open only for reading cannot have): EBADF among them.
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL || (flockKind && errno == EBADF)) {
      return LockAttempt::kNoLocksHere;
    }
    return LockAttempt::kRefused;
  }
}

}  // namespace platform
