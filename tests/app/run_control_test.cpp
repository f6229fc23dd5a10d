/*
 * Drives the main form's chip actions and its "Go" sequence against a fake chip module, then
 * checks what reached the module and what the user saw. A test sets model, settings and planned
 * failures, binds a script, triggers an action, and compares the recorded operation codes with the
 * log, beeps, windows and counters. Most state lives in program globals such as errorFlag,
 * moduleEntry and modifiedFlags, so tests reset what an earlier step may have left. A derived
 * fixture adds a simulated programmer with one open pin, which brings the bad-pin dialog into the
 * same paths.
 */
#include "app/run_control.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/autopro.h"
#include "app/disp_run.h"
#include "app/dispatcher.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/shell_globals.h"
#include "app/show_bad_pin.h"
#include "link/protocol/programmer_state.h"
#include "platform/clock.h"
#include "support/fake_module.h"
#include "support/fixture.h"
#include "support/programmer_model.h"

namespace {

using Strings = std::vector<std::string>;
using Codes = std::vector<int32_t>;
using ActionMember = ui::Action* TMainForm::*;

// A chip bound through the fake module on a connected programmer with a chip
// design loaded; the pin-contact setting is off unless a test turns it on.
class RunControlTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    // Model and chip design must both be set, or every action is refused before it reaches the
    // module, as the refusal test shows.
    modelCode = ModelQel7720;
    std::strcpy(firmwareText, "3.10");
    loadedBitstreamPath = "BLib3\\chip.bit";
    pinCheckEnabled = 0;
    // The position in this list is the check box index used by the "Go" tests: 0 is code 21, 1 is
    // 22, 2 is 23 and 3 is 24.
    Bind({"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify"});
  }
  void TearDown() override {
    // GoodGoIsTimedCountedAndBeeps installs a clock that refers to a local variable of the test
    // body. That variable is gone by now, so the clock is replaced before the base teardown runs.
    platform::SetClockSource({});
    ProgramFixture::TearDown();
  }
  // Appends the closing "$end" itself, so callers pass only the lines that matter. Calls, log,
  // messages and beeps are cleared after binding, which leaves only what the following action
  // produces. Failures planned with Fail before this call stay in force.
  void Bind(Strings script) {
    script.push_back("$end");
    module.script = std::move(script);
    module.Bind();
    module.ClearCalls();
    MainForm->RichEdit2->Clear();
    ui.ClearMessages();
    beeps.clear();
  }
  // Gives one value per recorded call, in call order, so a flag left over from one step of a chain
  // shows up at the next step.
  std::vector<int32_t> FlagsOnEntry() const {
    std::vector<int32_t> flags;
    for (const auto& call : module.calls) flags.push_back(call.errorFlagOnEntry);
    return flags;
  }
  void SetEnableBeep(bool on) { MainForm->CheckListBox2->SetChecked(2, on); }

  qeltest::FakeModule module;
};

// ---------------------------------------------------------------- single actions

struct ActionCase {
  const char* what;
  ActionMember tool;
  ActionMember menu;
  const char* disabled;  // the "$DisTool:" line
  uint32_t dataStart;
  uint32_t dataLength;
  int32_t failing;  // the code that fails at 0x00123 reading 0x5A; 0: none
  // The full expected order. A failing code is itself included, since it was sent, and nothing may
  // follow it.
  Codes codes;
  Strings log;
  bool runWindowOpen;
};

// "00" drops no operation, while "22" or "29" removes that follow-up. Erase is followed by Blank
// and then logs only Blank's result. Read sends 27, then 31 only if both the data start and length
// are nonzero, then 29: with 0x2000 and 0x100 that gives 27, 31, 29, but with start 0 only 27, 29.
// The first failure ends the chain and gives the one log line.
const ActionCase kActionCases[] = {
    {"Erase then Blank", &TMainForm::ToolErase, &TMainForm::Erase, "00", 0, 0, 0, {21, 22}, {"Blank...Complete"}, true},
    {"Erase without Blank", &TMainForm::ToolErase, &TMainForm::Erase, "22", 0, 0, 0, {21}, {"Erase...Complete"}, true},
    {"Erase fails", &TMainForm::ToolErase, &TMainForm::Erase, "00", 0, 0, 21, {21},
     {"Erase...Error at:00123:(5A)"}, true},
    {"Blank after Erase fails", &TMainForm::ToolErase, &TMainForm::Erase, "00", 0, 0, 22, {21, 22},
     {"Blank...Error at:00123:(5A)"}, true},
    {"Blank", &TMainForm::ToolBlank, &TMainForm::Blank, "00", 0, 0, 0, {22}, {"Blank...Complete"}, true},
    {"Write", &TMainForm::ToolWrite, &TMainForm::Write, "00", 0, 0, 0, {23}, {"Write...Complete"}, true},
    {"Write fails", &TMainForm::ToolWrite, &TMainForm::Write, "00", 0, 0, 23, {23}, {"Write...Error at:00123:(5A)"}, true},
    {"Verify", &TMainForm::ToolVerify, &TMainForm::Verify, "00", 0, 0, 0, {24}, {"Verify...Complete"}, true},
    {"Config", &TMainForm::ToolWriteCfg, &TMainForm::Config, "00", 0, 0, 0, {25}, {"Config...Complete"}, false},
    {"Lock", &TMainForm::ToolLock, &TMainForm::Lock, "00", 0, 0, 0, {26}, {"Lock...Complete"}, false},
    {"Read with data area and configuration", &TMainForm::ToolRead, &TMainForm::Read, "00", 0x2000, 0x100, 0,
     {27, 31, 29}, {"Read...Complete"}, false},
    {"Read, data area starting at 0", &TMainForm::ToolRead, &TMainForm::Read, "00", 0, 0x100, 0, {27, 29},
     {"Read...Complete"}, false},
    {"Read, data area of length 0", &TMainForm::ToolRead, &TMainForm::Read, "00", 0x2000, 0, 0, {27, 29},
     {"Read...Complete"}, false},
    {"Read without ReadCfg", &TMainForm::ToolRead, &TMainForm::Read, "29", 0x2000, 0x100, 0, {27, 31},
     {"Read...Complete"}, false},
    {"Read fails", &TMainForm::ToolRead, &TMainForm::Read, "00", 0x2000, 0x100, 27, {27},
     {"Read...Error at:00123:(5A)"}, false},
    {"Read of the data area fails", &TMainForm::ToolRead, &TMainForm::Read, "00", 0x2000, 0x100, 31, {27, 31},
     {"Read...Error at:00123:(5A)"}, false},
    {"ReadID logs nothing", &TMainForm::ToolReadMID, &TMainForm::ReadID, "00", 0, 0, 0, {28}, {}, false},
    {"ReadCfg", &TMainForm::ToolReadCfg, &TMainForm::ReadCfg, "00", 0, 0, 0, {29}, {"Read config...Complete"}, false},
};

TEST_F(RunControlTest, ActionsSendTheirCodesEachFromACleanErrorFlag) {
  for (const ActionCase& c : kActionCases) {
    for (ActionMember member : {c.tool, c.menu}) {
      ui::Action* action = MainForm->*member;
      SCOPED_TRACE(std::string(c.what) + " by " + action->Name());
      module.deviceOutWords[DeviceOutDataStart] = c.dataStart;
      module.deviceOutWords[DeviceOutDataLength] = c.dataLength;
      // The module is shared by all rows, so a failure planned for an earlier row would otherwise
      // hit this one.
      module.outcomes.clear();
      if (c.failing) module.Fail(c.failing, 0x123, 0x5A);
      // Only 23 is in the function list, yet every row expects its own codes: single actions do
      // not depend on that list.
      Bind({"$DisTool:", c.disabled, "$Fonc:", "23 Write"});
      // A flag left by an earlier failure; the fake's good operations never write 0.
      errorFlag = 1;
      // Starts at 1 so that the 0 expected below proves the action reset it.
      autoMode = 1;
      ASSERT_TRUE(action->Execute());
      EXPECT_EQ(module.OperationCodes(), c.codes);
      // Parentheses matter here: they build as many zeros as there are codes, whereas braces would
      // build a list of two numbers.
      EXPECT_EQ(FlagsOnEntry(), std::vector<int32_t>(c.codes.size(), 0));
      EXPECT_EQ(LogLines(), c.log);
      EXPECT_EQ(autoMode, 0);
      EXPECT_EQ(DispRun1->Visible(), c.runWindowOpen);
      for (const auto& call : module.calls) {
        EXPECT_EQ(call.record, optionRecord);
        EXPECT_FALSE(call.withScript);
      }
    }
  }
}

TEST_F(RunControlTest, ResultLinesBeepAndReadIdStaysQuiet) {
  // Shows the padding of the error line: address 0x1F becomes five digits, 0001F, and the value 0
  // becomes 00.
  module.Fail(OpWrite, 0x1F, 0x0);
  Bind({});
  MainForm->ToolVerify->Execute();
  MainForm->ToolWrite->Execute();
  MainForm->ToolReadMID->Execute();
  EXPECT_EQ(LogLines(), (Strings{"Verify...Complete", "Write...Error at:0001F:(00)"}));
  EXPECT_EQ(LogLineColor(1), 0x0000FFu);
  // Three actions ran but only two logged a result, and the beeps follow the log lines: type 0 for
  // success, 16 for failure.
  ASSERT_EQ(beeps.size(), 2u);
  EXPECT_EQ(beeps[0].type, 0u);
  EXPECT_EQ(beeps[1].type, 16u);
}

TEST_F(RunControlTest, ReadShowsTheChipsConfigurationAndTheBuffer) {
  module.onCall = [](int32_t code) {
    // Clears bit 0 of word 0, the bit the "Lock" row shows, so its cell changes from the scripted
    // 1 to 0 only if the grid is refreshed after the read.
    if (code == OpReadConfig) optionRecord[0] = 0xFFFFFFFE;
  };
  Bind({"$Grid1:", "n=Lock,v=1,a=0,b=0"});
  modifiedFlags = 1;
  MainForm->ToolRead->Execute();
  EXPECT_EQ(MainForm->StringGrid1->Cell(1, 0), "0");
  // The earlier 1 is replaced, not combined; or-ing would have given 17.
  EXPECT_EQ(modifiedFlags, 16);
  EXPECT_EQ(MainForm->PageControl1->ActivePage(), MainForm->TabSheet1);

  // Without ReadCfg the grid stays as it was.
  Bind({"$DisTool:", "29", "$Grid1:", "n=Lock,v=1,a=0,b=0"});
  MainForm->ToolRead->Execute();
  EXPECT_EQ(module.OperationCodes(), Codes{27});
  EXPECT_EQ(MainForm->StringGrid1->Cell(1, 0), "1");
}

TEST_F(RunControlTest, ReadCfgShowsTheConfigurationTab) {
  module.onCall = [](int32_t code) {
    if (code == OpReadConfig) optionRecord[0] = 0xFFFFFFFE;
  };
  Bind({"$Grid1:", "n=Lock,v=1,a=0,b=0"});
  MainForm->ToolReadCfg->Execute();
  EXPECT_EQ(MainForm->StringGrid1->Cell(1, 0), "0");
  EXPECT_EQ(MainForm->PageControl1->ActivePage(), MainForm->TabSheet2);
  EXPECT_EQ(modifiedFlags, 16);

  // A failed read leaves the grid alone.
  module.Fail(OpReadConfig, 0, 0);
  Bind({"$Grid1:", "n=Lock,v=1,a=0,b=0"});
  MainForm->ToolReadCfg->Execute();
  EXPECT_EQ(MainForm->StringGrid1->Cell(1, 0), "1");
  EXPECT_EQ(LogLines(), Strings{"Read config...Error at:00000:(00)"});
}

// ---------------------------------------------------------------- refusals

struct RefusalCase {
  const char* what;
  bool chip;
  ModelCode model;
  const char* design;
  Strings messages;
};

TEST_F(RunControlTest, RefusalsSendNothingAndLogNoResult) {
  const RefusalCase cases[] = {
      {"no chip", false, ModelQel7720, "BLib3\\chip.bit", {"No chip selected! "}},
      {"no programmer", true, ModelNone, "BLib3\\chip.bit", {"Can't running without programmer model! "}},
      {"no chip design", true, ModelQel7720, "no_part", {"No chip selected! "}},
  };
  const ActionMember actions[] = {&TMainForm::ToolErase, &TMainForm::ToolBlank, &TMainForm::ToolWrite,
                                  &TMainForm::ToolVerify, &TMainForm::ToolWriteCfg, &TMainForm::ToolLock,
                                  &TMainForm::ToolRead, &TMainForm::ToolReadMID, &TMainForm::ToolReadCfg};
  for (const RefusalCase& c : cases) {
    for (ActionMember member : actions) {
      ui::Action* action = MainForm->*member;
      SCOPED_TRACE(std::string(c.what) + ", " + action->Name());
      Bind({"$Fonc:", "23 Write"});
      // Has to follow Bind, which installs the module entry again.
      if (!c.chip) moduleEntry = nullptr;
      modelCode = c.model;
      loadedBitstreamPath = c.design;
      programmer.ClearWrites();
      action->Execute();
      EXPECT_TRUE(module.calls.empty());
      EXPECT_TRUE(LogLines().empty());
      EXPECT_EQ(MessageTexts(), c.messages);
      EXPECT_TRUE(programmer.Writes().empty());
      // Put back before the next Bind, so that each round is bound under the fixture's normal
      // model and design.
      modelCode = ModelQel7720;
      loadedBitstreamPath = "BLib3\\chip.bit";
    }
    SCOPED_TRACE(std::string(c.what) + ", Go");
    Bind({"$Fonc:", "23 Write"});
    if (!c.chip) moduleEntry = nullptr;
    modelCode = c.model;
    loadedBitstreamPath = c.design;
    // "Go" writes its start line before the checks refuse it, so unlike the single actions it
    // leaves one log line, but it counts nothing.
    MainForm->ButtonGoClick();
    EXPECT_TRUE(module.calls.empty());
    EXPECT_EQ(LogLines(), Strings{"Start go..."});
    EXPECT_EQ(MessageTexts(), c.messages);
    EXPECT_EQ(completedCount, 0);
    modelCode = ModelQel7720;
    loadedBitstreamPath = "BLib3\\chip.bit";
  }
}

// ---------------------------------------------------------------- "Go"

TEST_F(RunControlTest, GoStopsAtTheFirstFailure) {
  SetEnableBeep(true);
  // Unchecks Blank, so 22 is skipped. Verify stays checked, and its absence below comes from the
  // failed Write alone.
  MainForm->CheckListBox1->SetChecked(1, false);
  module.Fail(OpWrite, 0x456, 0xA5);
  errorFlag = 1;
  MainForm->ButtonGo->Click();
  EXPECT_EQ(module.OperationCodes(), (Codes{21, 23}));
  EXPECT_EQ(FlagsOnEntry(), (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(LogLines(), (Strings{"Start go...", "Write...Error at:00456:(A5)"}));
  EXPECT_EQ(completedCount, 0);
  ASSERT_EQ(beeps.size(), 2u);  // the result line's and the sequence's error beep
  EXPECT_EQ(beeps[1].type, 16u);
}

TEST_F(RunControlTest, GoodGoIsTimedCountedAndBeeps) {
  CreateForm(AutoPro1);
  SetEnableBeep(true);
  uint32_t now = 5000;
  platform::SetClockSource([&now] { return now; });
  // Each operation takes 700 ms of the fake clock, so four of them give 2800 ms, logged as 2.8
  // seconds.
  module.onCall = [&now](int32_t) { now += 700; };
  MainForm->ButtonGo->Click();
  EXPECT_EQ(module.OperationCodes(), (Codes{21, 22, 23, 24}));
  EXPECT_EQ(LogLines(), (Strings{"Start go...", "Complete,  the work expend 2.8 second."}));
  EXPECT_FALSE(DispRun1->Visible());
  EXPECT_EQ(completedCount, 1);
  EXPECT_EQ(AutoPro1->Caption(), "Complete:    1");
  EXPECT_EQ(beeps, (std::vector<platform::BeepEvent>{{0, 0, 0}, {0, 300, 200}}));

  languageFlag = 1;
  SetEnableBeep(false);
  beeps.clear();
  MainForm->RichEdit2->Clear();
  MainForm->ButtonGo->Click();
  EXPECT_EQ(LogLines(), (Strings{"开始运行...", "正常结束,  这次操作用时2.8秒"}));
  // The count carries on from the first run, in the language now selected.
  EXPECT_EQ(AutoPro1->Caption(), "已经完成:    2");
  EXPECT_TRUE(beeps.empty());
}

TEST_F(RunControlTest, GoWithNothingCheckedCompletes) {
  for (int i = 0; i < 4; ++i) MainForm->CheckListBox1->SetChecked(i, false);
  MainForm->ButtonGo->Click();
  EXPECT_TRUE(module.calls.empty());
  ASSERT_EQ(LogLines().size(), 2u);
  // The real clock runs here, so the seconds vary and only the start of the line is compared;
  // rfind with position 0 tests for a prefix.
  EXPECT_EQ(LogLines()[1].rfind("Complete,  the work expend ", 0), 0u);
  EXPECT_EQ(completedCount, 1);
}

TEST_F(RunControlTest, GoWarnsOfAModifiedProject) {
  // The warning needs a path ending in lower-case ".qel" as well as a nonzero flag. ".QEL", or
  // ".qel" in a folder name, does not count as a project file.
  const struct {
    const char* path;
    int32_t flags;
    bool warning;
  } cases[] = {
      {"c:\\work\\board.qel", 2, true},  {"c:\\work\\board.qel", 0, false}, {"c:\\work\\board.QEL", 2, false},
      {"c:\\work.qel\\board", 2, false}, {"No", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    MainForm->RichEdit2->Clear();
    MainForm->projectPath = c.path;
    modifiedFlags = c.flags;
    MainForm->ButtonGo->Click();
    Strings log = LogLines();
    ASSERT_EQ(log.size(), c.warning ? 3u : 2u);
    if (c.warning) {
      EXPECT_EQ(log[2], "Warnning:  Project modified!");
      EXPECT_EQ(LogLineColor(2), 0x008000u);
    }
  }
}

TEST_F(RunControlTest, GoodGoWithStampSuppressionStillCounts) {
  module.deviceOutWords[DeviceOutNoStamp] = 1;
  Bind({"$Fonc:", "23 Write"});
  MainForm->ButtonGo->Click();
  EXPECT_EQ(completedCount, 1);
}

// ---------------------------------------------------------------- with the contact test

class RunControlContactTest : public RunControlTest {
 protected:
  void SetUp() override {
    RunControlTest::SetUp();
    model.Install();
    model.SeatDip(40);
    CreateForm(ShowBadPin);
    pinCheckEnabled = 1;
    module.deviceOutWords[DeviceOutGndPin] = 20;
    module.deviceOutWords[DeviceOutContactMaskLow] = 0xFFFFFFFF;
    module.deviceOutWords[DeviceOutContactMaskHigh] = 0x1FF;  // pins 1..40
    // Binds again because the base SetUp bound before the ground pin and contact masks were set.
    Bind({"$Fonc:", "23 Write"});
    // Pin 12 lacks contact from here on, which is what opens the dialog.
    model.SetTouching(12, false);
  }
  qeltest::ProgrammerModel model{programmer, "qel7720 ver3.10"};
};

TEST_F(RunControlContactTest, BadPinAnsweredAgainIgnoreAndCancel) {
  // Again, with the pin seated properly now: the write runs.
  ui.ExpectModal("ShowBadPin", [this](ui::Form&) {
    // The contact is mended while the dialog is open and before the click, so the repeated test
    // finds it good and no second dialog is expected.
    model.SetTouching(12, true);
    ShowBadPin->Button3->Click();
  });
  MainForm->ToolWrite->Execute();
  EXPECT_EQ(module.OperationCodes(), Codes{23});
  EXPECT_EQ(LogLines(), Strings{"Write...Complete"});

  // Ignore: the write runs from a clean flag although the pin lacks contact.
  model.SetTouching(12, false);
  // Cleared by hand instead of through Bind, since the same binding serves all the answers.
  module.ClearCalls();
  MainForm->RichEdit2->Clear();
  errorFlag = 1;
  ui.ExpectModal("ShowBadPin", [](ui::Form&) { ShowBadPin->Button2->Click(); });
  MainForm->ToolWrite->Execute();
  EXPECT_EQ(module.OperationCodes(), Codes{23});
  EXPECT_EQ(FlagsOnEntry(), std::vector<int32_t>{0});
  EXPECT_EQ(LogLines(), Strings{"Write...Complete"});

  // Cancel: nothing runs and no result line.
  module.ClearCalls();
  MainForm->RichEdit2->Clear();
  ui.ExpectModal("ShowBadPin", [](ui::Form&) { ShowBadPin->Button1->Click(); });
  MainForm->ToolWrite->Execute();
  EXPECT_TRUE(module.calls.empty());
  EXPECT_TRUE(LogLines().empty());
  // A cancelled contact test leaves the error flag set, although no operation ran.
  EXPECT_EQ(errorFlag, 1);

  // "Go" cancelled by the dialog's frame: nothing runs, nothing is counted.
  ui.ExpectModal("ShowBadPin", [](ui::Form& form) { form.CloseByFrame(); });
  MainForm->ButtonGo->Click();
  EXPECT_TRUE(module.calls.empty());
  EXPECT_EQ(completedCount, 0);
  // Confirms that each expected dialog really appeared; without it, a contact test that never ran
  // could go unnoticed.
  EXPECT_TRUE(ui.ScriptConsumed());
}

}  // namespace
