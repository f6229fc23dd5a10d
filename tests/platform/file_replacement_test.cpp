// Saving a file whole or not at all: the old file stays as it was when the new
// content cannot be written in full, and no temporary file is left behind.
#include "platform/file_replacement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
