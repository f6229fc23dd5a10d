// What keeps a kept copy, and the files around a save, out of harm's way: one
// holder of a copy at a time across processes; a save that waits until the
// files earlier saves removed are closed; the earlier saves a record names;
// the start's cleaning that opens nothing but regular files and removes only
// what it holds; the judgement of a record whose copy is missing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/file_replacement.h"
#include "platform/kept_copy.h"
#include "platform/kept_copy_fixture.h"
#include "platform/platform_test_support.h"
#include "platform/state_reset.h"
#include "platform/unfinished_saves.h"
#include "support/in_place_faults.h"
#include "support/killed_save.h"
#include "support/lock_holder.h"

namespace {

using platform_test::ReadFile;
using platform_test::TempDir;
using platform_test::WriteFile;

using platform_test::kStamp;

using platform_test::Names;

// The text of a record as an editor saves it again with CR LF line ends.
std::string WithCrLf(const std::string& text) {
  std::string converted;
  for (const char c : text) converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return converted;
}

pid_t ThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Whether the thread `tid` of this process sleeps in the system call `call`.
bool SleepsIn(pid_t tid, long call) {
  std::ifstream state("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  return static_cast<bool>(state >> number) && number == call;
}

// A connection over the loopback whose sending end, once closed, stays in its
// close until the other end has read all that was sent: a removed file whose
// closing lasts as long as the test wants, as the freeing of a large file's
// blocks does.
class SlowClose {
 public:
  SlowClose() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool listening = listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                           ::listen(listener, 1) == 0 &&
                           ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    sender_ = listening ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    if (sender_ >= 0 && ::connect(sender_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      receiver_ = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (listener >= 0) ::close(listener);
    if (receiver_ < 0 || ::fcntl(sender_, F_SETFL, O_NONBLOCK) != 0) return;
    // Sent until neither end takes more: the close waits for the rest.
    static char block[1 << 16];
    for (;;) {
      const ssize_t written = ::write(sender_, block, sizeof block);
      if (written <= 0) break;
      sent_ += static_cast<size_t>(written);
    }
    const linger lingering{1, 30};
    ready_ = errno == EAGAIN && sent_ > 0 &&
             ::setsockopt(sender_, SOL_SOCKET, SO_LINGER, &lingering, sizeof lingering) == 0;
  }
  ~SlowClose() {
    if (handed_) Drain();
    if (!handed_ && sender_ >= 0) {
      const linger at_once{0, 0};
      ::setsockopt(sender_, SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
      ::close(sender_);
    }
    if (receiver_ >= 0) ::close(receiver_);
  }
  SlowClose(const SlowClose&) = delete;
  SlowClose& operator=(const SlowClose&) = delete;

  bool Ready() const { return ready_; }
  // The end to close, handed over.
  int Hand() {
    handed_ = true;
    return sender_;
  }
  // Whether its close began: its descriptor is gone (nothing else opens a file meanwhile).
  bool Closing() const { return ::fcntl(sender_, F_GETFD) == -1 && errno == EBADF; }
  // The other end reads all: the close ends.
  void Drain() {
    static char block[1 << 16];
    while (sent_ > 0) {
      const ssize_t got = ::read(receiver_, block, std::min(sent_, sizeof block));
      if (got <= 0) break;
      sent_ -= static_cast<size_t>(got);
    }
  }

 private:
  int sender_ = -1;
  int receiver_ = -1;
  size_t sent_ = 0;
  bool ready_ = false;
  bool handed_ = false;
};

class KeptCopyGuards : public platform_test::KeptCopyFixture {
 protected:
  using KeptCopyFixture::Copy;
  // A copy named after `name` holding `old`, its record saying that a save
  // replaced `old` by `saved` in `file`.
  void Copy(const std::string& name, const std::string& file) const { Copy(name, file, old, saved); }
  void Clear(const std::string& folder) const {
    for (const std::string& name : Names(folder)) std::filesystem::remove_all(folder + "/" + name);
  }

  void TearDown() override {
    platform::SetRemovedFileClosingPause(nullptr);
    platform::SetJudgementPause(nullptr);
    platform::SetLockTryObserver(nullptr);
    KeptCopyFixture::TearDown();
  }
};

// A copy one process holds (its box asks about it) is in use for every other:
// another process's hold of the same judged copy is not taken, and its Let go
// and Restore do nothing; the holder itself still acts on it.
TEST_F(KeptCopyGuards, ACopyOneProcessHoldsIsInUseForEveryOther) {
  const std::string path = files / "image.bin";
  WriteFile(path, damaged);
  Copy("image.bin", path);
  const std::optional<platform::LeftCopy> left = platform::CopyKeptBesideDamagedFile(path).left;
  ASSERT_TRUE(left.has_value());
  ASSERT_TRUE(platform::MayRestore(*left));
  platform::ChosenCopy held(*left);
  ASSERT_TRUE(held.Held());
  const std::vector<std::string> before = Names(user.path());
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    std::string found;
    {
      const platform::ChosenCopy chosen(*left);
      found += chosen.Held() ? "held, " : "not held, ";
      found += chosen.InUse() ? "in use; " : "not in use; ";
    }
    found += platform::LetKeptCopyGo(*left) == platform::ChoiceOutcome::kCopyInUse ? "let go: in use; "
                                                                                    : "let go: acted; ";
    found += platform::RestoreKeptCopy(*left).outcome == platform::ChoiceOutcome::kCopyInUse ? "restore: in use"
                                                                                           : "restore: acted";
    (void)!::write(report[1], found.data(), found.size());
    _exit(0);
  }
  ::close(report[1]);
  std::string found;
  char block[256];
  for (ssize_t got; (got = ::read(report[0], block, sizeof block)) > 0;) found.append(block, static_cast<size_t>(got));
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(found, "not held, in use; let go: in use; restore: in use");
  EXPECT_EQ(Names(user.path()), before);
  EXPECT_TRUE(ReadFile(path) == damaged);
  EXPECT_EQ(platform::LetKeptCopyGo(*left, held), platform::ChoiceOutcome::kDone);
  EXPECT_TRUE(Names(user.path()).empty());
}

// A wait for the removed files, and a save (which waits so before it begins),
// go on only once the file whose closing is under way is closed: while its
// close lasts, the wait sleeps, and the save has not tried the file's locks.
TEST_F(KeptCopyGuards, AWaitAndASaveGoOnOnlyOnceTheRemovedFileIsClosed) {
  const std::string path = files / "image.bin";
  const struct {
    const char* name;
    bool save;
  } cases[] = {{"the wait", false}, {"a save", true}};
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    WriteFile(path, "old");
    SlowClose slow;
    if (!slow.Ready()) GTEST_SKIP() << "no connection over the loopback";
    std::atomic<int> closed{0};
    platform::SetRemovedFileClosingPause([&closed] { ++closed; });
    // What the closings had done when the wait ended, or the save first tried the locks.
    std::atomic<int> seen{-1};
    platform::SetLockTryObserver([&] {
      int none = -1;
      seen.compare_exchange_strong(none, closed.load());
    });
    platform::CloseRemovedFile(slow.Hand());
    while (!slow.Closing()) std::this_thread::yield();
    std::atomic<pid_t> tid{0};
    std::atomic<bool> done{false};
    std::thread waiter([&] {
      tid = ThreadId();
      if (one.save) {
        EXPECT_TRUE(platform::ReplaceFileContent(path, "new").saved);
      } else {
        platform::WaitForRemovedFiles();
        int none = -1;
        seen.compare_exchange_strong(none, closed.load());
      }
      done = true;
    });
    while (tid == 0) std::this_thread::yield();
    while (!done && seen < 0 && !SleepsIn(tid, SYS_futex)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool slept = !done && seen < 0;
    slow.Drain();
    waiter.join();
    EXPECT_TRUE(slept) << "it went on while the removed file was still being closed";
    EXPECT_EQ(seen, 1);
    platform::SetLockTryObserver(nullptr);
    platform::SetRemovedFileClosingPause(nullptr);
    EXPECT_EQ(ReadFile(path), one.save ? "new" : "old");
  }
}

// A hundred removed files handed over while the closing thread is busy: the
// earliest wait in turn, still open until it gets to them, and those for which
// no room is left are closed at once; after the wait every one is closed, each
// once (a number given again meanwhile keeps its new file), and no other
// descriptor of the process was closed.
TEST_F(KeptCopyGuards, EveryRemovedFileIsClosedOnceHoweverManyWait) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_cur < 400) GTEST_SKIP() << "too few descriptors";
  // Numbers of their own, above those the process uses.
  const int base = static_cast<int>(std::min<rlim_t>(limit.rlim_cur / 2, 1000));
  WriteFile(files / "removed", "removed");
  WriteFile(files / "later", "later");
  const int removed = ::open((files / "removed").c_str(), O_RDONLY | O_CLOEXEC);
  const int later = ::open((files / "later").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(removed, 0);
  ASSERT_GE(later, 0);
  const auto inode = [](int fd) {
    struct stat info;
    return ::fstat(fd, &info) == 0 ? info.st_ino : 0;
  };
  SlowClose slow;
  if (!slow.Ready()) GTEST_SKIP() << "no connection over the loopback";
  platform::CloseRemovedFile(slow.Hand());
  while (!slow.Closing()) std::this_thread::yield();

  std::vector<int> handed;
  for (int i = 0; i < 100; ++i) {
    const int fd = ::fcntl(removed, F_DUPFD_CLOEXEC, base);
    ASSERT_GE(fd, base);
    handed.push_back(fd);
  }
  // Every other descriptor of the process, and its file.
  std::vector<int> others;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    others.push_back(std::stoi(entry.path().filename().string()));
  }
  std::vector<std::pair<int, ino_t>> kept;
  for (const int fd : others) {
    if (std::find(handed.begin(), handed.end(), fd) == handed.end() && inode(fd) != 0) kept.emplace_back(fd, inode(fd));
  }

  for (const int fd : handed) platform::CloseRemovedFile(fd);
  size_t waiting = 0;
  while (waiting < handed.size() && ::fcntl(handed[waiting], F_GETFD) != -1) ++waiting;
  size_t closedAtOnce = 0;
  for (size_t i = waiting; i < handed.size(); ++i) {
    if (::fcntl(handed[i], F_GETFD) == -1) ++closedAtOnce;
  }
  EXPECT_GT(waiting, 0u);
  EXPECT_EQ(waiting + closedAtOnce, handed.size()) << "the earliest do not wait, or some later ones were not closed";
  EXPECT_GT(closedAtOnce, 0u) << "more files wait than there is room for";
  // The numbers closed at once are given to another file: a second close would take it.
  std::vector<int> given;
  for (size_t i = waiting; i < handed.size(); ++i) {
    if (::fcntl(handed[i], F_GETFD) == -1 && ::dup2(later, handed[i]) == handed[i]) given.push_back(handed[i]);
  }

  slow.Drain();
  platform::WaitForRemovedFiles();
  for (size_t i = 0; i < waiting; ++i) {
    EXPECT_EQ(::fcntl(handed[i], F_GETFD), -1) << "descriptor " << handed[i] << " (handed " << i << ") left open";
  }
  for (const int fd : given) EXPECT_EQ(inode(fd), inode(later)) << "descriptor " << fd << " closed twice";
  for (const auto& [fd, file] : kept) EXPECT_EQ(inode(fd), file) << "descriptor " << fd << " closed by mistake";
  for (const int fd : given) ::close(fd);
  ::close(removed);
  ::close(later);
}

// The record of a save names the earlier unfinished saves of its file, sixteen
// of them at most where more are kept (the eight oldest and the eight nearest,
// and how many more there were): the record stays small enough to be read whole.
TEST_F(KeptCopyGuards, ARecordNamesSixteenUnfinishedSavesOfItsFileAtMost) {
  const std::string path = files / "image.bin";
  WriteFile(path, damaged);
  ASSERT_EQ(::link(path.c_str(), (files / "second.bin").c_str()), 0);
  std::vector<std::string> earlier;
  for (int second = 10; second < 28; ++second) {
    const std::string name = "image.bin.before-save-20240506-0700" + std::to_string(second);
    WriteFile(user / name, old);
    WriteFile(user / (name + ".path"), qeltest::RecordText(old, saved, path));
    earlier.push_back(name);
  }
  platform::SetLocalTimeSource(qeltest::CopyMoment);
  std::string record;
  platform::InPlaceFileCalls calls;
  calls.stage = [&](platform::InPlaceStage stage) {
    if (stage == platform::InPlaceStage::kCopyKept) record = ReadFile(user / (std::string("image.bin") + kStamp + ".path"));
  };
  platform::SetInPlaceFileCalls(std::move(calls));
  ASSERT_TRUE(platform::ReplaceFileContent(path, saved).saved);
  platform::SetInPlaceFileCalls({});
  // "after <length> <hash> <copy's name>"
  std::vector<std::string> named;
  size_t line = 0;
  while ((line = record.find("after ", line)) != std::string::npos) {
    const size_t name = record.find(' ', record.find(' ', line + 6) + 1) + 1;
    const size_t end = record.find('\n', name);
    named.push_back(record.substr(name, end - name));
    line = end;
  }
  earlier.erase(earlier.begin() + 8, earlier.end() - 8);
  EXPECT_EQ(named, earlier);
  EXPECT_NE(record.find("\nmore 2\n"), std::string::npos) << record;
}

// An earlier save's line in a record stays one line whatever its copy's name
// holds: a line end or a CR in the name is written as '?' (the copy is then
// told, not found), and the record is read; so it is once an editor saved it
// again with CR LF line ends.
TEST_F(KeptCopyGuards, AnEarlierSavesLineStaysOneLineAndIsReadAsAnEditorLeftIt) {
  const std::string path = files / "image.bin";
  const struct {
    const char* name;
    std::string earlier;  // the name of the file the earlier copy was kept for
    std::string told;     // as the record tells it
  } cases[] = {
      {"a line end in the copy's name", "odd\nname", "odd?name"},
      {"a CR in the copy's name", "odd\rname", "odd?name"},
      {"a plain name", "image.bin", "image.bin"},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    WriteFile(path, old);
    ASSERT_EQ(::link(path.c_str(), (files / "second.bin").c_str()), 0);
    const std::string earlier = one.earlier + ".before-save-20240506-070000";
    const std::string told = one.told + ".before-save-20240506-070000";
    WriteFile(user / earlier, old);
    WriteFile(user / (earlier + ".path"), qeltest::RecordText(old, saved, path));
    qeltest::KillSave(path, saved, {});  // in its write: the file is damaged, the pair stays
    const std::string copy = user / (std::string("image.bin") + kStamp);
    const std::string record = copy + ".path";
    const std::string text = ReadFile(record);
    EXPECT_NE(text.find(" " + told + "\n"), std::string::npos) << text;
    for (const bool crlf : {false, true}) {
      SCOPED_TRACE(crlf ? "saved again with CR LF" : "as written");
      if (crlf) WriteFile(record, WithCrLf(text));
      const std::vector<platform::LeftCopy> left = platform::JudgeCopiesLeftBySaves();
      const auto found = std::find_if(left.begin(), left.end(), [&](const auto& named) { return named.copy == copy; });
      ASSERT_NE(found, left.end());
      EXPECT_NE(found->state, platform::LeftCopy::State::kRecordUnreadable);
      EXPECT_EQ(found->file, path);
      ASSERT_EQ(found->earlier.size(), 1u);
      EXPECT_EQ(found->earlier[0].copy, user / told);
      EXPECT_EQ(found->earlier[0].kept, one.told == one.earlier);
    }
    Clear(user.path());
    Clear(files.path());
  }
}

// The start's cleaning of a save's temporary files opens nothing but regular
// files: a named pipe or a device under such a name is never opened (an open
// may act on a device, or wait on a pipe), and stays.
TEST_F(KeptCopyGuards, TheStartsCleaningNeverOpensAPipeOrADevice) {
  const std::string name = "qelmar6start.tab";
  const std::string entry = "." + name + ".Node01";
  const struct {
    const char* name;
    mode_t kind;
  } cases[] = {{"a named pipe", S_IFIFO}, {"a device", S_IFCHR}};
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    WriteFile(files / name, "settings");
    // A device as the null device, where the system lets this user make one.
    if (::mknod((files / entry).c_str(), one.kind | 0600, one.kind == S_IFCHR ? makedev(1, 3) : 0) != 0) {
      EXPECT_EQ(one.kind, static_cast<mode_t>(S_IFCHR)) << "no named pipe can be made";
      continue;
    }
    const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(opens, 0);
    ASSERT_GE(::inotify_add_watch(opens, (files / entry).c_str(), IN_OPEN), 0);
    EXPECT_TRUE(platform::RemoveUnfinishedSaves(files.path(), {name}).empty());
    EXPECT_TRUE(platform::ClearLeftoversBeside(files / name).empty());
    char event[4096];
    EXPECT_EQ(::read(opens, event, sizeof event), -1) << "it was opened";
    ::close(opens);
    struct stat info;
    ASSERT_EQ(::lstat((files / entry).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IFMT, one.kind);
    Clear(files.path());
  }
}

// A copy given up before it was kept (here: its record could not be synced)
// removes its temporary files only while their names still hold them: where
// each was renamed away and another file took its name, those stay.
TEST_F(KeptCopyGuards, ADiscardedCopyRemovesItsTemporariesOnlyWhileTheirNamesHoldThem) {
  const std::string path = files / "image.bin";
  WriteFile(path, old);
  for (const bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "another file took each name" : "nothing else happened");
    platform::KeptCopyCalls calls;
    bool failed = false;
    calls.sync = [&](int fd) {
      struct stat info;
      if (failed || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == static_cast<off_t>(old.size())) {
        return ::fsync(fd);
      }
      failed = true;
      errno = EIO;
      return -1;
    };
    platform::KeptCopy copy(calls, qeltest::CopyMoment());
    const int folder = ::open(user.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_GE(file, 0);
    off_t size = 0;
    ASSERT_TRUE(copy.CopyOldContent(folder, file, size));
    EXPECT_FALSE(copy.Keep(path, platform::PrintOf(saved)));
    EXPECT_TRUE(failed);
    const std::vector<std::string> temporaries = Names(user.path());
    ASSERT_EQ(temporaries.size(), 2u) << "the copy and its record, under their temporary names";
    std::vector<std::string> expected;
    if (taken) {
      for (const std::string& temporary : temporaries) {
        const std::string moved = "moved-" + std::to_string(expected.size());
        std::filesystem::rename(user / temporary, user / moved);
        WriteFile(user / temporary, "another's file");
        expected.insert(expected.end(), {temporary, moved});
      }
    }
    copy.Discard();
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(user.path()), expected);
    for (const std::string& temporary : taken ? temporaries : std::vector<std::string>{}) {
      EXPECT_EQ(ReadFile(user / temporary), "another's file");
    }
    ::close(file);
    ::close(folder);
    Clear(user.path());
  }
}

// A record whose copy is missing goes only where its file lost nothing (it
// holds the old content or the new one), and only while the record's name
// still holds the record the judgement read: another file put under the name
// meanwhile stays, and so does the record under its new name.
TEST_F(KeptCopyGuards, ARecordWhoseCopyIsMissingGoesOnlyWhereNothingIsLostAndOnlyItself) {
  const std::string path = files / "image.bin";
  const std::string record = std::string("image.bin") + kStamp + ".path";
  const struct {
    const char* name;
    std::string content;  // the file's
    bool nameTaken;       // while the judgement reads, the record is renamed away and another file takes its name
    std::vector<std::string> left;
  } cases[] = {
      {"the file holds the new content", saved, false, {}},
      {"the file holds the old content", old, false, {}},
      {"the file holds the new content, the record's name taken", saved, true, {record, "moved"}},
      {"the file is damaged", damaged, false, {record}},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    WriteFile(path, one.content);
    Copy("image.bin", path);
    std::filesystem::remove(user / (std::string("image.bin") + kStamp));
    platform::SetJudgementPause([&] {
      if (!one.nameTaken) return;
      std::filesystem::rename(user / record, user / "moved");
      WriteFile(user / record, "another save's record");
    });
    const std::vector<platform::LeftCopy> left = platform::JudgeCopiesLeftBySaves();
    platform::SetJudgementPause(nullptr);
    EXPECT_EQ(Names(user.path()), one.left);
    if (one.nameTaken) {
      EXPECT_EQ(ReadFile(user / record), "another save's record");
      EXPECT_EQ(ReadFile(user / "moved"), qeltest::RecordText(old, saved, path));
    }
    EXPECT_EQ(left.size(), one.content == damaged ? 1u : 0u);
    if (!left.empty()) {
      EXPECT_TRUE(left[0].copyMissing);
      EXPECT_EQ(left[0].state, platform::LeftCopy::State::kChanged);
    }
    Clear(user.path());
  }
}

// What another holds is named as what it is: the copy (a save), the copy a
// box of another instance asks about, the record of a missing copy, the file;
// at the start as at an open, and nothing is removed.
TEST_F(KeptCopyGuards, WhatAnotherHoldsIsNamedAsWhatItIs) {
  using Held = platform::LeftCopy::Held;
  const std::string path = files / "image.bin";
  const std::string copy = user / (std::string("image.bin") + kStamp);
  const auto flockOf = [](const std::string& held) {
    return [held] {
      const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
      return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    };
  };
  const struct {
    const char* name;
    Held held;
    bool copyMissing;
    std::function<bool()> hold;
  } cases[] = {
      {"the copy", Held::kCopy, false, flockOf(copy)},
      {"the copy a box asks about", Held::kCopyAsked, false,
       [&copy] {
         const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
         struct flock asked {};
         asked.l_type = F_RDLCK;
         asked.l_whence = SEEK_SET;
         return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fcntl(fd, F_OFD_SETLK, &asked) == 0;
       }},
      {"the record of a missing copy", Held::kRecord, true, flockOf(copy + ".path")},
      {"the file", Held::kFile, false, flockOf(path)},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    WriteFile(path, saved);  // lost nothing: what is not held would go
    Copy("image.bin", path);
    if (one.copyMissing) std::filesystem::remove(copy);
    const std::vector<std::string> before = Names(user.path());
    {
      const qeltest::LockHeldElsewhere other(one.hold);
      ASSERT_TRUE(other.Held());
      const std::vector<platform::LeftCopy> started = platform::JudgeCopiesLeftBySaves();
      ASSERT_EQ(started.size(), 1u);
      EXPECT_EQ(started[0].state, platform::LeftCopy::State::kHeld);
      EXPECT_EQ(started[0].held, one.held);
      const platform::KeptCopyQuery opened = platform::CopyKeptBesideDamagedFile(path);
      EXPECT_TRUE(opened.held);
      ASSERT_TRUE(opened.held.has_value());
      EXPECT_EQ(opened.held->held, one.held);
      EXPECT_EQ(Names(user.path()), before);
    }
    Clear(user.path());
  }
}

}  // namespace
