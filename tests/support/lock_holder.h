#pragma once
// Another program holding a lock on a file (or whatever a test gives it to
// hold): a child process that opens the file, takes the lock and keeps it
// until the object goes (or lets it go after a while of its own). A lock of fcntl or lockf is its process's, so it has to
// be another process's to keep this one's saves and judgements out.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace qeltest {

class LockHeldElsewhere {
 public:
  enum Kind {
    kFlock,     // flock, as a save of this program takes it
    kLockf,     // lockf, a lock of the whole file for writing
    kReadLock,  // a lock of fcntl for reading
  };

  // Holds the lock until the object goes, or for `holdFor` when it is not zero.
  LockHeldElsewhere(const std::string& path, Kind kind,
                    std::chrono::milliseconds holdFor = std::chrono::milliseconds::zero())
      : LockHeldElsewhere(
            [&path, kind] {
              const int fd = ::open(path.c_str(), O_RDWR);
              struct flock lock {};
              lock.l_type = F_RDLCK;
              lock.l_whence = SEEK_SET;
              return fd >= 0 && (kind == kFlock    ? ::flock(fd, LOCK_EX) == 0
                                 : kind == kLockf  ? ::lockf(fd, F_LOCK, 0) == 0
                                                   : ::fcntl(fd, F_SETLK, &lock) == 0);
            },
            holdFor) {}

  // Holds whatever `hold` takes in the child (false where it cannot) until the
  // object goes, or for `holdFor` when it is not zero.
  explicit LockHeldElsewhere(const std::function<bool()>& hold,
                             std::chrono::milliseconds holdFor = std::chrono::milliseconds::zero()) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(done_) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      if (!hold()) _exit(1);
      (void)!::write(ready[1], "x", 1);
      if (holdFor != std::chrono::milliseconds::zero()) {
        std::this_thread::sleep_for(holdFor);
        _exit(0);
      }
      char word;
      (void)!::read(done_[0], &word, 1);
      _exit(0);
    }
    ::close(ready[1]);
    char word;
    held_ = child_ > 0 && ::read(ready[0], &word, 1) == 1;
    ::close(ready[0]);
  }
  ~LockHeldElsewhere() { LetGo(); }
  LockHeldElsewhere(const LockHeldElsewhere&) = delete;
  LockHeldElsewhere& operator=(const LockHeldElsewhere&) = delete;

  // Whether the child took the lock.
  bool Held() const { return held_; }
  // The child lets go and ends; true when it ended well.
  bool LetGo() {
    if (child_ <= 0) return false;
    (void)!::write(done_[1], "x", 1);
    int status = 0;
    const bool ended = ::waitpid(child_, &status, 0) == child_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    child_ = -1;
    ::close(done_[0]);
    ::close(done_[1]);
    return ended;
  }

 private:
  pid_t child_ = -1;
  int done_[2] = {-1, -1};
  bool held_ = false;
};

}  // namespace qeltest
