#pragma once
// A save in place (or a Restore, which saves so) ended by SIGKILL in a child
// process at a chosen point, as a crash or a kill ends it: the copies it keeps
// are named after the moment given (qeltest::CopyMoment unless another).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/file_replacement.h"
#include "support/in_place_faults.h"

namespace qeltest {

// Where the save is ended: at a stage, in the middle of the copy of its old
// content, between two writes (1/`writtenPart` of its first block went to
// the file, and the save noted that change; the next write ends it before it
// writes), or in the middle of a write (after 1/`writtenPart` of its first
// block went to the file, before the save could note it).
struct KillPoint {
  enum Way { kAtStage, kMidCopy, kBetweenWrites, kMidWrite } way = kBetweenWrites;
  platform::InPlaceStage stage{};
  size_t writtenPart = 2;
};

// Runs `save` in a child process, ended at `point`; the copies named after
// `moment` ("YYYYMMDD-HHMMSS").
inline void KillInPlaceSave(const std::function<void()>& save, KillPoint point,
                            const char* moment = kCopyMomentText) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::SetLocalTimeSource([moment] { return MomentOf(moment); });
    platform::InPlaceFileCalls calls;
    if (point.way == KillPoint::kAtStage) {
      calls.stage = [stage = point.stage](platform::InPlaceStage reached) {
        if (reached == stage) raise(SIGKILL);
      };
    } else if (point.way == KillPoint::kMidCopy) {
      // The first read gives part of the old content, the second does not come back.
      calls.read = [read = 0](int fd, void* data, size_t size, off_t offset) mutable -> ssize_t {
        if (read++ > 0) raise(SIGKILL);
        return ::pread(fd, data, std::min<size_t>(size, 20000), offset);
      };
    } else if (point.way == KillPoint::kBetweenWrites) {
      // The first write goes through in part, and says so; the next does not
      // come back.
      calls.write = [part = point.writtenPart, writes = 0](int fd, const void* data, size_t size,
                                                           off_t offset) mutable -> ssize_t {
        if (writes++ > 0) raise(SIGKILL);
        const ssize_t written = ::pwrite(fd, data, std::max<size_t>(size / part, 1), offset);
        if (written < 0) _exit(4);
        return written;
      };
    } else {
      calls.write = [part = point.writtenPart](int fd, const void* data, size_t size, off_t offset) -> ssize_t {
        if (::pwrite(fd, data, size / part, offset) < 0) _exit(4);
        raise(SIGKILL);
        return -1;
      };
    }
    platform::SetInPlaceFileCalls(std::move(calls));
    save();
    _exit(3);  // the point was not reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save was not ended at its step";
}

// A save of `path` by `content` so ended.
inline void KillSave(const std::string& path, const std::string& content, KillPoint point,
                     const char* moment = kCopyMomentText) {
  KillInPlaceSave([&] { platform::ReplaceFileContent(path, content); }, point, moment);
}

// A Restore of a file with one name (which goes beside it) from the copy
// `left`, ended in a child process just before the exchange of the two names
// (`exchanged` false) or just after it; whether it got there.
inline bool EndRestoreAtItsExchange(const platform::LeftCopy& left, bool exchanged) {
  const pid_t restore = fork();
  if (restore < 0) return false;
  if (restore == 0) {
    (exchanged ? platform::SetRestoreExchangedPause : platform::SetRestoreRenamePause)([] { _exit(0); });
    platform::RestoreKeptCopy(left);
    _exit(1);
  }
  int status = 0;
  return waitpid(restore, &status, 0) == restore && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qeltest
