#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/platform_test_support.h"

namespace {

using platform_test::ScopedEnv;
using platform_test::TempDir;
using platform_test::WriteFile;

class PathsTest : public ::testing::Test {
 protected:
  PathsTest() : home_("QELMAR6_HOME", (userDir / "home") + "/") {
    WriteFile(data / "Place/P44.bmp", "x");
    WriteFile(data / "Place/p40.bmp", "x");
    WriteFile(data / "BLib2/TTL74.LIB", "x");
    WriteFile(data / "Twin/Same.txt", "upper");
    WriteFile(data / "Twin/same.txt", "lower");
  }

  TempDir data;
  TempDir userDir;
  ScopedEnv home_;
};

struct MapCase {
  std::string windowsPath;  // "$D" stands for the data folder, "$H" for the user folder
  std::string mapped;
};

std::string Expand(std::string text, const std::string& data, const std::string& home) {
  for (size_t at; (at = text.find("$D")) != std::string::npos;) text.replace(at, 2, data);
  for (size_t at; (at = text.find("$H")) != std::string::npos;) text.replace(at, 2, home);
  return text;
}

TEST_F(PathsTest, MapPathTable) {
  const std::string home = platform::UserFolder();
  ASSERT_EQ(home, (userDir / "home") + "/");
  const MapCase cases[] = {
      // Separators.
      {"qel-no-such-folder\\sub\\file.txt", "qel-no-such-folder/sub/file.txt"},
      {"$D\\Place\\P44.bmp", "$D/Place/P44.bmp"},
      {"$D/Place/P44.bmp", "$D/Place/P44.bmp"},
      // Drive roots stand for the user folder.
      {"c:\\qelmar6start.tab", "$Hqelmar6start.tab"},
      {"C:\\qelmar6screen.qel", "$Hqelmar6screen.qel"},
      {"d:/sub\\x.bin", "$Hsub/x.bin"},
      {"c:\\", "$H"},
      // Components that do not exist as written are found by letter case.
      {"$D\\Place\\p44.BMP", "$D/Place/P44.bmp"},
      {"$D\\place\\P40.BMP", "$D/Place/p40.bmp"},
      {"$D\\blib2\\ttl74.lib", "$D/BLib2/TTL74.LIB"},
      {"$D\\blib2\\", "$D/BLib2/"},
      // Exact names win; among several matches the first in name order.
      {"$D\\Twin\\same.txt", "$D/Twin/same.txt"},
      {"$D\\Twin\\Same.txt", "$D/Twin/Same.txt"},
      {"$D\\Twin\\SAME.TXT", "$D/Twin/Same.txt"},
      // What does not exist stays as written (from the first missing component on).
      {"$D\\Place\\P99.bmp", "$D/Place/P99.bmp"},
      {"$D\\place\\New.bmp", "$D/Place/New.bmp"},
      {"$D\\NoFolder\\place\\p44.bmp", "$D/NoFolder/place/p44.bmp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::MapPath(Expand(c.windowsPath, data.path(), home)),
              Expand(c.mapped, data.path(), home))
        << c.windowsPath;
  }
}

TEST_F(PathsTest, UserFolderFollowsTheEnvironment) {
  {
    ScopedEnv own("QELMAR6_HOME", userDir.path());
    EXPECT_EQ(platform::UserFolder(), userDir.path() + "/");
  }
  ScopedEnv own("QELMAR6_HOME", "");
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/xdg/config");
    EXPECT_EQ(platform::UserFolder(), "/xdg/config/qelmar6/");
  }
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv userHome("HOME", "/home/someone");
  EXPECT_EQ(platform::UserFolder(), "/home/someone/.config/qelmar6/");
}

mode_t Mode(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST_F(PathsTest, EnsureUserFolderCreatesItAndMappedFilesCanBeWritten) {
  ScopedEnv own("QELMAR6_HOME", userDir / "deep/er");
  EXPECT_FALSE(std::filesystem::exists(userDir / "deep/er"));
  ASSERT_TRUE(platform::EnsureUserFolder());
  EXPECT_TRUE(std::filesystem::is_directory(userDir / "deep/er"));
  // Only the user may enter each folder made on the way.
  EXPECT_EQ(Mode(userDir / "deep"), 0700u);
  EXPECT_EQ(Mode(userDir / "deep/er"), 0700u);
  EXPECT_TRUE(platform::EnsureUserFolder());

  EXPECT_FALSE(platform::FileExists("c:\\qelmar6start.tab"));
  WriteFile(platform::MapPath("c:\\qelmar6start.tab"), "settings");
  EXPECT_TRUE(platform::FileExists("c:\\qelmar6start.tab"));
  EXPECT_EQ(platform_test::ReadFile(userDir / "deep/er/qelmar6start.tab"), "settings");
}

// The user folder holds the user's files: it is used only where no other user
// can replace or read them, for any user running the tests. A user folder, or
// a folder above it, that others may write (and is not sticky) is refused, and
// nothing is made inside it; so are a link to such a folder, a loop of links
// and a file on the way. A sticky folder anyone may write above it (as /tmp)
// and the user's own link to the user's own folder are passed.
TEST_F(PathsTest, TheUserFolderIsUsedOnlyWhereNoOtherUserCanReachIt) {
  TempDir base;
  auto folder = [&](const std::string& name, mode_t mode) {
    std::filesystem::create_directories(base / name);
    ASSERT_EQ(chmod((base / name).c_str(), mode), 0);
  };
  folder("open", 0777);
  folder("shared", 01777);
  folder("own", 0700);
  std::filesystem::create_symlink(base / "own", base / "mine");
  std::filesystem::create_symlink(base / "open", base / "to-open");
  std::filesystem::create_symlink("loop", base / "loop");
  WriteFile(base / "file", "x");
  const struct {
    const char* folder;
    bool usable;
  } cases[] = {
      {"made/on/the/way", true},        {"open", false},          {"open/qelmar6", false},
      {"shared/qelmar6", true},         {"mine/qelmar6", true},   {"to-open", false},
      {"loop/qelmar6", false},          {"file/qelmar6", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    ScopedEnv own("QELMAR6_HOME", base / c.folder);
    EXPECT_EQ(platform::EnsureUserFolder(), c.usable);
    const int opened = platform::OpenUserFolder(false);
    EXPECT_EQ(opened >= 0, c.usable);
    if (opened >= 0) close(opened);
  }
  EXPECT_FALSE(std::filesystem::exists(base / "open/qelmar6"));
  EXPECT_EQ(Mode(base / "made"), 0700u);
  EXPECT_EQ(Mode(base / "made/on/the/way"), 0700u);
  EXPECT_EQ(Mode(base / "shared/qelmar6"), 0700u);
}

TEST_F(PathsTest, FileExists) {
  EXPECT_TRUE(platform::FileExists(data / "Place\\P44.bmp"));
  EXPECT_TRUE(platform::FileExists(data / "PLACE\\p44.bmp"));
  EXPECT_FALSE(platform::FileExists(data / "Place\\P45.bmp"));
  EXPECT_FALSE(platform::FileExists(data / "Place"));
  EXPECT_FALSE(platform::FileExists(""));
}

TEST_F(PathsTest, CurrentDirectoryIsTheProcessFolder) {
  char buffer[4096];
  ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
  EXPECT_EQ(platform::CurrentDirectory(), buffer);
}

}  // namespace
