// The checks and converters the one-time-programmable modules call before they
// write: which files pass as they are, the conversion of ".HEX" and ".OBJ" files
// by the two converter programs (small scripts here), and that nothing stale or
// half-written ever reaches the buffer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/disp_run.h"
#include "app/disp_timer.h"
#include "app/file_format.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/otp_files.h"
#include "app/shell_globals.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "support/fixture.h"

namespace {

// The tests compare these texts whole with a log line or message, so the space at the end of
// kComplete counts.
constexpr const char* kCdsWarning = "Warning: The file is not .CDS format!";
constexpr const char* kComplete = "Change file format complete. ";
constexpr const char* kChangeError = "Change file error !";
constexpr const char* kSourceError = "Source file error!";

// Runs the real programs and notes each start.
class RecordingLauncher : public platform::ProcessLauncher {
 public:
  // The launcher only borrows the list; the fixture owns it, so it has to outlive the launcher.
  explicit RecordingLauncher(std::vector<std::string>* calls) : calls_(calls) {}
  platform::ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                                     const std::string& workingDir, int timeoutMs) override {
    // Folders are cut from the program and its arguments, so a start reads like "CP2MDT.exe
    // PROG.OBJ PROG.BIN" and only the working folder still shows the temporary path.
    std::string line = std::filesystem::path(program).filename().string();
    for (const std::string& arg : args) line += " " + std::filesystem::path(arg).filename().string();
    line += " in " + workingDir + " within " + std::to_string(timeoutMs);
    // Noted before the start, so a program that cannot be started is counted too. An empty list
    // therefore proves that no start was even tried.
    calls_->push_back(line);
    return ProcessLauncher::RunProcess(program, args, workingDir, timeoutMs);
  }

 private:
  std::vector<std::string>* calls_;
};

class OtpFilesTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    CreateForm(FileFormat);
    CreateForm(DispTimer1);
    char pattern[] = "/tmp/qel-otp-XXXXXX";
    // mkdtemp writes the real name over the X letters in place, so the pattern has to be a
    // writable array and may be copied to folder only after this call.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    workDir = folder + "\\";
    platform::SetProcessLauncher(std::make_unique<RecordingLauncher>(&calls));
    // Waits take a moment; each one notes whether the busy window is up.
    platform::SetSleepHook([this](uint32_t) {
      // The null test comes first, so a wait without a timer form is noted as false instead of
      // following a null pointer.
      busyWhileWaiting.push_back(DispTimer1 && DispTimer1->Visible());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    // 0xEE marks bytes nobody has touched. It differs from the 0xFF pre-fill, so the failure tests
    // can tell an untouched buffer from one that was cleared for loading.
    std::memset(codeBuffer, 0xEE, 0x100);
  }
  void TearDown() override {
    std::error_code error;
    // The overload with an error code does not throw, so the base class is torn down even if the
    // folder cannot be removed.
    std::filesystem::remove_all(folder, error);
    ProgramFixture::TearDown();
  }

  std::string Path(const std::string& name) const { return folder + "/" + name; }
  void Write(const std::string& name, const std::string& content) {
    // The temporary stream closes at the end of this statement, so the content is on disk before a
    // converter can look for it.
    std::ofstream(Path(name), std::ios::binary) << content;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    // The empty braces make the end-of-stream iterator. A file that cannot be opened gives an
    // empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }
  // The ".exe" name is only a name: the first line hands the file to the shell, and the execute
  // permission set below lets it be started like a program.
  void Script(const std::string& name, const std::string& body) {
    Write(name, "#!/bin/sh\n" + body + "\n");
    chmod(Path(name).c_str(), 0755);
  }
  // Converters that work: the ".OBJ" holds "obj:" and the HEX text, the ".BIN"
  // is the ".OBJ" as it is.
  void GoodConverters() {
    // The first converter gets the bare name, as in PROG, and adds both extensions itself; the
    // second gets its input and output names complete.
    Script("HEX8MOBJ.exe", R"({ printf 'obj:'; cat "$1.HEX"; } > "$1.OBJ")");
    Script("CP2MDT.exe", R"(cat "$1" > "$2")");
  }
  // A projectPath of "No" makes the data file's name decide. With a real project path both checks
  // pass without looking at the type, as the first test shows.
  void LoadedFile(const std::string& name) {
    MainForm->dataFilePath = Path(name);
    MainForm->projectPath = "No";
  }
  std::string Buffer(size_t count) const { return std::string(reinterpret_cast<char*>(codeBuffer), count); }

  std::string folder;
  std::vector<std::string> calls;
  std::vector<bool> busyWhileWaiting;
};

// ---------------------------------------------------------------- files that pass as they are

TEST_F(OtpFilesTest, ProjectBufferIsUsedAsItIs) {
  LoadedFile("PROG.HEX");
  MainForm->projectPath = Path("board.qel");
  EXPECT_EQ(CheckCdsFile(), 1);
  EXPECT_EQ(PrepareMiconFile(), 1);
  EXPECT_TRUE(LogLines().empty());
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_TRUE(calls.empty());
}

TEST_F(OtpFilesTest, MhxAndBinFilesAreWrittenWithoutAnyDialog) {
  // None of these files is created, so the result rests on the extension alone, whatever its
  // letter case.
  for (const char* name : {"PROG.MHX", "prog.bin", "PROG.Bin"}) {
    SCOPED_TRACE(name);
    LoadedFile(name);
    EXPECT_EQ(PrepareMiconFile(), 1);
  }
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_TRUE(LogLines().empty());
  EXPECT_TRUE(calls.empty());
}

TEST_F(OtpFilesTest, CdsCheckWarnsAndGoesOn) {
  struct Case {
    const char* data;
    const char* project;
    bool warns;
  } cases[] = {
      {"PROG.HEX", "No", true}, {"PROG.cds", "No", false}, {"PROG.CDS", "No", false},
      {"PROG.BIN", "x.QEL", false}, {"No", "No", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    ClearLog();
    MainForm->dataFilePath = c.data;
    MainForm->projectPath = c.project;
    // The result is 1 even in the cases that warn: the check informs and does not stop the caller.
    EXPECT_EQ(CheckCdsFile(), 1);
    EXPECT_EQ(LogLines(), c.warns ? std::vector<std::string>{kCdsWarning} : std::vector<std::string>{});
  }
  languageFlag = 1;
  ClearLog();
  MainForm->dataFilePath = "PROG.HEX";
  CheckCdsFile();
  EXPECT_EQ(LogLines(), std::vector<std::string>{"提示: 文件不是*.CDS,烧写以后可能不能运行!"});
}

TEST_F(OtpFilesTest, OtherFileTypesAreRefused) {
  LoadedFile("PROG.S19");
  EXPECT_EQ(PrepareMiconFile(), 0);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"File format error!"});
  EXPECT_TRUE(calls.empty());
}

// ---------------------------------------------------------------- conversions

TEST_F(OtpFilesTest, HexFileIsConvertedAndLoaded) {
  GoodConverters();
  Write("PROG.HEX", "1234");
  LoadedFile("PROG.HEX");
  // Opened here so that the check for a closed run window below means something.
  DispRun1->ShowForm();
  ui.AnswerMessage(ui::mrYes);
  EXPECT_EQ(PrepareMiconFile(), 1);
  EXPECT_TRUE(ui.ScriptConsumed());
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].request.text, "Change file format?");
  EXPECT_EQ(ui.Messages()[0].request.buttons, ui::MessageButtons::YesNo);
  EXPECT_FALSE(DispRun1->Visible());  // the run window was closed first
  const std::vector<std::string> expected = {
      "HEX8MOBJ.exe PROG in " + folder + "/ within 10000",
      "CP2MDT.exe PROG.OBJ PROG.BIN in " + folder + "/ within 10000",
  };
  EXPECT_EQ(calls, expected);
  // "1234" becomes "obj:1234", which is 8 bytes, and the second script copies it unchanged. The
  // ninth byte lies past the image and has gone from 0xEE to 0xFF.
  EXPECT_EQ(Buffer(9), "obj:1234\xFF");  // the dialog's pre-fill of 0xFF
  EXPECT_EQ(MainForm->dataFilePath, Path("PROG.BIN"));
  EXPECT_EQ(MainForm->Caption(), Path("PROG.BIN"));
  EXPECT_EQ(MainForm->lastLoadedIndex, 7);
  EXPECT_EQ(LogLines(), std::vector<std::string>{kComplete});
  // The busy window was up while the converters ran, and is gone.
  ASSERT_FALSE(busyWhileWaiting.empty());
  // An empty list would pass this loop unseen, which is why the line before insists on at least
  // one wait.
  for (bool busy : busyWhileWaiting) EXPECT_TRUE(busy);
  EXPECT_FALSE(DispTimer1->Visible());
}

TEST_F(OtpFilesTest, ObjFileIsConvertedAndKept) {
  GoodConverters();
  Write("CODE.OBJ", "user object");
  LoadedFile("CODE.OBJ");
  ui.AnswerMessage(ui::mrYes);
  EXPECT_EQ(PrepareMiconFile(), 1);
  // A ".OBJ" needs only the second converter, so there is one start where a ".HEX" file has two.
  EXPECT_EQ(calls.size(), 1u);
  // Here the ".OBJ" is the user's source and must survive, unlike one found beside a ".HEX" file,
  // which is removed before it can be mistaken for new output.
  EXPECT_EQ(Read("CODE.OBJ"), "user object");
  EXPECT_EQ(Buffer(11), "user object");
  EXPECT_EQ(MainForm->dataFilePath, Path("CODE.BIN"));
}

TEST_F(OtpFilesTest, ConfirmationTextsByLanguage) {
  GoodConverters();
  Write("PROG.HEX", "1");
  Write("CODE.OBJ", "1");
  languageFlag = 1;
  for (const char* name : {"PROG.HEX", "CODE.OBJ"}) {
    LoadedFile(name);
    ui.AnswerMessage(ui::mrNo);
    EXPECT_EQ(PrepareMiconFile(), 0);
  }
  ASSERT_EQ(ui.Messages().size(), 2u);
  EXPECT_EQ(ui.Messages()[0].request.text,
            " “*.HEX”文件不能直接烧写!\n\n将“*.HEX”文件转换为MICON的二进制文件“.BIN”？");
  EXPECT_EQ(ui.Messages()[1].request.text,
            "“*.OBJ”文件不能直接烧写!\n\n将“*.HEX”文件转换为MICON的二进制文件“.BIN”？");
  EXPECT_TRUE(calls.empty());  // No starts nothing
  EXPECT_FALSE(Exists("PROG.OBJ"));
}

TEST_F(OtpFilesTest, ConverterIsWaitedForUntilItEnds) {
  // Both converters take their time and write their files in two halves.
  Script("HEX8MOBJ.exe", R"(sleep 0.3; printf 'new' > "$1.OBJ"; sleep 0.2; printf 'obj' >> "$1.OBJ")");
  // "half" is there 0.4 seconds before the rest, so taking the file's mere existence as the end
  // would load a cut image.
  Script("CP2MDT.exe", R"(printf 'half' > "$2"; sleep 0.4; cat "$1" >> "$2")");
  Write("PROG.HEX", "x");
  LoadedFile("PROG.HEX");
  platform::SetSleepHook([](uint32_t) {});  // the wait loop itself takes no time
  ui.AnswerMessage(ui::mrYes);
  EXPECT_EQ(PrepareMiconFile(), 1);
  // Starting the second converter between the first one's two writes would give "halfnew" instead.
  EXPECT_EQ(Buffer(10), "halfnewobj");
}

TEST_F(OtpFilesTest, StaleObjFromAnEarlierRunNeverPassesForTheHexFile) {
  // The first converter fails without writing; the old ".OBJ" must not be converted.
  Script("HEX8MOBJ.exe", "exit 1");
  // This one works, so if it were started after the failure, "stale object" would reach the buffer
  // and the test would notice.
  Script("CP2MDT.exe", R"(cat "$1" > "$2")");
  Write("PROG.HEX", "x");
  Write("PROG.OBJ", "stale object");
  LoadedFile("PROG.HEX");
  ui.AnswerMessage(ui::mrYes);
  EXPECT_EQ(PrepareMiconFile(), 0);
  EXPECT_FALSE(Exists("PROG.OBJ"));
  EXPECT_EQ(MessageTexts().back(), kChangeError);
  // A failed conversion must stop before the pre-fill as well, so the marker bytes are still
  // there.
  EXPECT_EQ(Buffer(4), std::string(4, '\xEE'));
  EXPECT_EQ(MainForm->dataFilePath, Path("PROG.HEX"));
}

TEST_F(OtpFilesTest, StaleBinCannotFakeASuccessfulConversion) {
  // The exit code claims success, so only the absence of a new ".BIN" can reveal the failure. That
  // works because the old image is deleted before the converter runs.
  Script("CP2MDT.exe", "exit 0");  // makes nothing
  Write("CODE.OBJ", "o");
  Write("CODE.BIN", "stale image");
  LoadedFile("CODE.OBJ");
  ui.AnswerMessage(ui::mrYes);
  EXPECT_EQ(PrepareMiconFile(), 0);
  EXPECT_FALSE(Exists("CODE.BIN"));
  EXPECT_EQ(MessageTexts().back(), kChangeError);
  EXPECT_EQ(Buffer(4), std::string(4, '\xEE'));
}

TEST_F(OtpFilesTest, ImageOfAFailedOrMissingConverterIsNotUsed) {
  Write("CODE.OBJ", "o");
  struct Case {
    const char* name;
    const char* script;  // nullptr: no converter program at all
  } cases[] = {
      {"exit code 2 after writing", R"(printf 'partial' > "$2"; exit 2)"},
      {"killed", R"(printf 'partial' > "$2"; kill -9 $$)"},
      {"missing", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the script of the case before, so the last case really finds no program. In the
    // first pass there is nothing to remove, which is no error.
    std::filesystem::remove(Path("CP2MDT.exe"));
    if (c.script) Script("CP2MDT.exe", c.script);
    LoadedFile("CODE.OBJ");
    // Without this, the last message could be one left by the case before.
    ui.ClearMessages();
    ui.AnswerMessage(ui::mrYes);
    EXPECT_EQ(PrepareMiconFile(), 0);
    EXPECT_FALSE(Exists("CODE.BIN"));
    EXPECT_EQ(MessageTexts().back(), kChangeError);
    EXPECT_FALSE(DispTimer1->Visible());
  }
  EXPECT_EQ(Buffer(4), std::string(4, '\xEE'));
}

// A converter that is still running at the time-out: the launcher ends it.
class TimeOutLauncher : public platform::ProcessLauncher {
 public:
  platform::ProcessResult RunProcess(const std::string&, const std::vector<std::string>& args, const std::string&,
                                     int) override {
    // Leaves half an image behind, as a converter stopped in mid-write would, so the caller has to
    // delete it.
    std::ofstream(args.back(), std::ios::binary) << "half";
    return {true, 137, false};
  }
};

TEST_F(OtpFilesTest, ConverterEndedAtItsTimeOutLeavesNoImage) {
  Write("CODE.OBJ", "o");
  LoadedFile("CODE.OBJ");
  // Replaces the recording launcher from SetUp, so no script is needed and calls stays empty.
  platform::SetProcessLauncher(std::make_unique<TimeOutLauncher>());
  ui.AnswerMessage(ui::mrYes);
  EXPECT_EQ(PrepareMiconFile(), 0);
  EXPECT_FALSE(Exists("CODE.BIN"));
  EXPECT_EQ(MessageTexts().back(), kChangeError);
}

TEST_F(OtpFilesTest, EmptyImageIsASourceError) {
  // The colon does nothing and succeeds, while the redirection creates a file of zero bytes. Exit
  // code and existence are both in order, so only the size is left to object to.
  Script("CP2MDT.exe", R"(: > "$2")");
  Write("CODE.OBJ", "o");
  LoadedFile("CODE.OBJ");
  ui.AnswerMessage(ui::mrYes);
  EXPECT_EQ(PrepareMiconFile(), 0);
  EXPECT_EQ(MessageTexts().back(), kSourceError);
  // The caption has not changed to a file name, so the image was refused before it counted as
  // loaded.
  EXPECT_EQ(MainForm->Caption(), "Qelmar Ver6.25");
}

TEST_F(OtpFilesTest, PathWithoutAShortFormIsRefusedBeforeAnyConverter) {
  GoodConverters();
  // The folder and the file are really created, so the refusal can only come from the length of
  // the path.
  const std::string longFolder = std::string(190, 'd');
  std::filesystem::create_directory(Path(longFolder));
  Write(longFolder + "/PROG.HEX", "1");
  LoadedFile(longFolder + "/PROG.HEX");
  ui.AnswerMessage(ui::mrYes);
  EXPECT_EQ(PrepareMiconFile(), 0);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(MessageTexts().back(), Path(longFolder + "/PROG.HEX") + "File name error!(must be 8.3 format)");
  // Here 0 means the name is accepted and 1 that it is refused, the reverse of CheckCdsFile and
  // PrepareMiconFile. The temporary folder's own name has 14 characters and still passes.
  EXPECT_EQ(CheckShortFileName(Path("PROG.HEX")), 0);
  languageFlag = 1;
  EXPECT_EQ(CheckShortFileName(std::string(250, 'a')), 1);
  EXPECT_EQ(MessageTexts().back(),
            "不能包含长文件名或者路径名!!!\n必须符合8.3格式。\n文件名/文件夹不能超过8字节，\n扩展名不能超过3字节！");
}

}  // namespace
