// SramDs12xx ("DSRAM", "TESTRAM"): static RAMs and NV-SRAM modules written in whole
// 1 KiB blocks, verified and read, left at 2.5 V.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "app/dispatcher.h"
#include "modules/memory/memory_entries.h"
#include "support/parallel_eeprom_chip.h"
#include "universal_parallel_trace.h"

namespace {

using namespace memorytest;
using qeltest::ParallelEepromChip;

// Every address bit above the chip high; A8..A18 on socket pins 31, 30, 27, 29,
// 8, 32, 7, 35, 6, 34, 5, then pin 33 high.
Lines Address(uint32_t address, uint32_t lastAddress) {
  // OR-ing in the complement of lastAddress sets the bits the chip lacks, which works because
  // lastAddress is a size minus one. For a 2 KiB chip, address 0 becomes 0xFFFFF800: pins 31, 30
  // and 27 (A8..A10) go low, while pin 29 and the rest of the list stay high.
  return AddressThenHigh(address | ~lastAddress, {31, 30, 27, 29, 8, 32, 7, 35, 6, 34, 5}, {33});
}

class SramDs12xxTest : public MemoryModuleTest {
 protected:
  // Word 65 holds the chip end, the last address and not a length, so 0x3FF stands for 1 KiB.
  void SetChipEnd(int32_t chipEnd) { optionRecord[65] = static_cast<uint32_t>(chipEnd); }
  // The socket pins of A8 up for the simulated chip, in the order Address() uses. Both lists have
  // to change together, or the chip would decode other addresses than the expected trace shows.
  static std::vector<int32_t> Pins() { return {31, 30, 27, 29, 8, 32, 7, 35, 6, 34, 5}; }
};

TEST_F(SramDs12xxTest, BothKeywordsBindTheModuleWithoutAContactTest) {
  Select("DSRAM 4", "DS1230Y");
  EXPECT_EQ(moduleEntry, &SramDs12xxCommand);
  // Word 0 is the last address, the same 0x7FFF that Describe offers as chip end. Word 6 is the
  // contact test's pin mask, and 0 leaves the test out.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x7FFF, 0, 0, 8, 0, 20, 0, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "23 Write", "24 Verify", "$DisTool:", "21,22,25,26,28,29,30,31,",
                                     "$Gridw:Address Space <HEX>(地址范围<十六进>)", "Chip Start(起始)", "00000",
                                     "Chip End  (终止)", "07fff", "Buffer Start", "00000", "$Grid1:", "$end"}));
  Select("TESTRAM 1", "6116(2Kx8)");
  EXPECT_EQ(moduleEntry, &SramDs12xxCommand);
  EXPECT_EQ(DeviceOutWords()[0], 0x7FFu);
}

TEST_F(SramDs12xxTest, InitDrivesThePinsLowAndSetsFiveVolts) {
  Select("DSRAM 2", "DS1225AB");
  EXPECT_EQ(Init(), 0);
  // Init sets the 5 V level (50 tenths) and ground on pin 20 but routes VCC to no pin; the
  // operations do that themselves.
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), AllPinsLow(), TraceText(R"(
    --- flush
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingGndPin 20
    --- flush
    CmdSetting SettingVccLevel 50
    --- flush
    CmdWait10ms
  )")}));
}

// The 2 KiB DS1220AB has WE on socket pin 29: every byte gets an explicit low-high
// pulse there; a chip end of 0x3FF writes the first block only.
TEST_F(SramDs12xxTest, WritePulsesPin29ForTheDs1220AndStopsAfterTheBlockOfChipEnd) {
  Select("DSRAM 1", "DS1220AB");
  SetChipEnd(0x3FF);
  FillBuffer(codeBuffer, 0x800);
  ParallelEepromChip chip(model, 0x800, Pins());
  // The simulated chip has to take its write pulse from pin 29, or it would miss the bytes this
  // sub-type sends.
  chip.wePin = 29;
  // A flag left at 1 by an earlier operation must not make this write return an error.
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  FlushCommands();
  Lines bytes;
  for (int j = 0; j < 1024; ++j) {
    // The address moves on after the pulse has ended, so a byte is stored at its own address. The
    // full address is therefore set once per block and stepped 1024 times.
    Append(bytes, {"CmdPort2 " + Hex(codeBuffer[j]), "CmdPinLow 29", "CmdPinHigh 29", "ParNextAddress"});
  }
  // Write starts from a powered-down socket with its pins low. The block address is set while pin
  // 26 is high; then pin 26 goes low and pin 28 high for the block, so the chip takes data instead
  // of driving the bus. Both go back before the level drops to 2.5 V.
  EXPECT_TRACE(Trace(), Join({{"CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms"}, AllPinsLow(), TraceText(R"(
    --- flush
    CmdWaitLong
    --- flush
    CmdSetting SettingVccLevel 50
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVccPin 32
    --- flush
    CmdWait10ms
    CmdWait10ms
    CmdSetting SettingBusMode 15
  )"),
                              PowerCheck(), {"CmdWaitLong", "CmdPinHigh 29", "CmdPinHigh 26", "CmdPinLow 28"},
                              {"CmdPinHigh 29"}, Address(0, 0x7FF), {"CmdPinLow 26", "CmdPinHigh 28"}, bytes,
                              TraceText(R"(
    --- flush
    CmdPinHigh 26
    CmdPinLow 28
    --- flush
    CmdSetting SettingVccLevel 25
    --- flush
    CmdWait10ms
  )")}));
  // ASSERT stops at the first wrong byte, where EXPECT would report up to 1024 of them.
  for (int32_t a = 0; a < 0x400; ++a) ASSERT_EQ(chip.memory[static_cast<size_t>(a)], codeBuffer[a]);
  EXPECT_EQ(chip.memory[0x400], 0xFF);
  // Left at 2.5 V with VCC routed.
  EXPECT_EQ(model.VccLevel(), 25);
  // A plain static RAM forgets its contents without supply, so VCC has to stay on pin 32 for a
  // later verify to find the data.
  EXPECT_EQ(model.VccPins(), (std::set<int>{32}));

  // The whole chip: two blocks.
  SetChipEnd(0x7FF);
  EXPECT_EQ(Run(OpWrite), 0);
  for (int32_t a = 0; a < 0x800; ++a) ASSERT_EQ(chip.memory[static_cast<size_t>(a)], codeBuffer[a]);
}

// WE on socket pin 33: the design's strobe 0x2C writes each byte.
TEST_F(SramDs12xxTest, TheStrobeFollowsTheWePin) {
  Select("TESTRAM 2", "6264(8Kx8)");
  SetChipEnd(0x1FFF);
  FillBuffer(codeBuffer, 0x2000);
  ParallelEepromChip chip(model, 0x2000, Pins());
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  // One strobe per byte: eight blocks of 1024 make 0x2000.
  EXPECT_EQ(Count(trace, "ParStrobePin33"), 0x2000);
  EXPECT_EQ(Values(trace, "CmdPort2"), std::vector<uint8_t>(codeBuffer, codeBuffer + 0x2000));
  for (int32_t a = 0; a < 0x2000; ++a) ASSERT_EQ(chip.memory[static_cast<size_t>(a)], codeBuffer[a]);
}

// Addresses from 0x40000 up drive A18 on socket pin 5 high.
TEST_F(SramDs12xxTest, TheUpperHalfOfTheDs1250DrivesA18OnPin5) {
  Select("DSRAM 8", "DS1250Y");
  ParallelEepromChip chip(model, 0x80000, Pins());
  // The byte is the number of its 1 KiB block, cut to eight bits: 0x7FC00 is block 511 and holds
  // 0xFF, 0x40000 is block 256 and holds 0x00.
  for (size_t a = 0; a < chip.memory.size(); ++a) chip.memory[a] = static_cast<uint8_t>(a >> 10);
  errorFlag = 1;
  EXPECT_EQ(Run(OpRead), 0);
  const Lines trace = Trace();
  // The 512 blocks set their address once each, half of them with A18 high. Blocks 0 and 256 hold
  // the same byte, so it is these counts that tell the two halves apart.
  EXPECT_EQ(Count(trace, "CmdPinHigh 5"), 256);
  EXPECT_EQ(Count(trace, "CmdPinLow 5"), 256 + 1);  // and at the address 0 before the loop
  EXPECT_EQ(codeBuffer[0x40000], 0x00);
  EXPECT_EQ(codeBuffer[0x7FC00], 0xFF);
  EXPECT_EQ(optionRecord[65], 0x7FFFFu);
  EXPECT_EQ(model.VccLevel(), 25);
}

TEST_F(SramDs12xxTest, VerifyComparesEveryByteAndReportsTheFirstDifference) {
  Select("DSRAM 2", "DS1225AB");
  optionRecord[64] = 0x100;  // the window is not read
  SetChipEnd(0x1FF);
  ParallelEepromChip chip(model, 0x2000, Pins());
  // Buffer and chip get the same bytes. As 13 is odd, 256 neighbouring addresses hold 256
  // different values.
  for (size_t a = 0; a < chip.memory.size(); ++a) codeBuffer[a] = chip.memory[a] = static_cast<uint8_t>(a * 13);
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  Lines blocks;
  for (uint32_t block = 0; block < 0x2000; block += 1024) Append(blocks, Join({Address(block, 0x1FFF), ParBlockRead()}));
  // Unlike write, verify neither switches VCC off first nor pulls the pins low, since that would
  // cost a static RAM the data to be compared. Pin 28 stays low so that the chip drives the bus,
  // and the eight blocks cover the chip although the window ends at 0x1FF.
  EXPECT_TRACE(Trace(), Join({TraceText(R"(
    CmdSetting SettingVccLevel 50
    --- flush
    CmdWait10ms
    --- flush
    CmdPinHigh 33
    CmdPinHigh 26
    CmdPinLow 28
    CmdSetting SettingBusMode 12
    --- flush
    CmdSetting SettingVccPin 34
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVccPin 34
    --- flush
    CmdWait10ms
  )"),
                              PowerCheck(), Address(0, 0x1FFF), {"CmdPinLow 26", "CmdPinLow 28", "--- flush"}, blocks,
                              {"CmdSetting SettingVccLevel 25", "--- flush", "CmdWait10ms"}}));
  EXPECT_EQ(model.VccPins(), (std::set<int>{34}));

  // The second KiB differs at 0x456: VCC off, at 5 V.
  codeBuffer[0x456] = static_cast<uint8_t>(~codeBuffer[0x456]);
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x456);
  // The buffer was changed and not the chip, so errorData is shown to be the byte read from the
  // chip.
  EXPECT_EQ(errorData, chip.memory[0x456]);
  EXPECT_TRUE(model.VccPins().empty());
  EXPECT_EQ(model.VccLevel(), 50);
}

// Read routes VCC once and sets errorFlag to 0 as verify's preparation does.
TEST_F(SramDs12xxTest, ReadTakesTheWholeChipAndEndsAtTwoAndAHalfVolts) {
  Select("TESTRAM 1", "6116(2Kx8)");
  // A chip end of 0x10 must not shorten the read: both blocks arrive, and the window words are set
  // to 0 and 0x7FF afterwards.
  SetChipEnd(0x10);
  ParallelEepromChip chip(model, 0x800, Pins());
  for (size_t a = 0; a < chip.memory.size(); ++a) chip.memory[a] = static_cast<uint8_t>(a * 3);
  errorFlag = 1;
  EXPECT_EQ(Run(OpRead), 0);
  const Lines trace = Trace();
  EXPECT_EQ(Count(trace, "CmdSetting SettingVccPin 32"), 1);
  EXPECT_EQ(Count(trace, "ParReadBlock"), 2);
  for (int32_t a = 0; a < 0x800; ++a) ASSERT_EQ(codeBuffer[a], chip.memory[static_cast<size_t>(a)]);
  EXPECT_EQ(optionRecord[64], 0u);
  EXPECT_EQ(optionRecord[65], 0x7FFu);
  EXPECT_EQ(model.VccLevel(), 25);
  EXPECT_EQ(model.VccPins(), (std::set<int>{32}));
}

}  // namespace
