// The copies of old content that saves in place keep in the user folder: what
// a start makes of each one it finds, which files it names as damaged, and what
// a later save of the same file takes away.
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

// Each record the start finds, judged: a file that is its old content or its
// new one lost nothing (its copy and record go, nothing is said); any other
// file is named as damaged with its copy, which stays; a file that is gone, or
// a record of an earlier version (the path alone) whose file differs from the
// copy, is named as one that may be damaged. Copies without a record, records
// without a copy and files under a temporary name go; what a live save holds,
// and what the start cannot read as a record and its copy, stays unnamed.
TEST_F(KeptCopyTest, TheStartJudgesEveryRecordAndNamesOnlyTheDamagedFiles) {
  const std::string old(5000, 'o');
  const std::string saved(7000, 'n');
  std::string sameLength = old;
  sameLength[4321] = 'x';
  const std::string mixed = saved + old.substr(2000);  // the save killed after its write, before its cut
  // The files the records name ("gone" is not there).
  const std::pair<const char*, std::string> contents[] = {
      {"old", old},   {"new", saved},          {"mixed", mixed},       {"same-length", sameLength},
      {"legacy-old", old}, {"legacy-other", saved}, {"held", sameLength},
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
  // What the start cannot read as a record: left as it is, unnamed.
  Copy("empty", "", old, "", "");
  Copy("long", "", old, "", std::string(PATH_MAX + 1, 'l'));
  Copy("zero", "", old, "", std::string("/x/a\0b", 6));
  Copy("bad-hash", "", old, "", "old 5000 0123\nnew 7000 0123\n/x/a");
  std::filesystem::create_directory(user / (std::string("folder") + kStamp + ".path"));
  WriteFile(user / (std::string("folder") + kStamp), old);
  WriteFile(user / "elsewhere", old);
  std::filesystem::create_symlink(user / "elsewhere", user / (std::string("link") + kStamp));
  WriteFile(user / (std::string("link") + kStamp + ".path"), files / "old");
  // Halves of pairs, and unfinished copies.
  WriteFile(user / (std::string("no-copy") + kStamp + ".path"), PrintLine("old", old) + PrintLine("new", saved) + "/x");
  WriteFile(user / (std::string("no-record") + kStamp), old);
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
  std::vector<std::tuple<std::string, std::string, bool>> named;
  for (const platform::LeftCopy& one : left) named.emplace_back(one.file, one.copy, one.known);
  const std::string folder = user.path() + "/";
  EXPECT_EQ(named, (std::vector<std::tuple<std::string, std::string, bool>>{
                       {files / "gone", folder + "gone" + kStamp, false},
                       {files / "legacy-other", folder + "legacy-other" + kStamp, false},
                       {files / "mixed", folder + "mixed" + kStamp, true},
                       {files / "same-length", folder + "same-length" + kStamp, true},
                   }));
  const std::vector<std::string> gone = {
      std::string("old") + kStamp, std::string("new") + kStamp, std::string("legacy-old") + kStamp,
      std::string("no-copy") + kStamp + ".path", std::string("no-record") + kStamp,
      ".abcdefghijkl.before-save-unfinished", ".mnopqrstuvwx.before-save-unfinished"};
  std::vector<std::string> expected;
  for (const std::string& name : before) {
    const bool removed = std::any_of(gone.begin(), gone.end(), [&](const std::string& g) {
      return name == g || name == g + ".path";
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
  EXPECT_EQ(left.size(), 5u);
  EXPECT_TRUE(std::any_of(left.begin(), left.end(), [&](const auto& one) { return one.file == files / "held"; }));
}

// Asked about one file, the judgement names the copy when a record names that
// file, under any of its names, and it is damaged; not while a save holds it,
// not for a file whose record says it lost nothing (which goes), not for
// another file.
TEST_F(KeptCopyTest, AFileIsNamedAsDamagedUnderEachOfItsNames) {
  const std::string old(3000, 'o');
  const std::string saved(3000, 'n');
  WriteFile(files / "damaged", saved.substr(0, 1000) + old.substr(1000));
  ASSERT_EQ(link((files / "damaged").c_str(), (files / "other-name").c_str()), 0);
  WriteFile(files / "whole", saved);
  WriteFile(files / "unrelated", "x");
  Copy("damaged", files / "damaged", old, saved);
  Copy("whole", files / "whole", old, saved);
  const std::string copy = user.path() + "/damaged" + kStamp;
  for (const std::string& name : {files / "damaged", files / "other-name"}) {
    const std::optional<platform::LeftCopy> found = platform::CopyKeptBesideDamagedFile(name);
    ASSERT_TRUE(found.has_value()) << name;
    EXPECT_EQ(found->file, files / "damaged");
    EXPECT_EQ(found->copy, copy);
    EXPECT_TRUE(found->known);
  }
  {
    HeldLock saving(files / "damaged");
    EXPECT_FALSE(platform::CopyKeptBesideDamagedFile(files / "damaged").has_value());
  }
  EXPECT_FALSE(platform::CopyKeptBesideDamagedFile(files / "unrelated").has_value());
  EXPECT_FALSE(platform::CopyKeptBesideDamagedFile(files / "whole").has_value());
  EXPECT_FALSE(std::filesystem::exists(user / (std::string("whole") + kStamp)));
  EXPECT_TRUE(ReadFile(copy) == old);
}

// A save of a file that finishes removes the copies earlier saves of that file
// left (the user chose its content again), whichever way it saves, but not a
// copy a live save holds, nor another file's.
TEST_F(KeptCopyTest, ASaveThatFinishesRemovesTheEarlierCopiesOfItsFile) {
  const std::string old(3000, 'o');
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "beside");
    const std::string path = files / "image.bin";
    WriteFile(path, "damaged");
    if (inPlace) {
      ASSERT_EQ(link(path.c_str(), (files / "second.bin").c_str()), 0);
    }
    WriteFile(files / "another.bin", "damaged");
    Copy("image.bin", path, old, "new");
    Copy("image.bin-2", path, old, "new");
    Copy("held", path, old, "new");
    Copy("another.bin", files / "another.bin", old, "new");
    {
      HeldLock saving(user / (std::string("held") + kStamp));
      ASSERT_TRUE(platform::ReplaceFileContent(path, "chosen again").saved);
    }
    EXPECT_EQ(Names(user.path()),
              (std::vector<std::string>{std::string("another.bin") + kStamp, std::string("another.bin") + kStamp + ".path",
                                        std::string("held") + kStamp, std::string("held") + kStamp + ".path"}));
    std::filesystem::remove(files / "second.bin");
    for (const std::string& name : Names(user.path())) std::filesystem::remove(user / name);
  }
}

}  // namespace
