#pragma once
// Saves in place that fail as a disk or a file system may fail them: while the
// object lives, the writes, the cut, the syncs or the reads of every save that
// writes a file in place (of the file, or of the copy of its old content) fail
// as the fault says; then the system's calls are back.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/file_replacement.h"

namespace qeltest {

// A moment for the wall clock of tests whose saves keep copies named after the
// time (platform::SetLocalTimeSource), as the names show it.
inline constexpr const char* kCopyMomentText = "20240506-070809";
// The moment `text` ("YYYYMMDD-HHMMSS") as the wall clock gives it.
inline std::tm MomentOf(const char* text) {
  std::tm moment{};
  ::strptime(text, "%Y%m%d-%H%M%S", &moment);
  return moment;
}
inline std::tm CopyMoment() { return MomentOf(kCopyMomentText); }

// The record beside a copy of a file's old content, as a save in place writes
// it: the old content's length and hash, the new one's, then the file's path.
inline std::string PrintLine(const char* label, const std::string& content) {
  const platform::ContentPrint print = platform::PrintOf(content);
  char text[96];
  std::snprintf(text, sizeof text, "%s %zu %016llx%016llx\n", label, content.size(),
                static_cast<unsigned long long>(print.high), static_cast<unsigned long long>(print.low));
  return text;
}
// The line of the file's identity: its device, inode and birth time, as the
// system tells them now.
inline std::string IdentityLine(const std::string& path) {
  struct statx info {};
  if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) return "?";
  const bool born = (info.stx_mask & STATX_BTIME) != 0;
  char text[96];
  std::snprintf(text, sizeof text, "file %llu %llu %lld %u\n",
                static_cast<unsigned long long>(makedev(info.stx_dev_major, info.stx_dev_minor)),
                static_cast<unsigned long long>(info.stx_ino), born ? static_cast<long long>(info.stx_btime.tv_sec) : 0LL,
                born ? info.stx_btime.tv_nsec : 0u);
  return text;
}
// Waits for the next tick of the clock that stamps a file's changes (the
// coarse real-time clock), so that a write after it is told apart from one
// before it even where the system stamps changes only at each tick.
inline void NextClockTick() {
  timespec first{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &first);
  for (timespec now = first; now.tv_sec == first.tv_sec && now.tv_nsec == first.tv_nsec;) {
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  }
}
// Writes `content` over the file at `path` as another program would, after
// the clock's next tick (NextClockTick).
inline void WriteAsAnotherProgram(const std::string& path, const std::string& content) {
  NextClockTick();
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return;
  const ssize_t written = ::write(fd, content.data(), content.size());
  (void)written;
  ::close(fd);
}
// The last change of the file at `path` (its ctime) in nanoseconds; 0 where
// it cannot be told.
inline long long ChangeTimeOf(const std::string& path) {
  struct statx info {};
  if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_CTIME, &info) != 0) return 0;
  return static_cast<long long>(info.stx_ctime.tv_sec) * 1000000000LL + info.stx_ctime.tv_nsec;
}
// The lines a record is told in place, as a save writes them: the mark of the
// file's last change (its ctime then, and whether it was changing it), and
// the lines of a later write of the program (none yet), each of a fixed width.
inline std::string MarkLine(long long changed, bool changing = false) {
  char text[64];
  std::snprintf(text, sizeof text, "mark %020lld %s\n", changed, changing ? "writing" : "written");
  return text;
}
inline std::string ToldLine(const std::string& line) {
  constexpr size_t kWidth = 224;
  std::string text = line;
  text.resize(kWidth - 1, ' ');
  return text + "\n";
}
// A record as a save writes it, of the file at `path`, and as it stands after
// the save's last change to the file: its mark is the file's ctime now (and
// says the save was about to change it again, where `changing`).
inline std::string RecordText(const std::string& old, const std::string& saved, const std::string& path,
                              bool changing = false) {
  return PrintLine("old", old) + PrintLine("new", saved) + IdentityLine(path) + MarkLine(ChangeTimeOf(path), changing) +
         ToldLine("done none") + ToldLine("pending none") + path;
}
// `record` with `lines` (the lines of earlier saves, "after ...") where a
// save writes them: after the file's identity, before the mark (or, in a
// record of an older form, before the path).
inline std::string WithEarlierLines(std::string record, const std::string& lines) {
  const size_t mark = record.find("\nmark ");
  const size_t at = mark != std::string::npos ? mark + 1 : record.rfind('\n') + 1;
  return record.insert(at, lines);
}
// A record of the form an older version of the program wrote: without the
// mark and the lines told in place.
inline std::string OlderRecordText(const std::string& old, const std::string& saved, const std::string& path) {
  return PrintLine("old", old) + PrintLine("new", saved) + IdentityLine(path) + path;
}

class InPlaceFaults {
 public:
  enum Fault {
    kWriteFailsOnce,     // the write that reaches byte `at` fails (EIO), later ones go through
    kWriteWritesNothing, // the write that reaches byte `at` writes nothing (returns 0), once
    kCutFailsOnce,       // the first cut fails (EIO)
    kSyncFailsOnce,      // the first sync fails (EIO)
    kEveryWriteFails,    // every write from byte `at` on fails (EIO)
    kEverySyncFails,     // every sync of the file fails (EIO), the write-back's too
    kKeepSyncFails,      // sync number `at` (from 0) of the copy, its record and their folder fails (EIO)
    kReadFails,          // the read of the old content that reaches byte `at` fails (EIO)
  };

  // `at` counts the bytes of all the writes, from the first.
  explicit InPlaceFaults(Fault fault, size_t at = 0) : fault_(fault), at_(at) {
    platform::InPlaceFileCalls calls;
    calls.write = [this](int fd, const void* data, size_t size, off_t offset) -> ssize_t {
      const bool once = fault_ == kWriteFailsOnce || fault_ == kWriteWritesNothing;
      const bool failing = fault_ == kEveryWriteFails || (once && !fired_);
      if (failing && written_ >= at_) {
        fired_ = true;
        if (fault_ == kWriteWritesNothing) return 0;
        errno = EIO;
        return -1;
      }
      // A write across byte `at` stops there, as a short write.
      if (failing) size = std::min(size, at_ - written_);
      const ssize_t done = ::pwrite(fd, data, size, offset);
      if (done > 0) written_ += static_cast<size_t>(done);
      return done;
    };
    calls.cut = [this](int fd, off_t length) { return FailOnce(kCutFailsOnce) ? -1 : ::ftruncate(fd, length); };
    calls.sync = [this](int fd) {
      if (fault_ == kEverySyncFails) {
        fired_ = true;
        errno = EIO;
        return -1;
      }
      return FailOnce(kSyncFailsOnce) ? -1 : ::fsync(fd);
    };
    calls.keepSync = [this](int fd) {
      if (fault_ == kKeepSyncFails && keepSyncs_++ == at_) {
        fired_ = true;
        errno = EIO;
        return -1;
      }
      return ::fsync(fd);
    };
    // A read call of its own makes the save stream the old content through it.
    if (fault_ != kReadFails) {
      platform::SetInPlaceFileCalls(std::move(calls));
      return;
    }
    calls.read = [this](int fd, void* data, size_t size, off_t offset) -> ssize_t {
      if (fault_ == kReadFails && !fired_) {
        if (read_ >= at_) {
          fired_ = true;
          errno = EIO;
          return -1;
        }
        size = std::min(size, at_ - read_);
      }
      const ssize_t done = ::pread(fd, data, size, offset);
      if (done > 0) read_ += static_cast<size_t>(done);
      return done;
    };
    platform::SetInPlaceFileCalls(std::move(calls));
  }
  ~InPlaceFaults() { platform::SetInPlaceFileCalls({}); }
  InPlaceFaults(const InPlaceFaults&) = delete;
  InPlaceFaults& operator=(const InPlaceFaults&) = delete;

  // Whether the fault happened.
  bool Fired() const { return fired_; }

 private:
  bool FailOnce(Fault fault) {
    if (fault_ != fault || fired_) return false;
    fired_ = true;
    errno = EIO;
    return true;
  }

  Fault fault_;
  size_t at_;
  size_t written_ = 0;
  size_t read_ = 0;
  size_t keepSyncs_ = 0;
  bool fired_ = false;
};

}  // namespace qeltest
