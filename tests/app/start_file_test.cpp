/*
 * Checks how the program's settings survive from one run to the next: closing the main form writes
 * them, and ReadStartFile or StartUp takes them back. The file holds four recent entries, a
 * version text and the working folder, each ended by a zero byte, then four tick digits, a line
 * feed and a zero. Tests set globals and check boxes, close the form, and compare exact bytes, or
 * write bytes by hand and read them in. Others make the write fail and expect the older files to
 * stay whole.
 */
#include "app/start_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/disp_run.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/program_start.h"
#include "app/shell_globals.h"
#include "platform/state_reset.h"
#include "support/file_size_limit.h"
#include "support/fixture.h"
#include "support/small_disk.h"

namespace {

using namespace std::string_literals;

// Starts each test with the four settings items ticked, so an item found unticked was changed by
// the test or by the code under test. startFilePath is a drive-style name, while StartFile gives
// the place in userFolder where the same file is found on disk.
class StartFileTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    startFilePath = "c:\\qelmar6start.tab";
    for (int i = 0; i < 4; ++i) MainForm->CheckListBox2->SetChecked(i, true);
  }

  std::string StartFile() const { return userFolder + "qelmar6start.tab"; }

  // Gives an empty string for a file that cannot be opened as well as for an empty one, so tests
  // that care about the difference ask the file system.
  std::string FileBytes(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  void WriteBytes(const std::string& bytes) const {
    // The temporary stream closes at the end of this statement, so the bytes are on disk before a
    // test reads the file.
    std::ofstream(StartFile(), std::ios::binary) << bytes;
  }

  std::vector<bool> SettingsItems() const {
    std::vector<bool> items;
    for (int i = 0; i < 4; ++i) items.push_back(MainForm->CheckListBox2->Checked(i));
    return items;
  }

  // Read from the menu items and not from recentList, because a refused file can change the list
  // and leave the menu alone.
  std::vector<std::string> RecentCaptions() const {
    return {MainForm->Nf1->Caption(), MainForm->Nf2->Caption(), MainForm->Nf3->Caption(),
            MainForm->Nf4->Caption()};
  }
};

TEST_F(StartFileTest, ShutDownWritesTheFileByteForByte) {
  recentList[0] = "/data/A.hex";
  recentList[1] = "/data/B.qel";
  workDir = "/home/user/qel\\";

  MainForm->FormClose();

  // The s suffix keeps the embedded zeros. The digits stand in a literal of their own because
  // "\01111" would be read as the octal escape \011 followed by "11". An unused recent entry is
  // written as one space, not as an empty text.
  EXPECT_EQ(FileBytes(StartFile()),
            "/data/A.hex\0/data/B.qel\0 \0 \0Qelmar Ver6.25\0/home/user/qel\\\0"
            "1111\x0A\0"s);
}

TEST_F(StartFileTest, UntickedItemsAreWrittenAsZero) {
  MainForm->CheckListBox2->SetChecked(1, false);
  MainForm->CheckListBox2->SetChecked(3, false);
  workDir = "F\\";
  MainForm->FormClose();
  EXPECT_EQ(FileBytes(StartFile()), " \0 \0 \0 \0Qelmar Ver6.25\0F\\\0" "1010\x0A\0"s);
  EXPECT_FALSE(std::filesystem::exists(userFolder + "qelmar6screen.qel"));
}

TEST_F(StartFileTest, ARootFolderKeepsOneOfItsTwoBackslashes) {
  workDir = "c:\\\\";
  MainForm->FormClose();
  // The close shortens the global itself, not just the text it writes.
  EXPECT_EQ(workDir, "c:\\");
  EXPECT_EQ(FileBytes(StartFile()), " \0 \0 \0 \0Qelmar Ver6.25\0c:\\\0" "1111\x0A\0"s);
}

TEST_F(StartFileTest, TheExitActionClosesTheWindowAndWritesTheFile) {
  MainForm->ShowForm();
  MainForm->ExitQel->Execute();
  EXPECT_FALSE(MainForm->Visible());
  EXPECT_TRUE(std::filesystem::exists(StartFile()));
}

TEST_F(StartFileTest, EndingWithoutADriverStillWritesTheFile) {
  endingWithoutDriver = true;
  recentList[0] = "/data/A.hex";
  MainForm->FormClose();
  EXPECT_FALSE(std::filesystem::exists(userFolder + "qelmar6screen.qel"));
  // Twelve bytes are the eleven characters of the path and its zero.
  EXPECT_EQ(FileBytes(StartFile()).substr(0, 12), "/data/A.hex\0"s);
}

TEST_F(StartFileTest, AFileThatCannotBeCreatedIsPassedOverSilently) {
  // The start file's name is taken by a folder.
  std::filesystem::create_directories(StartFile());
  MainForm->FormClose();
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_TRUE(LogLines().empty());
  EXPECT_TRUE(std::filesystem::is_directory(StartFile()));
}

// The settings file and the screen project are the user's: in a user folder
// another user could write (mode 0777) the close writes neither, and says
// nothing.
TEST_F(StartFileTest, TheCloseWritesNothingWhereAnotherUserCouldReachIt) {
  recentList[0] = "/data/A.hex";
  // Gives the close a screen project to write besides the settings, so the folder's mode is tried
  // against both files.
  codeLastAddress = 0xFF;
  ASSERT_EQ(chmod(userFolder.c_str(), 0777), 0);
  MainForm->FormClose();
  EXPECT_TRUE(MessageTexts().empty());
  // An empty folder also rules out a temporary file left behind by a refused write.
  EXPECT_TRUE(std::filesystem::is_empty(userFolder));
  // Its own again, the folder takes both.
  ASSERT_EQ(chmod(userFolder.c_str(), 0700), 0);
  MainForm->FormClose();
  EXPECT_TRUE(std::filesystem::exists(StartFile()));
  EXPECT_TRUE(std::filesystem::exists(userFolder + "qelmar6screen.qel"));
}

TEST_F(StartFileTest, ADiskThatFillsAtShutDownLeavesBothFilesWhole) {
  const std::string screen = userFolder + "qelmar6screen.qel";
  // Old and new contents differ in length and text, so a partly overwritten file could not pass
  // for the old one.
  const std::string oldStart = "/data/old.hex\0 \0 \0 \0Qelmar Ver6.25\0F\\\0" "1111\x0A\0"s;
  const std::string oldScreen(5000, 's');
  WriteBytes(oldStart);
  std::ofstream(screen, std::ios::binary) << oldScreen;
  recentList[0] = "/data/a-much-longer-name-than-before.hex";
  codeLastAddress = 0xFFFF;
  {
    qeltest::FileSizeLimit disk(16);
    MainForm->FormClose();
  }
  EXPECT_EQ(FileBytes(StartFile()), oldStart);
  EXPECT_EQ(FileBytes(screen), oldScreen);
  // The screen project's failure is named; the settings file's says nothing.
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Can not write the project file " + screen +
                                                     ": the current project is not kept for the next start! "
                                                     "The file is as it was. "});
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(userFolder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  // Sorted first, as directory order is unspecified. Exactly these two names means that the failed
  // writes left no partial file beside them.
  EXPECT_EQ(names, (std::vector<std::string>{"qelmar6screen.qel", "qelmar6start.tab"}));
}

// A user folder on a disk that is really full (the system's "no space left"):
// the close says which file it could not write and why, in the program's
// language, and the older screen project stays byte for byte; a close whose
// screen project fits says nothing.
TEST_F(StartFileTest, AFullDiskAtTheCloseIsNamedAndTheOlderScreenProjectKept) {
  const std::string screen = userFolder + "qelmar6screen.qel";
  // Opened before the small disk is in place. The callback writes its findings here as text, and
  // the checks after it read them back.
  std::FILE* said = std::tmpfile();
  ASSERT_NE(said, nullptr);
  std::string user = userFolder;
  user.pop_back();
  const int ended = qeltest::OnSmallDisks({{{user}, 64 * 1024, "mode=0700"}}, [&] {
    const std::string older(4000, 's');
    std::ofstream(screen, std::ios::binary) << older;
    std::string report;
    // The last address is inclusive: 0x1FFFF + 1 = 131072 bytes, twice the 64 KiB disk. The later
    // 0xFF stands for 256 bytes, which fit.
    codeLastAddress = 0x1FFFF;  // 128 KiB: more than the disk holds
    for (int language : {0, 1}) {
      languageFlag = language;
      // Without this the second round would report the first language's message again.
      ui.ClearMessages();
      MainForm->FormClose();
      if (FileBytes(screen) != older) report += "the older screen project changed\n";
      for (const std::string& text : MessageTexts()) report += text + "\n";
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(userFolder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) report += name + "\n";
    codeLastAddress = 0xFF;
    ui.ClearMessages();
    MainForm->FormClose();
    report += std::to_string(MessageTexts().size()) + " said, " + std::to_string(FileBytes(screen).size()) +
              " bytes written: " + FileBytes(screen).substr(0, 34) + "\n";
    std::fputs(report.c_str(), said);
    // Pushes the text out of the stdio buffer, so that it is in the file whatever becomes of this
    // copy of the stream.
    std::fflush(said);
    return 0;
  });
  if (ended == qeltest::kNoSmallDisk) {
    std::fclose(said);
    GTEST_SKIP() << "no small file system can be mounted here";
  }
  EXPECT_EQ(ended, 0);
  std::rewind(said);
  std::string report;
  // c is an int so that EOF stays distinct from a byte of 0xFF.
  for (int c; (c = std::fgetc(said)) != EOF;) report.push_back(static_cast<char>(c));
  std::fclose(said);
  EXPECT_EQ(report,
            "Can not write the project file " + screen + ": the current project is not kept for the next start! "
            "The disk is full. The file is as it was. \n"
            "不能写入项目文件 " + screen + "：当前项目未能保留到下次启动!磁盘已满。文件保持原样。\n"
            "qelmar6screen.qel\nqelmar6start.tab\n"
            "0 said, 4352 bytes written: Qel programmer project file Ver600\n");
}

TEST_F(StartFileTest, AWrittenFileReadsBackAndRestoresSaveProject) {
  recentList[0] = "/data/A.hex";
  recentList[1] = "/data/B.qel";
  workDir = "/home/user/qel\\";
  // With items 0 and 3 unticked the file holds "0110". After the reset to all ticked, item 3
  // follows the file and item 0 does not.
  MainForm->CheckListBox2->SetChecked(0, false);
  MainForm->CheckListBox2->SetChecked(3, false);
  MainForm->FormClose();

  // The next start: defaults first, then the file.
  for (std::string& entry : recentList) entry = ' ';
  for (int i = 0; i < 4; ++i) MainForm->CheckListBox2->SetChecked(i, true);
  ReadStartFile(*MainForm, startFilePath);

  EXPECT_EQ(recentList[0], "/data/A.hex");
  EXPECT_EQ(recentList[1], "/data/B.qel");
  EXPECT_EQ(recentList[2], " ");
  // What was written from workDir comes back in installDir.
  EXPECT_EQ(installDir, "/home/user/qel\\");
  // Only "Save project" is taken from the file.
  EXPECT_EQ(SettingsItems(), (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(RecentCaptions(), (std::vector<std::string>{"/data/A.hex", "/data/B.qel", " ", " "}));
  EXPECT_TRUE(LogLines().empty());
}

TEST_F(StartFileTest, SaveProjectTickedInTheFileIsTicked) {
  WriteBytes(" \0 \0 \0 \0Qelmar Ver6.25\0F\\\0" "0001\x0A\0"s);
  MainForm->CheckListBox2->SetChecked(3, false);
  ReadStartFile(*MainForm, startFilePath);
  EXPECT_EQ(SettingsItems(), (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(installDir, "F\\");
}

// A missing file differs from an empty one: the empty file blanks the recent entries and logs "Bad
// file!!!", as the cut-short cases show.
TEST_F(StartFileTest, AMissingFileChangesNothing) {
  ReadStartFile(*MainForm, startFilePath);
  EXPECT_EQ(recentList[0], " ");
  EXPECT_EQ(installDir, "c:\\qel\\qelmar6");
  EXPECT_EQ(SettingsItems(), (std::vector<bool>{true, true, true, true}));
  EXPECT_TRUE(LogLines().empty());
  EXPECT_TRUE(MessageTexts().empty());
}

// The recent entries come before the version text, so they are already stored when the mismatch is
// found. Reading then stops: the folder, the "0000" digits and the menu captions are not applied.
TEST_F(StartFileTest, AnotherVersionKeepsItsRecentEntriesOnly) {
  WriteBytes("A\0B\0C\0D\0Qelmar Ver6.20\0/elsewhere\\\0" "0000\x0A\0"s);
  ReadStartFile(*MainForm, startFilePath);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Bad file!!!"});
  EXPECT_EQ(recentList[0], "A");
  EXPECT_EQ(recentList[3], "D");
  EXPECT_EQ(installDir, "c:\\qel\\qelmar6");
  EXPECT_EQ(SettingsItems(), (std::vector<bool>{true, true, true, true}));
  // The menu keeps its captions.
  EXPECT_EQ(RecentCaptions(), (std::vector<std::string>{" ", " ", " ", " "}));
}

TEST_F(StartFileTest, AFileCutShortEndsItsTextAndTheRestReadsEmpty) {
  struct Case {
    std::string bytes;
    std::vector<std::string> recent;
    bool bad;
  };
  // The first two cases end before the version text, which then reads as empty and is refused. The
  // last two have a matching version and are accepted, though the folder is cut or the digits run
  // out before item 3.
  const Case cases[] = {
      {"A\0B"s, {"A", "B", "", ""}, true},
      {""s, {"", "", "", ""}, true},
      {" \0 \0 \0 \0Qelmar Ver6.25\0/ho"s, {" ", " ", " ", " "}, false},
      // The check-list bytes are missing: the items keep their state.
      {" \0 \0 \0 \0Qelmar Ver6.25\0/home\\\0" "1"s, {" ", " ", " ", " "}, false},
  };
  for (const Case& c : cases) {
    // Empties the log, so that the count below belongs to this case alone.
    MainForm->RichEdit2->Clear();
    installDir = "c:\\qel\\qelmar6";
    MainForm->CheckListBox2->SetChecked(3, true);
    WriteBytes(c.bytes);
    ReadStartFile(*MainForm, startFilePath);
    EXPECT_EQ(std::vector<std::string>(recentList, recentList + 4), c.recent);
    EXPECT_EQ(LogLines().size(), c.bad ? 1u : 0u);
    EXPECT_TRUE(MainForm->CheckListBox2->Checked(3));
  }
  EXPECT_EQ(installDir, "/home\\");
}

TEST_F(StartFileTest, AnOverLongTextDoesNotShiftTheTextsAfterIt) {
  const std::string longPath = "/" + std::string(5000, 'p');
  WriteBytes(longPath + "\0B\0C\0D\0Qelmar Ver6.25\0F\\\0" "0000\x0A\0"s);
  ReadStartFile(*MainForm, startFilePath);
  // The text is cut to the limit, but reading goes on to its zero byte. Otherwise the leftover
  // characters would become the second entry and push "B" out of place.
  EXPECT_EQ(recentList[0], longPath.substr(0, kMaxStartFileText));
  EXPECT_EQ(recentList[1], "B");
  EXPECT_EQ(installDir, "F\\");
  EXPECT_FALSE(MainForm->CheckListBox2->Checked(3));
  EXPECT_TRUE(LogLines().empty());
}

// Three runs of the program from one folder: the first records the folder, the
// next ones find it and take "Save project" as the run before left it.
TEST_F(StartFileTest, TheNextStartTakesTheRecordedFolderAndSaveProject) {
  programmer.driverVersion = 1;  // no programmer: start-up stops short of connecting
  ProgramStart start;
  start.currentDirectory = "/run/here";
  // Plays one whole run: forms and globals are made anew, so what carries over comes from disk.
  // The log and the tick are taken after StartUp and before the lines that prepare the next file.
  auto run = [&](bool saveProject) {
    DestroyAllForms();
    platform::ResetProgramState();
    CreateForm(MainForm);
    CreateForm(DispRun1);
    MainForm->StartUp(start);
    const std::vector<std::string> log = LogLines();
    const bool saveWasTicked = MainForm->CheckListBox2->Checked(3);
    recentList[0] = "/data/x.qel";
    MainForm->CheckListBox2->SetChecked(3, saveProject);
    MainForm->FormClose();
    return std::make_pair(log, saveWasTicked);
  };

  const auto first = run(false);
  EXPECT_EQ(first.first, std::vector<std::string>{"Update Registry"});
  EXPECT_TRUE(first.second);

  const auto second = run(true);
  EXPECT_TRUE(second.first.empty());
  EXPECT_FALSE(second.second);
  // The file already names a recent project, but "Save project" was unticked in it, so no project
  // is current.
  EXPECT_EQ(MainForm->projectPath, "No");

  // The third start is spelled out because run would put "/data/x.qel" into recentList itself, and
  // the check on that entry would then prove nothing.
  DestroyAllForms();
  platform::ResetProgramState();
  CreateForm(MainForm);
  MainForm->StartUp(start);
  EXPECT_TRUE(MainForm->CheckListBox2->Checked(3));
  EXPECT_EQ(recentList[0], "/data/x.qel");
  EXPECT_EQ(MainForm->Nf1->Caption(), "/data/x.qel");
  // "Save project" with a most recent project: that project is the current one.
  EXPECT_EQ(MainForm->projectPath, "/data/x.qel");
}

TEST(StartFileStrings, CStringsEndInAZeroByte) {
  std::stringstream stream;
  WriteCString(stream, "abc");
  WriteCString(stream, "");
  WriteCString(stream, "\xe4\xb8\xad");
  EXPECT_EQ(stream.str(), "abc\0\0\xe4\xb8\xad\0"s);
  std::string text;
  ReadCString(text, stream);
  EXPECT_EQ(text, "abc");
  ReadCString(text, stream);
  EXPECT_EQ(text, "");
  ReadCString(text, stream);
  EXPECT_EQ(text, "\xe4\xb8\xad");
  // The stream is used up here. The read must clear text, which still holds the previous string; a
  // start file cut short relies on this for its empty entries.
  ReadCString(text, stream);
  EXPECT_EQ(text, "");
}

}  // namespace
