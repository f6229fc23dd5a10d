// Eprom57C71 ("P57C71"): 57C51C and 57C71C EPROMs read a byte per pin sample, 64 to
// a reply.
#include <gtest/gtest.h>

#include <algorithm>

#include "modules/memory/memory_entries.h"
#include "support/parallel_eeprom_chip.h"
#include "universal_parallel_trace.h"

namespace {

using namespace memorytest;
using qeltest::ParallelEepromChip;

// A8..A14 on socket pins 8, 7, 33, 32, 31, 30, 29; no fill bits.
Lines Address(uint32_t address) { return AddressThenHigh(address, {8, 7, 33, 32, 31, 30, 29}); }
std::string LowAddress(uint32_t address) { return ParallelAddressLines(address, {})[0]; }

// 64 sampled bytes from `block` and the reply that brings them.
Lines SampledRun(uint32_t block) {
  Lines lines = Address(block);
  for (uint32_t i = 0; i < 64; ++i) Append(lines, {LowAddress(block + i), "CmdSamplePins"});
  Append(lines, {"--- flush", "CmdReply64", "--- read 64"});
  return lines;
}

class Eprom57C71Test : public MemoryModuleTest {
 protected:
  void Select57C51C() { Select("P57C71 1", "WS57C51C"); }
  void Select57C71C() { Select("P57C71 2", "WS57C71C"); }
  static std::vector<int32_t> Pins() { return {8, 7, 33, 32, 31, 30, 29}; }
};

TEST_F(Eprom57C71Test, DescribesTheWholeChipWithoutAddressSpaceOrGrid) {
  Select57C51C();
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x3FFF, 0, 0, 8, 0, 20, 0xFFFFFF80, 7}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "22 Blank", "23 Write", "24 Verify", "$DisTool:",
                                     "21,25,26,28,29,30,31,", "$end"}));
  Select57C71C();
  EXPECT_EQ(DeviceOutWords()[0], 0x7FFFu);
}

TEST_F(Eprom57C71Test, InitSetsTwelvePointSevenVoltsOnVppAndFiveOnVcc) {
  Select57C71C();
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), ResetOutputs(),
                              {"--- flush", "CmdSetting SettingGndPin 20", "--- flush"}, VppLevelLines(127),
                              {"--- flush"}, VccLevelLines(50)}));
  EXPECT_EQ(LoadedDesign(), "qel6620.bit");
}

// Every byte its own low address and sample; 64 samples per reply, the whole chip
// into the buffer at the chip's own addresses.
TEST_F(Eprom57C71Test, ReadTakesSixtyFourSamplesPerReply) {
  Select57C51C();
  ParallelEepromChip chip(model, 0x4000, Pins());
  for (size_t a = 0; a < chip.memory.size(); ++a) chip.memory[a] = static_cast<uint8_t>(a * 5 + a / 256);
  optionRecord[64] = 0x100;  // no window: the whole chip
  optionRecord[65] = 0x1FF;
  errorFlag = 0;
  EXPECT_EQ(Run(OpRead), 0);
  Lines runs;
  for (uint32_t block = 0; block < 0x4000; block += 64) Append(runs, SampledRun(block));
  EXPECT_TRACE(Trace(), Join({{"CmdPinLow 26", "CmdPinHigh 27", "CmdPinLow 28", "--- flush"}, Vcc(34), PowerCheck(),
                              {"CmdWait10ms", "CmdSetting SettingBusMode 12"}, Address(0), {"--- flush"}, runs,
                              AllPinsLow(), {"--- flush", "CmdSetting SettingVccPin 0"}}));
  for (int32_t a = 0; a < 0x4000; ++a) ASSERT_EQ(codeBuffer[a], chip.memory[static_cast<size_t>(a)]) << a;
}

// The 57C51C's A14 is its VPP pin (socket pin 29): every address of the write
// drives it low while VPP stays routed to it.
TEST_F(Eprom57C71Test, WriteGivesEachByteOnePulseWithA14LowOnTheVppPin) {
  Select57C51C();
  FillBuffer(codeBuffer, 0x4000);
  ParallelEepromChip chip(model, 0x4000, Pins());
  chip.program = {.pin = 26, .activeHigh = true, .vppPin = 29};
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 1);  // the write leaves errorFlag alone
  FlushCommands();
  const Lines trace = Trace();
  auto byte = [](uint32_t address, uint8_t data) {
    return Lines{LowAddress(address), "CmdPort2 " + Hex(data), "CmdPinHigh 26", "CmdPinHigh 28", "CmdWait100us",
                 "CmdWait100us", "CmdPinLow 28", "CmdPinLow 26"};
  };
  Lines firstRun = Address(0);
  for (uint32_t i = 0; i < 64; ++i) Append(firstRun, byte(i, codeBuffer[i]));
  const Lines head = Join({Vcc(34), PowerCheck(),
                           {"CmdSetting SettingBusMode 15", "CmdPinLow 26", "CmdPinHigh 27", "CmdPinLow 28", "--- flush",
                            "CmdSetting SettingVppPin 29", "--- flush"},
                           firstRun, {"--- flush"}});
  EXPECT_TRACE(Head(trace, head.size()), head);
  EXPECT_EQ(Tail(trace, 6), (Lines{"--- flush", "CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0",
                                   "--- flush", "CmdWait10ms"}));
  // The whole chip, one flush per 64 bytes; VPP stays on socket pin 29 from
  // before the first address to after the last.
  EXPECT_EQ(Count(trace, "CmdPinHigh 28"), 0x4000);
  EXPECT_EQ(Count(trace, "CmdPinLow 29"), 0x4000 / 64);
  EXPECT_EQ(Count(trace, "CmdSetting SettingVppPin 29"), 1);
  const auto vppOn = std::find(trace.begin(), trace.end(), "CmdSetting SettingVppPin 29");
  const auto firstA14 = std::find(trace.begin(), trace.end(), "CmdPinLow 29");
  const auto lastA14 = std::find(trace.rbegin(), trace.rend(), "CmdPinLow 29").base();
  const auto vppOff = std::find(trace.begin(), trace.end(), "CmdSetting SettingVppPin 0");
  ASSERT_NE(vppOn, trace.end()) << "VPP was not put on A14's pin";
  ASSERT_NE(firstA14, trace.end()) << "A14 was never low";
  ASSERT_NE(vppOff, trace.end()) << "VPP was not taken off";
  EXPECT_TRUE(vppOn < firstA14 && lastA14 < vppOff);
  for (int32_t a = 0; a < 0x4000; ++a) ASSERT_EQ(chip.memory[static_cast<size_t>(a)], codeBuffer[a]) << a;
}

// Blank check and verify, whole streams: CE low, pin 27 high, OE low, VCC on 34,
// the power check, bus mode 12; the whole chip in runs of 64 samples; the bar
// closed, every pin low and VCC off.
TEST_F(Eprom57C71Test, BlankAndVerifyStreamsCoverTheWholeChip) {
  struct Case {
    int row;
    const char* name;
    int32_t size;
    int32_t code;
  };
  for (const Case& c : {Case{1, "WS57C51C", 0x4000, OpBlank}, Case{2, "WS57C71C", 0x8000, OpBlank},
                        Case{1, "WS57C51C", 0x4000, OpVerify}, Case{2, "WS57C71C", 0x8000, OpVerify}}) {
    SCOPED_TRACE(std::string(c.name) + (c.code == OpBlank ? " blank" : " verify"));
    Select("P57C71 " + Number(c.row), c.name);
    ParallelEepromChip chip(model, c.size, Pins());
    if (c.code == OpVerify) {
      for (size_t a = 0; a < chip.memory.size(); ++a) codeBuffer[a] = chip.memory[a] = static_cast<uint8_t>(a * 3 + a / 512);
    }
    optionRecord[64] = 0x100;  // no window: the whole chip
    optionRecord[65] = 0x1FF;
    optionRecord[66] = 0x10;
    errorFlag = 1;
    EXPECT_EQ(Run(c.code), 0);
    Lines runs;
    for (uint32_t block = 0; block < static_cast<uint32_t>(c.size); block += 64) Append(runs, SampledRun(block));
    EXPECT_TRACE(Trace(), Join({{"CmdPinLow 26", "CmdPinHigh 27", "CmdPinLow 28", "--- flush"}, Vcc(34), PowerCheck(),
                                {"CmdSetting SettingBusMode 12"}, runs, AllPinsLow(),
                                {"--- flush", "CmdSetting SettingVccPin 0"}}));
  }
}

TEST_F(Eprom57C71Test, BlankAndVerifyReportTheFirstDifferenceWithVccOff) {
  Select57C71C();
  ParallelEepromChip chip(model, 0x8000, Pins());
  chip.memory[0x1234] = 0x7E;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x1234);
  EXPECT_EQ(errorData, 0x7E);
  const Lines trace = Trace();
  EXPECT_EQ(Count(trace, "--- read 64"), 1 + 0x1234 / 64 + 1);
  EXPECT_EQ(Tail(trace, 2), (Lines{"--- read 64", "CmdSetting SettingVccPin 0"}));

  for (size_t a = 0; a < chip.memory.size(); ++a) codeBuffer[a] = chip.memory[a];
  EXPECT_EQ(Run(OpVerify), 0);
  codeBuffer[0x7F00] = 0x00;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x7F00);
  EXPECT_EQ(errorData, 0xFF);
}

}  // namespace
