#pragma once
// The one way the program tries a lock without waiting: a flock (the lock
// every save and every kept copy's holder takes) or a lock of the whole file
// as fcntl gives it to an open file (the lock of fcntl and lockf that other
// programs take), and what the answer means.
namespace platform {

enum class LockKind {
  kSharedFlock,
  kExclusiveFlock,
  // A lock of the whole file owned by the open file (F_OFD_SETLK): no other
  // descriptor's close in this process ends it. For reading, or for writing.
  kReadRange,
  kWriteRange,
};

// What a try of a lock found. An error of the lock call that says the file
// system keeps no such lock is kNoLocksHere: there is nothing to hold, and the
// caller decides what that means for it; any other error is kRefused.
enum class LockAttempt {
  kTaken,
  kHeldByAnother,
  kNoLocksHere,
  kRefused,
};

// Tries the lock on the open file `fd` once (an interrupted call is tried again).
LockAttempt AttemptLock(int fd, LockKind kind);

// Whether another holds the lock: kHeldByAnother. Every other answer (taken,
// none kept here, an error) leaves nothing another holds in the way.
inline bool HeldByAnother(int fd, LockKind kind) { return AttemptLock(fd, kind) == LockAttempt::kHeldByAnother; }

}  // namespace platform
