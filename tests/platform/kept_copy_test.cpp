// The copies of old content that saves in place keep in the user folder: what
// a start makes of each one it finds, which files it names, what a later save
// of the same file leaves, and the user's choices for a named copy.
#include "platform/kept_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/file_replacement.h"
#include "platform/platform_test_support.h"
#include "support/in_place_faults.h"
#include "support/lock_holder.h"

namespace {

using platform_test::ReadFile;
using platform_test::TempDir;
using platform_test::WriteFile;

constexpr const char* kStamp = ".before-save-20240506-070809";

using qeltest::PrintLine;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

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

class KeptCopyTest : public ::testing::Test {
 protected:
  // A copy named after `name` holding `old`, its record saying that a save
  // replaced `old` by `saved` in `file` (a record of `record`'s text when given).
  void Copy(const std::string& name, const std::string& file, const std::string& old, const std::string& saved,
            std::optional<std::string> record = std::nullopt) const {
    WriteFile(user / (name + kStamp), old);
    WriteFile(user / (name + kStamp + ".path"), record ? *record : PrintLine("old", old) + PrintLine("new", saved) + file);
  }

  TempDir user;
  TempDir files;

 private:
  platform_test::ScopedEnv home_{"QELMAR6_HOME", user.path()};
};

// The state a judgement found, as a word for the tables.
const char* StateName(platform::LeftCopy::State state) {
  using State = platform::LeftCopy::State;
  switch (state) {
    case State::kChanged:
      return "changed";
    case State::kNotOld:
      return "not old";
    case State::kGone:
      return "gone";
    case State::kUnreadable:
      return "unreadable";
    case State::kCopyChanged:
      return "copy changed";
  }
  return "?";
}

using Named = std::tuple<std::string, std::string, std::string, std::string>;  // file, copy, state, time
std::vector<Named> NamedOf(const std::vector<platform::LeftCopy>& left) {
  std::vector<Named> named;
  for (const platform::LeftCopy& one : left) named.emplace_back(one.file, one.copy, StateName(one.state), one.savedAt);
  return named;
}

constexpr const char* kStampTime = "2024-05-06 07:08:09";

// Each record the start finds, judged: a file that is its old content or its
// new one lost nothing (its copy and record go, nothing is said); any other
// file is named with its copy and the time the save began, and both stay: a
// file that is neither content, a file that is gone, a record of an earlier
// version (the path alone) whose file differs from the copy, a copy that no
// longer holds the old content. The start cleans only what the program's own
// order leaves: files under a temporary name, a record without its copy, a
// copy without its record in the form the program names it, a copy beside an
// empty record (an earlier version's, made before it touched the file). What a
// live save holds, what the start cannot read as a record, and what the user
// put there or renamed (a copy with ".bin" added, a duplicate, a file of their
// own) stays, unnamed.
TEST_F(KeptCopyTest, TheStartJudgesEveryRecordAndNamesOnlyTheFilesNotKnownWhole) {
  const std::string old(5000, 'o');
  const std::string saved(7000, 'n');
  std::string sameLength = old;
  sameLength[4321] = 'x';
  const std::string mixed = saved + old.substr(2000);  // the save killed after its write, before its cut
  // The files the records name ("gone" is not there).
  const std::pair<const char*, std::string> contents[] = {
      {"old", old},   {"new", saved},          {"mixed", mixed},       {"same-length", sameLength},
      {"legacy-old", old}, {"legacy-other", saved}, {"held", sameLength}, {"copy-changed", mixed},
      {"copy-changed-whole", saved}, {"renamed", mixed}, {"duplicated", mixed},
  };
  for (const auto& [name, content] : contents) WriteFile(files / name, content);
  Copy("old", files / "old", old, saved);
  Copy("new", files / "new", old, saved);
  Copy("mixed", files / "mixed", old, saved);
  Copy("same-length", files / "same-length", old, saved);
  Copy("gone", files / "gone", old, saved);
  Copy("legacy-old", "", old, "", files / "legacy-old");
  Copy("legacy-other", "", old, "", files / "legacy-other");
  Copy("held", files / "held", old, saved);
  Copy("copy-changed", files / "copy-changed", old, saved);
  WriteFile(user / (std::string("copy-changed") + kStamp), std::string(5000, 'u'));
  Copy("copy-changed-whole", files / "copy-changed-whole", old, saved);
  WriteFile(user / (std::string("copy-changed-whole") + kStamp), old.substr(1));
  // The user renamed one copy, so that the Open dialog lists it, and duplicated another.
  Copy("renamed", files / "renamed", old, saved);
  std::filesystem::rename(user / (std::string("renamed") + kStamp), user / (std::string("renamed") + kStamp + ".bin"));
  Copy("duplicated", files / "duplicated", old, saved);
  std::filesystem::copy_file(user / (std::string("duplicated") + kStamp),
                             user / (std::string("duplicated") + kStamp + " (copy)"));
  WriteFile(user / "notes.before-save-list.txt", "the user's own");
  // What the start cannot read as a record: left as it is, unnamed.
  Copy("long", "", old, "", std::string(PATH_MAX + 1, 'l'));
  Copy("zero", "", old, "", std::string("/x/a\0b", 6));
  Copy("bad-hash", "", old, "", "old 5000 0123\nnew 7000 0123\n/x/a");
  Copy("bad-identity", "", old, "", PrintLine("old", old) + PrintLine("new", saved) + "file 1 2\n/x/a");
  std::filesystem::create_directory(user / (std::string("folder") + kStamp + ".path"));
  WriteFile(user / (std::string("folder") + kStamp), old);
  WriteFile(user / "elsewhere", old);
  std::filesystem::create_symlink(user / "elsewhere", user / (std::string("link") + kStamp));
  WriteFile(user / (std::string("link") + kStamp + ".path"), files / "old");
  // An earlier version's leftover: a copy, whole or not, beside an empty record.
  Copy("empty", "", old.substr(0, 100), "", "");
  // Halves of pairs, and unfinished copies.
  WriteFile(user / (std::string("no-copy") + kStamp + ".path"), PrintLine("old", old) + PrintLine("new", saved) + "/x");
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
  EXPECT_EQ(NamedOf(left), (std::vector<Named>{
                               {files / "copy-changed-whole", copyOf("copy-changed-whole"), "copy changed", kStampTime},
                               {files / "copy-changed", copyOf("copy-changed"), "copy changed", kStampTime},
                               {files / "duplicated", copyOf("duplicated"), "changed", kStampTime},
                               {files / "gone", copyOf("gone"), "gone", kStampTime},
                               {files / "legacy-other", copyOf("legacy-other"), "not old", kStampTime},
                               {files / "mixed", copyOf("mixed"), "changed", kStampTime},
                               {files / "same-length", copyOf("same-length"), "changed", kStampTime},
                           }));
  const std::vector<std::string> gone = {
      std::string("old") + kStamp, std::string("new") + kStamp, std::string("legacy-old") + kStamp,
      std::string("empty") + kStamp, std::string("no-copy") + kStamp + ".path", std::string("no-record") + kStamp,
      std::string("no-record") + kStamp + "-2", std::string("renamed") + kStamp + ".path",
      ".abcdefghijkl.before-save-unfinished", ".mnopqrstuvwx.before-save-unfinished"};
  std::vector<std::string> expected;
  for (const std::string& name : before) {
    const bool removed = std::any_of(gone.begin(), gone.end(), [&](const std::string& g) {
      return name == g || (name == g + ".path" && !g.ends_with(".path") && !g.starts_with("renamed"));
    });
    if (!removed) expected.push_back(name);
  }
  EXPECT_EQ(Names(user.path()), expected);
  // The files themselves are never touched.
  EXPECT_TRUE(ReadFile(files / "mixed") == mixed);
  EXPECT_TRUE(ReadFile(files / "old") == old);

  // Once the save holding the file is over, its record is judged too; a user
  // folder that another user may write is not looked at.
  ASSERT_EQ(chmod(user.path().c_str(), 0777), 0);
  EXPECT_TRUE(platform::JudgeCopiesLeftBySaves().empty());
  ASSERT_EQ(chmod(user.path().c_str(), 0700), 0);
  left = platform::JudgeCopiesLeftBySaves();
  EXPECT_EQ(left.size(), 8u);
  EXPECT_TRUE(std::any_of(left.begin(), left.end(), [&](const auto& one) { return one.file == files / "held"; }));
}

// A save in progress is left alone whichever of its locks shows it: the file's
// flock, the file's lock of fcntl or lockf (another program's), or the copy's
// own lock, which alone guards a copy whose file the judgement cannot lock (a
// file that lost nothing, whose pair the judgement would otherwise remove, and
// a damaged one, which it would otherwise name).
TEST_F(KeptCopyTest, EveryLockOfASaveInProgressKeepsTheJudgementAway) {
  const std::string old(3000, 'o');
  const std::string saved(3000, 'n');
  const std::string damaged = saved.substr(0, 1000) + old.substr(1000);
  enum Held { kFileFlock, kFileRecordLock, kCopyLock };
  for (const Held held : {kFileFlock, kFileRecordLock, kCopyLock}) {
    for (const bool whole : {true, false}) {
      SCOPED_TRACE(std::to_string(held) + (whole ? ", whole" : ", damaged"));
      WriteFile(files / "image.bin", whole ? saved : damaged);
      Copy("image.bin", files / "image.bin", old, saved);
      const std::vector<std::string> before = Names(user.path());
      qeltest::LockHeldElsewhere other(
          held == kCopyLock ? user / (std::string("image.bin") + kStamp) : files / "image.bin",
          held == kFileRecordLock ? qeltest::LockHeldElsewhere::kLockf : qeltest::LockHeldElsewhere::kFlock);
      ASSERT_TRUE(other.Held());
      EXPECT_TRUE(platform::JudgeCopiesLeftBySaves().empty());
      EXPECT_FALSE(platform::CopyKeptBesideDamagedFile(files / "image.bin").has_value());
      EXPECT_EQ(Names(user.path()), before) << "the judgement touched a save in progress";
      EXPECT_TRUE(other.LetGo());
      // Once the save is over, it is judged.
      EXPECT_EQ(platform::JudgeCopiesLeftBySaves().size(), whole ? 0u : 1u);
      for (const std::string& name : Names(user.path())) std::filesystem::remove(user / name);
    }
  }
}

// Asked about one file, the judgement names the copy when a record names that
// file, under any of its names: by the path it was saved under, or by its
// identity once that name is gone or names another file; not while a save
// holds it, not for a file whose record says it lost nothing (which goes), not
// for another file that took the inode of a removed one, not for another file.
TEST_F(KeptCopyTest, AFileIsNamedUnderEachOfItsNames) {
  const std::string old(3000, 'o');
  const std::string saved(3000, 'n');
  const std::string damaged = saved.substr(0, 1000) + old.substr(1000);
  WriteFile(files / "damaged", damaged);
  ASSERT_EQ(link((files / "damaged").c_str(), (files / "other-name").c_str()), 0);
  WriteFile(files / "whole", saved);
  WriteFile(files / "unrelated", "x");
  const std::string record = PrintLine("old", old) + PrintLine("new", saved) +
                             qeltest::IdentityLine(files / "damaged") + std::string(files / "damaged");
  Copy("damaged", files / "damaged", old, saved, record);
  Copy("whole", files / "whole", old, saved);
  const std::string copy = user.path() + "/damaged" + kStamp;
  auto expectNamed = [&](const std::string& name) {
    const std::optional<platform::LeftCopy> found = platform::CopyKeptBesideDamagedFile(name);
    ASSERT_TRUE(found.has_value()) << name;
    EXPECT_EQ(found->file, name);
    EXPECT_EQ(found->copy, copy);
    EXPECT_EQ(found->state, platform::LeftCopy::State::kChanged);
    EXPECT_EQ(found->savedAt, kStampTime);
  };
  for (const std::string& name : {files / "damaged", files / "other-name"}) expectNamed(name);
  {
    HeldLock saving(files / "damaged");
    EXPECT_FALSE(platform::CopyKeptBesideDamagedFile(files / "damaged").has_value());
  }
  EXPECT_FALSE(platform::CopyKeptBesideDamagedFile(files / "unrelated").has_value());
  EXPECT_FALSE(platform::CopyKeptBesideDamagedFile(files / "whole").has_value());
  EXPECT_FALSE(std::filesystem::exists(user / (std::string("whole") + kStamp)));
  // The recorded name is gone: the other name is still known; so it is when
  // the recorded name is taken by a new file.
  ASSERT_EQ(rename((files / "damaged").c_str(), (files / "moved-aside").c_str()), 0);
  expectNamed(files / "moved-aside");
  expectNamed(files / "other-name");
  WriteFile(files / "damaged", "a new file under the old name");
  expectNamed(files / "other-name");
  expectNamed(files / "damaged");  // by the path: it is not the content the save began from
  EXPECT_TRUE(ReadFile(copy) == old);

  // A record that knows the file's birth time does not take a later file that
  // has the same inode number for it.
  unsigned long long device = 0, inode = 0;
  long long born = 0;
  unsigned bornNanoseconds = 0;
  ASSERT_EQ(std::sscanf(qeltest::IdentityLine(files / "unrelated").c_str(), "file %llu %llu %lld %u", &device, &inode,
                        &born, &bornNanoseconds),
            4);
  if (born == 0 && bornNanoseconds == 0) return;  // a file system that keeps no birth time
  auto recordOf = [&](long long birth) {
    return PrintLine("old", old) + PrintLine("new", saved) + "file " + std::to_string(device) + " " +
           std::to_string(inode) + " " + std::to_string(birth) + " " + std::to_string(bornNanoseconds) +
           "\n/nowhere/unrelated";
  };
  Copy("unrelated", "", old, saved, recordOf(born - 1));
  EXPECT_FALSE(platform::CopyKeptBesideDamagedFile(files / "unrelated").has_value());
  WriteFile(user / (std::string("unrelated") + kStamp + ".path"), recordOf(born));
  EXPECT_TRUE(platform::CopyKeptBesideDamagedFile(files / "unrelated").has_value());
}

// A later save of a file leaves the copies earlier saves of that file left,
// whichever way it saves (they may hold the only whole content the user had):
// the next start still names the file.
TEST_F(KeptCopyTest, ALaterSaveOfTheFileLeavesTheEarlierCopies) {
  const std::string old(3000, 'o');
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
    EXPECT_EQ(left[0].state, platform::LeftCopy::State::kChanged);
    std::filesystem::remove(files / "second.bin");
    for (const std::string& name : Names(user.path())) std::filesystem::remove(user / name);
  }
}

// The user's choices for a copy the judgement named. Restore puts the kept
// content back over the file (under every name it has) and then removes the
// copy and its record; Let go removes them and leaves the file. Neither acts
// on a copy that is not the one judged (replaced since, or gone), nor on one a
// save holds.
TEST_F(KeptCopyTest, RestoreAndLetGoActOnlyOnTheCopyJudged) {
  const std::string old(3000, 'o');
  const std::string saved(3000, 'n');
  const std::string damaged = saved.substr(0, 1000) + old.substr(1000);
  enum Change { kNone, kReplaced, kGone, kHeld };
  for (const bool restore : {true, false}) {
    for (const Change change : {kNone, kReplaced, kGone, kHeld}) {
      SCOPED_TRACE(std::string(restore ? "restore" : "let go") + ", change " + std::to_string(change));
      const std::string path = files / "image.bin";
      WriteFile(path, damaged);
      ASSERT_EQ(link(path.c_str(), (files / "second.bin").c_str()), 0);
      Copy("image.bin", path, old, saved);
      const std::optional<platform::LeftCopy> left = platform::CopyKeptBesideDamagedFile(path);
      ASSERT_TRUE(left.has_value());
      std::optional<HeldLock> held;
      if (change == kReplaced) {
        std::filesystem::remove(left->copy);
        WriteFile(left->copy, old);
      } else if (change == kGone) {
        std::filesystem::remove(left->copy);
      } else if (change == kHeld) {
        held.emplace(left->copy);
      }
      const std::vector<std::string> before = Names(user.path());
      bool done = false;
      if (restore) {
        const platform::SaveResult result = platform::RestoreKeptCopy(*left);
        done = result.saved;
        EXPECT_EQ(result.keptCopyGone, change != kNone);
      } else {
        done = platform::LetKeptCopyGo(*left);
      }
      EXPECT_EQ(done, change == kNone);
      if (change == kNone) {
        EXPECT_EQ(Names(user.path()), std::vector<std::string>{});
        EXPECT_TRUE(ReadFile(path) == (restore ? old : damaged));
        EXPECT_TRUE(ReadFile(files / "second.bin") == ReadFile(path)) << "the second name shows another file";
      } else {
        EXPECT_EQ(Names(user.path()), before);
        EXPECT_TRUE(ReadFile(path) == damaged);
      }
      held.reset();
      std::filesystem::remove(files / "second.bin");
      std::filesystem::remove(path);
      for (const std::string& name : Names(user.path())) std::filesystem::remove(user / name);
    }
  }
}

// An unusable user folder is not read, but its copies are counted by their
// names, for the start to say that they are there.
TEST_F(KeptCopyTest, TheCopiesOfAFolderAreCountedByTheirNames) {
  for (const char* name : {"a.bin.before-save-20240506-070809", "a.bin.before-save-20240506-070809-2",
                           "b.qel.before-save-20240506-070810", "a.bin.before-save-20240506-070809.path",
                           ".abcdefghijkl.before-save-unfinished", "a.bin.before-save-20240506-070809 (copy)",
                           "a.bin.before-save-20240506-070809-1", "a.bin.before-save-2024050-070809", "other"}) {
    WriteFile(user / name, "x");
  }
  EXPECT_EQ(platform::CountKeptCopies(user.path()), 3u);
  EXPECT_EQ(platform::CountKeptCopies(files / "missing"), 0u);
}

}  // namespace
