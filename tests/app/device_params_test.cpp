/*
 * Tests three lookups on the chip chosen in the program. Number keys are read out of the global
 * deviceLine and markers are searched in the global deviceName, so these tests store the text
 * first and then call the function, mostly driven by tables of cases. The chip identification is
 * read through a fake programmer instead: a reply is queued before the call, and afterwards the
 * result, the command stream and the log are compared with what is expected.
 */
#include "app/device_params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "app/shell_globals.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "platform/exit.h"
#include "support/fake_programmer.h"
#include "support/fixture.h"
#include "support/stream_decoder.h"

namespace {

using Lines = std::vector<std::string>;

// ---------------------------------------------------------------- GetDeviceParam

struct ParamCase {
  // A std::string rather than a pointer, so that one case can carry a NUL byte inside the line;
  // its explicit length of 26 keeps the text after the NUL.
  std::string line;
  const char* key;
  int32_t value;
};

// GoogleTest finds this by argument type and uses it to print the case in failure messages.
void PrintTo(const ParamCase& c, std::ostream* out) { *out << '"' << c.key << "\" in \"" << c.line << '"'; }

class GetDeviceParamTest : public qeltest::BareProgramFixture,
                           public ::testing::WithParamInterface<ParamCase> {};

TEST_P(GetDeviceParamTest, ReadsTheValueAfterTheNextEquals) {
  const ParamCase& c = GetParam();
  deviceLine = c.line;
  EXPECT_EQ(GetDeviceParam(c.key), c.value);
}

// The reader finds the key's first occurrence, goes on to the next '=' and converts what follows
// up to a character that is no digit. So "Pic" in "Pic16F84 2 fla=1024" gives 1024, and "ms=" is
// found inside "ems=". 0xFd0G stops at G and gives 0xFD0, while 0XFD00 is taken as decimal and
// stops after the 0. Results keep the low 32 bits: 4294967297 is 2^32 + 1 and gives 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetDeviceParamTest,
    ::testing::Values(
        // plain decimal and hexadecimal values
        ParamCase{"Eeprom28Cxx 3 len=4096,ems=200", "len=", 4096},
        ParamCase{"At89S52Isp 1 cfa=0xFD00 len=8192", "cfa=", 64768},
        ParamCase{"At89S52Isp 1 cfa=0xfd00", "cfa=", 64768},
        ParamCase{"Stk6000 1 sec=7 dly=007", "dly=", 7},
        ParamCase{"Stk6000 1 len=12k", "len=", 12},
        // a key inside a longer key counts; only the first occurrence is read
        ParamCase{"Eeprom28Cxx 3 len=4096,ems=200", "ms=", 200},
        ParamCase{"Pic16F84 2 fee=7,ee=9", "ee=", 7},
        ParamCase{"Flash49Lf 1 len=10 len=20", "len=", 10},
        // keys are case-sensitive substrings of the whole line
        ParamCase{"Flash49Lf 1 LEN=5", "len=", 0},
        ParamCase{"Pic16F84 2 fla=1024", "Pic", 1024},
        // hexadecimal only after a lower-case 'x' in the second place
        ParamCase{"At89S52Isp 1 cfa=0XFD00", "cfa=", 0},
        ParamCase{"At89S52Isp 1 cfa=FD00", "cfa=", 0},
        ParamCase{"At89S52Isp 1 cfa=5x3", "cfa=", 3},
        ParamCase{"At89S52Isp 1 cfa=0x", "cfa=", 0},
        ParamCase{"At89S52Isp 1 cfa=0xg1", "cfa=", 0},
        ParamCase{"At89S52Isp 1 cfa=0x 1F", "cfa=", 0x1F},
        ParamCase{"At89S52Isp 1 cfa=0xFd0G", "cfa=", 0xFD0},
        ParamCase{"At89S52Isp 1 cfa=x", "cfa=", 0},
        // signs, blanks, wrapping
        ParamCase{"Pic16C54 1 vcc=-5", "vcc=", -5},
        ParamCase{"Pic16C54 1 vcc=+7", "vcc=", 7},
        ParamCase{"Pic16C54 1 vcc=-", "vcc=", 0},
        ParamCase{"Pic16C54 1 vcc= 3300", "vcc=", 3300},
        ParamCase{"Pic16C54 1 len=4294967297", "len=", 1},
        ParamCase{"Pic16C54 1 cfa=0x123456789", "cfa=", 0x23456789},
        // absent, empty and unreadable values all give 0
        ParamCase{"Pic16C54 1 vcc=5000", "len=", 0},
        ParamCase{"Pic16C54 1 len=", "len=", 0},
        ParamCase{"Pic16C54 1 len=,vcc=5000", "len=", 0},
        ParamCase{"", "len=", 0},
        // a value of one character at the very end of the line
        ParamCase{"Pic16C54 1 len=7", "len=", 7},
        ParamCase{"Pic16C54 1 len=x", "len=", 0},
        // the line is a text: nothing after a NUL byte belongs to it
        ParamCase{std::string("Pic16C54 1 vcc=5000\0len=9", 26), "len=", 0},
        // "bot" has no '=' of its own: the next '=' after it is read
        ParamCase{"Flash29F322x 2 vcc=3300 bot=1", "bot", 1},
        ParamCase{"Flash29F322x 2 bot vcc=3300", "bot", 3300},
        ParamCase{"Flash29F322x 2 vcc=3300 bot", "bot", 0},
        ParamCase{"Flash29F322x 2 robot=4", "bot", 4}));

class DeviceParamTest : public qeltest::BareProgramFixture {};

// The line holds a readable value, so the 0 can only come from the null key.
TEST_F(DeviceParamTest, GetDeviceParamWithoutKeyIsZero) {
  deviceLine = "Pic16C54 1 len=5";
  EXPECT_EQ(GetDeviceParam(nullptr), 0);
}

// ---------------------------------------------------------------- FindDeviceNameMarker

struct MarkerCase {
  const char* name;
  const char* marker;
  // Counted from 1, so that 0 is free to mean not found.
  int32_t position;
};

void PrintTo(const MarkerCase& c, std::ostream* out) { *out << '"' << c.marker << "\" in \"" << c.name << '"'; }

class DeviceNameMarkerTest : public qeltest::BareProgramFixture,
                             public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(DeviceNameMarkerTest, GivesTheOneBasedPosition) {
  const MarkerCase& c = GetParam();
  deviceName = c.name;
  EXPECT_EQ(FindDeviceNameMarker(c.marker), c.position);
}

// The star in AT89C51*P44 is the eighth character, hence 8. The first of two matches counts: 18DIP
// stands at 12 and again at 18 in the HT48R05A-1 name. An empty marker gives 0 and not position 1.
INSTANTIATE_TEST_SUITE_P(Cases, DeviceNameMarkerTest,
                         ::testing::Values(MarkerCase{"AT89C51*P44", "*P44", 8},
                                           MarkerCase{"AT89C51*P44", "*Q44", 0},
                                           MarkerCase{"AT89C51*p44", "*P44", 0},
                                           MarkerCase{"27C256", "27C", 1},
                                           MarkerCase{"HT48R05A-1 18DIP 18DIP", "18DIP", 12},
                                           MarkerCase{"", "*P44", 0},
                                           MarkerCase{"AT89C51", "", 0}));

// ---------------------------------------------------------------- ReadChipId16

class ReadChipIdTest : public qeltest::ProgramFixture {
 protected:
  // The model and firmware text are set after the base set-up, so they are what the read sees; the
  // expected stream below belongs to this pair.
  void SetUp() override {
    ProgramFixture::SetUp();
    modelCode = ModelQel7720;
    std::memcpy(firmwareText, "3.10", 4);
  }
};

// Order and flush points are part of what is compared. All 40 pins are driven low before the
// supply is routed to pin 36, three samples are taken under different levels of pins 15 and 16,
// and one 64-byte reply is asked for after the third.
Lines ChipIdStream() {
  Lines lines = {"CmdSetting SettingGndPin 20",   "--- flush", "CmdSetting SettingVppLevel 0", "--- flush",
                 "CmdWait10ms",                   "--- flush", "CmdSetting SettingVppLevel 125", "--- flush",
                 "CmdWait10ms",                   "CmdWait10ms"};
  for (int pin = 1; pin <= 40; ++pin) lines.push_back("CmdPinLow " + std::to_string(pin));
  const Lines rest = {"--- flush",
                      "CmdPinHigh 5",
                      "CmdPinHigh 7",
                      "CmdPinHigh 36",
                      "--- flush",
                      "CmdSetting SettingVccPin 36",
                      "--- flush",
                      "CmdWait10ms",
                      "CmdSetting SettingBusMode 12",
                      "CmdPort2 0xFF",
                      "--- flush",
                      "CmdSetting SettingVppPin 30",
                      "--- flush",
                      "CmdPinLow 16",
                      "CmdSamplePins",
                      "CmdPinHigh 16",
                      "CmdSamplePins",
                      "CmdPinLow 16",
                      "CmdPinHigh 15",
                      "CmdSamplePins",
                      "CmdReply64",
                      "--- read 64",
                      "CmdSetting SettingVppPin 0",
                      "--- flush",
                      "CmdSetting SettingVccPin 0"};
  lines.insert(lines.end(), rest.begin(), rest.end());
  return lines;
}

TEST_F(ReadChipIdTest, SamplesTheTwoIdentificationBytesAndLogsThem) {
  // The first reply byte is the low half of the result, so BF, B5 becomes 0xB5BF, while the log
  // keeps the order of arrival. The third byte, 0x77, must show up in neither.
  programmer.QueueReply(qeltest::FakeProgrammer::Reply(64, {0xBF, 0xB5, 0x77}));
  EXPECT_EQ(ReadChipId16(), 0xB5BFu);
  EXPECT_EQ(qeltest::JoinTrace(qeltest::DecodeExchanges(programmer.Exchanges())),
            qeltest::JoinTrace(ChipIdStream()));
  // The last routing's wait stays queued for the caller.
  EXPECT_EQ(commandLength, 1);
  EXPECT_EQ(commandBuffer[0], CmdWait10ms);
  EXPECT_EQ(vppLevel, 12500);
  EXPECT_EQ(LogLines(), Lines{"bf,b5"});
}

// Only 32 bytes arrive where 64 are awaited. The program's exit shows up here as a ProgramExit
// exception, which lets the test process live on.
TEST_F(ReadChipIdTest, ShortReplyEndsTheProgram) {
  programmer.QueueReply(qeltest::FakeProgrammer::Reply(32, {0xBF, 0xB5}));
  EXPECT_THROW(ReadChipId16(), platform::ProgramExit);
}

}  // namespace
