// Start-up: the forms in their order with the wait window around them, the main
// window's start-up steps, the start-up language, and running on without a
// programmer with the fallback device list. Then what the start shows while it
// waits, and what it clears away before the user sees the main window: the
// splash says why the start waits for copies another program holds, then shows
// its own text again; the temporary files that killed saves of the settings and
// of the screen project left go; and the line the program says where it has no
// screen.
#include "app/program_start.h"

#include <gmock/gmock.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/data_file_saving.h"
#include "app/disp_run.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/project_files.h"
#include "app/sel_type.h"
#include "app/shell_globals.h"
#include "app/start_file.h"
#include "app/wait_form.h"
#include "link/protocol/programmer_state.h"
#include "platform/clock.h"
#include "platform/file_replacement.h"
#include "platform/language.h"
#include "platform/paths.h"
#include "platform/state_reset.h"
#include "platform/platform_test_support.h"
#include "support/fixture.h"
#include "support/in_place_faults.h"
#include "support/killed_save.h"
#include "support/lock_holder.h"
#include "support/programmer_model.h"
#include "app/data_file_loading.h"
#include "app/leftovers_beside.h"
#include <cstdio>
#include <memory>
#include "app/messages.h"
#include "modules/common/module_services.h"

namespace {

using Items = std::vector<std::string>;

// The program's own data folder: the device lists the program is given.
std::string DataFolder() {
  const char* data = std::getenv("QELMAR6_TEST_DATA");
  return data && *data ? std::string(data) : std::string(QEL_SOURCE_DIR) + "/data";
}

// The splash as the user sees it at a moment of the start.
struct SplashLook {
  bool exists = false;
  bool shown = false;
  bool lineShown = false;   // the line of a wait, over the picture
  std::string line;         // its text
  bool nameShown = false;   // its own text: the program's name
  std::string name;
};

SplashLook LookAtSplash() {
  SplashLook look;
  if (!WaitForm) return look;
  look.exists = true;
  look.shown = WaitForm->Visible();
  look.lineShown = WaitForm->Label2->Visible() && !WaitForm->Label2->Caption().empty();
  look.line = WaitForm->Label2->Caption();
  look.nameShown = WaitForm->Label1->Visible();
  look.name = WaitForm->Label1->Caption();
  return look;
}

// A programmer that notes, whenever the program asks for the driver or opens the
// device, whether the wait window was up and which forms existed, and the splash
// whenever it opens the device, which the start does once it is done with the
// copies.
class WatchedProgrammer : public qeltest::ProgrammerModel {
 public:
  using ProgrammerModel::ProgrammerModel;
  struct Look {
    bool waitShown;
    Items forms;
  };
  int32_t DriverVersion() override {
    looks.push_back(Now());
    return ProgrammerModel::DriverVersion();
  }
  bool OpenDevice() override {
    looks.push_back(Now());
    splashLooks.push_back(LookAtSplash());
    return ProgrammerModel::OpenDevice();
  }
  static Look Now() { return {WaitForm != nullptr && WaitForm->Visible(), CreatedFormNames()}; }
  std::vector<Look> looks;
  std::vector<SplashLook> splashLooks;
};

class ProgramStartTest : public qeltest::BareProgramFixture {
 protected:
  void SetUp() override {
    BareProgramFixture::SetUp();
    model.Install();
    start.currentDirectory = DataFolder();
  }

  // Back to the state before start-up, for a second start in one test.
  void Restart() {
    DestroyAllForms();
    platform::ResetProgramState();
    model.looks.clear();
    model.splashLooks.clear();
    model.Install();
    ui.ClearMessages();
  }

  ProgramStart start;
  WatchedProgrammer model{programmer, "qel6640 ver3.10"};
};

const Items kFormOrder = {"MainForm",  "DispRun1", "FileFormat",  "SelfWin",      "InputHexDlg", "GetHex",
                          "ShowBadPin", "Place1",   "TypeDlg",     "ICTestx",      "Setting1",    "DispTimer1",
                          "SearchTool", "SelTypeTree1", "PlaceIsp1", "FillDlg1",   "ChangeUsb1",  "AutoPro1"};

TEST_F(ProgramStartTest, TheFormsComeInTheirOrderWhileTheWaitWindowIsUp) {
  TMainForm* main = CreateProgramForms(start);
  ASSERT_EQ(main, MainForm);
  EXPECT_EQ(CreatedFormNames(), kFormOrder);

  // The driver check before the wait window, then the connection from the main
  // window's start-up, while only the main window exists and the wait window
  // shows; last the start-up completion's driver check, with every form built.
  ASSERT_GE(model.looks.size(), 4u);
  EXPECT_FALSE(model.looks[0].waitShown);
  EXPECT_TRUE(model.looks[0].forms.empty());
  for (size_t i = 1; i + 1 < model.looks.size(); ++i) {
    EXPECT_TRUE(model.looks[i].waitShown) << i;
    EXPECT_EQ(model.looks[i].forms, Items{"MainForm"}) << i;
  }
  EXPECT_TRUE(model.looks.back().waitShown);
  EXPECT_EQ(model.looks.back().forms, kFormOrder);
  EXPECT_EQ(WaitForm, nullptr);
  EXPECT_EQ(modelCode.load(), ModelQel6640);
  EXPECT_EQ(LogLines(), (Items{"Update Registry", "qel6640 ver3.10", "Connectting OK "}));
}

TEST_F(ProgramStartTest, WithoutADriverNoWaitWindowShowsAndEveryFormIsStillCreated) {
  programmer.driverVersion = 1;
  ui.ExpectModal("ChangeUsb1", [](ui::Form& form) {
    EXPECT_EQ(CreatedFormNames(), kFormOrder);
    form.CloseByFrame();
  });
  EXPECT_EQ(CreateProgramForms(start), nullptr);
  EXPECT_TRUE(ui.ScriptConsumed());
  EXPECT_EQ(CreatedFormNames(), kFormOrder);
  for (const auto& look : model.looks) EXPECT_FALSE(look.waitShown);
  EXPECT_EQ(programmer.opens, 0);
  EXPECT_EQ(modelCode.load(), ModelNone);
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(ProgramStartTest, WithoutAProgrammerItSaysSoAndRunsOnWithTheFallbackList) {
  programmer.attached = false;
  CreateProgramForms(start);

  EXPECT_EQ(MessageTexts(), (Items{"Can not find programmer! "}));
  ASSERT_FALSE(beeps.empty());
  EXPECT_EQ(beeps.back().type, platform::kBeepHand);
  EXPECT_EQ(modelCode.load(), ModelNone);
  EXPECT_EQ(CreatedFormNames(), kFormOrder);
  EXPECT_FALSE(MainForm->ButtonGo->Enabled());

  // The device dialog offers the fallback list of the program's data folder.
  ui.ExpectModal("TypeDlg", [](ui::Form&) {
    EXPECT_EQ(deviceListPath, workDir + "device7720.lst");
    EXPECT_EQ(TypeDlg->categoryCode, "MPU");
    EXPECT_EQ(TypeDlg->ListBox1->Items(),
              (Items{"ATMEL", "CR", "DALLAS", "EMC", "HOLTEK", "ISSI", "MDT", "MEGAWIN", "MICROCHIP", "MOSEL", "PHILIPS", "PTC",
                     "SAMSUNG", "SILABS", "SONIX", "SST", "ST", "STC", "STK", "SYNCMOS", "WINBOND"}));
    const Items& devices = TypeDlg->ListBox2->Items();
    EXPECT_EQ(devices.front(), "AT89C51");
    TypeDlg->ListBox2->DoubleClick(0);
  });
  MainForm->SelType->Execute();
  EXPECT_TRUE(ui.ScriptConsumed());
  EXPECT_EQ(deviceName, "AT89C51");
  EXPECT_EQ(MainForm->TypeName->Caption(), "AT89C51");
  EXPECT_NE(moduleEntry, nullptr);
  // Without a programmer "Go" stays disabled.
  EXPECT_FALSE(MainForm->ButtonGo->Enabled());
}

// A backend that notes, whenever a box opens, whether the wait window was there
// and shown.
class WaitWindowWatchingBackend : public ui::ScriptedBackend {
 public:
  struct Look {
    bool exists;
    bool shown;
  };
  int ShowMessageBox(const ui::MessageRequest& request) override {
    looks.push_back({WaitForm != nullptr, WaitForm != nullptr && WaitForm->Visible()});
    return ScriptedBackend::ShowMessageBox(request);
  }
  std::vector<Look> looks;
};

// The warning box opens while the wait window exists, but not behind it: the
// wait window steps aside while the box is up, and is back once it is answered,
// until the forms are all built.
TEST_F(ProgramStartTest, WithoutAProgrammerTheWarningBoxDoesNotOpenBehindTheWaitWindow) {
  programmer.attached = false;
  WaitWindowWatchingBackend watching;
  ui::SetBackend(&watching);
  CreateProgramForms(start);
  ui::SetBackend(&ui);

  EXPECT_EQ(watching.MessageTexts(), (Items{"Can not find programmer! "}));
  ASSERT_EQ(watching.looks.size(), 1u);
  EXPECT_TRUE(watching.looks[0].exists);
  EXPECT_FALSE(watching.looks[0].shown);
  ASSERT_FALSE(model.looks.empty());
  EXPECT_TRUE(model.looks.back().waitShown);  // the last driver check, every form built
  EXPECT_EQ(WaitForm, nullptr);
}

TEST_F(ProgramStartTest, TheStartUpLanguageFollowsTheSystemLanguage) {
  const struct {
    uint32_t id;
    bool chinese;
  } cases[] = {{2052, true}, {1033, false}, {1028, false}, {3076, false}, {2057, false}};
  for (const auto& c : cases) {
    Restart();
    start.languageId = c.id;
    CreateProgramForms(start);
    EXPECT_EQ(languageFlag, c.chinese ? 1 : 0) << c.id;
    EXPECT_EQ(MainForm->ButtonGo->Caption(), c.chinese ? "开始" : "Go") << c.id;
    EXPECT_EQ(MainForm->CheckListBox2->Item(3), c.chinese ? "保留当前项目" : "Save project") << c.id;
    EXPECT_EQ(MainForm->ManuFile1->Caption(), c.chinese ? "文件  " : "File  ") << c.id;
    // The registration line comes before the language is set.
    ASSERT_FALSE(LogLines().empty());
    EXPECT_EQ(LogLines().front(), "Update Registry") << c.id;
    EXPECT_EQ(LogLines().back(), c.chinese ? "连接正常" : "Connectting OK ") << c.id;
  }
}

// A start whose user folder may not be used says so once in the log, in the
// program's language, after the registration line: the user folder, why it is
// not used (a folder on its path or the user folder itself: another user's,
// others may write it, another user's link in a shared folder, it cannot be
// made), and that the settings and the copies made before a save in place are
// not kept. A usable user folder, and a missing one that can be made, are not
// mentioned, and the start makes nothing.
TEST_F(ProgramStartTest, AStartSaysWhyTheUserFolderIsNotUsed) {
  const bool superUser = geteuid() == 0;
  const std::string base = std::filesystem::canonical(userFolder).string();
  auto folder = [&](const std::string& name, mode_t mode, uid_t owner) {
    std::filesystem::create_directories(base + "/" + name);
    ASSERT_EQ(chmod((base + "/" + name).c_str(), mode), 0);
    if (superUser) {
      ASSERT_EQ(lchown((base + "/" + name).c_str(), owner, owner), 0);
    }
  };
  constexpr uid_t kOther = 4242;
  folder("open", 0777, 0);
  // Copies an earlier save kept in a user folder that is no longer used, with
  // a record and a file of the user's: the copies are counted, not read.
  for (const char* name : {"image.bin.before-save-20240506-070809", "image.bin.before-save-20240506-070809.path",
                           "work.qel.before-save-20240507-080910-2", "notes.txt"}) {
    std::ofstream(base + "/open/" + name) << "x";
  }
  folder("theirs", 0700, kOther);
  folder("shared", 01777, 0);
  folder("own", 0700, 0);
  std::filesystem::create_symlink(base + "/own", base + "/shared/link");
  if (superUser) {
    ASSERT_EQ(lchown((base + "/shared/link").c_str(), kOther, kOther), 0);
  }
  const struct {
    std::string home;
    bool superUser;  // only the super-user can give a folder or a link to another user
    std::string english;
    std::string chinese;
  } cases[] = {
      {base + "/", false, "", ""},
      {base + "/new/qelmar6/", false, "", ""},
      {base + "/open/qelmar6/", false, "other users may write to " + base + "/open", "其他用户可以写入 " + base + "/open"},
      {base + "/open/", false, "other users may write to it", "其他用户可以写入该文件夹"},
      {base + "/theirs/", true, "it belongs to another user", "它属于其他用户"},
      {base + "/theirs/qelmar6/", true, base + "/theirs belongs to another user", base + "/theirs 属于其他用户"},
      {base + "/shared/link/qelmar6/", true, base + "/shared/link is another user's link in a shared folder",
       base + "/shared/link 是共享文件夹中其他用户的链接"},
      {"/dev/null/qelmar6/", false, "it cannot be made", "无法创建该文件夹"},
  };
  bool skipped = false;
  for (const auto& c : cases) {
    if (c.superUser && !superUser) {
      skipped = true;
      continue;
    }
    for (const bool chinese : {false, true}) {
      SCOPED_TRACE(c.home + (chinese ? ", Chinese" : ", English"));
      Restart();
      platform_test::ScopedEnv home("QELMAR6_HOME", c.home);
      start.languageId = chinese ? 2052 : 1033;
      CreateProgramForms(start);
      Items expected = {"Update Registry", chinese ? "连接正常" : "Connectting OK "};
      if (!c.english.empty()) {
        const Items said =
            chinese ? Items{"用户文件夹 " + c.home + " 未被使用：" + c.chinese + "。",
                            "不会保留：程序设置，以及就地保存前所做的原内容副本。"}
                    : Items{"The user folder " + c.home + " is not used: " + c.english + ".",
                            "Not kept: the settings, and the copies of old content made before an in-place save. "};
        expected.insert(expected.begin() + 1, said.begin(), said.end());
      }
      if (c.home == base + "/open/") {
        expected.insert(expected.begin() + 3,
                        chinese ? "其中有以前的保存所留下的原内容副本 2 个：在它不被使用期间，不会读取这些副本。"
                                : "Copies of old content that earlier saves kept in it: 2. They are not read while it "
                                  "is not used.");
      }
      Items lines = LogLines();
      lines.erase(std::remove(lines.begin(), lines.end(), "qel6640 ver3.10"), lines.end());
      EXPECT_EQ(lines, expected);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(base + "/new"));
  EXPECT_FALSE(std::filesystem::exists(base + "/open/qelmar6"));
  if (skipped) GTEST_SKIP() << "only the super-user can give a folder or a link to another user";
}

TEST_F(ProgramStartTest, TheSystemStartTakesTheArgumentsFolderAndLanguage) {
  platform_test::ScopedEnv all("LC_ALL", std::string("zh_CN.UTF-8"));
  char name[] = "qelmar6";
  char file[] = "project.qel";
  char* argv[] = {name, file, nullptr};
  const ProgramStart system = SystemProgramStart(2, argv);
  EXPECT_EQ(system.arguments, Items{"project.qel"});
  EXPECT_EQ(system.languageId, platform::kLanguageChineseSimplified);
  EXPECT_EQ(system.currentDirectory, platform::CurrentDirectory());
}

TEST_F(ProgramStartTest, TheWorkingFolderIsTheCurrentFolderOrWithAnArgumentTheRecordedOne) {
  start.currentDirectory = "/srv/qel";
  CreateProgramForms(start);
  EXPECT_EQ(workDir, "/srv/qel\\");
  EXPECT_TRUE(programArguments.empty());

  Restart();
  start.arguments = {"/home/user/chip.hex"};
  CreateProgramForms(start);
  EXPECT_EQ(workDir, "c:\\qel\\qelmar6\\");
  EXPECT_EQ(programArguments, start.arguments);
  // With an argument nothing is registered.
  EXPECT_EQ(LogLines(), (Items{"qel6640 ver3.10", "Connectting OK "}));
}

TEST_F(ProgramStartTest, StartedFromTheRecordedFolderNothingIsRegistered) {
  installDir = DataFolder() + "\\";
  CreateProgramForms(start);
  EXPECT_EQ(LogLines(), (Items{"qel6640 ver3.10", "Connectting OK "}));
  EXPECT_TRUE(fileTypes.calls.empty());
}

// From another folder both types are registered, then the desktop's databases
// are refreshed once, in the background, before the log line.
TEST_F(ProgramStartTest, StartedFromAnotherFolderBothTypesAreRegisteredAndRefreshedOnce) {
  CreateProgramForms(start);
  EXPECT_EQ(fileTypes.calls, (Items{"register .qel", "register .hex", "refresh"}));
  ASSERT_EQ(fileTypes.registered.size(), 2u);
  for (const auto& type : fileTypes.registered) {
    EXPECT_EQ(type.programPath, DataFolder() + "\\Qelmar6.exe");
    EXPECT_EQ(type.description, "qelmar6");
  }
  EXPECT_EQ(fileTypes.registered[0].progId, "Qelmar_Project");
  EXPECT_EQ(fileTypes.registered[1].progId, "Qelmar_HEX");
  EXPECT_EQ(LogLines().front(), "Update Registry");
}

// What the main window shows of the chip in use.
struct ChipShown {
  bool bound;
  Items operations;
  std::string codeRange;
  std::string status;
  bool goEnabled;
};

ChipShown ShownChip() {
  return {moduleEntry != nullptr, MainForm->CheckListBox1->Items(), MainForm->ButtonCode->Caption(),
          MainForm->StatusBar1->SimpleText(), MainForm->ButtonGo->Enabled()};
}

// Closed with no chip chosen, the program starts next time as it was: no chip's
// operations, its whole 64 KiB range, and no chip named. The screen project
// does not restore the device dialog's default line, which no run bound.
TEST_F(ProgramStartTest, AStartAfterARunWithNoChipChosenShowsNoChip) {
  programmer.attached = false;  // the fallback list, and no design to load
  CreateProgramForms(start);
  ASSERT_TRUE(MainForm->CheckListBox2->Checked(3));  // "Save project"
  const ChipShown before = ShownChip();
  ASSERT_FALSE(before.bound);
  ASSERT_TRUE(before.operations.empty());
  ASSERT_EQ(before.codeRange, "Code: 0000 ~ FFFF");
  MainForm->FormClose();
  ASSERT_TRUE(platform::FileExists(kScreenProjectPath));

  auto expectNoChip = [](const char* when) {
    SCOPED_TRACE(when);
    const ChipShown after = ShownChip();
    EXPECT_FALSE(after.bound);
    EXPECT_TRUE(after.operations.empty());
    EXPECT_EQ(after.codeRange, "Code: 0000 ~ FFFF");
    EXPECT_EQ(codeLastAddress, 0xFFFF);
    EXPECT_EQ(deviceName, "");
    EXPECT_EQ(after.status.substr(0, after.status.find_last_not_of(' ') + 1), "Chip:");
    EXPECT_EQ(MainForm->TypeName->Caption(), "NoPart");
    EXPECT_FALSE(after.goEnabled);
  };
  Restart();
  CreateProgramForms(start);
  expectNoChip("the start after a run with no chip");
  EXPECT_EQ(MessageTexts(), (Items{"Can not find programmer! "}));

  // A chip chosen is what the next start shows, named.
  ui.ExpectModal("TypeDlg", [](ui::Form&) { TypeDlg->ListBox2->DoubleClick(0); });
  MainForm->SelType->Execute();
  ASSERT_EQ(deviceName, "AT89C51");
  const ChipShown chosen = ShownChip();
  ASSERT_FALSE(chosen.operations.empty());
  MainForm->FormClose();
  Restart();
  CreateProgramForms(start);
  const ChipShown restored = ShownChip();
  EXPECT_TRUE(restored.bound);
  EXPECT_EQ(restored.operations, chosen.operations);
  EXPECT_EQ(restored.codeRange, chosen.codeRange);
  EXPECT_EQ(restored.status, chosen.status);
  EXPECT_EQ(MainForm->TypeName->Caption(), "AT89C51");

  // A screen project of an earlier run that named the default line but no
  // chip: the start it makes shows no chip, and neither does the next one.
  Restart();
  std::filesystem::remove(platform::MapPath(kScreenProjectPath));
  CreateProgramForms(start);
  ASSERT_EQ(deviceLine, "P89C51 1");
  ASSERT_EQ(WriteProject(*MainForm, kScreenProjectPath), ProjectWriteResult::Written);
  Restart();
  CreateProgramForms(start);
  expectNoChip("the start with an earlier screen project naming no chip");
  MainForm->FormClose();
  Restart();
  CreateProgramForms(start);
  expectNoChip("the start after the run an earlier screen project started");
}

class MainStartUpTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    model.Install();
    start.currentDirectory = "/srv/qel";
  }
  ProgramStart start;
  qeltest::ProgrammerModel model{programmer, "qel7720 ver5.01"};
};

TEST_F(MainStartUpTest, TheStartUpStepsSetTheWindowAndTheBuffer) {
  TMainForm& form = *MainForm;
  form.CheckListBox1->SetItems({"Erase", "Blank", "Write"});
  for (int i = 0; i < 4; ++i) form.CheckListBox2->SetChecked(i, false);
  form.RichEdit2->AddLine("old line");
  form.SetCaption("other");
  form.SetSize(100, 100);
  form.dataFilePath = "x.hex";
  form.projectPath = "x.qel";
  codeBuffer[0x1234] = 0x00;
  codeBuffer[0x10000] = 0x12;
  codeBuffer[0x7FFFF] = 0x00;
  codeBuffer[0xFFFFFF] = 0x34;
  deviceOut[DeviceOutLastCodeIndex] = 0x3FF;
  viewLastAddress = codeLastAddress = 0x7FF;
  form.ScrollBar1->SetMax(10);
  gridRows[9].state = 1;
  gridRows[9].mask = 5;
  gridRows[9].word = 77;
  gridRows[9].bit = 3;
  gridRows[9].nameText = "SB1";
  gridRows[9].zeroText = "off";
  recentList[0] = "c:\\a.qel";

  form.StartUp(start);

  EXPECT_EQ(form.Caption(), "Qelmar Ver6.25");
  EXPECT_EQ(form.Width(), 730);
  EXPECT_EQ(form.Height(), 580);
  EXPECT_EQ(startFilePath, "c:\\qelmar6start.tab");
  for (const std::string& entry : recentList) EXPECT_EQ(entry, " ");
  EXPECT_EQ(form.dataFilePath, "No");
  EXPECT_EQ(form.projectPath, "No");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(form.CheckListBox1->Checked(i)) << i;
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(form.CheckListBox2->Checked(i)) << i;
  EXPECT_EQ(LogLines(), (Items{"Update Registry", "qel7720 ver5.01", "Connectting OK "}));

  EXPECT_EQ(viewLastAddress, 0xFFFF);
  EXPECT_EQ(codeLastAddress, 0xFFFF);
  EXPECT_EQ(deviceOut[DeviceOutLastCodeIndex], 0xFFFFu);
  // The bar's last position starts the last full page.
  EXPECT_EQ(form.ScrollBar1->Max(), 0xFF0);
  // The whole buffer starts blank, not only the first 64 KiB: a Write to a
  // larger chip without a file programs nothing.
  for (int address : {0, 0x1234, 0xFFFF, 0x10000, 0x7FFFF, 0xFFFFFF}) EXPECT_EQ(codeBuffer[address], 0xFF) << address;
  EXPECT_TRUE(std::all_of(codeBuffer, codeBuffer + kCodeBufferSize, [](uint8_t b) { return b == 0xFF; }));

  EXPECT_EQ(gridRows[9].state, 0);
  EXPECT_EQ(gridRows[9].mask, 0);
  EXPECT_EQ(gridRows[9].word, 1);
  EXPECT_EQ(gridRows[9].bit, 0);
  EXPECT_EQ(gridRows[9].nameText, "");
  EXPECT_EQ(gridRows[9].zeroText, "off");
  EXPECT_EQ(modelCode.load(), ModelQel7720);
}

TEST(FileExtensionTest, TheExtensionIsTakenFromTheLastDotOfTheName) {
  const struct {
    const char* path;
    const char* extension;
  } cases[] = {
      {"c:\\work\\chip.qel", ".qel"}, {"c:\\work\\chip.QEL", ".QEL"}, {"chip.tar.qel", ".qel"},
      {"c:\\work.d\\chip", ""},       {"/home/u/work.d/chip", ""},     {" ", ""},
      {"chip.", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(FileExtension(c.path), c.extension) << c.path;
}

class StartWaitTest : public ProgramStartTest {
 protected:
  void TearDown() override {
    platform::SetClockSource({});
    platform::SetSleepHook({});
    ui.SetPaintObserver(nullptr);
    ProgramStartTest::TearDown();
  }

  // The names in the user folder.
  Items UserFolderNames() const {
    Items names;
    for (const auto& entry : std::filesystem::directory_iterator(userFolder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  platform_test::TempDir folder;
};

// A start that meets a file another program holds, whose save did not finish,
// waits for it with the splash up (the main window not shown yet): the splash
// shows the line the log gets, in the program's language, and is painted with
// it while the start waits; once the other lets go (five seconds into the wait,
// by the program's clock), the splash shows its own text again, before the
// start goes on to the programmer.
TEST_F(StartWaitTest, TheSplashSaysWhyTheStartWaitsThenShowsItsOwnTextAgain) {
  const std::string held = folder / "image.bin";
  const struct {
    uint32_t language;
    std::string line;
  } cases[] = {
      {platform::kLanguageEnglishUs,
       held + " is in use by another program: the start waits for it to be done, 15 seconds at most."},
      {platform::kLanguageChineseSimplified, held + " 正被另一个程序使用：启动将等它用完，最多等待 15 秒。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    Restart();
    start.languageId = c.language;
    const std::string path = folder / "image.bin";
    {
      std::ofstream(path, std::ios::binary) << std::string(40000, 'o');
    }
    ASSERT_EQ(link(path.c_str(), (folder / "second.bin").c_str()), 0);
    // Ended once its copy and the copy's record have their names (the file untouched).
    qeltest::KillSave(path, std::string(10000, 'n'), {qeltest::KillPoint::kAtStage, platform::InPlaceStage::kCopyKept});
    qeltest::LockHeldElsewhere lock(path, qeltest::LockHeldElsewhere::kFlock);
    ASSERT_TRUE(lock.Held());

    // The program's clock moves on by half a second at each of its sleeps; the
    // lock is let go five seconds into the wait (once the log says it waits).
    uint32_t now = 0;
    bool held = true;
    std::optional<uint32_t> waitBegan;
    std::vector<SplashLook> whileHeld;
    int paintsWithTheLine = 0;
    platform::SetClockSource([&now] { return now; });
    platform::SetSleepHook([&](uint32_t) {
      now += 500;
      if (!held) return;
      const Items log = LogLines();
      if (std::find(log.begin(), log.end(), c.line) == log.end()) return;  // not the wait for the copies
      whileHeld.push_back(LookAtSplash());
      if (!waitBegan) waitBegan = now;
      if (now - *waitBegan >= 5000) {
        EXPECT_TRUE(lock.LetGo());
        held = false;
      }
    });
    ui.SetPaintObserver([&] {
      if (held && WaitForm && LookAtSplash().lineShown) ++paintsWithTheLine;
    });
    TMainForm* main = CreateProgramForms(start);
    ui.SetPaintObserver(nullptr);
    platform::SetClockSource({});
    platform::SetSleepHook({});
    ASSERT_EQ(main, MainForm);

    const Items log = LogLines();
    EXPECT_EQ(std::count(log.begin(), log.end(), c.line), 1) << "the log did not say that the start waits";
    EXPECT_FALSE(held) << "the start did not wait";
    ASSERT_FALSE(whileHeld.empty());
    for (const SplashLook& look : whileHeld) {
      EXPECT_TRUE(look.exists && look.shown) << "the splash was not up while the start waited";
      EXPECT_TRUE(look.lineShown) << "the splash did not say why the start waits";
      EXPECT_EQ(look.line, c.line);
      EXPECT_FALSE(look.nameShown) << "the name showed with the line";
    }
    EXPECT_GT(paintsWithTheLine, 0) << "the splash was not painted with the line";
    // After the wait, while the splash is still up: its own text, no line.
    ASSERT_FALSE(model.splashLooks.empty()) << "the start did not go on to the programmer";
    const SplashLook& after = model.splashLooks.front();
    EXPECT_TRUE(after.exists && after.shown);
    EXPECT_FALSE(after.lineShown) << "the splash still says the start waits";
    EXPECT_TRUE(after.nameShown);
    EXPECT_EQ(after.name, "Qelmar");
    EXPECT_EQ(WaitForm, nullptr);

    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(userFolder)) std::filesystem::remove(entry.path());
    std::filesystem::remove(path, error);
    std::filesystem::remove(folder / "second.bin", error);
  }
}

// A start that does not wait leaves the splash as it is: its own text only.
TEST_F(StartWaitTest, ASplashOfAStartThatDoesNotWaitShowsItsOwnText) {
  std::vector<SplashLook> painted;
  ui.SetPaintObserver([&] {
    if (WaitForm) painted.push_back(LookAtSplash());
  });
  ASSERT_EQ(CreateProgramForms(start), MainForm);
  ui.SetPaintObserver(nullptr);
  ASSERT_FALSE(model.splashLooks.empty());
  for (const SplashLook& look : model.splashLooks) {
    EXPECT_FALSE(look.lineShown);
    EXPECT_TRUE(look.nameShown);
  }
  for (const SplashLook& look : painted) EXPECT_FALSE(look.lineShown);
}

// The wait window's own parts for the line: hidden at first, over the picture
// beside the chip, letters that read on their own background, broken into
// lines as long as the label is wide.
TEST_F(StartWaitTest, TheSplashShowsALineAndTakesItAway) {
  CreateForm(WaitForm);
  EXPECT_FALSE(WaitForm->Label2->Visible());
  EXPECT_TRUE(WaitForm->Label1->Visible());
  EXPECT_TRUE(WaitForm->Label2->WordWrap());
  const ui::Rect line = WaitForm->Label2->Bounds();
  EXPECT_GE(line.left, 80);  // clear of the chip drawn at the picture's left
  EXPECT_GE(line.top, 0);
  EXPECT_LE(line.left + line.width, WaitForm->Width());
  EXPECT_LE(line.top + line.height, WaitForm->Height());
  EXPECT_GE(line.width, 150);
  EXPECT_GE(line.height, 80);
  EXPECT_NE(WaitForm->Label2->Color(), ui::kClDefault);
  EXPECT_NE(WaitForm->Label2->FontColor(), WaitForm->Label2->Color());

  int paints = 0;
  ui.SetPaintObserver([&] { ++paints; });
  WaitForm->ShowWaitLine("the start waits");
  EXPECT_GT(paints, 0) << "the line was not painted at once";
  EXPECT_TRUE(WaitForm->Label2->Visible());
  EXPECT_EQ(WaitForm->Label2->Caption(), "the start waits");
  EXPECT_FALSE(WaitForm->Label1->Visible());
  paints = 0;
  WaitForm->ShowOwnText();
  ui.SetPaintObserver(nullptr);
  EXPECT_GT(paints, 0);
  EXPECT_FALSE(WaitForm->Label2->Visible());
  EXPECT_TRUE(WaitForm->Label1->Visible());
  EXPECT_EQ(WaitForm->Label1->Caption(), "Qelmar");
  EXPECT_EQ(WaitForm->Caption(), "Wait a while...");
}

// The start removes the temporary files that killed saves of the settings
// file and of the screen project left in the user folder, where nobody holds
// them; one a save in progress holds, the program's files themselves and any
// other name stay. Where the user folder may not be used, nothing goes.
TEST_F(StartWaitTest, TheStartRemovesTheTemporaryFilesOfKilledSavesOfItsOwnFiles) {
  programmer.driverVersion = 1;  // no programmer: the start-up stops short of connecting
  const Items gone = {".qelmar6screen.qel.Zz99Yy", ".qelmar6start.tab.Ab12Cd"};
  const Items kept = {".image.bin.Ab12Cd", ".qelmar6screen.qel.Held00", ".qelmar6start.tab.Ab12C",
                      "qelmar6screen.qel", "qelmar6start.tab"};
  for (const bool usable : {false, true}) {
    SCOPED_TRACE(usable ? "the user folder may be used" : "other users may write to the user folder");
    Restart();
    for (const std::string& name : gone) platform_test::WriteFile(userFolder + name, "part of a save");
    for (const std::string& name : kept) platform_test::WriteFile(userFolder + name, "kept: " + name);
    const int held = open((userFolder + ".qelmar6screen.qel.Held00").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(chmod(userFolder.c_str(), usable ? 0700 : 0777), 0);
    CreateForm(MainForm);
    CreateForm(DispRun1);
    MainForm->StartUp(start);
    ASSERT_EQ(chmod(userFolder.c_str(), 0700), 0);
    close(held);
    Items expected = kept;
    if (!usable) {
      expected.insert(expected.end(), gone.begin(), gone.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(UserFolderNames(), expected);
    for (const std::string& name : kept) {
      EXPECT_EQ(platform_test::ReadFile(userFolder + name), "kept: " + name);
    }
    for (const auto& entry : std::filesystem::directory_iterator(userFolder)) std::filesystem::remove(entry.path());
  }
}

// Where there is no screen, the program says so on one line, in the system's
// language.
TEST_F(StartWaitTest, TheLineWithoutAScreenIsInTheSystemsLanguage) {
  EXPECT_EQ(NoDisplayLine(platform::kLanguageEnglishUs), "qelmar6: could not connect to display");
  EXPECT_EQ(NoDisplayLine(platform::kLanguageChineseSimplified), "qelmar6: 无法连接到显示服务器");
  EXPECT_EQ(NoDisplayLine(1028), "qelmar6: could not connect to display");
}

}  // namespace

// What the log says of the temporary files that unfinished saves and Restores
// left beside a file: when the file is opened, and at the start, beside every
// file a record of the user folder names.
namespace {
namespace app_leftovers_beside {

using Items = std::vector<std::string>;
using platform_test::ReadFile;
using platform_test::WriteFile;

constexpr const char* kStamp = ".before-save-20240506-070809";

// The line naming a leftover, as the user reads it in each language.
std::string EnglishLine(const std::string& leftover, const std::string& file, size_t length) {
  return leftover + " was left beside " + file +
         " by a save or a Restore of that file that did not finish (or another program put it there). It holds " +
         std::to_string(length) +
         " bytes: not what the file holds, nor what any kept copy holds. It is left as it is: to let it go, delete "
         "it; if it holds the content you want, copy it over the file by hand.";
}
std::string ChineseLine(const std::string& leftover, const std::string& file, size_t length) {
  return leftover + " 是 " + file + " 的一次未完成的保存或恢复留在它旁边的（也可能是另一个程序放在那里的）。它保存着 " +
         std::to_string(length) +
         " 字节，既不是该文件现在的内容，也不是任何保留的副本的内容。它保持原样：要放弃它，请删除它；如果它保存的是你"
         "想要的内容，请手动把它复制过去覆盖该文件。";
}

class LeftoverLinesTest : public qeltest::BareProgramFixture {
 protected:
  void SetUp() override {
    BareProgramFixture::SetUp();
    model.Install();
    programmer.driverVersion = 1;  // no programmer: the start-up stops short of connecting
    start.currentDirectory = folder.path();
  }

  // The main window's start-up steps, as a start runs them, in `language`
  // (started from another folder than the recorded one, it says first that it
  // registers the file types).
  void StartUp(uint32_t language) {
    DestroyAllForms();
    platform::ResetProgramState();
    model.Install();
    ui.ClearMessages();
    start.languageId = language;
    CreateForm(MainForm);
    CreateForm(DispRun1);
    MainForm->StartUp(start);
  }

  // A pair of the user folder that a save in place of the file at `path` left
  // when it was ended: its copy holds `old`, and its record says the save was
  // to write `saved`.
  void Pair(const std::string& path, const std::string& old, const std::string& saved) const {
    const std::string name = std::filesystem::path(path).filename().string() + kStamp;
    WriteFile(userFolder + name, old);
    WriteFile(userFolder + name + ".path", qeltest::RecordText(old, saved, path));
  }

  Items UserFolderNames() const {
    Items names;
    for (const auto& entry : std::filesystem::directory_iterator(userFolder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  size_t CountLines(const std::string& line) const {
    const Items log = LogLines();
    return static_cast<size_t>(std::count(log.begin(), log.end(), line));
  }

  platform_test::TempDir folder;
  ProgramStart start;
  qeltest::ProgrammerModel model{programmer, "qel6640 ver3.10"};
};

// Opening a file names, in the program's language, each leftover beside it
// whose content is kept nowhere else; one whose content the file holds goes,
// and one a save in progress holds is not named.
TEST_F(LeftoverLinesTest, TheOpenNamesALeftoverInBothLanguages) {
  const std::string path = folder / "image.bin";
  const std::string part = "part of the new content";
  const std::string leftover = folder / ".image.bin.Ab12Cd";
  CreateForm(MainForm);
  for (const int language : {0, 1}) {
    SCOPED_TRACE(language);
    ClearLog();
    WriteFile(path, "the file's content");
    WriteFile(leftover, part);
    WriteFile(folder / ".image.bin.Same01", "the file's content");
    WriteFile(folder / ".image.bin.Held01", "a save in progress");
    qeltest::LockHeldElsewhere lock(folder / ".image.bin.Held01", qeltest::LockHeldElsewhere::kFlock);
    ASSERT_TRUE(lock.Held());
    languageFlag = language;
    TellLeftoversBeside(path);
    EXPECT_EQ(LogLines(), Items{language ? ChineseLine(leftover, path, part.size())
                                         : EnglishLine(leftover, path, part.size())});
    EXPECT_EQ(ReadFile(leftover), part);
    EXPECT_EQ(ReadFile(path), "the file's content");
    EXPECT_FALSE(std::filesystem::exists(folder / ".image.bin.Same01"));
    EXPECT_EQ(ReadFile(folder / ".image.bin.Held01"), "a save in progress");
  }
}

// Opening the file names the leftover beside it too, before it loads, and
// clears one whose content the file holds.
TEST_F(LeftoverLinesTest, OpeningTheFileNamesTheLeftoverBesideIt) {
  const std::string path = folder / "image.bin";
  const std::string part = "part of the new content";
  const std::string leftover = folder / ".image.bin.Ab12Cd";
  CreateForm(MainForm);
  ClearLog();
  WriteFile(path, "the file's content");
  WriteFile(leftover, part);
  WriteFile(folder / ".image.bin.Same01", "the file's content");
  languageFlag = 0;
  EXPECT_TRUE(AskAboutKeptCopy(path));
  EXPECT_EQ(LogLines(), Items{EnglishLine(leftover, path, part.size())});
  EXPECT_EQ(ReadFile(leftover), part);
  EXPECT_FALSE(std::filesystem::exists(folder / ".image.bin.Same01"));
}

// The start names, in the program's language, a leftover beside a file a
// record of the user folder names, after the judgement of the copies; one
// whose content a kept copy holds goes.
TEST_F(LeftoverLinesTest, TheStartNamesALeftoverBesideARecordedFileInBothLanguages) {
  const std::string path = folder / "image.bin";
  const std::string leftover = folder / ".image.bin.Ab12Cd";
  const std::string damaged = "what a save in place ended partway left";
  const std::string old = "the content that save began from";
  const std::string part = "part of what a Restore was putting back";
  const struct {
    uint32_t language;
    std::string line;
  } cases[] = {
      {platform::kLanguageEnglishUs, EnglishLine(leftover, path, part.size())},
      {platform::kLanguageChineseSimplified, ChineseLine(leftover, path, part.size())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    WriteFile(path, damaged);
    Pair(path, old, "the content that save meant to write");
    WriteFile(leftover, part);
    WriteFile(folder / ".image.bin.Kept01", old);
    StartUp(c.language);
    EXPECT_EQ(CountLines(c.line), 1u);
    // The line comes after what the judgement said of the copy.
    const Items log = LogLines();
    const auto named = std::find(log.begin(), log.end(), c.line);
    const auto copyNamed = std::find_if(
        log.begin(), log.end(), [&](const std::string& line) { return line.find(userFolder) != std::string::npos; });
    ASSERT_NE(named, log.end()) << "the leftover was not named";
    ASSERT_NE(copyNamed, log.end()) << "the copy was not named";
    EXPECT_LT(copyNamed, named) << "the copy was not named before the leftover";
    EXPECT_EQ(ReadFile(leftover), part);
    EXPECT_EQ(ReadFile(path), damaged);
    EXPECT_FALSE(std::filesystem::exists(folder / ".image.bin.Kept01"));
    for (const auto& entry : std::filesystem::directory_iterator(userFolder)) std::filesystem::remove(entry.path());
    std::filesystem::remove(leftover);
  }
}

// A Restore ended after it exchanged the names, before it removed the
// temporary one, left there what the file held before, and the kept content
// at the path: the start removes the pair without a word (the file holds its
// old content), and names the leftover, which is left.
TEST_F(LeftoverLinesTest, ARestoreEndedAfterItsExchangeLeavesThePreviousContentNamedAtTheStart) {
  const std::string path = folder / "image.bin";
  const std::string leftover = folder / ".image.bin.Xy12Ab";
  const std::string old = "the content the save began from";
  const std::string damaged = "what the save ended partway left, and the Restore replaced";
  WriteFile(path, old);
  Pair(path, old, "the content the save meant to write");
  WriteFile(leftover, damaged);
  StartUp(platform::kLanguageEnglishUs);
  EXPECT_TRUE(UserFolderNames().empty()) << "the pair of a file that holds its old content stayed";
  EXPECT_EQ(LogLines(), (Items{"Update Registry", EnglishLine(leftover, path, damaged.size())}));
  EXPECT_EQ(ReadFile(leftover), damaged);
  EXPECT_EQ(ReadFile(path), old);
}

// A Restore of a file with one name, ended at each step of its rename: just
// before the exchange, its temporary file holds the kept content, which the
// copy holds too: the start removes it, and the pair stays, for the open to
// offer again. Just after it, the temporary name holds what the file held
// before, kept nowhere else: the start names it and leaves it, and the pair
// goes without a word (the file holds the kept content, in the new file the
// pair was told of).
TEST_F(LeftoverLinesTest, ARestoreEndedAtEachStepOfItsRenameLeavesNothingUnnamed) {
  const std::string path = folder / "image.bin";
  const std::string old = "the content the save began from";
  const std::string damaged = "what the save ended partway left";
  for (const bool exchanged : {false, true}) {
    SCOPED_TRACE(exchanged ? "after the exchange" : "before the exchange");
    WriteFile(path, damaged);
    Pair(path, old, "the content the save meant to write");
    const std::optional<platform::LeftCopy> left = platform::CopyKeptBesideDamagedFile(path).left;
    ASSERT_TRUE(left.has_value());
    ASSERT_TRUE(qeltest::EndRestoreAtItsExchange(*left, exchanged)) << "the Restore did not reach its rename";
    Items leftovers;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      if (entry.path().filename().string().starts_with(".image.bin.")) leftovers.push_back(entry.path());
    }
    ASSERT_EQ(leftovers.size(), 1u) << "the Restore left no temporary file";
    StartUp(platform::kLanguageEnglishUs);
    if (exchanged) {
      EXPECT_EQ(CountLines(EnglishLine(leftovers[0], path, damaged.size())), 1u);
      EXPECT_EQ(ReadFile(leftovers[0]), damaged);
      EXPECT_EQ(ReadFile(path), old);
      EXPECT_TRUE(UserFolderNames().empty());
    } else {
      EXPECT_FALSE(std::filesystem::exists(leftovers[0])) << "a leftover the copy holds stayed";
      EXPECT_EQ(ReadFile(path), damaged);
      EXPECT_EQ(UserFolderNames().size(), 2u) << "the pair went";
      EXPECT_TRUE(platform::CopyKeptBesideDamagedFile(path).left.has_value());
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) std::filesystem::remove(entry.path());
    for (const auto& entry : std::filesystem::directory_iterator(userFolder)) std::filesystem::remove(entry.path());
  }
}

// A save beside the file ended before its rename left its temporary file,
// holding part of the new content: the next start names it and leaves it, and
// the file is as it was.
TEST_F(LeftoverLinesTest, ASaveBesideKilledBeforeItsRenameIsNamedAtTheNextStart) {
  const std::string path = folder / "image.bin";
  const std::string old = "the content an earlier save in place began from";
  WriteFile(path, old);
  // An earlier save in place of it that did not finish: a record names it.
  Pair(path, old, "the content that save meant to write");
  const std::string part = "part of the new content";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::FileReplacement replacement(path);
    if (!replacement.Opened() || !replacement.Write(part)) _exit(3);
    std::fflush(replacement.Stream());
    raise(SIGKILL);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the save was not ended before its rename";
  std::vector<std::string> temporaries;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    if (entry.path().filename() != "image.bin") temporaries.push_back(entry.path());
  }
  ASSERT_EQ(temporaries.size(), 1u) << "the save left no temporary file beside the file";
  const std::string leftover = temporaries[0];

  StartUp(platform::kLanguageEnglishUs);
  EXPECT_EQ(LogLines(), (Items{"Update Registry", EnglishLine(leftover, path, part.size())}));
  EXPECT_EQ(ReadFile(leftover), part);
  EXPECT_EQ(ReadFile(path), old);
}

}  // namespace app_leftovers_beside
}  // namespace
