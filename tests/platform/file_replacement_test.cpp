// Saving a file whole or not at all: the old file stays as it was when the new
// content cannot be written in full, and no temporary file is left behind.
#include "platform/file_replacement.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform_test_support.h"
#include "support/file_size_limit.h"

namespace {

using platform_test::ReadFile;
using platform_test::TempDir;
using platform_test::WriteFile;

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t Mode(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(FileReplacement, ANewFileIsWrittenWhole) {
  TempDir temp;
  const std::string path = temp / "new.bin";
  ASSERT_TRUE(platform::ReplaceFileContent(path, std::string("\0\1\2abc", 6)));
  EXPECT_EQ(ReadFile(path), std::string("\0\1\2abc", 6));
  EXPECT_EQ(FolderNames(temp.path()), std::vector<std::string>{"new.bin"});
}

TEST(FileReplacement, AReplacedFileKeepsItsPermissions) {
  TempDir temp;
  const std::string path = temp / "old.hex";
  WriteFile(path, "old");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(platform::ReplaceFileContent(path, "new content"));
  EXPECT_EQ(ReadFile(path), "new content");
  EXPECT_EQ(Mode(path), 0640u);
}

TEST(FileReplacement, ADiskThatFillsPartWayLeavesTheOldFileWhole) {
  TempDir temp;
  const std::string path = temp / "image.bin";
  const std::string old(3000, 'o');
  WriteFile(path, old);
  for (size_t size : {size_t{5000}, size_t{200000}}) {
    {
      qeltest::FileSizeLimit disk(4096);
      platform::FileReplacement file(path);
      ASSERT_TRUE(file.Opened());
      file.Write(std::string(size, 'n'));
      EXPECT_FALSE(file.Commit()) << size;
    }
    EXPECT_EQ(ReadFile(path), old) << size;
    EXPECT_EQ(FolderNames(temp.path()), std::vector<std::string>{"image.bin"}) << size;
  }
}

TEST(FileReplacement, WritesThroughTheStreamAreCheckedToo) {
  TempDir temp;
  const std::string path = temp / "text.jed";
  WriteFile(path, "old fuses");
  {
    qeltest::FileSizeLimit disk(100);
    platform::FileReplacement file(path);
    ASSERT_NE(file.Stream(), nullptr);
    for (int i = 0; i < 50; ++i) std::fputs("L000000 0101010101*\r\n", file.Stream());
    EXPECT_FALSE(file.Commit());
  }
  EXPECT_EQ(ReadFile(path), "old fuses");
}

TEST(FileReplacement, AnAbandonedReplacementChangesNothing) {
  TempDir temp;
  const std::string path = temp / "start.tab";
  WriteFile(path, "old");
  {
    platform::FileReplacement file(path);
    file.Write("half of it");
  }
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(FolderNames(temp.path()), std::vector<std::string>{"start.tab"});
}

TEST(FileReplacement, ALinkIsFollowedAndKept) {
  TempDir temp;
  WriteFile(temp / "real.qel", "old");
  std::filesystem::create_symlink(temp / "real.qel", temp / "link.qel");
  ASSERT_TRUE(platform::ReplaceFileContent(temp / "link.qel", "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "link.qel"));
  EXPECT_EQ(ReadFile(temp / "real.qel"), "new");
}

// A link whose file does not exist yet: the file it names is written, as an
// open for writing would create it, and the link stays a link, also at the end
// of a chain of links and with a name relative to the link's folder.
TEST(FileReplacement, ADanglingLinkGetsTheFileItNames) {
  TempDir temp;
  std::filesystem::create_directory(temp / "sub");
  std::filesystem::create_symlink("later.hex", temp / "sub/dangling.hex");
  std::filesystem::create_symlink("sub/dangling.hex", temp / "chain.hex");
  ASSERT_TRUE(platform::ReplaceFileContent(temp / "chain.hex", "first"));
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "chain.hex"));
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "sub/dangling.hex"));
  EXPECT_EQ(ReadFile(temp / "sub/later.hex"), "first");
  ASSERT_TRUE(platform::ReplaceFileContent(temp / "sub/dangling.hex", "second"));
  EXPECT_EQ(ReadFile(temp / "sub/later.hex"), "second");
  EXPECT_EQ(FolderNames(temp / "sub"), (std::vector<std::string>{"dangling.hex", "later.hex"}));
  // A link into a folder that is not there: nothing is written.
  std::filesystem::create_symlink(temp / "no-such-folder/x.hex", temp / "nowhere.hex");
  EXPECT_FALSE(platform::ReplaceFileContent(temp / "nowhere.hex", "x"));
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "nowhere.hex"));
}

TEST(FileReplacement, ALoopOfLinksIsRefused) {
  TempDir temp;
  std::filesystem::create_symlink("b.jed", temp / "a.jed");
  std::filesystem::create_symlink("a.jed", temp / "b.jed");
  std::filesystem::create_symlink("self.jed", temp / "self.jed");
  for (const char* name : {"a.jed", "b.jed", "self.jed"}) {
    platform::FileReplacement file(temp / name);
    EXPECT_FALSE(file.Opened()) << name;
    EXPECT_FALSE(file.Commit()) << name;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "a.jed"));
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "b.jed"));
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "self.jed"));
  EXPECT_EQ(FolderNames(temp.path()), (std::vector<std::string>{"a.jed", "b.jed", "self.jed"}));
}

// Puts the system's own access check back when the test ends.
struct AccessCheckGuard {
  ~AccessCheckGuard() { platform::SetWriteAccessCheck(nullptr); }
};

// The rename would go around the file's own permission: a file the user may
// not write (as the access check says) is not replaced, however the folder is.
TEST(FileReplacement, AFileTheUserMayNotWriteIsNotReplaced) {
  AccessCheckGuard guard;
  TempDir temp;
  WriteFile(temp / "locked.bin", "old");
  WriteFile(temp / "open.bin", "old");
  std::filesystem::create_symlink("locked.bin", temp / "link.bin");
  std::vector<std::string> asked;
  platform::SetWriteAccessCheck([&](const std::string& path) {
    asked.push_back(path);
    return path.find("locked") == std::string::npos;
  });
  for (const char* name : {"locked.bin", "link.bin"}) {
    platform::FileReplacement file(temp / name);
    EXPECT_FALSE(file.Opened()) << name;
    EXPECT_FALSE(file.Write("new")) << name;
    EXPECT_FALSE(file.Commit()) << name;
  }
  EXPECT_EQ(ReadFile(temp / "locked.bin"), "old");
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "link.bin"));
  // The file the link names is the one asked about.
  EXPECT_EQ(asked, (std::vector<std::string>{temp / "locked.bin", temp / "locked.bin"}));
  EXPECT_EQ(FolderNames(temp.path()), (std::vector<std::string>{"link.bin", "locked.bin", "open.bin"}));
  // A file the user may write is replaced; a new file needs no check.
  EXPECT_TRUE(platform::ReplaceFileContent(temp / "open.bin", "new"));
  EXPECT_EQ(ReadFile(temp / "open.bin"), "new");
  asked.clear();
  EXPECT_TRUE(platform::ReplaceFileContent(temp / "new.bin", "new"));
  EXPECT_TRUE(asked.empty());
}

// The system's own check, as whoever runs the tests: an ordinary user may not
// write a file of mode 0444, the super-user may (and so the save goes on, as
// writing it in place would). Run as the super-user, a child process that takes
// another user's identity meets the rule for real: in a folder it owns, it may
// not replace the super-user's 0644 file, yet it may create a file there.
TEST(FileReplacement, TheSystemsAccessCheckDecides) {
  TempDir temp;
  WriteFile(temp / "readonly.bin", "old");
  ASSERT_EQ(chmod((temp / "readonly.bin").c_str(), 0444), 0);
  const bool superUser = geteuid() == 0;
  EXPECT_EQ(platform::ReplaceFileContent(temp / "readonly.bin", "new"), superUser);
  EXPECT_EQ(ReadFile(temp / "readonly.bin"), superUser ? "new" : "old");
  EXPECT_EQ(Mode(temp / "readonly.bin"), 0444u);
  if (!superUser) return;

  constexpr uid_t kOtherUser = 65534;  // nobody
  constexpr gid_t kOtherGroup = 65534;
  WriteFile(temp / "root.bin", "root's");
  ASSERT_EQ(chmod((temp / "root.bin").c_str(), 0644), 0);
  ASSERT_EQ(chown(temp.path().c_str(), kOtherUser, kOtherGroup), 0);
  ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kOtherGroup) != 0 || setuid(kOtherUser) != 0) _exit(3);
    const bool replaced = platform::ReplaceFileContent(temp / "root.bin", "nobody's");
    const bool created = platform::ReplaceFileContent(temp / "nobody.bin", "nobody's");
    _exit(replaced ? 1 : created ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no other user to run as";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the other user's save replaced the file; 2: it could not create one";
  EXPECT_EQ(ReadFile(temp / "root.bin"), "root's");
  EXPECT_EQ(ReadFile(temp / "nobody.bin"), "nobody's");
  EXPECT_EQ(FolderNames(temp.path()), (std::vector<std::string>{"nobody.bin", "readonly.bin", "root.bin"}));
}

TEST(FileReplacement, WhatIsNoRegularFileIsNeverReplaced) {
  TempDir temp;
  std::filesystem::create_symlink("/dev/full", temp / "full.bin");
  std::filesystem::create_directory(temp / "folder");
  for (const std::string& path : {temp / "full.bin", temp / "folder", std::string("/dev/null")}) {
    platform::FileReplacement file(path);
    EXPECT_FALSE(file.Opened()) << path;
    EXPECT_FALSE(file.Write("x")) << path;
    EXPECT_FALSE(file.Commit()) << path;
  }
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  EXPECT_TRUE(std::filesystem::is_directory(temp / "folder"));
}

TEST(FileReplacement, AMissingFolderFails) {
  TempDir temp;
  EXPECT_FALSE(platform::ReplaceFileContent(temp / "no-such-folder/x.bin", "x"));
  EXPECT_FALSE(std::filesystem::exists(temp / "no-such-folder"));
}

}  // namespace
