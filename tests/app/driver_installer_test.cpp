/*
 * Tests the USB driver reinstall dialog without real hardware. The fixture swaps the process
 * launcher for a recorder and advances the UI clock by hand, and a driver's arrival is simulated
 * by raising programmer.driverVersion from 1 to 1100. A typical test sets the language or system
 * version, presses a button, runs the timer through RunTicks, then compares the commands,
 * messages, beeps and progress. The last test starts real processes instead, to see the arguments
 * as a program receives them.
 */
#include "app/driver_installer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/forms.h"
#include "app/shell_globals.h"
#include "platform/beep.h"
#include "platform/process.h"
#include "platform/platform_test_support.h"
#include "support/fixture.h"

namespace {

using Lines = std::vector<std::string>;

struct Started {
  std::string program;
  std::vector<std::string> args;
  std::string workingDir;
};

// Appends each start request to a vector owned by the fixture. It keeps only a reference, so that
// vector must outlive its use.
class RecordingLauncher : public platform::ProcessLauncher {
 public:
  explicit RecordingLauncher(std::vector<Started>& log) : log_(log) {}
  bool StartProcessDetached(const std::string& program, const std::vector<std::string>& args,
                            const std::string& workingDir) override {
    log_.push_back({program, args, workingDir});
    return true;
  }

 private:
  std::vector<Started>& log_;
};

const char kSuccessEnglish[] = "OK\nContinue as follow:\n1.Exit Qelmar;\n2.Connect USB cable;\n3.Run Qelmar.exe again";
const char kSuccessChinese[] = "OK\n请按照以下继续操作:\n1.退出Qelmar;\n2.连接编程器，自动安装驱动程序;\n3.重新运行Qelmar";
const char kTimeOutOlder[] = "Can't Loading USB driver";

class DriverInstallerTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    // With this version the timer runs to its limit; RunTicks raises it to 1100 to end the wait
    // with success.
    programmer.driverVersion = 1;
    platform::SetProcessLauncher(std::make_unique<RecordingLauncher>(started));
    // Holds a blank and ends in a backslash, while the expected INF paths have forward slashes,
    // such as "/opt/qel mar/driver/vista/windrvr6.inf".
    workDir = "/opt/qel mar\\";
  }

  // Creates the form on first use and then returns the same one, so a value set on it, such as
  // osMajorVersion, holds for later calls.
  TChangeUsb1& Dialog() {
    if (!ChangeUsb1) CreateForm(ChangeUsb1);
    return *ChangeUsb1;
  }

  // Ticks the 1 s timer until it stops or `limit` ticks have passed; the driver
  // becomes usable at tick `usableAt` (0: never).
  int RunTicks(int limit, int usableAt = 0) {
    int ticks = 0;
    while (ticks < limit && ui.IsRunning(*Dialog().Timer1)) {
      // Set before the clock moves, so the tick itself sees the driver: with usableAt 3, two ticks
      // pass, the version changes, and the third tick finds it.
      if (usableAt != 0 && ticks + 1 == usableAt) programmer.driverVersion = 1100;
      ui.AdvanceTime(1000);
      ++ticks;
    }
    return ticks;
  }

  std::vector<Started> started;
};

TEST_F(DriverInstallerTest, CaptionsFollowTheLanguage) {
  EXPECT_EQ(Dialog().Label1->Caption(), "USB error!");
  EXPECT_EQ(Dialog().ButtonV10->Caption(), "Reload USB driver");
  EXPECT_FALSE(Dialog().ButtonV630->Visible());
  EXPECT_EQ(Dialog().ProgressBar1->Max(), 30);
  EXPECT_EQ(Dialog().Timer1->Interval(), 1000);
  EXPECT_FALSE(ui.IsRunning(*Dialog().Timer1));
  // The Chinese captions are checked on a new form, created after the flag is set.
  DestroyAllForms();

  languageFlag = 1;
  CreateForm(ChangeUsb1);
  EXPECT_EQ(ChangeUsb1->Label1->Caption(), "USB 驱动程序发生错误！");
  EXPECT_EQ(ChangeUsb1->ButtonV10->Caption(), "重新装载USB驱动");
}

struct CommandCase {
  int32_t majorVersion;
  bool v630;
  std::string program;
  Lines infFiles;
};

std::ostream& operator<<(std::ostream& out, const CommandCase& c) { return out << c.program; }

class InstallCommandsTest : public DriverInstallerTest, public ::testing::WithParamInterface<CommandCase> {};

// One hidden command per INF file, as an argument list: a working folder with
// blanks arrives whole.
TEST_P(InstallCommandsTest, StartOneHiddenCommandPerInfFile) {
  const CommandCase& c = GetParam();
  Dialog().osMajorVersion = c.majorVersion;
  if (c.v630) {
    // ButtonV630 starts out invisible, so its handler is called directly.
    Dialog().ButtonV630Click();
  } else {
    Dialog().ButtonV10->Click();
  }
  EXPECT_EQ(MessageTexts(), Lines{"Disconect USB cable..."});
  // A fatal check, because the loop below indexes infFiles by the number of recorded commands.
  ASSERT_EQ(started.size(), c.infFiles.size());
  for (size_t i = 0; i < started.size(); ++i) {
    EXPECT_EQ(started[i].program, c.program);
    EXPECT_EQ(started[i].args, (Lines{"-inf", c.infFiles[i], "install"}));
  }
  EXPECT_TRUE(ui.IsRunning(*Dialog().Timer1));
}

// Version 6 uses the vista folder for both buttons, while version 5 uses xp or xp630. The V630
// variant installs two INF files instead of three. The program path stays relative; the INF paths
// are absolute.
INSTANTIATE_TEST_SUITE_P(
    Folders, InstallCommandsTest,
    ::testing::Values(
        CommandCase{6, false, "driver/vista/wdreg",
                    {"/opt/qel mar/driver/vista/windrvr6.inf", "/opt/qel mar/driver/vista/qelBSB1.inf",
                     "/opt/qel mar/driver/vista/qelUSB2.inf"}},
        CommandCase{5, false, "driver/xp/wdreg",
                    {"/opt/qel mar/driver/xp/windrvr6.inf", "/opt/qel mar/driver/xp/qelBSB1.inf",
                     "/opt/qel mar/driver/xp/qelUSB2.inf"}},
        CommandCase{6, true, "driver/vista/wdreg",
                    {"/opt/qel mar/driver/vista/windrvr6.inf", "/opt/qel mar/driver/vista/qelmar.inf"}},
        CommandCase{5, true, "driver/xp630/wdreg",
                    {"/opt/qel mar/driver/xp630/windrvr6.inf", "/opt/qel mar/driver/xp630/qelmar.inf"}}));

// RunsTheInstallerOfTheDriverFolder relies on this default, as it sets up only driver/vista.
TEST_F(DriverInstallerTest, TheSystemHereCountsAsTheNewerFamily) {
  EXPECT_EQ(OperatingSystemMajorVersion(), 6);
  EXPECT_EQ(Dialog().osMajorVersion, 6);
}

TEST_F(DriverInstallerTest, ADriverOnTheThirdTickClosesTheDialog) {
  // Registered before ShowModal, so the lambda can work the dialog while it is open.
  ui.ExpectModal("ChangeUsb1", [&](ui::Form&) {
    Dialog().ButtonV10->Click();
    EXPECT_EQ(RunTicks(30, 3), 3);
  });
  Dialog().ShowModal();

  EXPECT_EQ(Dialog().ProgressBar1->Position(), 3);
  EXPECT_FALSE(ui.IsRunning(*Dialog().Timer1));
  EXPECT_EQ(MessageTexts(), (Lines{"Disconect USB cable...", kSuccessEnglish}));
  EXPECT_EQ(beeps, (std::vector<platform::BeepEvent>{{platform::kBeepDefault, 0, 0}}));
  EXPECT_FALSE(Dialog().Visible());
}

TEST_F(DriverInstallerTest, SuccessInChinese) {
  languageFlag = 1;
  Dialog().ButtonV10->Click();
  RunTicks(30, 1);
  EXPECT_EQ(MessageTexts(), (Lines{"先断开编程器的USB连接...", kSuccessChinese}));
}

struct TimeOutCase {
  int32_t majorVersion;
  int32_t language;
  std::string message;
};

std::ostream& operator<<(std::ostream& out, const TimeOutCase& c) {
  return out << "version " << c.majorVersion << (c.language ? " Chinese" : " English");
}

class TimeOutTest : public DriverInstallerTest, public ::testing::WithParamInterface<TimeOutCase> {};

TEST_P(TimeOutTest, After30TicksWarnsAndStaysOpen) {
  const TimeOutCase& c = GetParam();
  languageFlag = c.language;
  Dialog().osMajorVersion = c.majorVersion;
  Dialog().ShowForm();
  Dialog().ButtonV10->Click();
  // Drops the message shown on the press, leaving only the time-out's own for the comparison.
  ui.ClearMessages();

  // The limit of 100 lies well above 30, so a result of 30 shows that the timer stopped itself.
  EXPECT_EQ(RunTicks(100), 30);
  EXPECT_EQ(Dialog().tickCount, 30);
  EXPECT_EQ(Dialog().ProgressBar1->Position(), 30);
  EXPECT_FALSE(ui.IsRunning(*Dialog().Timer1));
  EXPECT_EQ(MessageTexts(), Lines{c.message});
  EXPECT_EQ(beeps, (std::vector<platform::BeepEvent>{{platform::kBeepHand, 0, 0}}));
  EXPECT_TRUE(Dialog().Visible());
}

// The English text is the same for both versions; the Chinese one adds a second point, about
// administrator rights, for version 6.
INSTANTIATE_TEST_SUITE_P(
    Messages, TimeOutTest,
    ::testing::Values(TimeOutCase{5, 0, kTimeOutOlder}, TimeOutCase{6, 0, kTimeOutOlder},
                      TimeOutCase{5, 1, "安装USB驱动失败\n注意:不能连接编程器！"},
                      TimeOutCase{6, 1, "安装USB驱动失败\n注意:1.不能连接编程器；\n2.必须以管理员身份运行。"}));

TEST_F(DriverInstallerTest, PressingAgainAfterATimeOutCountsFromZero) {
  Dialog().ButtonV10->Click();
  RunTicks(30);
  Dialog().ButtonV10->Click();
  EXPECT_EQ(Dialog().tickCount, 0);
  // Two presses with three INF files each.
  EXPECT_EQ(started.size(), 6u);
  // A count carried over from the first run would already stand at the limit of 30.
  EXPECT_EQ(RunTicks(100, 12), 12);
  EXPECT_EQ(Dialog().ProgressBar1->Position(), 12);
}

TEST_F(DriverInstallerTest, ClosingTheDialogStopsTheWatch) {
  Dialog().ShowForm();
  Dialog().ButtonV10->Click();
  RunTicks(2);
  Dialog().Close();
  EXPECT_FALSE(ui.IsRunning(*Dialog().Timer1));
  // Closing stops the timer but leaves the count where it was.
  EXPECT_EQ(Dialog().tickCount, 2);
}

// The installer in the driver folder is any program, here a small script; the
// working folder has a blank in its name.
TEST_F(DriverInstallerTest, RunsTheInstallerOfTheDriverFolder) {
  // Removes the recorder, so the commands run as real processes.
  platform::SetProcessLauncher(nullptr);
  platform_test::TempDir temp;
  const std::string folder = temp / "work dir";
  std::filesystem::create_directories(folder + "/driver/vista");
  const std::string record = temp / "calls.txt";
  {
    // The inner block closes the file before it is run; Linux can refuse to execute a file still
    // open for writing.
    std::ofstream script(folder + "/driver/vista/wdreg");
    // The argument count comes first in each record, so a path split at its blank would show up as
    // more than 3.
    script << "#!/bin/sh\nprintf '%s|%s|%s|%s\\n' \"$#\" \"$1\" \"$2\" \"$3\" >> '" << record << "'\n";
  }
  std::filesystem::permissions(folder + "/driver/vista/wdreg", std::filesystem::perms::owner_all);

  const std::filesystem::path before = std::filesystem::current_path();
  // The installer is named by a relative path, so the current folder is the one holding it during
  // the press, and is restored right after.
  std::filesystem::current_path(folder);
  workDir = folder + "\\";
  Dialog().ButtonV10->Click();
  std::filesystem::current_path(before);

  // The commands run detached: wait for their three lines.
  Lines calls;
  // Waits about five seconds at most. Each round reads the whole file again, hence the clear,
  // which keeps earlier lines from counting twice.
  for (int wait = 0; wait < 500 && calls.size() < 3; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    calls.clear();
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) calls.push_back(line);
  }
  // Detached processes can write in any order, so the lines are sorted to match the expected list.
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (Lines{"3|-inf|" + folder + "/driver/vista/qelBSB1.inf|install",
                          "3|-inf|" + folder + "/driver/vista/qelUSB2.inf|install",
                          "3|-inf|" + folder + "/driver/vista/windrvr6.inf|install"}));
}

}  // namespace
