// The copies of old content that saves in place keep in the user folder: what
// a start makes of each one it finds, which files it names, what a later save
// of the same file leaves, and the user's choices for a named copy.
#include "platform/kept_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/file_replacement.h"
#include "platform/kept_copy_fixture.h"
#include "platform/platform_test_support.h"
#include "platform/state_reset.h"
#include "support/in_place_faults.h"
#include "support/killed_save.h"
#include "support/lock_holder.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <thread>
#include "platform/unfinished_saves.h"
#include <memory>
#include "platform/paths.h"

namespace {

using platform_test::ReadFile;
using platform_test::TempDir;
using platform_test::WriteFile;

using platform_test::kStamp;

using qeltest::PrintLine;

using platform_test::Names;

// Holds a file's save lock, as a saver does, while it lives.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) ADD_FAILURE() << "cannot lock " << path;
  }
  ~HeldLock() { ::close(fd_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_;
};

class KeptCopyTest : public platform_test::KeptCopyFixture {};

using platform_test::StateName;

// file, copy, state, time, and "missing" where the copy is not under its name
// in the user folder.
using Named = std::tuple<std::string, std::string, std::string, std::string, std::string>;
std::vector<Named> NamedOf(const std::vector<platform::LeftCopy>& left) {
  std::vector<Named> named;
  for (const platform::LeftCopy& one : left) {
    named.emplace_back(one.file, one.copy, StateName(one.state), one.savedAt, one.copyMissing ? "missing" : "");
  }
  std::sort(named.begin(), named.end());
  return named;
}

constexpr const char* kStampTime = "2024-05-06 07:08:09";

// The text of a record as an editor saves it again with CR LF line ends.
std::string WithCrLf(const std::string& text) {
  std::string converted;
  for (const char c : text) converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return converted;
}

// Each record the start finds, judged: the very file its record names (by its
// identity) that is its old content or its new one lost nothing (its copy and
// record go, nothing is said; so does a record whose copy is missing); anything
// else is named with its copy and the time the save began, and stays: a file
// that is neither content, another file at the recorded path, a file that is
// gone, a copy that no longer holds the old content, a copy's name that holds
// no file that can be read (a link, a folder), a record whose copy is not
// under its name in the user folder, a copy of the program's form without its
// record (its file not known), a record that cannot be read (empty, cut, of the
// user's text, of a form the program does not write, a folder), and what a
// live save holds (as held). A record an editor saved again (CR LF line ends, a
// line end after the path) is read as written, unless the path with and
// without the line end both name a file. The start removes only files under a
// temporary name that no save holds, and what was proven to lose nothing; what
// the user put there (a duplicate, a file of their own) stays unnamed.
TEST_F(KeptCopyTest, TheStartJudgesEveryRecordAndNamesWhatItCannotPlace) {
  const std::string old(5000, 'o');
  const std::string saved(7000, 'n');
  std::string sameLength = old;
  sameLength[4321] = 'x';
  const std::string mixed = saved + old.substr(2000);  // the save killed after its write, before its cut
  const std::pair<const char*, std::string> contents[] = {
      {"old", old},          {"new", saved},        {"mixed", mixed},          {"same-length", sameLength},
      {"held", sameLength},  {"copy-changed", mixed}, {"copy-changed-whole", saved}, {"renamed", mixed},
      {"duplicated", mixed}, {"replaced", mixed},   {"gone", mixed},           {"crlf", old},
      {"copy-changed-replaced", mixed},
      {"final-lf", mixed},   {"final-crlf", mixed}, {"both-names", mixed},     {"both-names\n", mixed},
      {"link", mixed},       {"copy-folder", mixed}, {"no-copy", mixed},
  };
  for (const auto& [name, content] : contents) WriteFile(files / name, content);
  for (const char* name : {"old", "new", "mixed", "same-length", "held", "copy-changed", "copy-changed-whole",
                           "renamed", "duplicated", "replaced", "gone", "copy-changed-replaced"}) {
    Copy(name, files / name, old, saved);
  }
  // The file the save wrote is gone; a new one holding the new content took the
  // path of another.
  std::filesystem::remove(files / "gone");
  WriteFile(files / "replaced.new", saved);
  std::filesystem::rename(files / "replaced.new", files / "replaced");
  // A copy changed beside another file at the path is not "kept whole".
  WriteFile(files / "copy-changed-replaced.new", saved);
  std::filesystem::rename(files / "copy-changed-replaced.new", files / "copy-changed-replaced");
  WriteFile(user / (std::string("copy-changed-replaced") + kStamp), std::string(5000, 'u'));
  WriteFile(user / (std::string("copy-changed") + kStamp), std::string(5000, 'u'));
  WriteFile(user / (std::string("copy-changed-whole") + kStamp), old.substr(1));
  // Records an editor saved again.
  Copy("crlf", "", old, saved, WithCrLf(qeltest::RecordText(old, saved, files / "crlf")));
  Copy("final-lf", "", old, saved, qeltest::RecordText(old, saved, files / "final-lf") + "\n");
  Copy("final-crlf", "", old, saved, WithCrLf(qeltest::RecordText(old, saved, files / "final-crlf") + "\n"));
  Copy("both-names", "", old, saved, qeltest::RecordText(old, saved, files / "both-names") + "\n");
  // The user renamed one copy, so that the Open dialog lists it, and duplicated another.
  std::filesystem::rename(user / (std::string("renamed") + kStamp), user / (std::string("renamed") + kStamp + ".bin"));
  std::filesystem::copy_file(user / (std::string("duplicated") + kStamp),
                             user / (std::string("duplicated") + kStamp + " (copy)"));
  WriteFile(user / "notes.before-save-list.txt", "the user's own");
  // Records that prove nothing: emptied, cut, the user's text, of a form the
  // program does not write, a folder.
  const std::string record = qeltest::RecordText(old, saved, files / "mixed");
  const std::pair<const char*, std::string> unread[] = {
      {"empty", ""},
      {"cut", record.substr(0, 60)},
      {"users-text", "the copy of my image\n"},
      {"long", PrintLine("old", old) + PrintLine("new", saved) + qeltest::IdentityLine(files / "mixed") +
                   std::string(PATH_MAX + 1, 'l')},
      {"zero", record + std::string("\0b", 2)},
      {"bad-hash", "old 5000 0123\nnew 7000 0123\n" + qeltest::IdentityLine(files / "mixed") + "/x/a"},
      {"bad-identity", PrintLine("old", old) + PrintLine("new", saved) + "file 1 2\n" + (files / "mixed")},
      {"no-identity", PrintLine("old", old) + PrintLine("new", saved) + (files / "mixed")},
      {"path-only", files / "mixed"},
  };
  for (const auto& [name, text] : unread) Copy(name, "", old, saved, text);
  std::filesystem::create_directory(user / (std::string("folder") + kStamp + ".path"));
  WriteFile(user / (std::string("folder") + kStamp), old);
  // Copy names that hold no file: a link to the copy moved elsewhere, a folder.
  WriteFile(user / "elsewhere", old);
  std::filesystem::create_symlink(user / "elsewhere", user / (std::string("link") + kStamp));
  WriteFile(user / (std::string("link") + kStamp + ".path"), qeltest::RecordText(old, saved, files / "link"));
  std::filesystem::create_directory(user / (std::string("copy-folder") + kStamp));
  WriteFile(user / (std::string("copy-folder") + kStamp + ".path"), qeltest::RecordText(old, saved, files / "copy-folder"));
  // Halves of pairs, and unfinished copies.
  WriteFile(user / (std::string("no-copy") + kStamp + ".path"), qeltest::RecordText(old, saved, files / "no-copy"));
  WriteFile(user / (std::string("no-copy-unread") + kStamp + ".path"), "x");
  WriteFile(user / (std::string("no-record") + kStamp), old);
  WriteFile(user / (std::string("no-record") + kStamp + "-2"), old);
  WriteFile(user / ".abcdefghijkl.before-save-unfinished", old);
  WriteFile(user / ".mnopqrstuvwx.before-save-unfinished", "old 1 0\n");
  // Held by a live save: its unfinished copy, its named copy without a record yet.
  WriteFile(user / ".heldheldheld.before-save-unfinished", old);
  WriteFile(user / (std::string("held-no-record") + kStamp), old);
  std::vector<std::string> before = Names(user.path());

  std::vector<platform::LeftCopy> left;
  {
    HeldLock savingFile(files / "held");
    HeldLock unfinished(user / ".heldheldheld.before-save-unfinished");
    HeldLock named(user / (std::string("held-no-record") + kStamp));
    left = platform::JudgeCopiesLeftBySaves();
  }
  const std::string folder = user.path() + "/";
  auto copyOf = [&](const std::string& name) { return folder + name + kStamp; };
  std::vector<Named> expected = {
      {files / "copy-changed-whole", copyOf("copy-changed-whole"), "copy changed", kStampTime, ""},
      {files / "copy-changed", copyOf("copy-changed"), "copy changed", kStampTime, ""},
      {files / "copy-changed-replaced", copyOf("copy-changed-replaced"), "copy changed", kStampTime, ""},
      {files / "duplicated", copyOf("duplicated"), "changed", kStampTime, ""},
      {files / "gone", copyOf("gone"), "gone", kStampTime, ""},
      {files / "replaced", copyOf("replaced"), "replaced", kStampTime, ""},
      {files / "mixed", copyOf("mixed"), "changed", kStampTime, ""},
      {files / "final-lf", copyOf("final-lf"), "changed", kStampTime, ""},
      {files / "final-crlf", copyOf("final-crlf"), "changed", kStampTime, ""},
      {"", copyOf("both-names"), "record unreadable", kStampTime, ""},
      {files / "link", copyOf("link"), "copy unreadable", kStampTime, ""},
      {files / "copy-folder", copyOf("copy-folder"), "copy unreadable", kStampTime, ""},
      {"", copyOf("folder"), "record unreadable", kStampTime, ""},
      {files / "no-copy", copyOf("no-copy"), "changed", kStampTime, "missing"},
      {"", copyOf("no-copy-unread"), "record unreadable", kStampTime, "missing"},
      {"", copyOf("no-record"), "no record", kStampTime, ""},
      {"", copyOf("no-record") + "-2", "no record", kStampTime, ""},
      {files / "renamed", copyOf("renamed"), "changed", kStampTime, "missing"},
      {files / "same-length", copyOf("same-length"), "changed", kStampTime, ""},
      {files / "held", copyOf("held"), "held", kStampTime, ""},
      {"", copyOf("held-no-record"), "held", kStampTime, ""},
  };
  for (const auto& [name, text] : unread) expected.emplace_back("", copyOf(name), "record unreadable", kStampTime, "");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(NamedOf(left), expected);
  const std::vector<std::string> gone = {"old", "new", "crlf"};
  std::vector<std::string> kept;
  for (const std::string& name : before) {
    const bool removed = std::any_of(gone.begin(), gone.end(), [&](const std::string& g) {
      return name == g + kStamp || name == g + kStamp + ".path";
    });
    if (!removed && name != ".abcdefghijkl.before-save-unfinished" && name != ".mnopqrstuvwx.before-save-unfinished") {
      kept.push_back(name);
    }
  }
  EXPECT_EQ(Names(user.path()), kept);
  // The files themselves are never touched.
  EXPECT_TRUE(ReadFile(files / "mixed") == mixed);
  EXPECT_TRUE(ReadFile(files / "old") == old);

  // Once the save holding the file is over, its record is judged too; a user
  // folder that another user may write is not looked at. Whatever was named
  // is named again, and stays.
  ASSERT_EQ(chmod(user.path().c_str(), 0777), 0);
  EXPECT_TRUE(platform::JudgeCopiesLeftBySaves().empty());
  ASSERT_EQ(chmod(user.path().c_str(), 0700), 0);
  left = platform::JudgeCopiesLeftBySaves();
  for (Named& one : expected) {
    if (std::get<2>(one) == "held") std::get<2>(one) = std::get<0>(one).empty() ? "no record" : "changed";
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(NamedOf(left), expected);
  // Only its unfinished copy goes.
  std::erase(kept, ".heldheldheld.before-save-unfinished");
  EXPECT_EQ(Names(user.path()), kept);
}

// Which names the program gives: a copy is "<name>.before-save-YYYYMMDD-HHMMSS"
// with a name before the mark, digits where the date and time are, and "-2" to
// "-100" after it where the name was taken; an unfinished one is "." and twelve
// small letters or digits, then ".before-save-unfinished". The start removes an
// unfinished one no save holds and names a copy without its record; any other
// name is the user's, left unnamed; the copies of a folder that is not used are
// counted by the same form.
TEST_F(KeptCopyTest, TheNameFormDecidesWhatTheStartRemovesNamesOrLeaves) {
  enum Fate { kRemoved, kNamed, kLeft };
  const std::pair<const char*, Fate> names[] = {
      {"a.bin.before-save-20240506-070809", kNamed},
      {"a.bin.before-save-20240506-070809-2", kNamed},
      {"a.bin.before-save-20240506-070809-100", kNamed},
      {"img-keep.before-save-20240506-070809", kNamed},
      {"img.bin (Copy).before-save-20240506-070809", kNamed},
      {"a.bin.before-save-20240506-070809-101", kLeft},
      {"a.bin.before-save-20240506-070809-1", kLeft},
      {"a.bin.before-save-20240506-070809-02", kLeft},
      {"a.bin.before-save-20240506-070809-", kLeft},
      {".before-save-20240506-070809", kLeft},
      {"a.bin.before-save-2024O506-070809", kLeft},
      {"a.bin.before-save-20240506-07O809", kLeft},
      {"a.bin.before-save-20240506_070809", kLeft},
      {"a.bin.before-save-2024050-070809", kLeft},
      {"a.bin.before-save-20240506-070809 (copy)", kLeft},
      {".abcdefghij12.before-save-unfinished", kRemoved},
      {".ABCDEFGHIJKL.before-save-unfinished", kLeft},
      {".abcdefghijk.before-save-unfinished", kLeft},
      {".abcdefghijklm.before-save-unfinished", kLeft},
      {"xabcdefghijkl.before-save-unfinished", kLeft},
      {".abcdefghij-l.before-save-unfinished", kLeft},
  };
  for (const auto& [name, fate] : names) {
    SCOPED_TRACE(name);
    WriteFile(user / name, "x");
    EXPECT_EQ(platform::CountKeptCopies(user.path()), fate == kNamed ? 1u : 0u);
    const std::vector<platform::LeftCopy> left = platform::JudgeCopiesLeftBySaves();
    EXPECT_EQ(left.size(), fate == kNamed ? 1u : 0u);
    if (fate == kNamed && left.size() == 1) {
      EXPECT_EQ(left[0].state, platform::LeftCopy::State::kNoRecord);
      EXPECT_EQ(left[0].copy, user / name);
      EXPECT_EQ(left[0].savedAt, kStampTime);
    }
    EXPECT_EQ(std::filesystem::exists(user / name), fate != kRemoved);
    std::filesystem::remove(user / name);
  }
  // All of them in one folder, with a record among them: the copies alone are counted.
  for (const auto& [name, fate] : names) WriteFile(user / name, "x");
  WriteFile(user / "a.bin.before-save-20240506-070809.path", "x");
  WriteFile(user / "other", "x");
  EXPECT_EQ(platform::CountKeptCopies(user.path()),
            static_cast<size_t>(std::count_if(std::begin(names), std::end(names), [](const auto& one) { return one.second == kNamed; })));
  EXPECT_EQ(platform::CountKeptCopies(files / "missing"), 0u);
}

// A save in progress is left alone whichever of its locks shows it: the file's
// flock, the file's lock of fcntl or lockf (another program's), the copy's own
// lock, which alone guards a copy whose file the judgement cannot lock (a file
// that lost nothing, whose pair the judgement would otherwise remove, and a
// damaged one, which it would otherwise name), and the lock of a record whose
// copy is not named yet, or no longer. The start names the record as held, and
// judges it again by that name once the save is over; an open asked about the
// file meanwhile hears that it is held, and is told nothing else.
TEST_F(KeptCopyTest, EveryLockOfASaveInProgressKeepsTheJudgementAway) {
  enum Held { kFileFlock, kFileRecordLock, kCopyLock, kLoneRecordLock };
  for (const Held held : {kFileFlock, kFileRecordLock, kCopyLock, kLoneRecordLock}) {
    for (const bool whole : {true, false}) {
      SCOPED_TRACE(std::to_string(held) + (whole ? ", whole" : ", damaged"));
      WriteFile(files / "image.bin", whole ? saved : damaged);
      Copy("image.bin", files / "image.bin", old, saved, qeltest::RecordText(old, saved, files / "image.bin"));
      const std::string copy = user / (std::string("image.bin") + kStamp);
      if (held == kLoneRecordLock) std::filesystem::remove(copy);
      const std::vector<std::string> before = Names(user.path());
      qeltest::LockHeldElsewhere other(held == kCopyLock         ? copy
                                       : held == kLoneRecordLock ? copy + ".path"
                                                                 : files / "image.bin",
                                       held == kFileRecordLock ? qeltest::LockHeldElsewhere::kLockf
                                                               : qeltest::LockHeldElsewhere::kFlock);
      ASSERT_TRUE(other.Held());
      const std::vector<platform::LeftCopy> judged = platform::JudgeCopiesLeftBySaves();
      ASSERT_EQ(judged.size(), 1u);
      EXPECT_STREQ(StateName(judged[0].state), "held");
      EXPECT_EQ(judged[0].judged, std::string("image.bin") + kStamp + ".path");
      EXPECT_EQ(judged[0].copy, copy);
      const platform::KeptCopyQuery query = platform::CopyKeptBesideDamagedFile(files / "image.bin");
      EXPECT_TRUE(query.held);
      EXPECT_FALSE(query.left.has_value());
      EXPECT_EQ(Names(user.path()), before) << "the judgement touched a save in progress";
      EXPECT_TRUE(other.LetGo());
      // Once the save is over, it is judged.
      EXPECT_EQ(platform::JudgeCopiesLeftBySaves({judged[0].judged}).size(), whole ? 0u : 1u);
      EXPECT_FALSE(platform::CopyKeptBesideDamagedFile(files / "image.bin").held);
      for (const std::string& name : Names(user.path())) std::filesystem::remove(user / name);
    }
  }
}

// The lock of fcntl and lockf that the judgement and a save take belongs to
// their open file, not to the process: a lock of lockf this very process holds
// on the file keeps both out as another program's would (a lock of the process
// would not: a process's own locks never stand in its way).
TEST_F(KeptCopyTest, TheLockOfTheOpenFileIsKeptOutByThisProcesssOwnLocks) {
  WriteFile(files / "image.bin", damaged);
  ASSERT_EQ(link((files / "image.bin").c_str(), (files / "second.bin").c_str()), 0);
  Copy("image.bin", files / "image.bin", old, saved, qeltest::RecordText(old, saved, files / "image.bin"));
  platform::SetSaveLockWait(std::chrono::milliseconds(30));
  const int fd = ::open((files / "image.bin").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // A lock of the process ends at any close of the file in it, as the
  // judgement's and the save's: it is taken again before each.
  const auto locked = [fd] { return lockf(fd, F_LOCK, 0) == 0; };
  ASSERT_TRUE(locked());
  const std::vector<platform::LeftCopy> judged = platform::JudgeCopiesLeftBySaves();
  ASSERT_EQ(judged.size(), 1u);
  EXPECT_STREQ(StateName(judged[0].state), "held");
  ASSERT_TRUE(locked());
  EXPECT_TRUE(platform::CopyKeptBesideDamagedFile(files / "second.bin").held);
  for (const char* name : {"image.bin", "second.bin"}) {
    ASSERT_TRUE(locked());
    const platform::SaveResult result = platform::ReplaceFileContent(files / name, "saved");
    EXPECT_FALSE(result.saved) << name;
    EXPECT_TRUE(result.fileInUse) << name;
  }
  ::close(fd);
  EXPECT_TRUE(ReadFile(files / "image.bin") == damaged);
  EXPECT_EQ(platform::JudgeCopiesLeftBySaves().size(), 1u);
}

// Asked about one file, the judgement names the copy when a record names that
// file, under any of its names: by the path it was saved under, or by its
// identity once that name is gone or names another file (the file at the
// recorded path is then another one, which proves nothing of the file the save
// wrote); not while a save holds it, not for a file whose record says it lost
// nothing (which goes), not for another file that took the inode of a removed
// one, nor one of another device, not for another file.
TEST_F(KeptCopyTest, AFileIsNamedUnderEachOfItsNames) {
  WriteFile(files / "damaged", damaged);
  ASSERT_EQ(link((files / "damaged").c_str(), (files / "other-name").c_str()), 0);
  WriteFile(files / "whole", saved);
  WriteFile(files / "unrelated", "x");
  Copy("damaged", files / "damaged", old, saved, qeltest::RecordText(old, saved, files / "damaged"));
  Copy("whole", files / "whole", old, saved);
  const std::string copy = user.path() + "/damaged" + kStamp;
  auto expectNamed = [&](const std::string& name, platform::LeftCopy::State state) {
    const std::optional<platform::LeftCopy> found = platform::CopyKeptBesideDamagedFile(name).left;
    ASSERT_TRUE(found.has_value()) << name;
    EXPECT_EQ(found->file, name);
    EXPECT_EQ(found->copy, copy);
    EXPECT_EQ(StateName(found->state), StateName(state));
    EXPECT_EQ(found->savedAt, kStampTime);
  };
  using State = platform::LeftCopy::State;
  for (const std::string& name : {files / "damaged", files / "other-name"}) expectNamed(name, State::kChanged);
  {
    HeldLock saving(files / "damaged");
    EXPECT_FALSE(platform::CopyKeptBesideDamagedFile(files / "damaged").left.has_value());
  }
  EXPECT_FALSE(platform::CopyKeptBesideDamagedFile(files / "unrelated").left.has_value());
  EXPECT_FALSE(platform::CopyKeptBesideDamagedFile(files / "whole").left.has_value());
  EXPECT_FALSE(std::filesystem::exists(user / (std::string("whole") + kStamp)));
  // The recorded name is gone: the other name is still known; so it is when
  // the recorded name is taken by a new file, even one that holds the new
  // content: the path is named, as another file since.
  ASSERT_EQ(rename((files / "damaged").c_str(), (files / "moved-aside").c_str()), 0);
  expectNamed(files / "moved-aside", State::kChanged);
  expectNamed(files / "other-name", State::kChanged);
  WriteFile(files / "damaged", saved);
  expectNamed(files / "other-name", State::kChanged);
  expectNamed(files / "damaged", State::kReplaced);
  EXPECT_EQ(platform::JudgeCopiesLeftBySaves().size(), 1u);
  EXPECT_TRUE(ReadFile(copy) == old);

  // The identity is the device, the inode and the birth time: a record that
  // differs in any of them does not take the file for its own.
  unsigned long long device = 0, inode = 0;
  long long born = 0;
  unsigned bornNanoseconds = 0;
  ASSERT_EQ(std::sscanf(qeltest::IdentityLine(files / "unrelated").c_str(), "file %llu %llu %lld %u", &device, &inode,
                        &born, &bornNanoseconds),
            4);
  auto recordOf = [&](unsigned long long onDevice, long long birth) {
    return PrintLine("old", old) + PrintLine("new", saved) + "file " + std::to_string(onDevice) + " " +
           std::to_string(inode) + " " + std::to_string(birth) + " " + std::to_string(bornNanoseconds) +
           "\n/nowhere/unrelated";
  };
  Copy("unrelated", "", old, saved, recordOf(device + 1, born));
  EXPECT_FALSE(platform::CopyKeptBesideDamagedFile(files / "unrelated").left.has_value());
  WriteFile(user / (std::string("unrelated") + kStamp + ".path"), recordOf(device, born));
  EXPECT_TRUE(platform::CopyKeptBesideDamagedFile(files / "unrelated").left.has_value());
  if (born == 0 && bornNanoseconds == 0) return;  // a file system that keeps no birth time
  WriteFile(user / (std::string("unrelated") + kStamp + ".path"), recordOf(device, born - 1));
  EXPECT_FALSE(platform::CopyKeptBesideDamagedFile(files / "unrelated").left.has_value());
}

// A later save of a file leaves the copies earlier saves of that file left,
// whichever way it saves (they may hold the only whole content the user had):
// the next start still names the file, as holding what that save finished
// writing (the file the save put at the path is the file), which a Restore
// asks about before it puts the copy over it.
TEST_F(KeptCopyTest, ALaterSaveOfTheFileLeavesTheEarlierCopies) {
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "beside");
    const std::string path = files / "image.bin";
    WriteFile(path, "damaged");
    if (inPlace) {
      ASSERT_EQ(link(path.c_str(), (files / "second.bin").c_str()), 0);
    }
    Copy("image.bin", path, old, "new");
    const std::vector<std::string> before = Names(user.path());
    ASSERT_TRUE(platform::ReplaceFileContent(path, "saved again").saved);
    EXPECT_EQ(Names(user.path()), before);
    const std::vector<platform::LeftCopy> left = platform::JudgeCopiesLeftBySaves();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].file, path);
    EXPECT_STREQ(StateName(left[0].state), "holds done");
    ASSERT_TRUE(left[0].done.has_value());
    EXPECT_EQ(left[0].done->kind, platform::SaveKind::kSave);
    EXPECT_TRUE(platform::MayRestore(left[0]));
    EXPECT_FALSE(platform::RestoresAtOneClick(left[0]));
    std::filesystem::remove(files / "second.bin");
    for (const std::string& name : Names(user.path())) std::filesystem::remove(user / name);
  }
}

// The order of a save in place in the user folder: the record takes its name
// before the copy, and a finished save removes the copy before the record, so
// that the program never leaves a named copy without its record; the name gives
// the time the save began (when the user saved), not when the copy was named.
TEST_F(KeptCopyTest, TheRecordIsNamedFirstAndGoesLastAndTheNameGivesWhenTheSaveBegan) {
  const std::string path = files / "image.bin";
  WriteFile(path, std::string(100000, 'o'));
  ASSERT_EQ(link(path.c_str(), (files / "second.bin").c_str()), 0);
  // The clock moves on while the old content is copied.
  bool copying = false;
  platform::SetLocalTimeSource([&] {
    std::tm moment = qeltest::CopyMoment();
    if (copying) moment.tm_min += 5;
    return moment;
  });
  platform::InPlaceFileCalls calls;
  calls.read = [&](int fd, void* data, size_t size, off_t offset) -> ssize_t {
    copying = true;
    return ::pread(fd, data, size, offset);
  };
  const std::string name = std::string("image.bin") + kStamp;
  std::vector<std::pair<platform::InPlaceStage, std::vector<std::string>>> seen;
  bool takeTheName = false;  // as another save of the same second, once the record has its name
  calls.stage = [&](platform::InPlaceStage stage) {
    if (takeTheName && stage == platform::InPlaceStage::kRecordNamed) {
      WriteFile(user / name, "another save's copy");
      takeTheName = false;
    }
    std::vector<std::string> named;
    for (const std::string& entry : Names(user.path())) {
      if (!entry.ends_with(".before-save-unfinished")) named.push_back(entry);
    }
    seen.emplace_back(stage, named);
  };
  platform::SetInPlaceFileCalls(calls);
  ASSERT_TRUE(platform::ReplaceFileContent(path, "new").saved);
  platform::SetInPlaceFileCalls({});
  platform::SetLocalTimeSource(nullptr);
  using platform::InPlaceStage;
  const std::vector<std::pair<InPlaceStage, std::vector<std::string>>> expected = {
      {InPlaceStage::kCopyWhole, {}},
      {InPlaceStage::kRecordNamed, {name + ".path"}},
      {InPlaceStage::kCopyKept, {name, name + ".path"}},
      {InPlaceStage::kReserved, {name, name + ".path"}},
      {InPlaceStage::kWritten, {name, name + ".path"}},
      {InPlaceStage::kCut, {name, name + ".path"}},
      {InPlaceStage::kSynced, {name, name + ".path"}},
      {InPlaceStage::kTold, {name, name + ".path"}},
      {InPlaceStage::kCopyRemoved, {name + ".path"}},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(Names(user.path()).empty());

  // The copy's name taken (by another save of the same second) between the
  // record's naming and the copy's: the record gives its name back, and the
  // pair takes the next; what took the name is left as it is.
  seen.clear();
  platform::SetLocalTimeSource([] { return qeltest::CopyMoment(); });
  calls.read = nullptr;
  takeTheName = true;
  platform::SetInPlaceFileCalls(calls);
  ASSERT_TRUE(platform::ReplaceFileContent(path, "newer").saved);
  platform::SetInPlaceFileCalls({});
  platform::SetLocalTimeSource(nullptr);
  const std::string next = name + "-2";
  ASSERT_GE(seen.size(), 4u);
  seen.resize(4);
  EXPECT_EQ(seen, (std::vector<std::pair<InPlaceStage, std::vector<std::string>>>{
                      {InPlaceStage::kCopyWhole, {}},
                      {InPlaceStage::kRecordNamed, {name, name + ".path"}},
                      {InPlaceStage::kRecordNamed, {name, next + ".path"}},
                      {InPlaceStage::kCopyKept, {name, next, next + ".path"}},
                  }));
  EXPECT_EQ(ReadFile(files / "second.bin"), "newer");
  EXPECT_EQ(Names(user.path()), std::vector<std::string>{name});
  EXPECT_EQ(ReadFile(user / name), "another save's copy");
}

// A save that gives up its pair removes only the entries it made. Three ways it
// gives up: the sync of its copy (under its temporary name) fails; the copy's
// name is taken once the record has its name, and the record cannot give its
// name back (its temporary name taken too); the folder's sync fails once both
// have their names. Where, as it gives up, the copy (or the record) was renamed
// away and another file took its name, that file stays, and so does the entry
// under its new name; the file is as it was.
TEST_F(KeptCopyTest, ASaveThatGivesUpItsPairRemovesOnlyWhatItMade) {
  const std::string path = files / "image.bin";
  const std::string original(100000, 'o');
  WriteFile(path, original);
  ASSERT_EQ(link(path.c_str(), (files / "second.bin").c_str()), 0);
  platform::SetLocalTimeSource([] { return qeltest::CopyMoment(); });
  const std::string name = std::string("image.bin") + kStamp;
  const std::string record = name + ".path";
  // The entry of the folder that is the open file `fd`.
  const auto entryOf = [&](int fd) {
    struct stat open;
    if (::fstat(fd, &open) != 0) return std::string();
    for (const std::string& entry : Names(user.path())) {
      struct stat info;
      if (::stat((user / entry).c_str(), &info) == 0 && info.st_ino == open.st_ino) return entry;
    }
    return std::string();
  };
  enum Way { kCopySyncFails, kNamesTaken, kFolderSyncFails };
  for (const Way way : {kCopySyncFails, kNamesTaken, kFolderSyncFails}) {
    SCOPED_TRACE(way == kCopySyncFails ? "the copy's sync fails"
                 : way == kNamesTaken  ? "the copy's name and the record's temporary name taken"
                                       : "the folder's sync fails");
    std::vector<std::string> temporaries;
    std::string taken;  // the name another file took
    bool named = false, synced = false;
    platform::InPlaceFileCalls calls;
    calls.stage = [&](platform::InPlaceStage stage) {
      if (stage == platform::InPlaceStage::kCopyWhole) temporaries = Names(user.path());
      if (stage != platform::InPlaceStage::kRecordNamed) return;
      named = true;
      if (way != kNamesTaken) return;
      for (const std::string& temporary : temporaries) {
        if (std::filesystem::exists(user / temporary)) continue;
        taken = temporary;  // the record's: it has left it
        WriteFile(user / temporary, "another's file");
      }
      WriteFile(user / name, "another save's copy");
      std::filesystem::rename(user / record, user / "moved");
      WriteFile(user / record, "another save's record");
    };
    calls.keepSync = [&](int fd) {
      struct stat info;
      if (::fstat(fd, &info) != 0) return -1;
      const bool fails = way == kCopySyncFails ? !synced && S_ISREG(info.st_mode) && info.st_size != 0
                                               : way == kFolderSyncFails && named && S_ISDIR(info.st_mode);
      if (!fails) return ::fsync(fd);
      synced = true;
      named = false;
      taken = way == kCopySyncFails ? entryOf(fd) : name;
      if (taken.empty()) return -1;
      std::filesystem::rename(user / taken, user / "moved");
      WriteFile(user / taken, "another's file");
      errno = EIO;
      return -1;
    };
    platform::SetInPlaceFileCalls(calls);
    EXPECT_FALSE(platform::ReplaceFileContent(path, "new").saved);
    platform::SetInPlaceFileCalls({});
    EXPECT_TRUE(ReadFile(path) == original) << "the file was written";
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(ReadFile(user / taken), "another's file");
    std::vector<std::string> expected = {taken, "moved"};
    if (way == kNamesTaken) {
      expected.insert(expected.end(), {name, record});
      EXPECT_EQ(ReadFile(user / name), "another save's copy");
      EXPECT_EQ(ReadFile(user / record), "another save's record");
    } else if (way == kFolderSyncFails) {
      expected.push_back(record);  // the copy's name holds another file: the record stays beside it
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(user.path()), expected);
    if (way != kNamesTaken) {
      EXPECT_TRUE(ReadFile(user / "moved") == original) << "the copy was not the one moved";
    }
    for (const std::string& entry : Names(user.path())) std::filesystem::remove(user / entry);
  }
  platform::SetLocalTimeSource(nullptr);
}

// The start removes a killed save's temporary files only while their names
// still hold the files it found unheld: where, once it holds one, the file is
// renamed away and another takes its name, that file stays, and so does the
// renamed one.
TEST_F(KeptCopyTest, TheStartRemovesALeftoverOnlyWhileItsNameHoldsIt) {
  const std::string path = files / "image.bin";
  WriteFile(path, std::string(100000, 'o'));
  ASSERT_EQ(link(path.c_str(), (files / "second.bin").c_str()), 0);
  for (const bool taken : {true, false}) {
    SCOPED_TRACE(taken ? "another file takes each name" : "nothing else happens");
    qeltest::KillSave(path, "new", {qeltest::KillPoint::kAtStage, platform::InPlaceStage::kCopyWhole});
    const std::vector<std::string> left = Names(user.path());
    ASSERT_EQ(left.size(), 2u) << "the copy and its record, under their temporary names";
    std::vector<std::string> expected;
    platform::SetLeftoverRemovalPause([&](const std::string& entry) {
      if (!taken) return;
      const std::string moved = "moved-" + std::to_string(expected.size());
      std::filesystem::rename(user / entry, user / moved);
      WriteFile(user / entry, "another's file");
      expected.insert(expected.end(), {entry, moved});
    });
    platform::JudgeCopiesLeftBySaves();
    platform::SetLeftoverRemovalPause(nullptr);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(user.path()), expected);
    if (taken) {
      for (const std::string& entry : left) EXPECT_EQ(ReadFile(user / entry), "another's file");
    }
    for (const std::string& entry : Names(user.path())) std::filesystem::remove(user / entry);
  }
}

// A child forked while a removed copy is being closed, its closing thread
// holding the closings' lock at the fork, neither waits for the parent's
// closings nor hangs: its own waits and closings end.
TEST_F(KeptCopyTest, AChildForkedWhileACopyIsClosedNeverWaitsForIt) {
  const std::string path = files / "image.bin";
  WriteFile(path, "old");
  int holding[2], goOn[2];
  ASSERT_EQ(pipe(holding), 0);
  ASSERT_EQ(pipe(goOn), 0);
  bool paused = false;  // the first closing only: the child's copy has it set
  platform::SetRemovedFileClosingPause([&] {
    if (paused) return;
    paused = true;
    char word = 'h';
    (void)!write(holding[1], &word, 1);
    (void)!read(goOn[0], &word, 1);
  });
  platform::CloseRemovedFile(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  char word;
  ASSERT_EQ(read(holding[0], &word, 1), 1);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(10);  // a child that hangs is ended
    platform::WaitForRemovedFiles();
    platform::CloseRemovedFile(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    platform::WaitForRemovedFiles();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  (void)!write(goOn[1], "g", 1);
  platform::WaitForRemovedFiles();
  platform::SetRemovedFileClosingPause(nullptr);
  for (int fd : {holding[0], holding[1], goOn[0], goOn[1]}) close(fd);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child hung on the parent's closing";
}

// A judgement removes only the entries it judged: where, while it reads them,
// the copy is renamed away and another file takes its name (a new save of the
// same second, say), that file stays, and so does the copy under its new name;
// the record, judged, goes. The same for the record's name.
TEST_F(KeptCopyTest, AJudgementRemovesOnlyTheEntriesItJudged) {
  const std::string path = files / "image.bin";
  const std::string copy = std::string("image.bin") + kStamp;
  for (const bool recordTaken : {false, true}) {
    SCOPED_TRACE(recordTaken ? "the record's name taken" : "the copy's name taken");
    const std::string taken = recordTaken ? copy + ".path" : copy;
    WriteFile(path, saved);  // the file lost nothing: the pair would go
    Copy("image.bin", path, old, saved);
    platform::SetJudgementPause([&] {
      std::filesystem::rename(user / taken, user / "moved");
      WriteFile(user / taken, "another save's");
    });
    platform::JudgeCopiesLeftBySaves();
    platform::SetJudgementPause(nullptr);
    // Where the copy's name was taken, the record stays beside it, as the copy
    // was not removed.
    EXPECT_EQ(Names(user.path()), recordTaken ? (std::vector<std::string>{taken, "moved"})
                                              : (std::vector<std::string>{copy, copy + ".path", "moved"}));
    EXPECT_EQ(ReadFile(user / taken), "another save's");
    EXPECT_EQ(ReadFile(user / "moved"), recordTaken ? qeltest::RecordText(old, saved, path) : old);
    for (const std::string& name : Names(user.path())) std::filesystem::remove(user / name);
  }
}

// Of several copies kept for one file, an open is offered the one of the
// earliest save first, by the time the save began, then by the number a name
// taken in the same second got: a Restore made of a later copy (one a torn
// Restore kept of the damaged content, say) would put back the wrong content.
// Each is named with its own copy and time, and comes next once the one
// before is let go.
TEST_F(KeptCopyTest, TheCopyOfTheEarliestSaveIsOfferedFirst) {
  const std::string path = files / "image.bin";
  WriteFile(path, damaged);
  const std::string name = "image.bin.before-save-";
  // Named in an order that neither their names' sort nor the folder's keeps.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"20240506-070810", "2024-05-06 07:08:10"},
      {"20240506-070809-10", "2024-05-06 07:08:09"},
      {"20240506-070809-2", "2024-05-06 07:08:09"},
      {"20240506-070809", "2024-05-06 07:08:09"},
      {"20240505-235959", "2024-05-05 23:59:59"},
  };
  for (const auto& [stamp, time] : pairs) {
    WriteFile(user / (name + stamp), old);
    WriteFile(user / (name + stamp + ".path"), qeltest::RecordText(old, saved, path));
  }
  for (const size_t expected : {4u, 3u, 2u, 1u, 0u}) {
    const std::optional<platform::LeftCopy> left = platform::CopyKeptBesideDamagedFile(path).left;
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->copy, user / (name + pairs[expected].first));
    EXPECT_EQ(left->savedAt, pairs[expected].second);
    ASSERT_EQ(platform::LetKeptCopyGo(*left), platform::ChoiceOutcome::kDone);
  }
  EXPECT_FALSE(platform::CopyKeptBesideDamagedFile(path).left.has_value());
}

// The user's choices for a copy the judgement named act only on what the user
// was shown. Restore puts the kept content back over the file (under every
// name it has) and then removes the copy and its record; Let go removes them
// and leaves the file. Neither acts, and nothing is written or removed, where
// since the judgement: the copy was replaced by another file, taken away, is
// held by another, or was edited; the file was written (also one of neither
// recorded length, by another program in place or by another instance's save
// of the content the killed save meant to write, at once), replaced by a new
// one at its path, removed, or is held by another program; for a file that was
// gone, where one has come. The judged identity counts whole (device, inode,
// birth time), for the copy and for the file. Restore is made only into the
// file the copy was kept for: not where the file was gone, nor where another
// file was at its path. A Restore whose own save fails leaves the pair. After
// any choice that did nothing, the judgement made again removes nothing, even
// where the file now holds the content the save meant to write.
TEST_F(KeptCopyTest, RestoreAndLetGoActOnlyOnWhatWasJudged) {
  enum Change {
    kNone, kCopyReplaced, kCopyGone, kCopyHeld, kCopyEdited, kCopyStamp, kFileWritten, kNeitherWrittenInPlace,
    kNeitherSaved, kFileReplaced, kFileRemoved, kFileHeld, kFileDevice, kFileBirth, kGoneFileNone, kGoneFileCame,
    kJudgedReplaced, kJudgedHoldsOld, kJudgedCopyChanged, kSaveFails,
  };
  // platform::ChoiceOutcome's, in its order, and a restore's own save that failed.
  enum Outcome { kDone, kDoneCopyStays, kCopyInUse, kCopyChanged, kCopyUnreadable, kFileChanged, kFileInUse, kSaveFailed };
  const struct {
    const char* name;
    Change change;
    Outcome restored;
    Outcome letGo;
  } cases[] = {
      {"nothing changed", kNone, kDone, kDone},
      {"the copy replaced", kCopyReplaced, kCopyChanged, kCopyChanged},
      {"the copy gone", kCopyGone, kCopyChanged, kCopyChanged},
      {"the copy held", kCopyHeld, kCopyInUse, kCopyInUse},
      {"the copy edited", kCopyEdited, kCopyChanged, kCopyChanged},
      {"another birth time of the copy", kCopyStamp, kCopyChanged, kCopyChanged},
      {"the file written", kFileWritten, kFileChanged, kFileChanged},
      {"a file of neither length written in place", kNeitherWrittenInPlace, kFileChanged, kFileChanged},
      {"a file of neither length saved by another", kNeitherSaved, kFileChanged, kFileChanged},
      {"a new file at the path", kFileReplaced, kFileChanged, kFileChanged},
      {"the file removed", kFileRemoved, kFileChanged, kFileChanged},
      {"the file held", kFileHeld, kFileInUse, kFileInUse},
      {"another device of the file", kFileDevice, kFileChanged, kFileChanged},
      {"another birth time of the file", kFileBirth, kFileChanged, kFileChanged},
      {"a gone file still gone", kGoneFileNone, kFileChanged, kDone},
      {"a gone file come back with two names", kGoneFileCame, kFileChanged, kFileChanged},
      {"another file judged at the path", kJudgedReplaced, kFileChanged, kDone},
      // Judgements the box offers no Restore for, passed to it all the same:
      // it writes nothing over the file.
      {"a file judged holding the old content", kJudgedHoldsOld, kFileChanged, kDone},
      {"a copy judged changed", kJudgedCopyChanged, kFileChanged, kDone},
      {"the restore's save fails", kSaveFails, kSaveFailed, kDone},
  };
  const std::string path = files / "image.bin";
  const std::string second = files / "second.bin";
  WriteFile(files / "probe", "x");
  const bool birthTimes = qeltest::IdentityLine(files / "probe").find(" 0 0\n") == std::string::npos;
  for (const auto& one : cases) {
    if (one.change == kFileBirth && !birthTimes) continue;  // a file system that keeps no birth time
    for (const bool restore : {true, false}) {
      SCOPED_TRACE(std::string(one.name) + (restore ? ", restore" : ", let go"));
      const bool gone = one.change == kGoneFileNone || one.change == kGoneFileCame;
      const bool neither = one.change == kNeitherWrittenInPlace || one.change == kNeitherSaved;
      WriteFile(path, neither ? damaged + "x" : damaged);
      ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
      Copy("image.bin", path, old, saved);
      if (gone) std::filesystem::remove(path);
      if (one.change == kJudgedReplaced) {
        std::filesystem::rename(path, files / "moved.bin");
        WriteFile(path, damaged);
      }
      if (one.change == kJudgedHoldsOld) WriteFile(path, old);
      if (one.change == kJudgedCopyChanged) WriteFile(user / (std::string("image.bin") + kStamp), std::string(3000, 'e'));
      // A file that is gone is judged at the start, by its recorded path; one
      // holding the old content as after the user's choice.
      std::optional<platform::LeftCopy> left =
          gone ? platform::JudgeCopiesLeftBySaves().at(0)
               : platform::CopyKeptBesideDamagedFile(path, one.change != kJudgedHoldsOld).left;
      ASSERT_TRUE(left.has_value());
      ASSERT_EQ(left->seen.there, !gone);
      const bool offered = !gone && one.change != kJudgedReplaced && one.change != kJudgedHoldsOld &&
                           one.change != kJudgedCopyChanged;
      EXPECT_EQ(platform::MayRestore(*left), offered);
      if (one.change == kJudgedHoldsOld) {
        EXPECT_STREQ(StateName(left->state), "holds old");
      }
      if (one.change == kJudgedCopyChanged) {
        EXPECT_STREQ(StateName(left->state), "copy changed");
      }
      std::optional<HeldLock> held;
      std::optional<qeltest::LockHeldElsewhere> other;
      std::optional<qeltest::InPlaceFaults> faults;
      switch (one.change) {
        case kCopyReplaced:
          std::filesystem::remove(left->copy);
          WriteFile(left->copy, old);
          break;
        case kCopyGone:
          std::filesystem::remove(left->copy);
          break;
        case kCopyHeld:
          held.emplace(left->copy);
          break;
        case kCopyEdited:
          WriteFile(left->copy, std::string(3000, 'e'));
          break;
        case kCopyStamp:
          left->copyStamp += 1;
          break;
        case kFileWritten:
          WriteFile(path, damaged + "edited");
          break;
        case kNeitherWrittenInPlace: {
          const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
          ASSERT_GE(fd, 0);
          ASSERT_EQ(::pwrite(fd, "e", 1, 10), 1);
          ::close(fd);
          break;
        }
        case kNeitherSaved:
          ASSERT_TRUE(platform::ReplaceFileContent(path, saved).saved);
          break;
        case kFileReplaced:
          std::filesystem::remove(path);
          WriteFile(path, damaged);
          break;
        case kFileRemoved:
          std::filesystem::remove(path);
          break;
        case kFileHeld:
          other.emplace(path, qeltest::LockHeldElsewhere::kLockf);
          ASSERT_TRUE(other->Held());
          platform::SetSaveLockWait(std::chrono::milliseconds(30));
          break;
        case kFileDevice:
          left->seen.identity.device += 1;
          break;
        case kFileBirth:
          left->seen.identity.bornNanoseconds ^= 1;
          break;
        case kGoneFileCame:
          WriteFile(path, "a file of its own");
          ASSERT_EQ(link(path.c_str(), (files / "third.bin").c_str()), 0);
          break;
        case kSaveFails:
          faults.emplace(qeltest::InPlaceFaults::kSyncFailsOnce);
          break;
        default:
          break;
      }
      const std::vector<std::string> before = Names(user.path());
      const bool there = std::filesystem::exists(path);
      const std::string file = there ? ReadFile(path) : std::string();
      Outcome outcome = kDone;
      if (restore) {
        // Restore and Let go tell what they did alike; a save that gave up
        // waiting for the file is the file in use.
        const platform::RestoreResult result = platform::RestoreKeptCopy(*left);
        const bool inUse = result.outcome == platform::ChoiceOutcome::kSaveFailed && result.save.fileInUse;
        outcome = inUse ? kFileInUse : static_cast<Outcome>(result.outcome);
      } else {
        outcome = static_cast<Outcome>(platform::LetKeptCopyGo(*left));
      }
      faults.reset();
      EXPECT_EQ(outcome, restore ? one.restored : one.letGo);
      if (outcome == kDone) {
        EXPECT_EQ(Names(user.path()), std::vector<std::string>{});
        EXPECT_TRUE(ReadFile(path) == (restore ? old : file));
        if (!gone && one.change != kJudgedReplaced) {
          EXPECT_TRUE(ReadFile(second) == ReadFile(path)) << "the second name shows another file";
        }
      } else {
        EXPECT_EQ(Names(user.path()), before) << "the pair went, or something was left beside it";
        EXPECT_EQ(std::filesystem::exists(path), there);
        if (there) {
          EXPECT_TRUE(ReadFile(path) == file) << "the file was written";
        }
        // Judged again after the choice, nothing goes, whatever the file holds now.
        held.reset();
        const std::optional<platform::LeftCopy> again =
            there ? platform::CopyKeptBesideDamagedFile(path, false).left : std::nullopt;
        EXPECT_EQ(Names(user.path()), before) << "the judgement made again removed the pair";
        if (one.change == kNeitherSaved) {
          ASSERT_TRUE(again.has_value());
          EXPECT_STREQ(StateName(again->state), "holds new");
          EXPECT_TRUE(platform::MayRestore(*again));
        }
      }
      held.reset();
      if (other) {
        EXPECT_TRUE(other->LetGo());
      }
      other.reset();
      platform::SetSaveLockWait(std::chrono::milliseconds(15000));
      for (const std::string& name : {path, second, files / "moved.bin", files / "third.bin"}) {
        std::filesystem::remove(name);
      }
      for (const std::string& name : Names(user.path())) std::filesystem::remove(user / name);
    }
  }
}

// Ends, in a child process, a save in place of `path` by `content` begun at
// `moment` in the middle of its write (half of its first block written); or,
// with `copy`, a Restore of the file from that copy, likewise, of which a
// thirtieth is written only: half of it would put back just what the killed
// save changed, and the file would be whole again.
void KillInTheWrite(const std::string& path, const std::string& content, const char* moment,
                    const platform::LeftCopy* copy = nullptr) {
  if (copy) {
    qeltest::KillInPlaceSave([copy] { platform::RestoreKeptCopy(*copy); }, {qeltest::KillPoint::kMidWrite, {}, 30},
                             moment);
  } else {
    qeltest::KillSave(path, content, {}, moment);
  }
}

// Unfinished saves of one file, one after another (the file has a second name,
// so that each writes in place): two, in one second and apart; with a finished
// save between them; three. Each later copy's record names the earlier pairs
// that were kept when its save began, so the later copy, which holds what the
// file held then (what the earlier save left), is never told as the file's
// good content: the judgement names its earlier saves (their times, their
// copies while kept); where a save finished between them, the later copy
// holds what that save wrote, and is told so. The start names the copies in the order of their saves,
// each told apart (its time, and its place where two began in one second); an
// open offers the earliest first. Once Restore put the earliest save's old
// content back, the next copy is judged as a file holding what that Restore
// put back (what the earlier save began from). A Restore killed part-way keeps its copy of what it meant to
// write over, with the same words.
TEST_F(KeptCopyTest, UnfinishedSavesOfOneFileAreToldInOrderAndTheLaterOnesAsWhatTheEarlierLeft) {
  const std::string path = files / "image.bin";
  const std::string second = files / "second.bin";
  const std::string original(30000, 'o');
  const std::string prefix = user.path() + "/image.bin.before-save-";
  struct Case {
    const char* name;
    std::vector<const char*> moments;  // of the killed saves, in order
    bool finishedBetween = false;      // a save that finished between the first two
    bool restoreKilled = false;        // then a Restore from the first copy killed part-way
    bool oneName = false;              // the file has one name by the first Restore (which goes beside it)
  };
  const Case cases[] = {
      {"two in one second", {"20240506-070809", "20240506-070809"}},
      {"two apart", {"20240506-070809", "20240506-070825"}},
      {"a finished save between", {"20240506-070809", "20240506-070825"}, true},
      {"three", {"20240506-070809", "20240506-070809", "20240506-070830"}},
      {"a Restore killed part-way", {"20240506-070809"}, false, true},
      {"two apart, one name by the Restore", {"20240506-070809", "20240506-070825"}, false, false, true},
      {"a finished save between, one name by the Restore", {"20240506-070809", "20240506-070825"}, true, false, true},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    WriteFile(path, original);
    ASSERT_EQ(link(path.c_str(), second.c_str()), 0);
    std::vector<std::string> copies;  // the copies' paths, in the order of the saves
    for (size_t i = 0; i < one.moments.size(); ++i) {
      if (i == 1 && one.finishedBetween) {
        ASSERT_TRUE(platform::ReplaceFileContent(path, std::string(30000, 'g')).saved);
      }
      KillInTheWrite(path, std::string(30000, static_cast<char>('a' + i)), one.moments[i]);
      std::string copy = prefix + one.moments[i];
      if (i > 0 && std::string(one.moments[i]) == one.moments[i - 1]) copy += "-" + std::to_string(i + 1);
      ASSERT_TRUE(std::filesystem::exists(copy)) << copy;
      copies.push_back(copy);
    }
    if (one.restoreKilled) {
      const std::optional<platform::LeftCopy> first = platform::CopyKeptBesideDamagedFile(path).left;
      ASSERT_TRUE(first.has_value());
      KillInTheWrite(path, "", "20240506-070900", &*first);
      copies.push_back(prefix + "20240506-070900");
      ASSERT_TRUE(std::filesystem::exists(copies.back()));
    }
    // The start: every copy, in the order of the saves, each after the ones
    // before it with their times and copies.
    const std::vector<platform::LeftCopy> started = platform::JudgeCopiesLeftBySaves();
    ASSERT_EQ(started.size(), copies.size());
    for (size_t i = 0; i < copies.size(); ++i) {
      SCOPED_TRACE(copies[i]);
      EXPECT_EQ(started[i].copy, copies[i]);
      EXPECT_EQ(started[i].file, path);
      EXPECT_EQ(started[i].savedNumber, copies[i].ends_with("-2") ? 2 : copies[i].ends_with("-3") ? 3 : 1);
      // The killed Restore's own copy is told as the Restore's.
      EXPECT_EQ(started[i].byRestore, one.restoreKilled && i + 1 == copies.size());
      ASSERT_EQ(started[i].earlier.size(), i);
      for (size_t j = 0; j < i; ++j) {
        EXPECT_EQ(started[i].earlier[j].copy, copies[j]);
        EXPECT_EQ(started[i].earlier[j].savedAt, started[j].savedAt);
        EXPECT_EQ(started[i].earlier[j].savedNumber, started[j].savedNumber);
        EXPECT_TRUE(started[i].earlier[j].kept);
      }
      // After a save that finished, the next copy holds what that save wrote,
      // not what a save left.
      const bool afterFinished = one.finishedBetween && i == 1;
      EXPECT_EQ(started[i].copyHoldsFinished, afterFinished);
      EXPECT_EQ(platform::MayHoldWhatASaveLeft(started[i]), i > 0 && !afterFinished);
    }
    // The open offers the earliest; restored, the file is the original
    // again, and the next copy is told as what the earlier save left, beside
    // a file holding what that save began from.
    const std::optional<platform::LeftCopy> first = platform::CopyKeptBesideDamagedFile(path).left;
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->copy, copies[0]);
    EXPECT_FALSE(platform::MayHoldWhatASaveLeft(*first));
    if (one.oneName) std::filesystem::remove(second);
    ASSERT_TRUE(platform::RestoreKeptCopy(*first));
    // Beside a file with one name, the Restore put a new file at the path,
    // which is the file for the later copies too.
    EXPECT_TRUE(ReadFile(one.oneName ? path : second) == original);
    if (one.restoreKilled) {
      // The killed Restore's copy held what it meant to write over; the file
      // now holds what it meant to write: nothing is lost, and it goes.
      EXPECT_FALSE(platform::CopyKeptBesideDamagedFile(path).left.has_value());
      EXPECT_FALSE(std::filesystem::exists(copies.back()));
    } else if (copies.size() > 1) {
      const std::optional<platform::LeftCopy> next = platform::CopyKeptBesideDamagedFile(path).left;
      ASSERT_TRUE(next.has_value());
      EXPECT_EQ(next->copy, copies[1]);
      // The Restore told it what it put back: the file holds that, which is
      // what the earlier save began from.
      EXPECT_STREQ(StateName(next->state), "holds done");
      ASSERT_TRUE(next->done.has_value());
      EXPECT_EQ(next->done->kind, platform::SaveKind::kRestore);
      EXPECT_TRUE(next->done->finished);
      ASSERT_EQ(next->earlier.size(), 1u);
      EXPECT_FALSE(next->earlier[0].kept) << "the restored copy is said to be kept";
      EXPECT_TRUE(platform::MayRestore(*next));
      EXPECT_EQ(platform::MayHoldWhatASaveLeft(*next), !one.finishedBetween);
      // Nothing was removed: the later copies may hold what the user meant to save.
      EXPECT_EQ(std::count_if(copies.begin() + 1, copies.end(),
                              [](const std::string& copy) { return std::filesystem::exists(copy); }),
                static_cast<long>(copies.size() - 1));
    }
    std::filesystem::remove(path);
    std::filesystem::remove(second);
    for (const std::string& name : Names(user.path())) std::filesystem::remove(user / name);
  }
}

// Restore, Let go and the save remove only the entries they hold: a file put
// under the copy's name meanwhile (the copy moved away, another file saved at
// its name) stays, and so do the record and the moved copy; Restore and Let go
// say so. Restore of a file with one name replaces the path only where it still
// holds the judged file: a file another program renamed to the path meanwhile
// stays, and nothing is restored.
TEST_F(KeptCopyTest, RestoreLetGoAndTheSaveRemoveOnlyWhatTheyHold) {
  const std::string path = files / "image.bin";
  const std::string copyName = std::string("image.bin") + kStamp;
  const auto swapCopy = [&] {
    std::filesystem::rename(user / copyName, user / "moved");
    WriteFile(user / copyName, "another save's");
  };
  for (const bool restore : {true, false}) {
    SCOPED_TRACE(restore ? "restore" : "let go");
    WriteFile(path, damaged);
    Copy("image.bin", path, old, saved);
    const std::optional<platform::LeftCopy> left = platform::CopyKeptBesideDamagedFile(path).left;
    ASSERT_TRUE(left.has_value());
    platform::ChosenCopy held(*left);
    ASSERT_TRUE(held.Held());
    // Once the choice found the copy held under its name.
    platform::SetChoicePause(swapCopy);
    if (restore) {
      const platform::RestoreResult result = platform::RestoreKeptCopy(*left, held);
      EXPECT_EQ(result.outcome, platform::ChoiceOutcome::kDoneCopyStays);
      EXPECT_TRUE(ReadFile(path) == old);
    } else {
      EXPECT_EQ(platform::LetKeptCopyGo(*left, held), platform::ChoiceOutcome::kDoneCopyStays);
    }
    platform::SetChoicePause(nullptr);
    EXPECT_EQ(Names(user.path()), (std::vector<std::string>{copyName, copyName + ".path", "moved"}));
    EXPECT_EQ(ReadFile(user / copyName), "another save's");
    EXPECT_TRUE(ReadFile(user / "moved") == old);
    for (const std::string& name : Names(user.path())) std::filesystem::remove(user / name);
  }
  // A save in place whose copy's name another file takes once the file is synced.
  {
    WriteFile(path, old);
    ASSERT_EQ(link(path.c_str(), (files / "second.bin").c_str()), 0);
    platform::SetLocalTimeSource(qeltest::CopyMoment);
    platform::InPlaceFileCalls calls;
    calls.stage = [&](platform::InPlaceStage stage) {
      if (stage == platform::InPlaceStage::kSynced) swapCopy();
    };
    platform::SetInPlaceFileCalls(std::move(calls));
    ASSERT_TRUE(platform::ReplaceFileContent(path, saved).saved);
    platform::SetInPlaceFileCalls({});
    EXPECT_EQ(Names(user.path()), (std::vector<std::string>{copyName, copyName + ".path", "moved"}));
    EXPECT_EQ(ReadFile(user / copyName), "another save's");
    EXPECT_TRUE(ReadFile(user / "moved") == old);
    for (const std::string& name : Names(user.path())) std::filesystem::remove(user / name);
    std::filesystem::remove(files / "second.bin");
  }
  // Restore beside (one name): another program renames a file to the path
  // just before the restore's own rename.
  WriteFile(path, damaged);
  Copy("image.bin", path, old, saved);
  const std::optional<platform::LeftCopy> left = platform::CopyKeptBesideDamagedFile(path).left;
  ASSERT_TRUE(left.has_value());
  platform::SetRestoreRenamePause([&] {
    WriteFile(files / "other.tmp", "another program's");
    std::filesystem::rename(files / "other.tmp", path);
  });
  const platform::RestoreResult result = platform::RestoreKeptCopy(*left);
  platform::SetRestoreRenamePause(nullptr);
  EXPECT_EQ(result.outcome, platform::ChoiceOutcome::kFileChanged);
  EXPECT_EQ(ReadFile(path), "another program's");
  EXPECT_EQ(Names(files.path()), std::vector<std::string>{"image.bin"}) << "a temporary file was left";
  EXPECT_EQ(Names(user.path()), (std::vector<std::string>{copyName, copyName + ".path"}));
}

// While the box asks about a copy, it holds it: another instance's judgement
// of the file (a start, an open) names it as held by another window that asks
// about it, and removes nothing, even where the file now holds the content
// the killed save meant to write.
TEST_F(KeptCopyTest, ACopyTheUserIsAskedAboutIsHeldFromOtherInstances) {
  const std::string path = files / "image.bin";
  WriteFile(path, damaged);
  Copy("image.bin", path, old, saved);
  const std::optional<platform::LeftCopy> left = platform::CopyKeptBesideDamagedFile(path).left;
  ASSERT_TRUE(left.has_value());
  const platform::ChosenCopy asked(*left);
  ASSERT_TRUE(asked.Held());
  asked.Asking(true);
  WriteFile(path, saved);  // another instance saved what the killed save meant to write
  const std::vector<std::string> before = Names(user.path());
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    const platform::KeptCopyQuery opened = platform::CopyKeptBesideDamagedFile(path);
    const std::vector<platform::LeftCopy> started = platform::JudgeCopiesLeftBySaves();
    const bool heldCopy = started.size() == 1 && started[0].state == platform::LeftCopy::State::kHeld &&
                          started[0].held == platform::LeftCopy::Held::kCopyAsked;
    _exit(opened.held && opened.held->held == platform::LeftCopy::Held::kCopyAsked && heldCopy ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other instance did not find the copy held";
  EXPECT_EQ(Names(user.path()), before);
}

// Records an editor may leave: two final line ends, a blank after the path, a
// final CR alone, a note on a line after the path. Each is read where one
// reading of it names a file (the file is judged); where none does, its first
// line is the path (the file is gone from it).
TEST_F(KeptCopyTest, ARecordAnEditorLeftIsReadWhereOneReadingNamesAFile) {
  const std::string path = files / "image.bin";
  const struct {
    const char* name;
    std::string after;  // what follows the path
    bool there;         // the file is there
    const char* state;
  } cases[] = {
      {"two final line ends", "\n\n", true, "changed"},
      {"a blank after the path", " ", true, "changed"},
      {"a final CR alone", "\r", true, "changed"},
      {"a note on a line after the path", "\nthe good one, keep it", true, "changed"},
      {"two final line ends, the file gone", "\n\n", false, "gone"},
      {"a note, the file gone", "\nthe good one, keep it", false, "gone"},
      {"as written, the file gone", "", false, "gone"},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    WriteFile(path, damaged);
    const std::string record = qeltest::RecordText(old, saved, path) + one.after;
    if (!one.there) std::filesystem::remove(path);
    Copy("image.bin", path, old, saved, record);
    const std::vector<platform::LeftCopy> left = platform::JudgeCopiesLeftBySaves();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_STREQ(StateName(left[0].state), one.state);
    if (std::string(one.state) != "record unreadable") {
      EXPECT_EQ(left[0].file, path);
    }
    EXPECT_EQ(Names(user.path()).size(), 2u);
    std::filesystem::remove(path);
    for (const std::string& name : Names(user.path())) std::filesystem::remove(user / name);
  }
}

// The clock set back between two unfinished saves of one file: the later
// save's record names the earlier pair, so the start names the earlier save
// first, and the open asks about it first, whatever times the names give.
TEST_F(KeptCopyTest, TheOrderOfTwoSavesIsTheRecordsNotTheClocks) {
  const std::string path = files / "image.bin";
  WriteFile(path, std::string(40000, 'o'));
  ASSERT_EQ(link(path.c_str(), (files / "second.bin").c_str()), 0);
  qeltest::KillSave(path, std::string(10000, 'a'), {}, "20240506-090000");
  qeltest::KillSave(path, std::string(10000, 'b'), {}, "20240506-080000");  // the clock set back
  const std::string first = user / "image.bin.before-save-20240506-090000";
  const std::string later = user / "image.bin.before-save-20240506-080000";
  ASSERT_TRUE(std::filesystem::exists(first) && std::filesystem::exists(later));
  const std::vector<platform::LeftCopy> left = platform::JudgeCopiesLeftBySaves();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].copy, first);
  EXPECT_EQ(left[1].copy, later);
  ASSERT_EQ(left[1].earlier.size(), 1u);
  EXPECT_EQ(left[1].earlier[0].copy, first);
  const std::optional<platform::LeftCopy> opened = platform::CopyKeptBesideDamagedFile(path).left;
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->copy, first);
}

// "after" lines another program or an editor wrote: an earlier save counts
// only where its copy is a pair kept for the same file (or no longer kept);
// another file's copy, a link, a name outside the user folder and a copy
// named twice cannot be placed, and are counted once each, as such.
TEST_F(KeptCopyTest, AnEarlierSaveCountsOnlyWhereItsCopyIsAPairKeptForTheFile) {
  const std::string path = files / "image.bin";
  const std::string other = files / "other.bin";
  WriteFile(path, damaged);
  WriteFile(other, "another file");
  Copy("image.bin", path, old, saved);  // an earlier save of the file, kept
  Copy("other.bin", other, "other's old", "other's new");
  const std::string earlier = std::string("image.bin") + kStamp;
  std::filesystem::create_symlink(user / earlier, user / (std::string("link.bin") + kStamp));
  const auto after = [](const std::string& content, const std::string& name) {
    std::string line = qeltest::PrintLine("after", content);
    return line.insert(line.size() - 1, " " + name);
  };
  const std::string laterOld = "what the file held when the later save began";
  std::string record = qeltest::RecordText(laterOld, "later new", path);
  record = qeltest::WithEarlierLines(record,
                after(old, earlier) + after("other's old", std::string("other.bin") + kStamp) +
                    after(old, std::string("link.bin") + kStamp) + after(old, "../image.bin" + std::string(kStamp)) +
                    after(old, earlier) + after(old, std::string("gone.bin") + kStamp));
  Copy("later.bin", path, laterOld, "later new", record);
  const std::vector<platform::LeftCopy> left = platform::JudgeCopiesLeftBySaves();
  const std::string laterCopy = std::string("later.bin") + kStamp;
  const auto later = std::find_if(left.begin(), left.end(), [&laterCopy](const platform::LeftCopy& one) {
    return one.copy.ends_with(laterCopy);
  });
  ASSERT_NE(later, left.end());
  ASSERT_EQ(later->earlier.size(), 2u);
  EXPECT_EQ(later->earlier[0].copy, user / earlier);
  EXPECT_TRUE(later->earlier[0].kept);
  EXPECT_EQ(later->earlier[1].copy, user / (std::string("gone.bin") + kStamp));
  EXPECT_FALSE(later->earlier[1].kept);
  EXPECT_EQ(later->unplacedEarlier, 4);
  EXPECT_TRUE(platform::MayHoldWhatASaveLeft(*later));
}

// Of more unfinished saves of one file than a record names, a later save's
// record names the oldest and the nearest, and how many more came between.
TEST_F(KeptCopyTest, ARecordNamesTheOldestAndTheNearestEarlierSavesAndHowManyMore) {
  const std::string path = files / "image.bin";
  WriteFile(path, std::string(20000, 'o'));
  ASSERT_EQ(link(path.c_str(), (files / "second.bin").c_str()), 0);
  std::vector<std::string> moments;
  for (int i = 0; i < 19; ++i) {
    char moment[32];
    std::snprintf(moment, sizeof moment, "20240506-07%02d00", i);
    moments.push_back(moment);
    qeltest::KillSave(path, std::string(5000, static_cast<char>('a' + i)), {}, moments.back().c_str());
  }
  const std::vector<platform::LeftCopy> left = platform::JudgeCopiesLeftBySaves();
  ASSERT_EQ(left.size(), 19u);
  const platform::LeftCopy& last = left.back();
  ASSERT_EQ(last.earlier.size(), 16u);
  EXPECT_EQ(last.moreEarlier, 2u);
  for (size_t i = 0; i < 16; ++i) {
    const size_t save = i < 8 ? i : i + 2;  // the oldest eight, then the nearest eight
    EXPECT_EQ(last.earlier[i].copy, user / ("image.bin.before-save-" + moments[save]));
  }
}

// A Restore of a file with one name ended at its exchange. Just after it, the
// path holds the copy's content in a new file, which the pair was told of
// before: the next judgement finds nothing lost, and the pair goes (the
// file's previous content stays beside it, for the start to name). Just
// before it, the file at the path is still the pair's file, and Restore is
// offered again.
TEST_F(KeptCopyTest, ARestoreEndedAtItsExchangeLeavesAPairThatKnowsItsFile) {
  const std::string path = files / "image.bin";
  for (const bool exchanged : {true, false}) {
    SCOPED_TRACE(exchanged ? "after the exchange" : "before the exchange");
    WriteFile(path, damaged);
    Copy("image.bin", path, old, saved);
    const std::optional<platform::LeftCopy> left = platform::CopyKeptBesideDamagedFile(path).left;
    ASSERT_TRUE(left.has_value());
    ASSERT_TRUE(qeltest::EndRestoreAtItsExchange(*left, exchanged)) << "the Restore did not reach its exchange";
    const std::vector<platform::LeftCopy> judged = platform::JudgeCopiesLeftBySaves();
    if (exchanged) {
      EXPECT_TRUE(ReadFile(path) == old);
      EXPECT_TRUE(judged.empty()) << (judged.empty() ? "" : StateName(judged[0].state));
      EXPECT_EQ(Names(user.path()), std::vector<std::string>{});
    } else {
      EXPECT_TRUE(ReadFile(path) == damaged);
      ASSERT_EQ(judged.size(), 1u);
      EXPECT_STREQ(StateName(judged[0].state), "changed");
      const std::optional<platform::LeftCopy> again = platform::CopyKeptBesideDamagedFile(path).left;
      ASSERT_TRUE(again.has_value());
      EXPECT_TRUE(platform::MayRestore(*again));
    }
    for (const std::string& name : Names(files.path())) std::filesystem::remove(files / name);
    for (const std::string& name : Names(user.path())) std::filesystem::remove(user / name);
  }
}

// Records edited to name each other, or themselves, as earlier saves: the
// start still ends, and names both.
TEST_F(KeptCopyTest, RecordsThatNameEachOtherAsEarlierSavesAreStillOrdered) {
  const std::string path = files / "image.bin";
  WriteFile(path, damaged);
  const auto after = [this](const std::string& name) {
    std::string line = qeltest::PrintLine("after", old);
    return line.insert(line.size() - 1, " " + name + kStamp);
  };
  for (const bool itself : {false, true}) {
    SCOPED_TRACE(itself ? "each names itself" : "each names the other");
    for (const std::string name : {"a.bin", "b.bin"}) {
      std::string record = qeltest::RecordText(old, saved, path);
      record = qeltest::WithEarlierLines(record, after(itself ? name : name == "a.bin" ? "b.bin" : "a.bin"));
      Copy(name, path, old, saved, record);
    }
    EXPECT_EQ(platform::JudgeCopiesLeftBySaves().size(), 2u);
    for (const std::string& entry : Names(user.path())) std::filesystem::remove(user / entry);
  }
}

// A record an editor left, of a file moved since (its path renamed, a second
// name left): the file opened by its other name is found by its identity, and
// the box may offer to restore it.
TEST_F(KeptCopyTest, AnEditedRecordOfAMovedFileIsFoundByTheFilesIdentity) {
  const std::string path = files / "image.bin";
  const std::string other = files / "other.bin";
  for (const std::string after : {"\n", "\n\n", "\nthe good one, keep it"}) {
    SCOPED_TRACE(testing::PrintToString(after));
    WriteFile(path, damaged);
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
    Copy("image.bin", path, old, saved, qeltest::RecordText(old, saved, path) + after);
    std::filesystem::rename(path, files / "moved.bin");
    const std::vector<platform::LeftCopy> started = platform::JudgeCopiesLeftBySaves();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_STREQ(StateName(started[0].state), "gone");
    EXPECT_EQ(started[0].file, path);
    const platform::KeptCopyQuery opened = platform::CopyKeptBesideDamagedFile(other);
    ASSERT_TRUE(opened.left.has_value());
    EXPECT_STREQ(StateName(opened.left->state), "changed");
    EXPECT_TRUE(platform::MayRestore(*opened.left));
    for (const std::string& name : {other, files / "moved.bin"}) std::filesystem::remove(name);
    for (const std::string& name : Names(user.path())) std::filesystem::remove(user / name);
  }
}

}  // namespace

// What keeps a kept copy, and the files around a save, out of harm's way: one
// holder of a copy at a time across processes; a save that waits until the
// files earlier saves removed are closed; the earlier saves a record names;
// the start's cleaning that opens nothing but regular files and removes only
// what it holds; the judgement of a record whose copy is missing.
namespace {
namespace kept_copy_guards {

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

}  // namespace kept_copy_guards
}  // namespace

// The temporary files of the form of a save of a file found beside it: which
// go (their content is the file's, or a kept copy's), which are named and
// left, and which are left unnamed.
namespace {
namespace leftovers_beside {

using platform_test::ReadFile;
using platform_test::TempDir;
using platform_test::WriteFile;

constexpr const char* kStamp = ".before-save-20240506-070809";

using platform_test::Names;

// A leftover as the tables give it: its name, its length, held.
using Named = std::tuple<std::string, uint64_t, bool>;
std::vector<Named> NamedOf(const std::vector<platform::SaveLeftover>& left, const std::string& folder) {
  std::vector<Named> named;
  for (const platform::SaveLeftover& one : left) {
    const std::string name = one.path.rfind(folder + "/", 0) == 0 ? one.path.substr(folder.size() + 1) : one.path;
    named.emplace_back(name, one.length, one.held);
  }
  return named;
}

class LeftoversBesideTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::ResetProgramState(); }

  // A pair of the user folder, as a save in place that did not finish keeps
  // it: a copy holding `old` (or `copy` where given, or none), and its record
  // saying that a save replaced `old` by `saved` in the file at `path`.
  void Pair(const std::string& path, const std::string& old, const std::string& saved,
            std::optional<std::string> copy) const {
    const std::string name = platform::NameOf(path) + kStamp;
    if (copy) WriteFile(user / name, *copy);
    WriteFile(user / (name + ".path"), qeltest::RecordText(old, saved, path));
  }

  const std::string content = "the content the file holds now";
  const std::string old = "the content a save in place began from";
  TempDir user;

 private:
  platform_test::ScopedEnv home_{"QELMAR6_HOME", user.path()};
};

// Each entry alone beside image.bin: what is left of it, and what is named.
TEST_F(LeftoversBesideTest, WhatGoesWhatIsNamedAndWhatIsLeftUnnamed) {
  enum Kind { kFile, kLinkToFile, kLinkToNothing, kFolder };
  enum Pairing { kNoPair, kPairKept, kPairWithoutCopy, kPairWithChangedCopy };
  const std::string other = "part of the new content of a save";
  const std::string sameLength(content.size(), 'x');
  const struct {
    const char* what;
    std::string entry;
    Kind kind;
    std::string bytes;  // a file's content; for a link to a file, the file's
    Pairing pairing;
    bool heldElsewhere;
    bool stays;
    std::vector<Named> named;
  } cases[] = {
      {"the file's content", ".image.bin.Ab12Cd", kFile, content, kNoPair, false, false, {}},
      {"a kept copy's content", ".image.bin.Ab12Cd", kFile, old, kPairKept, false, false, {}},
      {"a record's old content whose copy is gone", ".image.bin.Ab12Cd", kFile, old, kPairWithoutCopy, false, true,
       {{".image.bin.Ab12Cd", old.size(), false}}},
      {"a record's old content whose copy holds other bytes", ".image.bin.Ab12Cd", kFile, old, kPairWithChangedCopy,
       false, true, {{".image.bin.Ab12Cd", old.size(), false}}},
      {"anything else", ".image.bin.Ab12Cd", kFile, other, kPairKept, false, true,
       {{".image.bin.Ab12Cd", other.size(), false}}},
      {"another program's file of the file's length", ".image.bin.zzzzzz", kFile, sameLength, kNoPair, false, true,
       {{".image.bin.zzzzzz", sameLength.size(), false}}},
      {"an empty file", ".image.bin.000000", kFile, "", kNoPair, false, true, {{".image.bin.000000", 0, false}}},
      {"the file's content, held by another process", ".image.bin.Held01", kFile, content, kNoPair, true, true,
       {{".image.bin.Held01", content.size(), true}}},
      {"anything else, held by another process", ".image.bin.Held01", kFile, other, kNoPair, true, true,
       {{".image.bin.Held01", other.size(), true}}},
      {"a link to a file of the file's content", ".image.bin.Link01", kLinkToFile, content, kNoPair, false, true, {}},
      {"a link to a file of other content", ".image.bin.Link01", kLinkToFile, other, kNoPair, false, true, {}},
      {"a link to nothing", ".image.bin.Link01", kLinkToNothing, "", kNoPair, false, true, {}},
      {"a folder", ".image.bin.Dir001", kFolder, content, kNoPair, false, true, {}},
      {"a name of five letters", ".image.bin.Ab12C", kFile, content, kNoPair, false, true, {}},
      {"a name of seven letters", ".image.bin.Ab12Cde", kFile, other, kNoPair, false, true, {}},
      {"a name with another character", ".image.bin.Ab-2Cd", kFile, other, kNoPair, false, true, {}},
      {"a name without its dot", "image.bin.Ab12Cd", kFile, other, kNoPair, false, true, {}},
      {"another file's temporary name", ".other.bin.Ab12Cd", kFile, other, kNoPair, false, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir files;
    const std::string path = files / "image.bin";
    WriteFile(path, content);
    const std::string entry = files / c.entry;
    const std::string elsewhere = files / "elsewhere/target";
    switch (c.kind) {
      case kFile:
        WriteFile(entry, c.bytes);
        break;
      case kLinkToFile:
        WriteFile(elsewhere, c.bytes);
        ASSERT_EQ(symlink(elsewhere.c_str(), entry.c_str()), 0);
        break;
      case kLinkToNothing:
        ASSERT_EQ(symlink("nowhere", entry.c_str()), 0);
        break;
      case kFolder:
        WriteFile(entry + "/inside", c.bytes);
        break;
    }
    switch (c.pairing) {
      case kNoPair:
        break;
      case kPairKept:
        Pair(path, old, content, old);
        break;
      case kPairWithoutCopy:
        Pair(path, old, content, std::nullopt);
        break;
      case kPairWithChangedCopy:
        Pair(path, old, content, std::string(old.size(), 'c'));
        break;
    }
    const std::vector<std::string> userNames = Names(user.path());
    std::unique_ptr<qeltest::LockHeldElsewhere> lock;
    if (c.heldElsewhere) {
      lock = std::make_unique<qeltest::LockHeldElsewhere>(entry, qeltest::LockHeldElsewhere::kFlock);
      ASSERT_TRUE(lock->Held());
    }

    const std::vector<platform::SaveLeftover> left = platform::ClearLeftoversBeside(path);
    lock.reset();

    EXPECT_EQ(NamedOf(left, files.path()), c.named);
    std::vector<std::string> expected = {"image.bin"};
    if (c.stays) expected.push_back(c.entry);
    if (c.kind == kLinkToFile) expected.push_back("elsewhere");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(files.path()), expected);
    EXPECT_EQ(ReadFile(path), content);
    if (c.kind == kFile && c.stays) {
      EXPECT_EQ(ReadFile(entry), c.bytes);
    }
    if (c.kind == kLinkToFile) {
      struct stat link;
      ASSERT_EQ(lstat(entry.c_str(), &link), 0);
      EXPECT_TRUE(S_ISLNK(link.st_mode));
      EXPECT_EQ(ReadFile(elsewhere), c.bytes);
    }
    if (c.kind == kFolder) {
      EXPECT_EQ(ReadFile(entry + "/inside"), c.bytes);
    }
    // The user folder is only read.
    EXPECT_EQ(Names(user.path()), userNames);
    for (const std::string& name : Names(user.path())) std::filesystem::remove(user / name);
  }
}

// Several leftovers beside one file: each judged on its own, named in the
// order of their names with their paths.
TEST_F(LeftoversBesideTest, EachLeftoverIsJudgedOnItsOwnAndNamedByItsPath) {
  TempDir files;
  const std::string path = files / "image.bin";
  WriteFile(path, content);
  Pair(path, old, content, old);
  const std::string before = "what the file held before a Restore";
  const std::string part = "part of a save";
  WriteFile(files / ".image.bin.cccccc", before);
  WriteFile(files / ".image.bin.bbbbbb", old);
  WriteFile(files / ".image.bin.aaaaaa", part);
  WriteFile(files / ".image.bin.dddddd", content);
  const std::vector<platform::SaveLeftover> left = platform::ClearLeftoversBeside(path);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].path, files / ".image.bin.aaaaaa");
  EXPECT_EQ(left[0].length, part.size());
  EXPECT_FALSE(left[0].held);
  EXPECT_EQ(left[1].path, files / ".image.bin.cccccc");
  EXPECT_EQ(left[1].length, before.size());
  EXPECT_FALSE(left[1].held);
  EXPECT_EQ(Names(files.path()), (std::vector<std::string>{".image.bin.aaaaaa", ".image.bin.cccccc", "image.bin"}));
  // Named again, and left again, at the next look.
  EXPECT_EQ(NamedOf(platform::ClearLeftoversBeside(path), files.path()),
            (std::vector<Named>{{".image.bin.aaaaaa", part.size(), false},
                                {".image.bin.cccccc", before.size(), false}}));
}

// Where the user folder may not be used, no kept copy is read: a leftover of
// a kept copy's content is named and left.
TEST_F(LeftoversBesideTest, WithoutAUsableUserFolderAKeptCopysContentIsNamed) {
  TempDir files;
  const std::string path = files / "image.bin";
  WriteFile(path, content);
  Pair(path, old, content, old);
  WriteFile(files / ".image.bin.Ab12Cd", old);
  ASSERT_EQ(chmod(user.path().c_str(), 0777), 0);
  const std::vector<Named> named = NamedOf(platform::ClearLeftoversBeside(path), files.path());
  ASSERT_EQ(chmod(user.path().c_str(), 0700), 0);
  EXPECT_EQ(named, (std::vector<Named>{{".image.bin.Ab12Cd", old.size(), false}}));
  EXPECT_EQ(ReadFile(files / ".image.bin.Ab12Cd"), old);
}

// A leftover goes only while its name still holds the file read: where, once
// it is held, it is renamed away and another file takes its name, both stay,
// and neither is named.
TEST_F(LeftoversBesideTest, ALeftoverGoesOnlyWhileItsNameHoldsIt) {
  TempDir files;
  const std::string path = files / "image.bin";
  WriteFile(path, content);
  WriteFile(files / ".image.bin.Taken1", content);
  platform::SetLeftoverRemovalPause([&](const std::string& entry) {
    std::filesystem::rename(files / entry, files / "moved");
    WriteFile(files / entry, "another's file");
  });
  EXPECT_TRUE(platform::ClearLeftoversBeside(path).empty());
  platform::SetLeftoverRemovalPause(nullptr);
  EXPECT_EQ(Names(files.path()), (std::vector<std::string>{".image.bin.Taken1", "image.bin", "moved"}));
  EXPECT_EQ(ReadFile(files / ".image.bin.Taken1"), "another's file");
  EXPECT_EQ(ReadFile(files / "moved"), content);
}

// A leftover written to after it was read (by a program that takes no lock)
// stays: what it holds now was not compared.
TEST_F(LeftoversBesideTest, ALeftoverWrittenToAfterItWasReadStays) {
  TempDir files;
  const std::string path = files / "image.bin";
  WriteFile(path, content);
  WriteFile(files / ".image.bin.Grown1", content);
  platform::SetLeftoverRemovalPause([&](const std::string& entry) {
    std::ofstream(files / entry, std::ios::binary | std::ios::app) << " and more";
  });
  EXPECT_TRUE(platform::ClearLeftoversBeside(path).empty());
  platform::SetLeftoverRemovalPause(nullptr);
  EXPECT_EQ(ReadFile(files / ".image.bin.Grown1"), content + " and more");
  EXPECT_EQ(ReadFile(path), content);
}

// A save of a link writes beside the file it leads to: that is where its
// leftovers are looked for, and what they are compared with.
TEST_F(LeftoversBesideTest, BesideALinkTheLeftoversOfTheFileItLeadsToAreFound) {
  TempDir files;
  WriteFile(files / "real/image.bin", content);
  ASSERT_EQ(symlink((files / "real/image.bin").c_str(), (files / "image.bin").c_str()), 0);
  WriteFile(files / "real/.image.bin.Same01", content);
  WriteFile(files / "real/.image.bin.Half01", "part of a save");
  WriteFile(files / ".image.bin.Half02", "part of a save");
  EXPECT_EQ(NamedOf(platform::ClearLeftoversBeside(files / "image.bin"), files / "real"),
            (std::vector<Named>{{".image.bin.Half01", 14, false}}));
  EXPECT_EQ(Names(files / "real"), (std::vector<std::string>{".image.bin.Half01", "image.bin"}));
  EXPECT_EQ(ReadFile(files / ".image.bin.Half02"), "part of a save");
}

// A missing file is no fault: its leftovers are named; a missing folder names
// nothing.
TEST_F(LeftoversBesideTest, BesideAMissingFileItsLeftoversAreNamed) {
  TempDir files;
  WriteFile(files / ".image.bin.Ab12Cd", "part of a save");
  EXPECT_EQ(NamedOf(platform::ClearLeftoversBeside(files / "image.bin"), files.path()),
            (std::vector<Named>{{".image.bin.Ab12Cd", 14, false}}));
  EXPECT_TRUE(platform::ClearLeftoversBeside(files / "missing/image.bin").empty());
}

// The copies the user folder keeps: one holds a content where its record's old
// content is that one and the copy under its name holds it.
TEST_F(LeftoversBesideTest, AKeptCopyHoldsWhatItsRecordSaysAndItHolds) {
  TempDir files;
  const std::string path = files / "image.bin";
  WriteFile(path, content);
  EXPECT_FALSE(platform::KeptCopyHolds(platform::PrintOf(old)));
  Pair(path, old, content, old);
  EXPECT_TRUE(platform::KeptCopyHolds(platform::PrintOf(old)));
  EXPECT_FALSE(platform::KeptCopyHolds(platform::PrintOf(content)));
  EXPECT_FALSE(platform::KeptCopyHolds(platform::PrintOf(old + "x")));
  // A copy's name that holds a link to a file of that content holds nothing.
  const std::string copy = user / ("image.bin" + std::string(kStamp));
  std::filesystem::remove(copy);
  WriteFile(files / "target", old);
  ASSERT_EQ(symlink((files / "target").c_str(), copy.c_str()), 0);
  EXPECT_FALSE(platform::KeptCopyHolds(platform::PrintOf(old)));
}

// The files the records of the user folder name: each once, sorted; a record
// that cannot be read names none.
TEST_F(LeftoversBesideTest, TheFilesTheRecordsNameAreEachNamedOnce) {
  TempDir files;
  WriteFile(files / "b.bin", content);
  WriteFile(files / "a.bin", content);
  EXPECT_TRUE(platform::FilesNamedByKeptRecords().empty());
  Pair(files / "b.bin", old, content, old);
  Pair(files / "a.bin", old, content, old);
  WriteFile(user / ("b.bin" + std::string(kStamp) + "-2"), old);
  WriteFile(user / ("b.bin" + std::string(kStamp) + "-2.path"), qeltest::RecordText(old, content, files / "b.bin"));
  WriteFile(user / ("c.bin" + std::string(kStamp) + ".path"), "not a record");
  EXPECT_EQ(platform::FilesNamedByKeptRecords(), (std::vector<std::string>{files / "a.bin", files / "b.bin"}));
}

}  // namespace leftovers_beside
}  // namespace
