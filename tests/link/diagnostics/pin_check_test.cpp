/*
 * Runs CheckBeforeOperation against a modelled programmer and socket, and checks its verdict: 0
 * refuses, 1 passes, 2 follows an Ignore answer. The fixture puts the shared globals into the
 * state of a connected programmer with a chip chosen; a test then changes globals or pin contacts
 * and calls Check. Check empties the write record before the call, so the decoded commands belong
 * to the latest call alone. The bad-pin dialog opens inside that call, so its answer has to be
 * scripted with ExpectModal beforehand.
 */
#include "link/diagnostics/pin_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/forms.h"
#include "app/main_form.h"
#include "app/shell_globals.h"
#include "app/show_bad_pin.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "platform/exit.h"
#include "support/fake_module.h"
#include "support/fixture.h"
#include "support/programmer_model.h"
#include "support/stream_decoder.h"

namespace {

using Strings = std::vector<std::string>;

// Spells out runs of equal trace lines, such as the twenty 10 ms waits of the classic stream.
std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// Pin n is bit n-1, so PinsMask(1, 40) sets bits 0 to 39 and PinsMask(49, 64) sets bits 48 to 63.
// Pins must lie in 1 to 64, as a shift outside the 64-bit type is undefined. The 64-bit one
// matters too: a plain int would overflow for the upper pins.
uint64_t PinsMask(int first, int last) {
  uint64_t mask = 0;
  for (int pin = first; pin <= last; ++pin) mask |= uint64_t{1} << (pin - 1);
  return mask;
}

// A 40-pin chip with its ground on pin 20, seated in the socket of a connected
// programmer with a chip design loaded; the pin-contact setting is on.
class PinCheckTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    model.Install();
    // The form has to exist before a check finds a bad pin, since the scripted answers click its
    // buttons through the global ShowBadPin.
    CreateForm(ShowBadPin);
    Connect(ModelQel7720, "3.10");
    loadedBitstreamPath = "BLib3\\At89c51.bit";
    moduleEntry = &qeltest::FakeModule::Entry;
    selectedSubType = 1;
    model.SeatDip(40);
  }
  // Changes just what the program believes it is connected to; the model keeps the identification
  // it was constructed with.
  void Connect(ModelCode code, const char* firmware) {
    modelCode = code;
    std::strcpy(firmwareText, firmware);
  }
  // The defaults suit the seated 40-pin chip: all 40 pins tested, ground on pin 20. Note that
  // CheckBeforeOperation takes the ground first and the mask second, the reverse of this helper.
  int32_t Check(uint64_t mask = PinsMask(1, 40), int32_t ground = 20) {
    programmer.ClearWrites();
    return CheckBeforeOperation(ground, mask);
  }
  // Copies one entry past badPinCount, so the closing 0 of the list is compared as well. Bad pins
  // 17 and 33 give {17, 33, 0}, and a clean result gives {0}.
  std::vector<int32_t> BadPins() const {
    return std::vector<int32_t>(badPinList, badPinList + badPinCount + 1);
  }
  std::string Trace() const { return qeltest::JoinTrace(qeltest::DecodeExchanges(programmer.Exchanges())); }
  // One contact test reads registers 22 to 27 once each, so counting the reads of register 22
  // counts the tests that were run.
  int ContactReads() const {
    int reads = 0;
    for (const std::string& line : qeltest::DecodeWrites(programmer.Writes())) reads += line == "CmdReadRegister 22";
    return reads;
  }

  qeltest::FakeModule module;
  qeltest::ProgrammerModel model{programmer, "qel7720 ver3.10"};
};

// ---------------------------------------------------------------- refusals and passes without a test

struct GateCase {
  // The row's title, shown by SCOPED_TRACE when an expectation of that row fails.
  const char* what;
  // False clears moduleEntry, which is how the program sees that no chip is selected.
  bool chip;
  ModelCode model;
  const char* firmware;
  // The value "no_part" means that no chip design is loaded.
  const char* design;
  uint8_t pinCheck;
  uint64_t mask;
  int32_t result;
  Strings messages;
  // Tells apart two refusals with the same text: "No chip selected! " comes without a beep when no
  // module is bound, and with one beep when the design is absent.
  int beeps;
};

TEST_F(PinCheckTest, RefusalsAndPassesWithoutContactTest) {
  const GateCase cases[] = {
      {"no chip selected", false, ModelQel7720, "3.10", "x.bit", 1, PinsMask(1, 40), 0, {"No chip selected! "}, 0},
      {"no programmer", true, ModelNone, "", "x.bit", 1, PinsMask(1, 40), 0,
       {"Can't running without programmer model! "}, 1},
      {"no chip design", true, ModelQel7720, "3.10", "no_part", 1, PinsMask(1, 40), 0, {"No chip selected! "}, 1},
      {"pin-map firmware needs no design", true, ModelQel7720, "5.02", "no_part", 0, PinsMask(1, 40), 1, {}, 0},
      {"older model needs no design and no test", true, ModelQel417, "3.10", "no_part", 1, PinsMask(1, 40), 1, {}, 0},
      {"pin-contact setting off", true, ModelQel7720, "3.10", "x.bit", 0, PinsMask(1, 40), 1, {}, 0},
      {"no contact mask", true, ModelQel7720, "3.10", "x.bit", 1, 0, 1, {}, 0},
  };
  // Messages and beeps accumulate in the fixture, so they are emptied for each row; otherwise a
  // row would also see those of the rows before it.
  for (const GateCase& c : cases) {
    SCOPED_TRACE(c.what);
    ui.ClearMessages();
    beeps.clear();
    moduleEntry = c.chip ? &qeltest::FakeModule::Entry : nullptr;
    Connect(c.model, c.firmware);
    loadedBitstreamPath = c.design;
    pinCheckEnabled = c.pinCheck;
    EXPECT_EQ(Check(c.mask), c.result);
    EXPECT_EQ(MessageTexts(), c.messages);
    EXPECT_EQ(static_cast<int>(beeps.size()), c.beeps);
    if (c.beeps) {
      EXPECT_EQ(beeps[0].type, 16u);
    }
    // All these verdicts are reached before anything is sent, so not even a supply setting may
    // appear.
    EXPECT_TRUE(programmer.Writes().empty());
  }
}

// A detached programmer raises ProgramExit instead of returning a verdict. If Check did return,
// FAIL would leave the test at once, and the message comparison below would not run.
TEST_F(PinCheckTest, UnpluggedProgrammerEndsTheProgram) {
  Connect(ModelDetached, "3.10");
  try {
    Check();
    FAIL() << "the program went on";
  } catch (const platform::ProgramExit& exit) {
    EXPECT_EQ(exit.code, 1);
  }
  EXPECT_EQ(MessageTexts(), Strings{"Can't running without programmer model! "});
}

// With autoMode set, the contact test runs although pinCheckEnabled is 0; the count of reads
// proves it, because the result 1 alone would also come from a skipped test.
TEST_F(PinCheckTest, ContinuousModeTestsEvenWithTheSettingOff) {
  pinCheckEnabled = 0;
  autoMode = 1;
  EXPECT_EQ(Check(), 1);
  EXPECT_EQ(ContactReads(), 1);
}

// ---------------------------------------------------------------- the contact test

TEST_F(PinCheckTest, AllPinsInContact) {
  // Starts from 1 so that the 0 expected below shows that a pass clears the flag.
  errorFlag = 1;
  EXPECT_EQ(Check(), 1);
  EXPECT_EQ(errorFlag, 0);
  EXPECT_EQ(BadPins(), std::vector<int32_t>{0});
  EXPECT_EQ(noChipPlaced, 0);
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_TRUE(ui.ModalForms().empty());
}

// The whole trace is compared, so order, flushes and waits all count. Ground, VPP and VCC are
// taken off before pin 20 is fed, and the feed is removed before ground returns, so the pin is not
// fed and grounded at once.
TEST_F(PinCheckTest, NewTestCommandStream) {
  Check();
  EXPECT_EQ(Trace(),
            "CmdWriteRegister 29 134\n"          // ground off
            "--- flush\n"
            "CmdSetting SettingGndPin 0\n"
            "--- flush\n"
            "CmdSetting SettingVppPin 0\n"
            "--- flush\n"
            "CmdSetting SettingVccPin 0\n"
            "--- flush\n"
            "CmdWait10ms\n"
            "CmdWait10ms\n"
            "CmdWriteRegister 27 255\n"          // pin drivers on
            "--- flush\n"
            "CmdSetting SettingPullUps 0\n"
            "--- flush\n"
            "CmdSetting SettingVccPin 20\n"      // the chip's ground pin fed by VCC
            "--- flush\n"
            "CmdWait10ms\n"
            "--- flush\n"
            "CmdWait10ms\n"
            "CmdReadRegister 22\n"
            "CmdReadRegister 23\n"
            "CmdReadRegister 24\n"
            "CmdReadRegister 25\n"
            "CmdReadRegister 26\n"
            "CmdReadRegister 27\n"
            "CmdReply64\n"
            "--- read 64\n"
            "CmdSetting SettingVccPin 0\n"
            "--- flush\n"
            "CmdWait10ms\n"
            "--- flush\n"
            "CmdSetting SettingPullUps 1\n"
            "--- flush\n"
            "CmdWriteRegister 27 0\n"            // pin drivers off
            "--- flush\n"
            "CmdSetting SettingGndPin 20\n"      // the chip's ground connected again
            "--- flush\n"
            "CmdWait10ms\n");
  // The text shows what was sent; these lines check the state it leaves in the modelled
  // programmer, ready for the operation that follows.
  EXPECT_TRUE(model.PullUpsOn());
  EXPECT_FALSE(model.PinDriversEnabled());
  EXPECT_EQ(model.GndPins(), std::set<int>{20});
  EXPECT_TRUE(model.VccPins().empty());
}

// This model feeds the ground pin from VPP, so the level has to be lowered from 12.5 V for the
// test and put back afterwards. The setting carries tenths of a volt: 12500 mV is sent as 125, and
// 5 V as 50. Each change passes through 0 first.
TEST_F(PinCheckTest, ClassicTestCommandStream) {
  Connect(ModelQel6650, "3.10");
  SetVppVoltage(12500);
  // Sends the commands of the 12.5 V setting now, so that Check's clearing removes them from the
  // record and the trace starts with the contact test.
  FlushCommands();
  Check(PinsMask(1, 40), 20);
  EXPECT_EQ(Trace(),
            "CmdWriteRegister 29 134\n"
            "--- flush\n"
            "CmdSetting SettingGndPin 0\n"
            "--- flush\n"
            "CmdSetting SettingVppPin 0\n"
            "--- flush\n"
            "CmdSetting SettingVccPin 0\n"
            "--- flush\n"
            "CmdWait10ms\n"
            "CmdWait10ms\n"
            "CmdWriteRegister 27 255\n"
            "--- flush\n"
            "CmdSetting SettingPullUps 0\n"
            "--- flush\n"
            "CmdSetting SettingVppLevel 0\n"     // VPP to 5 V through 0 V
            "--- flush\n"
            "CmdWait10ms\n"
            "--- flush\n"
            "CmdSetting SettingVppLevel 50\n"
            "--- flush\n"
            "CmdWait10ms\n" +
                Repeat("CmdWait10ms\n", 20) +       // 200 ms for VPP to settle
                "--- flush\n"
                "CmdSetting SettingVppPin 20\n"     // pin 20 is fed by VPP
                "--- flush\n"
                "CmdWait10ms\n"
                "CmdWait10ms\n"
                "CmdReadRegister 22\n"
                "CmdReadRegister 23\n"
                "CmdReadRegister 24\n"
                "CmdReadRegister 25\n"
                "CmdReadRegister 26\n"
                "CmdReadRegister 27\n"
                "CmdReply64\n"
                "--- read 64\n"
                "CmdSetting SettingVppPin 0\n"
                "--- flush\n"
                "CmdSetting SettingVccPin 0\n"
                "--- flush\n"
                "CmdWait10ms\n"
                "--- flush\n"
                "CmdSetting SettingPullUps 1\n"
                "--- flush\n"
                "CmdWriteRegister 27 0\n"
                "--- flush\n"
                "CmdSetting SettingVppLevel 0\n"     // the saved VPP level back
                "--- flush\n"
                "CmdWait10ms\n"
                "--- flush\n"
                "CmdSetting SettingVppLevel 125\n"
                "--- flush\n"
                "CmdWait10ms\n"
                "--- flush\n"
                "CmdSetting SettingGndPin 20\n"
                "--- flush\n"
                "CmdWait10ms\n");
  // Both values must still be 12500: the temporary 5 V may not remain as the program's idea of the
  // level.
  EXPECT_EQ(savedVppLevel, 12500);
  EXPECT_EQ(vppLevel, 12500);
}

// The ground argument is either a pin number or one of the codes 100 and 101, which stand for
// fixed routings. Code 100 on the classic model, for example, gives VPP on pin 30 and VCC on pin
// 11.
struct GroundDriveCase {
  const char* what;
  ModelCode model;
  int32_t ground;
  Strings drive;  // the routing lines between the preparation and the register reads
};

TEST_F(PinCheckTest, GroundPinDriveByCodeAndModel) {
  const GroundDriveCase cases[] = {
      {"classic, code 100", ModelQel6650, 100, {"CmdSetting SettingVppPin 30", "CmdSetting SettingVccPin 11"}},
      {"classic, code 101", ModelQel6650, 101, {"CmdSetting SettingVccPin 13"}},
      {"classic, pin 10 by VPP", ModelQel6650, 10, {"CmdSetting SettingVppPin 10"}},
      {"classic, pin 31 by VPP", ModelQel6650, 31, {"CmdSetting SettingVppPin 31"}},
      {"classic, pin 16 by VCC", ModelQel6650, 16, {"CmdSetting SettingVccPin 16"}},
      {"new, code 100", ModelQel7720, 100, {"CmdSetting SettingVccPin 30", "CmdSetting SettingVccPin 139"}},
      {"new, code 101", ModelQel7720, 101, {"CmdSetting SettingVccPin 13"}},
      {"new, pin 10 by VCC", ModelQel7720, 10, {"CmdSetting SettingVccPin 10"}},
  };
  for (const GroundDriveCase& c : cases) {
    SCOPED_TRACE(c.what);
    Connect(c.model, "3.10");
    Check(PinsMask(1, 40), c.ground);
    Strings drive;
    for (const std::string& line : qeltest::DecodeWrites(programmer.Writes())) {
      const bool routing =
          line.rfind("CmdSetting SettingVppPin ", 0) == 0 || line.rfind("CmdSetting SettingVccPin ", 0) == 0;
      // Drops the lines that switch a supply off. The space in " 0" matters: "SettingVppPin 10"
      // and "SettingVccPin 30" also end in 0 but route a real pin and must be kept.
      const bool off = line.size() > 2 && line.compare(line.size() - 2, 2, " 0") == 0;
      if (routing && !off) drive.push_back(line);
    }
    EXPECT_EQ(drive, c.drive);
  }
}

TEST_F(PinCheckTest, RegisterPullUpModelsSwitchPullUpsByRegister) {
  Connect(ModelQel6640, "3.10");
  Check();
  Strings registers;
  for (const std::string& line : qeltest::DecodeWrites(programmer.Writes())) {
    // VPP level lines are collected too, although none is expected: their absence from the result
    // shows that this model's test leaves the level alone.
    if (line.rfind("CmdWriteRegister 4 ", 0) == 0 || line.rfind("CmdSetting SettingPullUps", 0) == 0 ||
        line.rfind("CmdSetting SettingVppLevel", 0) == 0) {
      registers.push_back(line);
    }
  }
  // The pull-ups go off with 12 and on again with 0, all through register 4 and without
  // SettingPullUps.
  EXPECT_EQ(registers, (Strings{"CmdWriteRegister 4 12", "CmdWriteRegister 4 0"}));
  EXPECT_TRUE(model.PullUpsOn());
}

TEST_F(PinCheckTest, BadPinAnsweredAgainThenPasses) {
  model.SetTouching(17, false);
  model.SetTouching(33, false);
  // The handler runs while Check waits in the dialog. It restores both contacts before clicking
  // Again, so the second round finds nothing wrong.
  ui.ExpectModal("ShowBadPin", [this](ui::Form&) {
    EXPECT_EQ(BadPins(), (std::vector<int32_t>{17, 33, 0}));
    EXPECT_EQ(ShowBadPin->Label1->Caption(), "Some pins not contacted(red):");
    EXPECT_EQ(ShowBadPin->Button3->Caption(), "Again");
    model.SetTouching(17, true);
    model.SetTouching(33, true);
    ShowBadPin->Button3->Click();
  });
  errorFlag = 1;
  EXPECT_EQ(Check(), 1);
  EXPECT_EQ(ContactReads(), 2);  // the whole test again, register reads included
  EXPECT_EQ(BadPins(), std::vector<int32_t>{0});
  EXPECT_EQ(errorFlag, 0);
  // Just the first round beeps, since the second one passes.
  ASSERT_EQ(beeps.size(), 1u);
  EXPECT_EQ(beeps[0].type, 16u);
}

// Each round has a different bad pin. The second dialog must show 5 without 17, which fails if a
// new round appends to the old list. Again is answered once; the second dialog is cancelled, hence
// the result 0.
TEST_F(PinCheckTest, BadPinAnsweredAgainTwiceRebuildsTheList) {
  model.SetTouching(17, false);
  ui.ExpectModal("ShowBadPin", [this](ui::Form&) {
    model.SetTouching(17, true);
    model.SetTouching(5, false);
    ShowBadPin->Button3->Click();
  });
  ui.ExpectModal("ShowBadPin", [this](ui::Form&) {
    EXPECT_EQ(BadPins(), (std::vector<int32_t>{5, 0}));
    ShowBadPin->Button1->Click();
  });
  EXPECT_EQ(Check(), 0);
  EXPECT_EQ(ContactReads(), 2);
}

// Ignore returns 2 rather than 1, so a caller can tell it from a real pass. Both starting values
// of errorFlag are tried, because one alone could not tell "left as it was" from "set to that
// value".
TEST_F(PinCheckTest, BadPinAnsweredIgnore) {
  model.SetTouching(17, false);
  ui.ExpectModal("ShowBadPin", [](ui::Form&) { ShowBadPin->Button2->Click(); });
  errorFlag = 1;
  EXPECT_EQ(Check(), 2);
  EXPECT_EQ(errorFlag, 1);  // as it was
  errorFlag = 0;
  ui.ExpectModal("ShowBadPin", [](ui::Form&) { ShowBadPin->Button2->Click(); });
  EXPECT_EQ(Check(), 2);
  EXPECT_EQ(errorFlag, 0);
}

// Closing the window by its frame has to count as Cancel: the check refuses and sets errorFlag.
TEST_F(PinCheckTest, BadPinAnsweredCancelOrClosedByTheFrame) {
  model.SetTouching(17, false);
  for (bool byFrame : {false, true}) {
    SCOPED_TRACE(byFrame ? "frame" : "Cancel");
    ui.ExpectModal("ShowBadPin", [byFrame](ui::Form& form) {
      if (byFrame) {
        form.CloseByFrame();
      } else {
        ShowBadPin->Button1->Click();
      }
    });
    errorFlag = 0;
    EXPECT_EQ(Check(), 0);
    EXPECT_EQ(errorFlag, 1);
    EXPECT_EQ(ShowBadPin->GetModalResult(), 0);
  }
  // Confirms that both scripted dialogs were really opened.
  EXPECT_TRUE(ui.ScriptConsumed());
}

// Continuous mode has nobody to answer a dialog, so the refusal shows in the result and errorFlag
// alone. The bad-pin list is still filled.
TEST_F(PinCheckTest, ContinuousModeRefusesSilently) {
  autoMode = 1;
  model.SetTouching(17, false);
  EXPECT_EQ(Check(), 0);
  EXPECT_EQ(errorFlag, 1);
  EXPECT_TRUE(beeps.empty());
  EXPECT_TRUE(ui.ModalForms().empty());
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(BadPins(), (std::vector<int32_t>{17, 0}));
}

// Contact on the ground pin alone is no sign of a chip, so touching {20} must end like an empty
// socket: a message in place of the bad-pin dialog.
TEST_F(PinCheckTest, NoChipPlaced) {
  const struct {
    const char* what;
    std::vector<int> touching;
  } cases[] = {{"empty socket", {}}, {"only the ground pin touches", {20}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (int pin = 1; pin <= 40; ++pin) model.SetTouching(pin, false);
    for (int pin : c.touching) model.SetTouching(pin, true);
    // Starts on another page, so that finding TabSheet3 active below proves the check switched to
    // it.
    MainForm->PageControl1->SetActivePage(MainForm->TabSheet1);
    ui.ClearMessages();
    beeps.clear();
    errorFlag = 0;
    EXPECT_EQ(Check(), 0);
    EXPECT_EQ(noChipPlaced, 1);
    EXPECT_EQ(errorFlag, 1);
    EXPECT_EQ(MessageTexts(), Strings{"No any chip placed! "});
    EXPECT_EQ(MainForm->PageControl1->ActivePage(), MainForm->TabSheet3);
    EXPECT_EQ(beeps.size(), 1u);
    EXPECT_TRUE(ui.ModalForms().empty());
  }
}

// Code 100 is not a pin number, so it takes no pin out of the search for a placed chip. Contacts
// on pins 11 and 30 are enough to keep noChipPlaced at 0, and the missing contacts lead to the
// bad-pin dialog instead.
TEST_F(PinCheckTest, GroundCodesExcludeNoPin) {
  // With code 100 a chip touching only on pin 11 still counts as placed.
  for (int pin = 1; pin <= 40; ++pin) model.SetTouching(pin, pin == 11 || pin == 30);
  ui.ExpectModal("ShowBadPin", [](ui::Form&) { ShowBadPin->Button1->Click(); });
  EXPECT_EQ(Check(PinsMask(1, 40), 100), 0);
  EXPECT_EQ(noChipPlaced, 0);
}

// The extra mask bits stand for pins 49 to 64. The result must stay 1, with no dialog scripted, as
// for the plain 40-pin mask.
TEST_F(PinCheckTest, MaskBitsAbove48AreNotTested) {
  EXPECT_EQ(Check(PinsMask(1, 40) | PinsMask(49, 64)), 1);
}

}  // namespace
