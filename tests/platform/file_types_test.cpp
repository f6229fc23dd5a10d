// Registering the program's file types the desktop's way: the MIME package and
// the desktop entry, the user's defaults left alone, and the cache refresh
// started without waiting for it.
#include "platform/file_types.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_test_support.h"
#include "platform/process.h"
#include "platform/state_reset.h"

namespace {

using platform_test::ReadFile;
using platform_test::ScopedEnv;
using platform_test::TempDir;
using platform_test::WriteFile;

// Stands in for the real launcher: no program starts, and each call is logged as one line of text
// and reported as successful. The prefix tells the two ways of starting apart, "wait for" for a
// blocking run and "start" for a detached one, so a test comparing the log also notices a switch
// from one to the other.
class RecordingLauncher : public platform::ProcessLauncher {
 public:
  explicit RecordingLauncher(std::vector<std::string>* calls) : calls_(calls) {}
  platform::ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                                     const std::string&, int) override {
    calls_->push_back("wait for " + Call(program, args));
    return {true, 0, true};
  }
  bool StartProcessDetached(const std::string& program, const std::vector<std::string>& args,
                            const std::string&) override {
    calls_->push_back("start " + Call(program, args));
    return true;
  }

 private:
  // Joins with single spaces and no quoting, so the log does not show where one argument ends: "a
  // b" as one argument reads the same as "a" and "b".
  static std::string Call(const std::string& program, const std::vector<std::string>& args) {
    std::string call = program;
    for (const std::string& arg : args) call += " " + arg;
    return call;
  }
  // Not owned. The launcher itself is handed over in a unique_ptr, so the log lives in the
  // fixture, where a test can still read it.
  std::vector<std::string>* calls_;
};

class FileTypesTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetProcessLauncher(std::make_unique<RecordingLauncher>(&calls)); }
  // Runs before the fixture's members are destroyed, so the log and the folder still exist during
  // the reset.
  void TearDown() override { platform::ResetProgramState(); }

  std::string data() const { return temp / "data"; }
  std::string config() const { return temp / "config"; }

  // Must stay ahead of the two variables: members are initialised in declaration order, and both
  // build their values from this folder.
  TempDir temp;
  ScopedEnv dataVariable{"XDG_DATA_HOME", temp / "data"};
  ScopedEnv configVariable{"XDG_CONFIG_HOME", temp / "config"};
  std::vector<std::string> calls;
};

TEST_F(FileTypesTest, ATypeGetsItsMimePackageAndItsEntry) {
  // The two spaces in the folder name must reach the Exec line unchanged, inside the quotes.
  const std::string program = temp / "my  folder/Qelmar6.exe";
  // The file has to exist, or the entry would name the running program instead.
  WriteFile(program, "");
  ASSERT_TRUE(platform::RegisterFileType({".qel", "Qelmar_Project", "qelmar6", program, 0}));

  // The type name keeps its case in the file names but is lowercased in the MIME type:
  // Qelmar_Project gives application/x-qelmar_project.
  EXPECT_EQ(ReadFile(data() + "/mime/packages/Qelmar_Project.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
            "  <mime-type type=\"application/x-qelmar_project\">\n"
            "    <comment>qelmar6</comment>\n"
            "    <glob pattern=\"*.qel\"/>\n"
            "  </mime-type>\n"
            "</mime-info>\n");
  EXPECT_EQ(ReadFile(data() + "/applications/Qelmar_Project.desktop"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=qelmar6\n"
            "Comment=qelmar6\n"
            "Exec=\"" + program + "\" %f\n"
            "MimeType=application/x-qelmar_project;\n"
            "Terminal=false\n"
            "NoDisplay=true\n");
  // The user's default programs are not written, nor is anything run.
  EXPECT_FALSE(std::filesystem::exists(config() + "/mimeapps.list"));
  EXPECT_TRUE(calls.empty());
}

// The user chose a default program for hexadecimal files: it stays the default.
TEST_F(FileTypesTest, TheUsersDefaultProgramsStayAsTheyWere) {
  // The list already gives application/x-qelmar_hex, a type registered below, to another program,
  // so taking over the default would change this text.
  const std::string defaults =
      "[Added Associations]\ntext/plain=editor.desktop;\n\n"
      "[Default Applications]\napplication/x-qelmar_hex=old.desktop;\ntext/html=browser.desktop;\n\n"
      "[Removed Associations]\n";
  WriteFile(config() + "/mimeapps.list", defaults);
  ASSERT_TRUE(platform::RegisterFileType({".hex", "Qelmar_HEX", "qelmar6", "", 0}));
  ASSERT_TRUE(platform::RegisterFileType({".qel", "Qelmar_Project", "qelmar6", "", 0}));
  platform::RefreshFileTypeDatabases();
  EXPECT_EQ(ReadFile(config() + "/mimeapps.list"), defaults);
  EXPECT_NE(ReadFile(data() + "/applications/Qelmar_HEX.desktop").find("MimeType=application/x-qelmar_hex;\n"),
            std::string::npos);
}

// The caches are refreshed once, in the background: start-up does not wait.
TEST_F(FileTypesTest, TheRefreshStartsTheDesktopToolsWithoutWaitingForThem) {
  platform::RefreshFileTypeDatabases();
  // Comparing the whole list fixes the order, the count and the detached start together. The MIME
  // tool gets the mime folder, not the packages folder below it.
  EXPECT_EQ(calls, (std::vector<std::string>{"start update-mime-database " + data() + "/mime",
                                             "start update-desktop-database " + data() + "/applications"}));
}

TEST_F(FileTypesTest, AProgramFileThatDoesNotExistStandsForTheRunningProgram) {
  ASSERT_TRUE(platform::RegisterFileType({".hex", "Qelmar_HEX", "qelmar6", "C:\\nowhere\\Qelmar6.exe", 0}));
  // The running program is the test binary here. Its path is expected as it stands, so it must
  // hold no character that Exec escapes.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_NE(ReadFile(data() + "/applications/Qelmar_HEX.desktop").find("Exec=\"" + self + "\" %f\n"),
            std::string::npos);
}

TEST_F(FileTypesTest, ExecArgumentsAreQuotedTheDesktopWay) {
  const std::string program = temp / "a$b\"c%d`e";
  WriteFile(program, "");
  ASSERT_TRUE(platform::RegisterFileType({".qel", "Qelmar_Project", "qelmar6", program, 0}));
  // Two rules apply in turn. Quoting puts a backslash before $, " and `, then the escaping of
  // string values doubles that backslash, so the file holds a\\$b\\"c%%d\\`e. The percent sign is
  // doubled because a single one starts a field code such as %f.
  const std::string quoted = temp.path() + "/a\\\\$b\\\\\"c%%d\\\\`e";
  EXPECT_NE(ReadFile(data() + "/applications/Qelmar_Project.desktop").find("Exec=\"" + quoted + "\" %f\n"),
            std::string::npos);
}

TEST_F(FileTypesTest, AFolderThatCannotBeWrittenFailsTheRegistration) {
  // A plain file in the folder's place blocks creating anything below it, even for root, which
  // permission bits would not.
  WriteFile(temp / "data", "a file, not a folder");
  EXPECT_FALSE(platform::RegisterFileType({".qel", "Qelmar_Project", "qelmar6", "", 0}));
  EXPECT_TRUE(calls.empty());
}

TEST(FileTypesFolders, TheXdgDataFolderFallsBackToTheHomeFolder) {
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(platform::XdgDataHome(), "/home/someone/.local/share");
  }
  {
    // An empty variable counts as unset, as the XDG base directory rules ask.
    ScopedEnv data("XDG_DATA_HOME", "");
    EXPECT_EQ(platform::XdgDataHome(), "/home/someone/.local/share");
  }
  // A value that is set is used as it is, with no .local/share added.
  ScopedEnv data("XDG_DATA_HOME", "/x/data");
  EXPECT_EQ(platform::XdgDataHome(), "/x/data");
}

}  // namespace
