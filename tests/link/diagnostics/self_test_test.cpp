/*
 * Runs the programmer's self test against a modelled programmer, whole and in parts. Use gives the
 * model and the program's globals the same identity, a test may then make a pin stick or change
 * the stored data or state letter, and RunSelfTest goes through its steps until one fails. The
 * outcome is read from failureCode and failurePin, the log, the beeps and the settings in the
 * order the model received them. The pin lists and the state check are also called directly, where
 * the model code and firmware version decide the answer.
 */
#include "link/diagnostics/self_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/disp_timer.h"
#include "app/forms.h"
#include "app/self_win.h"
#include "app/shell_globals.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "platform/beep.h"
#include "support/fixture.h"
#include "support/programmer_model.h"
#include "support/stream_decoder.h"

namespace {

using Lines = std::vector<std::string>;

// Pairs the code the program uses with the text the device answers. The two must name the same
// model, and the text needs a "ver" part, from which Use takes the firmware version.
struct Programmer {
  ModelCode model;
  const char* identification;
};

// Lets GoogleTest print the parameter as readable text when a case fails.
std::ostream& operator<<(std::ostream& out, const Programmer& p) { return out << p.identification; }

class SelfTestTest : public qeltest::ProgramFixture {
 protected:
  // Creates both forms the self test works with: SelfWin runs it and holds the result, DispTimer1
  // is the busy window.
  void SetUp() override {
    ProgramFixture::SetUp();
    model.Install();
    CreateForm(SelfWin);
    CreateForm(DispTimer1);
    // The test design in every bitstream folder of the working folder.
    workDir = userFolder.substr(0, userFolder.size() - 1) + "\\";
    // Which folder the design is read from depends on the model, so each one gets a copy and a
    // test can use any model.
    for (const char* folder : {"BLib", "BLib2", "BLib3", "BLib4"}) {
      std::filesystem::create_directories(userFolder + folder);
      std::ofstream bit(userFolder + folder + "/testpin.bit", std::ios::binary);
      bit << std::string("header") << '\xFF' << std::string(130, '\x5A');
    }
  }

  // The programmer the program found at start-up.
  void Use(const Programmer& p) {
    // "qel6640 ver1.05" gives the version text "1.05", starting three characters after the "v".
    // The buffer is zeroed first and the copy leaves its last byte alone, so the text is always
    // terminated, and without "ver" it stays empty.
    model.SetIdentification(p.identification);
    modelCode = p.model;
    std::memset(firmwareText, 0, sizeof firmwareText);
    const char* ver = std::strstr(p.identification, "ver");
    if (ver != nullptr) std::strncpy(firmwareText, ver + 3, sizeof firmwareText - 1);
  }

  // Decodes the recorded exchanges, reads included, one line for each command, flush or read.
  Lines Stream() const { return qeltest::DecodeExchanges(programmer.Exchanges()); }

  // Values of one setting in the order the programmer received them.
  std::vector<int> SettingValues(uint8_t id) const {
    std::vector<int> values;
    for (const auto& [setting, value] : model.Settings()) {
      if (setting == id) values.push_back(value);
    }
    return values;
  }

  // Picks the pin reports out of the log, in log order, so that tests need not know the lines
  // around them.
  Lines BadPinLines() const {
    Lines lines;
    for (const std::string& line : LogLines()) {
      if (line.rfind("Bad pin: ", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  // Answers for the hardware: it holds the pin levels and supplies, and records settings and
  // design loads for the tests to inspect.
  qeltest::ProgrammerModel model{programmer};
};

// The leading digit of the version matters as much as the model: with firmware 5 the 6680 skips
// the pull-up and stored-data steps and pin 40, while firmware 3 on the same model checks pin 40.
const Programmer kQel6640{ModelQel6640, "qel6640 ver1.05"};
const Programmer kQel6680Fw5{ModelQel6680, "qel6680 ver5.01"};
const Programmer kQel6685{ModelQel6685, "qel6685 ver2.20"};
const Programmer kQel7710{ModelQel7710, "qel7710 ver2.03"};
const Programmer kQel7720{ModelQel7720, "qel7720 ver3.10"};
const Programmer kQel7730{ModelQel7730, "qel7730 ver2.11"};

// ---------------------------------------------------------------- the whole test

class HealthyProgrammerTest : public SelfTestTest, public ::testing::WithParamInterface<Programmer> {};

// The path starts with the name of another design, so that "no_part" afterwards proves the test
// has reset it. VPP and VCC must end up on no pin.
TEST_P(HealthyProgrammerTest, PassesAndSaysSo) {
  Use(GetParam());
  loadedBitstreamPath = "c:\\qel\\BLib4\\qel6620.bit";

  SelfWin->RunSelfTest();

  EXPECT_EQ(SelfWin->failureCode, SelfTestPassed);
  EXPECT_EQ(SelfWin->failurePin, 0);
  EXPECT_EQ(LogLines(), (Lines{"Check-up programmer... ", "Note:Remove any thing on programmer! ",
                               "The programmer all right "}));
  EXPECT_EQ(beeps, (std::vector<platform::BeepEvent>{{platform::kBeepDefault, 0, 0}}));
  EXPECT_TRUE(MessageTexts().empty());
  // The FPGA holds the test design: no chip may run until one is applied again.
  EXPECT_EQ(loadedBitstreamPath, "no_part");
  // Left with the pull-ups on and the busy window hidden.
  EXPECT_TRUE(model.PullUpsOn());
  EXPECT_FALSE(DispTimer1->Visible());
  EXPECT_TRUE(model.VppPins().empty());
  EXPECT_TRUE(model.VccPins().empty());
}

// The models differ in which steps they run and which pins they walk, so each takes its own way to
// the same passed result.
INSTANTIATE_TEST_SUITE_P(Models, HealthyProgrammerTest,
                         ::testing::Values(kQel6640, kQel6680Fw5, kQel6685, kQel7710, kQel7720, kQel7730));

// The path already names the test design, yet one load must still take place: the self test may
// not rely on the remembered path.
TEST_F(SelfTestTest, LoadsTheTestDesignEvenWhenItWasLoadedBefore) {
  Use(kQel7720);
  loadedBitstreamPath = workDir + "BLib4\\testpin.bit";
  SelfWin->RunSelfTest();
  EXPECT_EQ(model.FpgaBegins(), 1);
  EXPECT_EQ(model.FpgaData().size(), 180u);
  EXPECT_EQ(SelfWin->failureCode, SelfTestPassed);
}

// The same three log lines as in a passing English run, chosen by languageFlag.
TEST_F(SelfTestTest, ReportsInChinese) {
  Use(kQel7720);
  languageFlag = 1;
  SelfWin->RunSelfTest();
  EXPECT_EQ(LogLines(), (Lines{"正在自检...", "提醒:   要保持空的插座!", "自检完成,编程器硬件正常"}));
}

// One broken pin: the step that finds it records its code, the pin is logged
// where the step logs pins, and no later step runs.
struct BrokenPin {
  Programmer programmer;
  int pin;
  int level;  // what the pin reads whatever happens
  // The code of the step expected to notice the fault first.
  int32_t code;
  // 0 where the step blames no pin, as with the VPP level: pin 40 stays low, but neither
  // failurePin nor the log names it.
  int32_t failingPin;
  Lines badPinLines;
  const char* what;
};

std::ostream& operator<<(std::ostream& out, const BrokenPin& c) { return out << c.what; }

class BrokenPinTest : public SelfTestTest, public ::testing::WithParamInterface<BrokenPin> {};

// Besides the code, a failure must leave the programmer as tidy as a pass does: pull-ups on and
// the loaded design forgotten.
TEST_P(BrokenPinTest, ReportsTheFailureCode) {
  const BrokenPin& c = GetParam();
  Use(c.programmer);
  model.StickPin(c.pin, c.level);

  SelfWin->RunSelfTest();

  EXPECT_EQ(SelfWin->failureCode, c.code);
  EXPECT_EQ(SelfWin->failurePin, c.failingPin);
  EXPECT_EQ(BadPinLines(), c.badPinLines);
  // The pin reports come earlier in the log and vary by case, so just the last two lines are
  // compared. The size is asserted first because end() - 2 needs two entries.
  const Lines log = LogLines();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(Lines(log.end() - 2, log.end()),
            (Lines{"The programmer has a problem! ", "Note:Remove any thing on programmer! "}));
  EXPECT_EQ(beeps, (std::vector<platform::BeepEvent>{{platform::kBeepHand, 0, 0}}));
  EXPECT_TRUE(model.PullUpsOn());
  EXPECT_EQ(loadedBitstreamPath, "no_part");
}

// Each pin is picked so that the intended step meets it first. On the 6640, pin 2 is in none of
// the VCC, VPP and ground lists, so the pull-up step has to find it. On the 6680, pin 8 is in the
// VCC list but not the VPP list, and pin 1 the other way round. Cases are named by index because
// GoogleTest names allow no spaces.
INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenPinTest,
    ::testing::Values(
        BrokenPin{kQel7720, 17, 1, SelfTestSocketNotEmpty, 17, {"Bad pin: 17"}, "pin high in the empty socket"},
        // Pin 20 is fed in step 1 and not checked there; grounding it fails.
        BrokenPin{kQel6640, 20, 1, SelfTestGndSwitch, 20, {"Bad pin: 20"}, "ground does not pull the pin low"},
        BrokenPin{kQel6640, 10, 0, SelfTestGndIdle, 10, {"Bad pin: 10"}, "ground pin low with nothing routed"},
        BrokenPin{kQel6640, 40, 0, SelfTestVppLevel, 0, {}, "VPP test pin stays low"},
        BrokenPin{kQel6640, 2, 0, SelfTestPullUp, 2, {"Bad pin: 2"}, "pull-up does not lift the pin"},
        // Firmware '5' has no pull-up step: the VCC and VPP steps find these pins.
        BrokenPin{kQel6680Fw5, 8, 0, SelfTestVccPin, 8, {"Bad pin: 8"}, "VCC does not reach the pin"},
        BrokenPin{kQel6680Fw5, 1, 0, SelfTestVppPin, 1, {"Bad pin: 1"}, "VPP does not reach the pin"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Looks at the settings the model received, since the failure code alone would not show whether
// later steps had still run.
TEST_F(SelfTestTest, AStepThatFailsEndsTheTest) {
  Use(kQel7720);
  model.StickPin(17, 1);
  SelfWin->RunSelfTest();
  // Step 1 failed: the state request of step 2 and everything after it are never sent.
  EXPECT_TRUE(SettingValues(SettingProgrammerState).empty());
  // Only the grounds of the start and of step 1 were set.
  EXPECT_EQ(SettingValues(SettingGndPin), std::vector<int>({0, 0}));
}

// Step 1 reads the whole socket before it gives up: both pins are logged, and failurePin keeps the
// last one, 45. A 48-pin model is needed for pin 45 to be looked at.
TEST_F(SelfTestTest, EveryHighPinOfTheEmptySocketIsLogged) {
  Use(kQel7720);
  model.StickPin(3, 1);
  model.StickPin(45, 1);
  SelfWin->RunSelfTest();
  EXPECT_EQ(BadPinLines(), (Lines{"Bad pin: 3", "Bad pin: 45"}));
  EXPECT_EQ(SelfWin->failureCode, SelfTestSocketNotEmpty);
  EXPECT_EQ(SelfWin->failurePin, 45);
  EXPECT_EQ(errorFlag, 2);
}

// Pins 1 and 35 are the first and last entries of this model's VPP list, so logging both shows
// that the scan reaches the end after an early fault. Neither is in its VCC list, so the VCC step
// before it passes.
TEST_F(SelfTestTest, VppDeviationsAreAllLoggedAndTheScanGoesOn) {
  Use(kQel6680Fw5);
  model.StickPin(1, 0);
  model.StickPin(35, 0);
  SelfWin->RunSelfTest();
  EXPECT_EQ(SelfWin->failureCode, SelfTestVppPin);
  EXPECT_EQ(BadPinLines(), (Lines{"Bad pin: 1", "Bad pin: 35"}));
}

// Uses a model with firmware 4, for which the letter 'l' is wrong, although the 6640 accepts it.
TEST_F(SelfTestTest, FirmwareFourWithAnotherStateLetterFailsAtTheStateStep) {
  Use({ModelQel6690, "qel6690 ver4.00"});
  model.SetStateLetter('l');
  SelfWin->RunSelfTest();
  EXPECT_EQ(SelfWin->failureCode, SelfTestState);
  EXPECT_TRUE(BadPinLines().empty());
  // Nothing after the state step: no VPP test pin, no ground walk.
  EXPECT_TRUE(SettingValues(SettingVppTestPin).empty());
  EXPECT_EQ(SettingValues(SettingGndPin), std::vector<int>({0, 0}));
}

// A stored text starting with 19990101 is refused. The fault lies in the data and not in a pin, so
// failurePin stays 0.
TEST_F(SelfTestTest, StoredDataMustBeginWithAYear) {
  Use(kQel6640);
  model.SetStoredMemory(0x2200, "19990101QEL");
  SelfWin->RunSelfTest();
  EXPECT_EQ(SelfWin->failureCode, SelfTestStoredData);
  EXPECT_EQ(SelfWin->failurePin, 0);
}

// The text that fails the 6640 is placed at the same address, 0x2200, and must do no harm here,
// because this model is read from 0x8200.
TEST_F(SelfTestTest, StoredDataOfModel7730LiesAt0x8200) {
  Use(kQel7730);
  model.SetStoredMemory(0x2200, "19990101QEL");
  SelfWin->RunSelfTest();
  EXPECT_EQ(SelfWin->failureCode, SelfTestPassed);

  // 64 requests of one byte each, one write apiece, then the reply.
  Lines expected;
  // The requests run from 0x8200 to 0x823F: the high byte stays 0x82 and the low byte counts from
  // 0x00 to 0x3F.
  for (int i = 0; i < 64; ++i) {
    char line[40];
    std::snprintf(line, sizeof line, "CmdReadMemoryByte 0x82 0x%02X", i);
    expected.push_back(line);
    expected.push_back("--- flush");
  }
  expected.push_back("CmdReply64");
  expected.push_back("--- read 64");
  const Lines stream = Stream();
  // The steps before this one have already sent commands, so the comparison starts at the first
  // memory request.
  const auto first = std::find(stream.begin(), stream.end(), "CmdReadMemoryByte 0x82 0x00");
  ASSERT_NE(first, stream.end());
  EXPECT_EQ(Lines(first, first + static_cast<long>(expected.size())), expected);
}

// Each of the three models adds one message and nothing else: the refusal comes before the first
// command and before the first log line.
TEST_F(SelfTestTest, ModelsWithoutTheTestAreRefused) {
  for (ModelCode code : {ModelNone, ModelQel0093, ModelQel417}) {
    modelCode = code;
    SelfWin->RunSelfTest();
  }
  EXPECT_EQ(MessageTexts(), Lines(3, "This modal not suport back-check!"));
  EXPECT_TRUE(programmer.Writes().empty());
  EXPECT_TRUE(LogLines().empty());
}

// ---------------------------------------------------------------- the steps' details

TEST_F(SelfTestTest, Model7720FeedsPin20WithVccAndSkipsTheVppLevelStep) {
  Use(kQel7720);
  SelfWin->RunSelfTest();
  const std::vector<int> vccPins = SettingValues(SettingVccPin);
  ASSERT_GE(vccPins.size(), 3u);
  // Start-up routing clears VCC, then step 1 routes it to pin 20.
  EXPECT_EQ(vccPins[0], 0);
  EXPECT_EQ(vccPins[1], 20);
  // The second VCC level received is 33, the one that goes with feeding pin 20.
  EXPECT_EQ(SettingValues(SettingVccLevel).at(1), 33);
  EXPECT_TRUE(SettingValues(SettingVppTestPin).empty());
  const std::vector<int> vppPins = SettingValues(SettingVppPin);
  // This model's VPP list holds all 48 pins, so the VPP walk routes pin 20 once. A second time
  // would mean that step 1 had used VPP too.
  EXPECT_EQ(std::count(vppPins.begin(), vppPins.end(), 20), 1);
}

TEST_F(SelfTestTest, OlderModelsFeedPin20WithVppAndTestTheVppLevel) {
  Use(kQel6640);
  SelfWin->RunSelfTest();
  // The first pin VPP is routed to is pin 20, in step 1; VCC never goes there.
  const std::vector<int> vppPins = SettingValues(SettingVppPin);
  // Zeros are skipped because 0 switches VPP off and names no pin.
  const auto firstRouted = std::find_if(vppPins.begin(), vppPins.end(), [](int pin) { return pin != 0; });
  ASSERT_NE(firstRouted, vppPins.end());
  EXPECT_EQ(*firstRouted, 20);
  const std::vector<int> vccPins = SettingValues(SettingVccPin);
  EXPECT_EQ(std::count(vccPins.begin(), vccPins.end(), 20), 0);
  // The level step connects the test pin 40 and then releases it.
  EXPECT_EQ(SettingValues(SettingVppTestPin), std::vector<int>({40, 0}));
}

TEST_F(SelfTestTest, Model6640WalksItsGroundPins) {
  Use(kQel6640);
  SelfWin->RunSelfTest();
  std::vector<int> grounded;
  // Keeps the grounded pins and drops the zeros, which disconnect ground. What is left must match
  // the model's ground list in order.
  for (int pin : SettingValues(SettingGndPin)) {
    if (pin != 0) grounded.push_back(pin);
  }
  EXPECT_EQ(grounded, std::vector<int>({10, 14, 16, 20, 24, 25, 31}));
}

// Pin 40 is stuck high, which would fail the empty-socket step if it were looked at; a pass
// therefore proves that the pin is left out.
TEST_F(SelfTestTest, FirmwareFiveSkipsPullUpAndStoredDataStepsAndPin40) {
  Use(kQel6680Fw5);
  model.StickPin(40, 1);
  SelfWin->RunSelfTest();
  EXPECT_EQ(SelfWin->failureCode, SelfTestPassed);
  for (const std::string& line : Stream()) EXPECT_EQ(line.find("CmdReadMemoryByte"), std::string::npos);
}

// Same model and same stuck pin as in the test above; just the firmware version differs, and now
// pin 40 fails the test.
TEST_F(SelfTestTest, Pin40IsCheckedBelowFirmwareFive) {
  Use({ModelQel6680, "qel6680 ver3.01"});
  model.StickPin(40, 1);
  SelfWin->RunSelfTest();
  EXPECT_EQ(SelfWin->failureCode, SelfTestSocketNotEmpty);
  EXPECT_EQ(SelfWin->failurePin, 40);
}

// ---------------------------------------------------------------- pin lists

TEST(SelfTestPinLists, FollowTheModel) {
  // The expected lists of one model, in the order in which the self test walks them.
  struct Row {
    ModelCode model;
    std::vector<int> vcc, vpp, gnd;
  };
  // The pins 1 to 48, for models that can route each supply and ground to any pin.
  const std::vector<int> all = [] {
    std::vector<int> pins;
    for (int pin = 1; pin <= 48; ++pin) pins.push_back(pin);
    return pins;
  }();
  const std::vector<int> vcc6640 = {8, 13, 17, 24, 25, 26, 27, 28, 30, 32, 34, 36, 40};
  const std::vector<int> vpp6640 = {1, 5, 7, 9, 10, 11, 12, 14, 15, 20, 26, 28, 29, 30, 31, 34, 35};
  const std::vector<int> gnd6640 = {10, 14, 16, 20, 24, 25, 31};
  const std::vector<int> vcc6685 = {8, 11, 13, 17, 21, 24, 25, 26, 27, 28, 30, 32, 34, 36, 38, 40, 42, 44};
  const std::vector<int> vpp6685 = {1,  2,  3,  5,  7,  8,  9,  10, 11, 12, 14, 15, 20, 22, 26, 27,
                                    28, 29, 30, 31, 33, 34, 35, 37, 39, 40, 42, 44, 45, 46, 47};
  const std::vector<int> gnd6685 = {1, 10, 11, 12, 13, 14, 15, 16, 20, 22, 23, 25, 29, 30, 31};
  // The 6690 list below is this one with pin 24 added.
  const std::vector<int> gnd6690 = {1, 10, 11, 12, 13, 14, 15, 16, 20, 22, 23, 24, 25, 29, 30, 31};
  // The 6650 row has the 6640 VCC list with pin 16 added, which is why it is written out.
  const Row rows[] = {
      {ModelQel417, {24, 30, 32, 34, 36, 40}, {5, 7, 9, 10, 11, 12, 26, 28, 29, 30, 31}, {10}},
      {ModelQel6630, vcc6640, vpp6640, gnd6640},
      {ModelQel6640, vcc6640, vpp6640, gnd6640},
      {ModelQel6650, {8, 13, 16, 17, 24, 25, 26, 27, 28, 30, 32, 34, 36, 40}, vpp6640, gnd6640},
      {ModelQel6660, vcc6640, vpp6640, gnd6640},
      {ModelQel6670, all, all, all},
      {ModelQel6680, vcc6640, vpp6640, gnd6640},
      {ModelQel6685, vcc6685, vpp6685, gnd6685},
      {ModelQel6690, vcc6685, vpp6685, gnd6690},
      {ModelQel7710, vcc6685, vpp6685, gnd6690},
      {ModelQel7720, all, all, all},
      {ModelQel7730, all, all, all},
  };
  // Collects entries until the first 0, so the lookup functions must return 0 after the last pin
  // or this loop would not end.
  auto list = [](int32_t (*at)(int32_t)) {
    std::vector<int> pins;
    for (int32_t i = 0; at(i) != 0; ++i) pins.push_back(at(i));
    return pins;
  };
  for (const Row& row : rows) {
    // The lookups take just an index and read the model from this global.
    modelCode = row.model;
    EXPECT_EQ(list(VccPinAt), row.vcc) << row.model;
    EXPECT_EQ(list(VppPinAt), row.vpp) << row.model;
    EXPECT_EQ(list(GndPinAt), row.gnd) << row.model;
    // An index before the start or far past the end must give 0 as well, the same value that ends
    // a list.
    EXPECT_EQ(VccPinAt(-1), 0);
    EXPECT_EQ(VccPinAt(500), 0);
  }
  // SelfTestPinCount gets the model as an argument; clearing the global shows that the answer does
  // not depend on it.
  modelCode = ModelNone;
  EXPECT_EQ(SelfTestPinCount(ModelQel6680), 40);
  EXPECT_EQ(SelfTestPinCount(ModelQel6685), 48);
  EXPECT_EQ(SelfTestPinCount(ModelQel7730), 48);
}

// ---------------------------------------------------------------- the state check alone

struct StateCase {
  Programmer programmer;
  char letter;
  // 0 when the state is accepted, 11 when it is not; the same number must also be left in
  // failureCode.
  int32_t result;
  bool asks;  // the state is requested from the programmer
};

std::ostream& operator<<(std::ostream& out, const StateCase& c) {
  return out << c.programmer.identification << " '" << c.letter << "'";
}

class StateCheckTest : public SelfTestTest, public ::testing::WithParamInterface<StateCase> {};

// Calls this one step without the rest of the self test, so the entire exchange can be compared: a
// single request and its 64-byte reply, or nothing at all.
TEST_P(StateCheckTest, JudgesTheStateLetter) {
  const StateCase& c = GetParam();
  Use(c.programmer);
  model.SetStateLetter(c.letter);

  EXPECT_EQ(SelfWin->CheckProgrammerState(), c.result);
  EXPECT_EQ(SelfWin->failureCode, c.result);
  if (c.asks) {
    EXPECT_EQ(qeltest::JoinTrace(Stream()),
              "CmdSetting SettingProgrammerState 0\n--- flush\nCmdReply64\n--- read 64\n");
  } else {
    EXPECT_TRUE(programmer.Exchanges().empty());
  }
}

// The accepted letter depends on model and firmware: the 6640 takes 'l' but neither '4' nor '3',
// the 7710 takes '3' and 'l', and the 7720 takes '4' but not '3'. The 417 and the 6680 with
// firmware 5 pass without being asked, even with 'x'. Firmware 5 on a 7720 is still asked, and
// fails with 'x'.
INSTANTIATE_TEST_SUITE_P(
    Letters, StateCheckTest,
    ::testing::Values(StateCase{{ModelQel417, "qel417 ver1.00"}, 'x', 0, false},
                      StateCase{kQel6680Fw5, 'x', 0, false},
                      StateCase{{ModelQel6680, "qel6680 ver4.00"}, '4', 0, true},
                      StateCase{{ModelQel6680, "qel6680 ver4.00"}, 'l', 11, true},
                      StateCase{kQel6640, 'l', 0, true}, StateCase{kQel6640, '4', 11, true},
                      StateCase{kQel6640, '3', 11, true}, StateCase{kQel7710, '3', 0, true},
                      StateCase{kQel7710, 'l', 0, true}, StateCase{kQel7720, '3', 11, true},
                      StateCase{kQel7720, '4', 0, true}, StateCase{{ModelQel7720, "qel7720 ver5.00"}, 'x', 11, true}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
