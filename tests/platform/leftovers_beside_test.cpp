// The temporary files of the form of a save of a file found beside it: which
// go (their content is the file's, or a kept copy's), which are named and
// left, and which are left unnamed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/kept_copy.h"
#include "platform/paths.h"
#include "platform/platform_test_support.h"
#include "platform/state_reset.h"
#include "platform/unfinished_saves.h"
#include "support/in_place_faults.h"
#include "support/lock_holder.h"

namespace {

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

}  // namespace
