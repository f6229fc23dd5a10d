#pragma once
// A disk that fills part-way, without root: while the object lives, no file of
// this process can grow past `bytes` (RLIMIT_FSIZE); a write beyond the limit
// fails with EFBIG instead of raising SIGXFSZ. Pipes and terminals are not
// limited, so the test's own output is unaffected.
#include <signal.h>
#include <sys/resource.h>

#include <cstddef>

namespace qeltest {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(size_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t previousHandler_ = SIG_DFL;
};

}  // namespace qeltest
