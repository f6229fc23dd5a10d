/*
 * Checks the services that set voltages, route supplies and drive pins by comparing the exact
 * command stream that each one produces for a given model and firmware. A service may send its
 * commands at once or leave them in commandBuffer, and the tests treat that difference as part of
 * the behaviour, because a queued command goes out with the next flush. Most services are covered
 * by one table of cases. The power status has its own table, as its reply is read in two forms
 * depending on the model. The remaining tests follow state that lasts between calls: vppLevel,
 * vpp2Pin, vppTestPin, errorFlag and the queue itself.
 */
#include "link/protocol/supplies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/shell_globals.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "platform/exit.h"
#include "support/fake_programmer.h"
#include "support/fixture.h"
#include "support/stream_decoder.h"

namespace {

using qeltest::FakeProgrammer;
using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// The serial shift commands of the EM78 design.
const qeltest::OpcodeTable& ShiftDesign() {
  // Built once on first use and then shared by the calls to Stream. The "xd" prints the first
  // operand in hex and the second in decimal, so shifting out 0xA5 with 8 bits reads "ShiftOut
  // 0xA5 8".
  static const qeltest::OpcodeTable table = [] {
    qeltest::OpcodeTable design;
    design.Add(0x35, {"ShiftOut", 3, 0, "xd"}).Add(0x36, {"ShiftIn", 2});
    return qeltest::WithCore(design);
  }();
  return table;
}

void SetFirmware(const char* text) {
  // Clearing first removes the tail of a longer earlier text, and copying at most one character
  // less than the array holds keeps the closing zero.
  std::memset(firmwareText, 0, sizeof firmwareText);
  std::memcpy(firmwareText, text, strnlen(text, sizeof firmwareText - 1));
}

class SuppliesTest : public qeltest::ProgramFixture {
 protected:
  // Puts model and firmware in place without a connect, so the stream starts with the service
  // under test.
  void Use(ModelCode model, const char* firmware) {
    modelCode = model;
    SetFirmware(firmware);
  }
  // Every transfer in order, then what is still queued after "--- queued".
  Lines Stream() const {
    Lines lines = qeltest::DecodeExchanges(programmer.Exchanges(), ShiftDesign());
    // A wait or pin command that a service leaves behind would otherwise go unnoticed. Listing it
    // after its own marker lets a case tell "sent" from "still queued".
    if (commandLength > 0) {
      lines.push_back("--- queued");
      Lines queued = qeltest::DecodeWrite(Bytes(commandBuffer, commandBuffer + commandLength), ShiftDesign());
      lines.insert(lines.end(), queued.begin(), queued.end());
    }
    return lines;
  }
};

Lines Repeat(const std::string& line, int count) { return Lines(static_cast<size_t>(count), line); }

Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The list contains no flush or queued marker, so a stream equal to it means that all 40 commands
// went out in a single transfer.
Lines AllPins(const char* command) {
  Lines lines;
  for (int pin = 1; pin <= 40; ++pin) lines.push_back(std::string(command) + " " + std::to_string(pin));
  return lines;
}

// ---------------------------------------------------------------- the stream of each service

struct StreamCase {
  const char* name;
  ModelCode model;
  const char* firmware;
  // Held as a function so that it runs inside the test, after the model and firmware are set and
  // the replies are queued.
  std::function<int32_t()> action;
  Lines stream;
  std::vector<Bytes> replies = {};
  // Cases whose service returns nothing give back 0; those with a bool turn it into 1 or 0. The
  // supplies-off cases use it to return the state variable they expect to be cleared.
  int32_t result = 0;
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

class SupplyStreamTest : public SuppliesTest, public ::testing::WithParamInterface<StreamCase> {};

// Sets the model, queues the replies, runs the action and then compares everything sent and
// everything still queued. The order matters, since the services choose their form from modelCode
// and firmwareText at the moment of the call.
TEST_P(SupplyStreamTest, SendsExactlyTheServicesCommands) {
  const StreamCase& c = GetParam();
  Use(c.model, c.firmware);
  for (const Bytes& reply : c.replies) programmer.QueueReply(reply);
  const int32_t result = c.action();
  EXPECT_EQ(qeltest::JoinTrace(Stream()), qeltest::JoinTrace(c.stream));
  EXPECT_EQ(result, c.result);
  // A reply left over would mean that the service did not do the read the case expects.
  EXPECT_EQ(programmer.PendingReplies(), 0u);
}

// 12000 mV becomes level 120, reached through 0 with a wait between. The wait after level 120 is
// left out, because it stays queued and goes out together with whatever the caller adds next, such
// as the CmdPinHigh of the test pin.
const Lines kVpp12000 = {"CmdSetting SettingVppLevel 0", "--- flush", "CmdWait10ms", "--- flush",
                         "CmdSetting SettingVppLevel 120", "--- flush"};

// Voltages are given in millivolts and sent in tenths of a volt, rounded down: 12500 gives 125 and
// 4999 gives 49. The VCC level is one byte, so 30000 gives 300, of which 300 - 256 = 44 is sent.
// Bit 0x80 marks a second pin: 0x80 | 11 is 139, and 0x85 is sent as 133 or, with the bit cleared,
// as 5. Ground 100 becomes pin 11 and then 158 (0x80 | 30) on ModelQel6690 and ModelQel7730, but
// goes out as a plain 100 on ModelQel6685.
const StreamCase kStreamCases[] = {
    // Voltages
    {"VppPassesThroughZero", ModelQel7720, "3.10", [] { SetVppVoltage(12500); return 0; },
     {"CmdSetting SettingVppLevel 0", "--- flush", "CmdWait10ms", "--- flush",
      "CmdSetting SettingVppLevel 125", "--- queued", "CmdWait10ms"}},
    {"VppLevelTruncatesToTenths", ModelQel6640, "1.05", [] { SetVppVoltage(4999); return 0; },
     {"CmdSetting SettingVppLevel 0", "--- flush", "CmdWait10ms", "--- flush",
      "CmdSetting SettingVppLevel 49", "--- queued", "CmdWait10ms"}},
    {"Vcc3300", ModelQel7720, "3.10", [] { SetVccVoltage(3300); return 0; },
     {"CmdSetting SettingVccLevel 33", "--- flush", "CmdWait10ms"}},
    {"Vcc4999Truncates", ModelQel6650, "2.10", [] { SetVccVoltage(4999); return 0; },
     {"CmdSetting SettingVccLevel 49", "--- flush", "CmdWait10ms"}},
    {"VccLevelIsOneByte", ModelQel6650, "2.10", [] { SetVccVoltage(30000); return 0; },
     {"CmdSetting SettingVccLevel 44", "--- flush", "CmdWait10ms"}},

    // VPP routing: the second-pin bit survives only with firmware '2' on 7710 and 7720
    {"VppSecondPin7710Firmware2", ModelQel7710, "2.00", [] { return RouteVppToPin(0x85) ? 1 : 0; },
     {"CmdSetting SettingVppPin 133"}, {}, 1},
    {"VppSecondPin7720Firmware2", ModelQel7720, "2.10", [] { return RouteVppToPin(0x85) ? 1 : 0; },
     {"CmdSetting SettingVppPin 133"}, {}, 1},
    {"VppSecondPinCleared7720Firmware3", ModelQel7720, "3.10", [] { return RouteVppToPin(0x85) ? 1 : 0; },
     {"CmdSetting SettingVppPin 5"}, {}, 1},
    {"VppSecondPinCleared7730Firmware2", ModelQel7730, "2.10", [] { return RouteVppToPin(0x85) ? 1 : 0; },
     {"CmdSetting SettingVppPin 5"}, {}, 1},
    {"VppSecondPinCleared6690Firmware2", ModelQel6690, "2.10", [] { return RouteVppToPin(0x85) ? 1 : 0; },
     {"CmdSetting SettingVppPin 5"}, {}, 1},
    {"VppAliasIsTheSameService", ModelQel7720, "2.10", [] { return RouteVppToPinAlias(0x85) ? 1 : 0; },
     {"CmdSetting SettingVppPin 133"}, {}, 1},
    {"VppAliasClearsToo", ModelQel6640, "2.10", [] { return RouteVppToPinAlias(0x9E) ? 1 : 0; },
     {"CmdSetting SettingVppPin 30"}, {}, 1},

    // VCC routing keeps every bit and leaves its wait queued
    {"VccPin", ModelQel7720, "3.10", [] { return RouteVccToPin(36) ? 1 : 0; },
     {"CmdSetting SettingVccPin 36", "--- queued", "CmdWait10ms"}, {}, 1},
    {"VccSecondPin", ModelQel6640, "1.05", [] { return RouteVccToPin(0x80 | 11) ? 1 : 0; },
     {"CmdSetting SettingVccPin 139", "--- queued", "CmdWait10ms"}, {}, 1},
    {"ClockPin", ModelQel7720, "3.10", [] { RouteClockToPin(19); return 0; },
     {"CmdSetting SettingClockPin 19"}},

    // Ground
    {"GndOffRaisesAuxLine6First", ModelQel7720, "3.10", [] { RouteGndToPin(0); return 0; },
     {"CmdWriteRegister 29 134", "--- flush", "CmdSetting SettingGndPin 0"}},
    {"GndOff6685", ModelQel6685, "2.10", [] { RouteGndToPin(0); return 0; },
     {"CmdWriteRegister 29 134", "--- flush", "CmdSetting SettingGndPin 0"}},
    {"GndPin20", ModelQel6640, "1.05", [] { RouteGndToPin(20); return 0; },
     {"CmdSetting SettingGndPin 20"}},
    {"Gnd100On6690IsPins11And30", ModelQel6690, "2.10", [] { RouteGndToPin(100); return 0; },
     {"CmdSetting SettingGndPin 11", "--- flush", "CmdSetting SettingGndPin 158"}},
    {"Gnd100On7730IsPins11And30", ModelQel7730, "3.10", [] { RouteGndToPin(100); return 0; },
     {"CmdSetting SettingGndPin 11", "--- flush", "CmdSetting SettingGndPin 158"}},
    {"Gnd100Below6690SentUnchanged", ModelQel6685, "2.10", [] { RouteGndToPin(100); return 0; },
     {"CmdSetting SettingGndPin 100"}},
    {"Gnd101SentUnchanged", ModelQel7720, "3.10", [] { RouteGndToPin(101); return 0; },
     {"CmdSetting SettingGndPin 101"}},
    {"Gnd24On6685IsAuxLine6Low", ModelQel6685, "2.10", [] { RouteGndToPin(24); return 0; },
     {"--- queued", "CmdWriteRegister 29 6"}},
    {"Gnd24On6690IsASetting", ModelQel6690, "2.10", [] { RouteGndToPin(24); return 0; },
     {"CmdSetting SettingGndPin 24"}},

    // VPP test pin: 12.0 V first on every model but 7730
    {"VppTestPin7720", ModelQel7720, "3.10", [] { SetVppTestPin(40); return 0; },
     Join({kVpp12000, {"CmdWait10ms", "CmdPinHigh 40", "--- flush", "CmdSetting SettingVppTestPin 40",
                       "--- flush", "CmdWait10ms"}})},
    {"VppTestPinCleared6640", ModelQel6640, "1.05", [] { SetVppTestPin(0); return 0; },
     Join({kVpp12000, {"CmdWait10ms", "--- flush", "CmdSetting SettingVppTestPin 0", "--- flush",
                       "CmdWait10ms"}})},
    {"VppTestPin7730KeepsVpp", ModelQel7730, "3.10", [] { SetVppTestPin(40); return 0; },
     {"CmdPinHigh 40", "--- flush", "CmdSetting SettingVppTestPin 40", "--- flush", "CmdWait10ms"}},
    {"VppTestPinCleared7730", ModelQel7730, "3.10", [] { SetVppTestPin(0); return 0; },
     {"CmdSetting SettingVppTestPin 0", "--- flush", "CmdWait10ms"}},

    // The second VPP source; the supplies-off routes it and the test pin off only
    // while they are on, before VPP and VCC
    {"Vpp2ToPin", ModelQel7720, "3.10", [] { RouteVpp2ToPin(11); return 0; }, {"CmdSetting SettingVpp2Pin 11"}},
    {"SuppliesOffIsVppThenVcc", ModelQel7720, "3.10", [] { RouteSuppliesOff(); return 0; },
     {"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0", "--- queued", "CmdWait10ms"}},
    {"SuppliesOffRoutesTheSecondSourceOffFirst", ModelQel7720, "3.10",
     [] {
       // Routing the second source sets vpp2Pin to 11, which is what makes the first supplies-off
       // send SettingVpp2Pin 0. That clears vpp2Pin, so the second call sends just the VPP and VCC
       // commands.
       RouteVpp2ToPin(11);
       RouteSuppliesOff();
       RouteSuppliesOff();
       // Compared with the default result, so the case also requires vpp2Pin to be 0 at the end.
       return vpp2Pin;
     },
     {"CmdSetting SettingVpp2Pin 11", "--- flush", "CmdSetting SettingVpp2Pin 0", "--- flush",
      "CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms",
      "--- flush", "CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0", "--- queued",
      "CmdWait10ms"}},
    {"SuppliesOffClearsTheVppTestPinFirst", ModelQel7730, "3.10",
     [] {
       // ModelQel7730 sets the test pin without touching the VPP level, which keeps level commands
       // out of the expected stream. The first supplies-off finds the test pin on, clears it and
       // waits before it unroutes VPP; the second finds it off and skips that step.
       SetVppTestPin(40);
       RouteSuppliesOff();
       RouteSuppliesOff();
       return vppTestPin;
     },
     {"CmdPinHigh 40", "--- flush", "CmdSetting SettingVppTestPin 40", "--- flush", "CmdWait10ms", "--- flush",
      "CmdSetting SettingVppTestPin 0", "--- flush", "CmdWait10ms", "--- flush", "CmdSetting SettingVppPin 0",
      "--- flush", "CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms", "--- flush",
      "CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0", "--- queued", "CmdWait10ms"}},

    // Pins
    {"PinHigh", ModelQel7720, "3.10", [] { SetPinHigh(21); return 0; }, {"--- queued", "CmdPinHigh 21"}},
    {"PinLow", ModelQel7720, "3.10", [] { SetPinLow(7); return 0; }, {"--- queued", "CmdPinLow 7"}},
    {"PinZeroQueuesNothing", ModelQel7720, "3.10",
     [] { SetPinHigh(0); SetPinLow(0); SetPinLevel(1, 0); return 0; }, {}},
    {"PinLevelNonZeroIsHigh", ModelQel7720, "3.10", [] { SetPinLevel(3, 9); SetPinLevel(0, 9); return 0; },
     {"--- queued", "CmdPinHigh 9", "CmdPinLow 9"}},
    {"AllPinsHigh", ModelQel7720, "3.10", [] { SetAllPins(1); return 0; }, AllPins("CmdPinHigh")},
    {"AllPinsLow", ModelQel6640, "1.05", [] { SetAllPins(0); return 0; }, AllPins("CmdPinLow")},
    {"ReadPinHigh", ModelQel7720, "3.10", [] { return static_cast<int32_t>(ReadPinLevel(12)); },
     {"CmdReadPin 12", "CmdReply64", "--- read 64"}, {FakeProgrammer::Reply(64, {1})}, 1},
    {"ReadPinLow", ModelQel7720, "3.10", [] { return static_cast<int32_t>(ReadPinLevel(40)); },
     {"CmdReadPin 40", "CmdReply64", "--- read 64"}, {FakeProgrammer::Reply(64, {0, 1})}, 0},
    {"ReleasePin", ModelQel7720, "3.10", [] { ReleasePin(7, 1); return 0; },
     {"CmdSetting SettingPinRelease 7"}},
    {"DrivePinAgain", ModelQel7720, "3.10", [] { ReleasePin(7, 0); return 0; },
     {"CmdSetting SettingPinDrive 7"}},
    {"BusModeIsQueuedNotFlushed", ModelQel7720, "3.10", [] { SetBusMode(15); return 0; },
     {"--- queued", "CmdSetting SettingBusMode 15"}},

    // Registers and lines
    {"WriteRegister", ModelQel7720, "3.10", [] { WriteBoardRegister(20, 132); return 0; },
     {"--- queued", "CmdWriteRegister 20 132"}},
    {"RequestRegister", ModelQel7720, "3.10", [] { return RequestBoardRegister(22); },
     {"--- queued", "CmdReadRegister 22"}},
    {"ControlLines", ModelQel7720, "3.10", [] { SetControlLineLow(3); SetControlLineHigh(3); return 0; },
     {"--- queued", "CmdWriteRegister 18 3", "CmdWriteRegister 18 131"}},
    {"AuxLines", ModelQel7720, "3.10", [] { SetAuxLineLow(6); SetAuxLineHigh(6); return 0; },
     {"--- queued", "CmdWriteRegister 29 6", "CmdWriteRegister 29 134"}},
    {"PullUpsOnRegister6640", ModelQel6640, "1.05", [] { SetPullUps(true); return 0; },
     {"CmdWriteRegister 4 0"}},
    {"PullUpsOffRegister6640", ModelQel6640, "1.05", [] { SetPullUps(false); return 0; },
     {"CmdWriteRegister 4 4"}},
    {"PullUpsOffRegister6630", ModelQel6630, "1.05", [] { SetPullUps(false); return 0; },
     {"CmdWriteRegister 4 4"}},
    {"PullUpsOnRegister6685", ModelQel6685, "2.10", [] { SetPullUps(true); return 0; },
     {"CmdWriteRegister 4 0"}},
    {"PullUpsOnSetting6650", ModelQel6650, "2.10", [] { SetPullUps(true); return 0; },
     {"CmdSetting SettingPullUps 1"}},
    {"PullUpsOffSetting7720", ModelQel7720, "3.10", [] { SetPullUps(false); return 0; },
     {"CmdSetting SettingPullUps 0"}},
    {"PullUpsOffSetting417", ModelQel417, "1.00", [] { SetPullUps(false); return 0; },
     {"CmdSetting SettingPullUps 0"}},
    {"DriversOnRegisterFirmware4", ModelQel7720, "4.00", [] { SetPinDriversEnabled(true); return 0; },
     {"CmdWriteRegister 27 255"}},
    {"DriversOffRegisterFirmware1", ModelQel6640, "1.05", [] { SetPinDriversEnabled(false); return 0; },
     {"CmdWriteRegister 27 0"}},
    {"DriversOnRegisterWithoutFirmware", ModelQel6640, "", [] { SetPinDriversEnabled(true); return 0; },
     {"CmdWriteRegister 27 255"}},
    {"DriversOnSettingFirmware5", ModelQel7720, "5.10", [] { SetPinDriversEnabled(true); return 0; },
     {"CmdSetting SettingPinDrivers 1"}},
    {"DisableDriversFirmware5", ModelQel6680, "5.00", [] { DisablePinDrivers(); return 0; },
     {"CmdSetting SettingPinDrivers 0"}},
    {"DisableDriversFirmware3", ModelQel6680, "3.00", [] { DisablePinDrivers(); return 0; },
     {"CmdWriteRegister 27 0"}},
    {"ShiftBits", ModelQel7720, "3.10", [] { ShiftOutBits(0xA5, 8); ShiftInBits(14); return 0; },
     {"--- queued", "ShiftOut 0xA5 8", "ShiftIn 14"}},

    // Power
    {"PowerDown", ModelQel7720, "3.10", [] { PowerDown(); return 0; },
     {"CmdSetting SettingVppLevel 0", "--- flush", "CmdWait10ms", "--- flush", "CmdSetting SettingVppLevel 0",
      "--- flush", "CmdWait10ms", "--- flush", "CmdSetting SettingVppPin 0", "--- flush",
      "CmdSetting SettingVccLevel 0", "--- flush", "CmdWait10ms", "--- flush", "CmdSetting SettingVccPin 0",
      "--- queued", "CmdWait10ms"}},
    {"ResetOutputs", ModelQel7720, "3.10", [] { ResetProgrammerOutputs(); return 0; },
     {"CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms", "--- flush", "CmdSetting SettingClockPin 0",
      "--- flush", "CmdWriteRegister 29 134", "--- flush", "CmdSetting SettingGndPin 0", "--- flush",
      "CmdSetting SettingVppLevel 0", "--- flush", "CmdWait10ms", "--- flush", "CmdSetting SettingVppLevel 0",
      "--- queued", "CmdWait10ms", "CmdSetting SettingBusMode 15"}},
};

// Names come from the table, so a failing service can be run alone by its case name.
INSTANTIATE_TEST_SUITE_P(Services, SupplyStreamTest, ::testing::ValuesIn(kStreamCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- power status, model by model

struct PowerCase {
  ModelCode model;
  Bytes status;  // reply bytes 0 and 1
  bool good;
};

// Prints the model code and the two status bytes as numbers, since these cases have no name of
// their own.
void PrintTo(const PowerCase& c, std::ostream* out) {
  *out << "model " << static_cast<int>(c.model) << " status " << int(c.status[0]) << "," << int(c.status[1]);
}

class PowerStatusTest : public SuppliesTest, public ::testing::WithParamInterface<PowerCase> {
 protected:
  // Says which form of the status the test expects for a model. The last comparison relies on the
  // order of the enum: a new code placed at or after ModelQel6690 counts as a two-bit model here,
  // while ModelQel6670 and ModelQel6685 fall under the one-bit form.
  bool TwoBits() const {
    const ModelCode m = GetParam().model;
    return m == ModelQel6650 || m == ModelQel6660 || m == ModelQel6680 || m >= ModelQel6690;
  }
};

// Starts with a flush because the waits before it are still queued when the status setting is
// sent, and they have to run before the status is taken.
const Lines kStatusRequest = {"--- flush", "CmdSetting SettingPowerStatus 0", "--- flush", "CmdReply64",
                              "--- read 64"};

// Checks the result and the complete stream of one status read, including what a bad result sends
// afterwards.
TEST_P(PowerStatusTest, ReadsTheModelsFormAndSwitchesOffOneBitModelsWhenBad) {
  const PowerCase& c = GetParam();
  Use(c.model, "2.10");
  programmer.QueueReply(FakeProgrammer::Reply(64, {c.status[0], c.status[1]}));
  EXPECT_EQ(ReadPowerStatus(), c.good);

  // The two-bit models get ten waits of 10 ms, 100 ms together, before the status is asked for;
  // the others get a single 1 ms.
  Lines expected = TwoBits() ? Repeat("CmdWait10ms", 10) : Lines{"CmdWait1ms"};
  expected = Join({expected, kStatusRequest});
  // Only a one-bit model unroutes the supplies within the read itself. On a two-bit model a bad
  // status is just returned, and CheckPowerGood has to do the unrouting.
  if (!TwoBits() && !c.good) {
    expected = Join({expected, {"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0",
                                "--- queued", "CmdWait10ms"}});
  }
  EXPECT_EQ(qeltest::JoinTrace(Stream()), qeltest::JoinTrace(expected));
}

// Just bit 0 of a byte counts. On a two-bit model {3, 0x81} is good because both values are odd,
// and {1, 0xFE} is bad because 0xFE has bit 0 clear. On a one-bit model {0x81, 0} is good, and {2,
// 1} is bad although byte 1 has its bit set.
INSTANTIATE_TEST_SUITE_P(
    Models, PowerStatusTest,
    ::testing::Values(
        // two-bit models: both bit 0s must be set
        PowerCase{ModelQel6650, {1, 1}, true}, PowerCase{ModelQel6650, {1, 0}, false},
        PowerCase{ModelQel6660, {0, 1}, false}, PowerCase{ModelQel6680, {3, 0x81}, true},
        PowerCase{ModelQel6690, {2, 1}, false}, PowerCase{ModelQel7710, {1, 1}, true},
        PowerCase{ModelQel7720, {1, 0xFE}, false}, PowerCase{ModelQel7730, {1, 1}, true},
        // one-bit models: byte 1 does not count
        PowerCase{ModelQel417, {1, 0}, true}, PowerCase{ModelQel0093, {0, 1}, false},
        PowerCase{ModelQel6630, {1, 0}, true}, PowerCase{ModelQel6640, {0, 0}, false},
        PowerCase{ModelQel6670, {0x81, 0}, true}, PowerCase{ModelQel6685, {2, 1}, false}));

TEST_F(SuppliesTest, BadPowerLogsSetsTheErrorFlagAndLeavesSuppliesUnrouted) {
  Use(ModelQel6640, "1.05");
  programmer.QueueReply(FakeProgrammer::Reply(64, {0}));
  EXPECT_FALSE(CheckPowerGood());
  EXPECT_EQ(errorFlag, 1);
  EXPECT_EQ(LogLines(), Lines{"Power weakly! "});
  const Lines stream = Stream();
  // The check needs five entries, or the iterator below would start before the beginning.
  ASSERT_GE(stream.size(), 5u);
  EXPECT_EQ(Lines(stream.end() - 5, stream.end()),
            (Lines{"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0", "--- queued",
                   "CmdWait10ms"}));
}

// A weak supply leaves nothing routed on the chip on every model: where the
// status read does not route the supplies off (the two-bit models), the check
// routes VPP, then VCC, off before it logs.
TEST_F(SuppliesTest, BadPowerRoutesVppThenVccOffOnEveryModel) {
  // One one-bit model and two two-bit models, so both places that can unroute the supplies are
  // reached.
  for (const ModelCode model : {ModelQel6640, ModelQel6650, ModelQel7720}) {
    SCOPED_TRACE(static_cast<int>(model));
    Use(model, "3.10");
    // Drops the transfers of the previous round, including the wait that was flushed at its end,
    // so the count of VCC commands below covers one check alone.
    programmer.ClearWrites();
    // Reset so that the 1 expected below comes from this round.
    errorFlag = 0;
    // Bad: bit 0 of byte 0 clear on the one-bit model, of byte 1 on the two-bit ones.
    programmer.QueueReply(FakeProgrammer::Reply(64, {static_cast<uint8_t>(model == ModelQel6640 ? 0 : 1), 0}));
    EXPECT_FALSE(CheckPowerGood());
    EXPECT_EQ(errorFlag, 1);
    const Lines stream = Stream();
    ASSERT_GE(stream.size(), 5u);
    EXPECT_EQ(Lines(stream.end() - 5, stream.end()),
              (Lines{"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0", "--- queued",
                     "CmdWait10ms"}));
    // Exactly one: on the one-bit model the status read has already unrouted the supplies, and the
    // check must not do it a second time.
    EXPECT_EQ(std::count(stream.begin(), stream.end(), "CmdSetting SettingVccPin 0"), 1);
    // The check leaves a wait in the queue. Sending it here keeps it out of the stream of the next
    // round.
    FlushCommands();
  }
}

// The second VPP source and the VPP test pin, while on, go off with the other
// VPP first, then VCC, on the one-bit and the two-bit models alike.
TEST_F(SuppliesTest, BadPowerRoutesEveryVppSourceOffBeforeVcc) {
  for (const ModelCode model : {ModelQel6640, ModelQel7720}) {
    SCOPED_TRACE(static_cast<int>(model));
    Use(model, "3.10");
    // Both extra sources are switched on first, since they are sent off only while vpp2Pin and
    // vppTestPin say they are on. The commands for this are then dropped from the record, leaving
    // just the check.
    RouteVpp2ToPin(11);
    SetVppTestPin(40);
    programmer.ClearWrites();
    programmer.QueueReply(FakeProgrammer::Reply(64, {static_cast<uint8_t>(model == ModelQel6640 ? 0 : 1), 0}));
    EXPECT_FALSE(CheckPowerGood());
    const Lines stream = Stream();
    // The test pin is cleared here without the step to 12.0 V that SetVppTestPin makes on these
    // two models. VCC comes last, so no VPP source is still routed when it goes off.
    const Lines off = {"CmdSetting SettingVpp2Pin 0", "--- flush", "CmdSetting SettingVppTestPin 0", "--- flush",
                       "CmdWait10ms", "--- flush", "CmdSetting SettingVppPin 0", "--- flush",
                       "CmdSetting SettingVccPin 0", "--- queued", "CmdWait10ms"};
    ASSERT_GE(stream.size(), off.size());
    // Just the tail is compared, because the waits and the status request before it differ between
    // the two models.
    EXPECT_EQ(Lines(stream.end() - static_cast<std::ptrdiff_t>(off.size()), stream.end()), off);
    // With both variables back at 0, a later supplies-off will not send these two commands again.
    EXPECT_EQ(vpp2Pin, 0);
    EXPECT_EQ(vppTestPin, 0);
    FlushCommands();
  }
}

TEST_F(SuppliesTest, BadPowerIsLoggedInChinese) {
  Use(ModelQel7720, "3.10");
  languageFlag = 1;
  // Byte 0 is good and byte 1 is not, which is a bad status on this two-bit model.
  programmer.QueueReply(FakeProgrammer::Reply(64, {1, 0}));
  EXPECT_FALSE(CheckPowerGood());
  EXPECT_EQ(LogLines(), Lines{"电源供电不足！"});
}

TEST_F(SuppliesTest, GoodPowerLeavesErrorFlagAndLogAlone) {
  Use(ModelQel7720, "3.10");
  // Set to 0 beforehand so that the comparison below shows that a good status does not raise the
  // flag.
  errorFlag = 0;
  programmer.QueueReply(FakeProgrammer::Reply(64, {1, 1}));
  EXPECT_TRUE(CheckPowerGood());
  EXPECT_EQ(errorFlag, 0);
  EXPECT_TRUE(LogLines().empty());
}

// A status reply that is too short is not treated as weak power but ends the program with code 1
// after a message. Both status bits in the 10 bytes are good, so the length alone causes it.
TEST_F(SuppliesTest, ShortPowerReplyEndsTheProgram) {
  Use(ModelQel7720, "3.10");
  programmer.QueueReply(FakeProgrammer::Reply(10, {1, 1}));
  try {
    CheckPowerGood();
    // Reached just when CheckPowerGood returns normally; the exit arrives as an exception, which
    // skips this line.
    ADD_FAILURE() << "the program did not end";
  } catch (const platform::ProgramExit& exit) {
    EXPECT_EQ(exit.code, 1);
  }
  EXPECT_EQ(MessageTexts(), Lines{"Read USB bad! "});
}

// ---------------------------------------------------------------- vppLevel

TEST_F(SuppliesTest, VppLevelRemembersTheLastLevelInMillivolts) {
  Use(ModelQel7720, "3.10");
  EXPECT_EQ(vppLevel, 0);
  // The value is kept as it was passed, in millivolts, so the last 50 are not lost although the
  // level sent has steps of 100.
  SetVppVoltage(12550);
  EXPECT_EQ(vppLevel, 12550);
  // Clearing the test pin also goes through 12.0 V on this model, so the remembered level changes
  // as a side effect.
  SetVppTestPin(0);
  EXPECT_EQ(vppLevel, 12000);
  PowerDown();
  EXPECT_EQ(vppLevel, 0);
}

// Counterpart to the test before: on ModelQel7730 the 5000 set by the caller must survive, because
// the test pin is set without changing VPP.
TEST_F(SuppliesTest, VppTestPinLeavesTheLevelAloneOn7730) {
  Use(ModelQel7730, "3.10");
  SetVppVoltage(5000);
  SetVppTestPin(40);
  EXPECT_EQ(vppLevel, 5000);
}

// The pin and bus-mode commands are merely queued, while routing the clock sends at once. The
// queue has to be flushed ahead of the setting, or the programmer would receive the commands in a
// different order from the calls.
TEST_F(SuppliesTest, QueuedCommandsGoOutBeforeASetting) {
  Use(ModelQel7720, "3.10");
  SetPinHigh(3);
  SetBusMode(7);
  RouteClockToPin(19);
  EXPECT_EQ(qeltest::JoinTrace(Stream()),
            qeltest::JoinTrace({"CmdPinHigh 3", "CmdSetting SettingBusMode 7", "--- flush",
                                "CmdSetting SettingClockPin 19"}));
}

}  // namespace
