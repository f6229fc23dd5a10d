// The continuous run driven by timer ticks of the wait window (remove, pause,
// place, program, count; time-out, Stop, failed chips, the bad-pin line), the
// refusals of "Run", and the start-up completion (no driver, a programmer in a
// bad state, the command-line file, the screen project across two starts).
#include "app/autopro.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/disp_run.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/program_start.h"
#include "app/project_files.h"
#include "app/run_control.h"
#include "app/setting.h"
#include "app/shell_globals.h"
#include "app/start_file.h"
#include "link/diagnostics/pin_check.h"
#include "link/protocol/programmer_state.h"
#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/file_replacement.h"
#include "platform/state_reset.h"
#include "support/fake_module.h"
#include "support/fixture.h"
#include "support/in_place_faults.h"
#include "support/programmer_model.h"
#include "support/stream_decoder.h"

namespace {

using Strings = std::vector<std::string>;
using Codes = std::vector<int32_t>;

constexpr int kTick = kAutoTimerInterval;

// A 40-pin chip (ground on pin 20, every pin in the contact mask) bound through
// the fake module on a connected programmer model; the chip is in the socket.
class ContinuousRunTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    model.Install();
    model.SeatDip(40);
    CreateForm(AutoPro1);
    modelCode = ModelQel7720;
    std::strcpy(firmwareText, "3.10");
    loadedBitstreamPath = "BLib3\\chip.bit";
    pinCheckEnabled = 0;  // the continuous run tests contacts all the same
    platform::SetSleepHook([this](uint32_t ms) { sleeps.push_back(ms); });
    module.deviceOutWords[DeviceOutGndPin] = 20;
    module.deviceOutWords[DeviceOutContactMaskLow] = 0xFFFFFFFF;
    module.deviceOutWords[DeviceOutContactMaskHigh] = 0x1FF;  // pins 1..40
    module.script = {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$end"};
    module.Bind();
    module.ClearCalls();
    MainForm->RichEdit2->Clear();
    beeps.clear();
  }
  void TearDown() override {
    platform::SetSleepHook({});
    ProgramFixture::TearDown();
  }

  // Lets the wait window's timer run for `ms` of test time.
  void Wait(int ms) { ui.AdvanceTime(ms); }
  bool WindowOpen() const { return !AutoPro1->ModalLoopDone(); }
  int ContactReads() const {
    int reads = 0;
    for (const std::string& line : qeltest::DecodeWrites(programmer.Writes())) reads += line == "CmdReadRegister 22";
    return reads;
  }
  int LongWaits() const {
    int waits = 0;
    for (const std::string& line : qeltest::DecodeWrites(programmer.Writes())) waits += line == "CmdWaitLong";
    return waits;
  }

  // The wait for one chip: the programmed chip is taken out, and after the
  // pause the next one is seated.
  void ExpectChipSwap() {
    ui.ExpectModal("AutoPro1", [this](ui::Form&) {
      Wait(kTick);
      Wait(kTick);
      model.RemoveChip();
      Wait(kTick);
      model.SeatDip(40);
      Wait(kTick);
    });
  }
  void ExpectStop() {
    ui.ExpectModal("AutoPro1", [](ui::Form&) { AutoPro1->Button1->Click(); });
  }

  qeltest::FakeModule module;
  qeltest::ProgrammerModel model{programmer, "qel7720 ver3.10"};
  std::vector<uint32_t> sleeps;
};

TEST_F(ContinuousRunTest, EachChipWaitsForTheEmptySocketThenForTheNextChip) {
  ui.ExpectModal("AutoPro1", [this](ui::Form&) {
    EXPECT_EQ(AutoPro1->Button1->Caption(), "Stop");
    EXPECT_EQ(AutoPro1->groundPin, 20);
    EXPECT_EQ(AutoPro1->mask, 0xFFFFFFFFFFull);
    // The chip of the last run is still there (also before the first chip).
    Wait(kTick - 1);
    EXPECT_EQ(ContactReads(), 0);
    Wait(1);
    EXPECT_EQ(AutoPro1->Edit1->Text(), "OK,Remove the chip... ");
    EXPECT_EQ(AutoPro1->autoState, AutoWaitEmpty);
    EXPECT_EQ(ContactReads(), 1);
    EXPECT_EQ(LongWaits(), 1);

    model.RemoveChip();
    Wait(kTick);
    EXPECT_EQ(AutoPro1->autoState, AutoWaitChip);
    EXPECT_EQ(sleeps, std::vector<uint32_t>{1000});
    EXPECT_EQ(autoTicks, 0);

    Wait(3 * kTick);
    EXPECT_EQ(AutoPro1->Edit1->Text(), "Place the next... ");
    EXPECT_FALSE(AutoPro1->Label2->Visible());
    EXPECT_TRUE(WindowOpen());
    EXPECT_TRUE(module.calls.empty());

    model.SeatDip(40);
    Wait(kTick);
    EXPECT_FALSE(WindowOpen());
    EXPECT_EQ(AutoPro1->autoState, AutoChipAccepted);
    EXPECT_EQ(AutoPro1->autoResult, 1);
    EXPECT_FALSE(ui.IsRunning(*AutoPro1->Timer1));
    EXPECT_EQ(ContactReads(), 6);
    EXPECT_EQ(LongWaits(), 6);
  });
  ExpectChipSwap();
  ExpectStop();

  MainForm->ButtonRun->Click();

  EXPECT_TRUE(ui.ScriptConsumed());
  EXPECT_EQ(ui.ModalForms(), (Strings{"AutoPro1", "AutoPro1", "AutoPro1"}));
  EXPECT_EQ(module.OperationCodes(), (Codes{21, 22, 23, 24, 21, 22, 23, 24}));
  EXPECT_EQ(LogLines(), (Strings{"Start running of 1 ...", "Complete", "Start running of 2 ...", "Complete"}));
  EXPECT_EQ(completedCount, 2);
  EXPECT_EQ(AutoPro1->Caption(), "Complete:    2");
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{1000, 1000}));
  EXPECT_FALSE(DispRun1->Visible());
  EXPECT_EQ(autoMode, 0);
}

TEST_F(ContinuousRunTest, TheWindowIsCentredOnTheMainWindow) {
  MainForm->SetBounds({101, 51, 731, 581});
  AutoPro1->SetSize(261, 121);
  ExpectStop();
  MainForm->ButtonRun->Click();
  // Halves rounded toward zero: 101 + 365 - 130, 51 + 290 - 60.
  EXPECT_EQ(AutoPro1->Bounds().left, 336);
  EXPECT_EQ(AutoPro1->Bounds().top, 281);
}

TEST_F(ContinuousRunTest, AChineseRunCountsInChinese) {
  languageFlag = 1;
  ui.ExpectModal("AutoPro1", [this](ui::Form&) {
    EXPECT_EQ(AutoPro1->Button1->Caption(), "终止");
    Wait(kTick);
    EXPECT_EQ(AutoPro1->Edit1->Text(), "OK,移开写好的器件...");
    model.RemoveChip();
    Wait(2 * kTick);
    EXPECT_EQ(AutoPro1->Edit1->Text(), "放置下一片...");
    model.SeatDip(40);
    Wait(kTick);
  });
  ExpectStop();
  MainForm->ButtonRun->Click();
  EXPECT_EQ(LogLines(), (Strings{"连续运行,编程第1片...", "正常结束"}));
  EXPECT_EQ(AutoPro1->Caption(), "已经完成:    1");
}

TEST_F(ContinuousRunTest, AChipLeftInTheSocketEndsTheRunAfter240Ticks) {
  for (int chinese : {0, 1}) {
    SCOPED_TRACE(chinese);
    languageFlag = chinese;
    MainForm->RichEdit2->Clear();
    programmer.ClearWrites();
    ui.ExpectModal("AutoPro1", [this](ui::Form&) {
      Wait(240 * kTick);
      EXPECT_TRUE(WindowOpen());
      EXPECT_EQ(ContactReads(), 240);
      // The 241st tick ends the wait without testing the socket: a chip seated
      // at that moment is not programmed.
      Wait(kTick);
      EXPECT_FALSE(WindowOpen());
      EXPECT_EQ(ContactReads(), 240);
      EXPECT_EQ(AutoPro1->autoResult, 0);
      EXPECT_FALSE(ui.IsRunning(*AutoPro1->Timer1));
    });
    MainForm->ButtonRun->Click();
    EXPECT_TRUE(ui.ScriptConsumed());
    EXPECT_EQ(LogLines(), Strings{chinese ? "超时退出连续运行。" : "Exit running."});
    EXPECT_TRUE(module.calls.empty());
    EXPECT_EQ(autoMode, 0);
  }
}

TEST_F(ContinuousRunTest, EachWaitHasItsOwn240Ticks) {
  // 200 ticks with the chip still in, then 240 with the socket empty: the
  // empty socket started a new wait.
  ui.ExpectModal("AutoPro1", [this](ui::Form&) {
    Wait(200 * kTick);
    model.RemoveChip();
    Wait(kTick);
    Wait(240 * kTick);
    EXPECT_TRUE(WindowOpen());
    Wait(kTick);
    EXPECT_FALSE(WindowOpen());
  });
  MainForm->ButtonRun->Click();
  EXPECT_EQ(LogLines(), Strings{"Exit running."});
  EXPECT_EQ(sleeps, std::vector<uint32_t>{1000});
}

TEST_F(ContinuousRunTest, StopEndsTheRunFromEitherWait) {
  const struct {
    const char* what;
    bool removeFirst;
  } cases[] = {{"waiting for the empty socket", false}, {"waiting for the next chip", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ui.ExpectModal("AutoPro1", [&](ui::Form&) {
      if (c.removeFirst) model.RemoveChip();
      Wait(2 * kTick);
      AutoPro1->Button1->Click();
      EXPECT_FALSE(WindowOpen());
      EXPECT_FALSE(ui.IsRunning(*AutoPro1->Timer1));
      // Nothing more is tested once the window is closed.
      const int reads = ContactReads();
      Wait(10 * kTick);
      EXPECT_EQ(ContactReads(), reads);
    });
    MainForm->ButtonRun->Click();
    EXPECT_EQ(AutoPro1->autoResult, 0);
    EXPECT_TRUE(module.calls.empty());
    EXPECT_TRUE(LogLines().empty());
    EXPECT_EQ(autoMode, 0);
    model.SeatDip(40);
  }
}

TEST_F(ContinuousRunTest, ClosingTheWindowByItsFrameEndsTheRunAndTheWatch) {
  ui.ExpectModal("AutoPro1", [this](ui::Form& form) {
    Wait(kTick);
    form.CloseByFrame();
  });
  MainForm->ButtonRun->Click();
  EXPECT_FALSE(ui.IsRunning(*AutoPro1->Timer1));
  EXPECT_TRUE(module.calls.empty());
  EXPECT_EQ(autoMode, 0);
}

TEST_F(ContinuousRunTest, AFailedChipDoesNotEndTheRun) {
  MainForm->CheckListBox2->SetChecked(2, true);  // "Enable beep"
  CreateForm(Setting1);
  Setting1->RadioGroup1->SetItemIndex(1);
  Setting1->Edit2->SetText("41");
  Setting1->CheckBox1->SetChecked(true);  // serial-number stamp
  module.Fail(OpWrite, 0x456, 0xA5);
  ExpectChipSwap();
  ui.ExpectModal("AutoPro1", [this](ui::Form&) {
    module.outcomes.clear();
    Wait(kTick);
    model.RemoveChip();
    Wait(kTick);
    model.SeatDip(40);
    Wait(kTick);
  });
  ExpectStop();
  MainForm->ButtonRun->Click();

  EXPECT_EQ(module.OperationCodes(), (Codes{21, 22, 23, 21, 22, 23, 24}));
  // The failed chip is not counted: the next one is chip 1 again.
  EXPECT_EQ(LogLines(), (Strings{"Start running of 1 ...", "Write...Error at:00456:(A5)", "Start running of 1 ...",
                                 "Complete"}));
  EXPECT_EQ(LogLineColor(1), 0x0000FFu);
  EXPECT_EQ(completedCount, 1);
  // Only the good chip stamps the buffer for the next one.
  EXPECT_EQ(Setting1->Edit2->Text(), "42");
  ASSERT_FALSE(beeps.empty());
  EXPECT_EQ(beeps.back(), (platform::BeepEvent{0, 300, 200}));
}

TEST_F(ContinuousRunTest, TheBadPinLineShowsOnlyForAFewBadPins) {
  const struct {
    const char* what;
    std::vector<int> lifted;
    bool empty;
    int32_t language;
    const char* line;  // nullptr: hidden
  } cases[] = {
      {"two bad pins", {3, 17}, false, 0, "Find 2 broken pins! "},
      {"two bad pins, Chinese", {3, 17}, false, 1, "有2个引脚接触不良！"},
      {"three bad pins", {3, 17, 33}, false, 0, "Find 3 broken pins! "},
      {"five bad pins", {3, 4, 5, 6, 7}, false, 0, nullptr},
      {"four bad pins", {3, 4, 5, 6}, false, 0, nullptr},
      {"empty socket", {}, true, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    languageFlag = c.language;
    ui.ExpectModal("AutoPro1", [&](ui::Form&) {
      model.RemoveChip();
      Wait(kTick);
      if (!c.empty) {
        model.SeatDip(40);
        for (int pin : c.lifted) model.SetTouching(pin, false);
      }
      Wait(kTick);
      EXPECT_TRUE(WindowOpen());
      EXPECT_EQ(AutoPro1->Label2->Visible(), c.line != nullptr);
      if (c.line) {
        EXPECT_EQ(AutoPro1->Label2->Caption(), c.line);
      }
      // Seated properly now: the chip is taken and the line goes.
      model.SeatDip(40);
      Wait(kTick);
      EXPECT_FALSE(WindowOpen());
    });
    ExpectStop();
    MainForm->ButtonRun->Click();
    EXPECT_TRUE(ui.ScriptConsumed());
    // A new wait hides the line of the last one at its first look for a chip.
    ui.ExpectModal("AutoPro1", [&](ui::Form&) {
      model.RemoveChip();
      Wait(2 * kTick);
      EXPECT_FALSE(AutoPro1->Label2->Visible());
      AutoPro1->Button1->Click();
    });
    MainForm->ButtonRun->Click();
    model.SeatDip(40);
  }
}

// ---------------------------------------------------------------- refusals of "Run"

TEST_F(ContinuousRunTest, AModifiedOpenProjectRefusesTheRun) {
  const struct {
    int32_t flags;
    const char* message;  // nullptr: no box
  } cases[] = {
      {1, "Buffer modified!\nReopen project please."},
      {2, "Config modified!\nReopen project please."},
      {4, "Setings modified!\nReopen project please."},
      {3, nullptr},
      {16, nullptr},
  };
  MainForm->projectPath = "c:\\work\\board.qel";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    modifiedFlags = c.flags;
    MainForm->RichEdit2->Clear();
    ui.ClearMessages();
    beeps.clear();
    MainForm->ButtonRun->Click();
    EXPECT_EQ(MessageTexts(), c.message ? Strings{c.message} : Strings{});
    EXPECT_EQ(beeps, (std::vector<platform::BeepEvent>{{16, 0, 0}}));
    EXPECT_EQ(LogLines(), Strings{"Project modified!"});
    EXPECT_EQ(LogLineColor(0), 0x0000FFu);
    EXPECT_TRUE(ui.ModalForms().empty());
    EXPECT_EQ(autoMode, 0);
  }

  languageFlag = 1;
  modifiedFlags = 2;
  ui.ClearMessages();
  MainForm->RichEdit2->Clear();
  MainForm->ButtonRun->Click();
  EXPECT_EQ(MessageTexts(), Strings{"配置被修改!\n要重新打开项目才能烧录。"});
  EXPECT_EQ(LogLines(),
            Strings{"为了防止错误操作，修改过的项目(*.qel文件)不能再烧录，要重新装载才能继续烧录。"});
}

TEST_F(ContinuousRunTest, AnUnmodifiedOrClosedProjectRuns) {
  const struct {
    const char* path;
    int32_t flags;
  } cases[] = {{"c:\\work\\board.qel", 0}, {"No", 1}, {"c:\\work\\board.QEL", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    MainForm->projectPath = c.path;
    modifiedFlags = c.flags;
    ExpectStop();
    MainForm->ButtonRun->Click();
    EXPECT_TRUE(ui.ScriptConsumed());
    EXPECT_TRUE(MessageTexts().empty());
  }
}

TEST_F(ContinuousRunTest, WithoutAChipDesignTheRunIsRefused) {
  const struct {
    const char* what;
    ModelCode model;
    const char* firmware;
    bool refused;
  } cases[] = {
      {"firmware 3", ModelQel7720, "3.10", true},
      {"pin-map firmware 5", ModelQel7720, "5.01", false},
      {"model 417", ModelQel417, "3.10", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    modelCode = c.model;
    std::strcpy(firmwareText, c.firmware);
    loadedBitstreamPath = "no_part";
    ui.ClearMessages();
    beeps.clear();
    if (!c.refused) ExpectStop();
    MainForm->ButtonRun->Click();
    EXPECT_TRUE(ui.ScriptConsumed());
    EXPECT_EQ(MessageTexts(), c.refused ? Strings{"No chip selected! "} : Strings{});
    EXPECT_TRUE(beeps.empty());
    EXPECT_EQ(autoMode, 0);
  }
}

TEST_F(ContinuousRunTest, OutsideTheRunTheWaitIsNotShown) {
  autoMode = 0;
  EXPECT_EQ(ShowAutoProgramDialog(gndPin, contactMask), 0);
  EXPECT_TRUE(ui.ModalForms().empty());
  EXPECT_EQ(programmer.WriteCount(), 0u);
}

// ---------------------------------------------------------------- start-up completion

const char* const kDeviceList =
    "$#ALL All devices\n"
    "$#EPR EPROM\n"
    "#EPR-ATMEL\n"
    "EPR ATMEL AT27C256,P27 13\n";

// Whole starts of the program from a working folder of its own, with a
// programmer model on the USB.
class StartUpCompletionTest : public qeltest::BareProgramFixture {
 protected:
  void SetUp() override {
    BareProgramFixture::SetUp();
    model.Install();
    folder = userFolder + "work";
    std::filesystem::create_directories(folder);
    WriteFile(folder + "/device6640.lst", kDeviceList);
    // The design of the listed chip, where this model's bitstreams lie.
    std::filesystem::create_directories(folder + "/BLib");
    WriteFile(folder + "/BLib/qel6620.bit", qeltest::DesignFileBytes("qel6620.bit"));
    start.currentDirectory = folder;
  }

  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string ScreenProject() const { return userFolder + "qelmar6screen.qel"; }

  // A start as the program does it; false when the program ended in it.
  bool Start(std::vector<std::string> arguments = {}) {
    start.arguments = std::move(arguments);
    return CreateProgramForms(start) != nullptr;
  }
  // The program closes; every program-wide state goes back to its start.
  void ShutDown() {
    MainForm->FormClose();
    Reset();
  }
  void Reset() {
    DestroyAllForms();
    platform::ResetProgramState();
    platform::SetBeepSink([this](const platform::BeepEvent& beep) { beeps.push_back(beep); });
    model.Install();
    ui.ClearMessages();
  }
  void BindChip() {
    deviceLine = "P27 13";
    deviceName = "AT27C256";
    ASSERT_EQ(DispatchDevice(deviceLine), 1);
    MainForm->TypeName->SetCaption(deviceName);
    codeBuffer[0] = 0x12;
    codeBuffer[0x7FFF] = 0x34;
  }

  std::string folder;
  ProgramStart start;
  qeltest::ProgrammerModel model{programmer, "qel6640 ver3.10"};
};

TEST_F(StartUpCompletionTest, TheScreenProjectWrittenAtShutDownIsLoadedAtTheNextStart) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(deviceName, "");
  BindChip();
  ShutDown();
  ASSERT_TRUE(std::filesystem::exists(ScreenProject()));

  ASSERT_TRUE(Start());
  EXPECT_EQ(deviceName, "AT27C256");
  EXPECT_EQ(deviceLine, "P27 13");
  EXPECT_EQ(MainForm->TypeName->Caption(), "AT27C256");
  EXPECT_EQ(codeBuffer[0], 0x12);
  EXPECT_EQ(codeBuffer[0x7FFF], 0x34);
  // The screen project is no project of the user's.
  EXPECT_EQ(MainForm->projectPath, "No");
  EXPECT_EQ(recentList[0], " ");
  EXPECT_TRUE(MessageTexts().empty());

  // Closed with "Save project" unticked: the file stays on disk, and the next
  // start, which finds the box unticked, does not load it.
  MainForm->CheckListBox2->SetChecked(3, false);
  codeBuffer[0] = 0x77;
  ShutDown();
  ASSERT_TRUE(Start());
  EXPECT_FALSE(MainForm->CheckListBox2->Checked(3));
  EXPECT_EQ(deviceName, "");
  EXPECT_EQ(codeBuffer[0], 0xFF);
}

// The settings file and the screen project are read only from a user folder
// no other user may write, as they are written only there: from any other,
// the start takes neither (another user could have put them there).
TEST_F(StartUpCompletionTest, NothingIsReadFromAUserFolderAnotherUserMayWrite) {
  ASSERT_TRUE(Start());
  BindChip();
  recentList[0] = "/data/A.hex";
  ShutDown();
  ASSERT_TRUE(std::filesystem::exists(ScreenProject()));
  ASSERT_EQ(chmod(userFolder.c_str(), 0777), 0);
  ASSERT_TRUE(Start());
  EXPECT_EQ(deviceName, "");
  EXPECT_EQ(codeBuffer[0], 0xFF);
  EXPECT_EQ(recentList[0], " ");
  ASSERT_EQ(chmod(userFolder.c_str(), 0700), 0);
  Reset();
  ASSERT_TRUE(Start());
  EXPECT_EQ(deviceName, "AT27C256");
  EXPECT_EQ(recentList[0], "/data/A.hex");
}

TEST_F(StartUpCompletionTest, AMissingScreenProjectLoadsNothingAndSaysNothing) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(deviceName, "");
  EXPECT_TRUE(MessageTexts().empty());
}

// A screen project cut short (a disk that filled at an earlier shut-down) is
// refused with the reader's message: the program starts as without one.
TEST_F(StartUpCompletionTest, ACutScreenProjectLeavesTheProgramAsWithoutOne) {
  ASSERT_TRUE(Start());
  BindChip();
  ShutDown();
  const std::string whole = ReadFile(ScreenProject());
  ASSERT_GT(whole.size(), 4096u + 0x4000);

  // The program as it starts without a screen project.
  std::filesystem::remove(ScreenProject());
  ASSERT_TRUE(Start());
  const std::string caption = MainForm->Caption();
  const std::string line = deviceLine;
  const std::string typeName = MainForm->TypeName->Caption();
  const std::vector<uint8_t> buffer(codeBuffer, codeBuffer + 0x10000);
  const int32_t lastCode = codeLastAddress;
  const int operations = MainForm->CheckListBox1->ItemCount();
  const int words = MainForm->StringGridWord->RowCount();
  const bool go = MainForm->ButtonGo->Enabled();
  const bool run = MainForm->ButtonRun->Enabled();
  const std::string recent = recentList[0];
  Reset();

  for (size_t size : {size_t{200}, size_t{4096} + 0x4000, whole.size() - 1}) {
    SCOPED_TRACE(size);
    WriteFile(ScreenProject(), whole.substr(0, size));
    ASSERT_TRUE(Start());
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"File format error! "});
    EXPECT_EQ(moduleEntry, nullptr);
    EXPECT_EQ(deviceName, "");
    EXPECT_EQ(deviceLine, line);
    EXPECT_EQ(MainForm->TypeName->Caption(), typeName);
    EXPECT_EQ(MainForm->Caption(), caption);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), codeBuffer)) << "the buffer changed";
    EXPECT_EQ(codeLastAddress, lastCode);
    EXPECT_EQ(MainForm->CheckListBox1->ItemCount(), operations);
    EXPECT_EQ(MainForm->StringGridWord->RowCount(), words);
    EXPECT_EQ(MainForm->ButtonGo->Enabled(), go);
    EXPECT_EQ(MainForm->ButtonRun->Enabled(), run);
    EXPECT_EQ(MainForm->projectPath, "No");
    EXPECT_EQ(recentList[0], recent);
    Reset();
  }
}

TEST_F(StartUpCompletionTest, WithoutADriverTheInstallerIsOfferedAndTheProgramEnds) {
  // A screen project of an earlier run, and "Save project" ticked.
  ASSERT_TRUE(Start());
  BindChip();
  ShutDown();
  const std::string earlier = ReadFile(ScreenProject());

  programmer.driverVersion = 1;
  model.SetStateLetter('x');  // would fail the state check: it is not made
  programmer.ClearWrites();
  ui.ExpectModal("ChangeUsb1", [](ui::Form& form) { form.CloseByFrame(); });
  EXPECT_FALSE(Start());
  EXPECT_TRUE(ui.ScriptConsumed());
  EXPECT_EQ(deviceName, "");
  EXPECT_EQ(programmer.WriteCount(), 0u);
  EXPECT_TRUE(endingWithoutDriver);
  // The close ran: the start file was written, the screen project kept.
  EXPECT_EQ(ReadFile(ScreenProject()), earlier);
  EXPECT_NE(ReadFile(userFolder + "qelmar6start.tab").find("Qelmar Ver6.25"), std::string::npos);
}

TEST_F(StartUpCompletionTest, AProgrammerInABadStateEndsTheProgram) {
  for (int chinese : {0, 1}) {
    SCOPED_TRACE(chinese);
    start.languageId = chinese ? 2052 : 1033;
    model.SetStateLetter('l');
    beeps.clear();
    try {
      Start();
      ADD_FAILURE() << "the program runs on";
    } catch (const platform::ProgramExit& exit) {
      EXPECT_EQ(exit.code, 1);
    }
    EXPECT_EQ(MessageTexts().back(), chinese ? "编程器发生复位错误！\n退出Qelmar,断开编程器电源5秒，然后再通电源。"
                                             : "Take off power,delay 5 sec,and then switch on");
    ASSERT_FALSE(beeps.empty());
    EXPECT_EQ(beeps.back().type, 16u);
    EXPECT_EQ(programmer.closes, 1);
    Reset();
    programmer.closes = 0;
  }
}

TEST_F(StartUpCompletionTest, TheCommandLineFileIsLoadedByItsExtension) {
  // A project saved by an earlier run, and an Intel HEX file.
  ASSERT_TRUE(Start());
  BindChip();
  ASSERT_EQ(WriteProject(*MainForm, folder + "/board.qel"), ProjectWriteResult::Written);
  std::filesystem::copy_file(folder + "/board.qel", folder + "/BOARD2.QEL");
  WriteFile(folder + "/chip.hex", ":0400100001020304E2\r\n:00000001FF\r\n");
  WriteFile(folder + "/chip.bin", "\x01\x02");
  MainForm->CheckListBox2->SetChecked(3, false);
  ShutDown();

  const struct {
    const char* file;
    const char* device;
    const char* projectPath;
    const char* dataPath;
    uint8_t byte0;
    uint8_t byte0x10;
  } cases[] = {
      {"/board.qel", "AT27C256", "/board.qel", "", 0x12, 0xFF},
      {"/BOARD2.QEL", "AT27C256", "/BOARD2.QEL", "", 0x12, 0xFF},
      {"/chip.hex", "", "No", "/chip.hex", 0xFF, 0x01},
      {"/chip.bin", "", "No", "No", 0xFF, 0xFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(Start({folder + c.file}));
    EXPECT_EQ(deviceName, c.device);
    EXPECT_EQ(MainForm->projectPath, c.projectPath[0] == '/' ? folder + c.projectPath : c.projectPath);
    EXPECT_EQ(MainForm->dataFilePath, c.dataPath[0] == '/' ? folder + c.dataPath : c.dataPath);
    EXPECT_EQ(codeBuffer[0], c.byte0);
    EXPECT_EQ(codeBuffer[0x10], c.byte0x10);
    EXPECT_TRUE(MessageTexts().empty());
    ShutDown();
  }
}

// A file given on the command line (as the desktop opens a registered ".hex"
// or ".qel") that a save in place did not finish with asks first, as every
// other way of opening does: Cancel loads nothing, Restore puts the old
// content back and loads it.
TEST_F(StartUpCompletionTest, ACommandLineFileASaveDidNotFinishWithAsksFirst) {
  ASSERT_TRUE(Start());
  BindChip();
  ASSERT_EQ(WriteProject(*MainForm, folder + "/board.qel"), ProjectWriteResult::Written);
  WriteFile(folder + "/chip.hex", ":0400100001020304E2\r\n:00000001FF\r\n");
  MainForm->CheckListBox2->SetChecked(3, false);
  ShutDown();
  for (const char* name : {"/board.qel", "/chip.hex"}) {
    SCOPED_TRACE(name);
    platform::SetLocalTimeSource(qeltest::CopyMoment);
    const std::string path = folder + name;
    const std::string old = ReadFile(path);
    ASSERT_EQ(link(path.c_str(), (path + ".second").c_str()), 0);
    {
      // Every write from byte 10 on fails, the write-back's too: the file is damaged.
      qeltest::InPlaceFaults faults(qeltest::InPlaceFaults::kEveryWriteFails, 10);
      ASSERT_FALSE(platform::ReplaceFileContent(path, std::string(old.size() + 100, 'x')).saved);
    }
    const std::string copy = userFolder + (name + 1) + ".before-save-" + qeltest::kCopyMomentText;
    ASSERT_TRUE(std::filesystem::exists(copy));
    for (const int answer : {ui::mrCustom + 3, ui::mrCustom + 0}) {  // Cancel, then Restore
      ui.AnswerMessage(answer);
      ASSERT_TRUE(Start({path}));
      EXPECT_TRUE(ui.ScriptConsumed());
      const std::vector<std::string> texts = MessageTexts();
      ASSERT_FALSE(texts.empty());
      EXPECT_EQ(texts[0].substr(0, path.size() + 26), path + ": a save of it begun at 20");
      const bool restored = answer == ui::mrCustom + 0;
      EXPECT_EQ(deviceName, restored && name[1] == 'b' ? "AT27C256" : "");
      EXPECT_EQ(codeBuffer[0x10], restored && name[1] == 'c' ? 0x01 : 0xFF);
      EXPECT_EQ(std::filesystem::exists(copy), !restored);
      EXPECT_EQ(ReadFile(path) == old, restored);
      ShutDown();
    }
    std::filesystem::remove(path + ".second");
  }
}

}  // namespace
