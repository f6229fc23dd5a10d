// EpromW27E ("PW27"): W27E electrically erasable EPROMs on the universal parallel design.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "link/protocol/programmer_state.h"
#include "modules/memory/memory_entries.h"
#include "support/parallel_eeprom_chip.h"
#include "universal_parallel_trace.h"

namespace {

using namespace memorytest;
using qeltest::ParallelEepromChip;

// The address routine: every line above the chip's range high, A0..A7 reversed on
// port 1, A8..A18 on socket pins 31, 30, 27, 29, 8, 32, 33, 7, 6, 34, 35, then
// socket pin 5 high.
Lines Address(uint32_t address, uint32_t size) {
  return AddressThenHigh(address | (0u - size), {31, 30, 27, 29, 8, 32, 33, 7, 6, 34, 35}, {5});
}

constexpr uint32_t k256 = 0x8000;  // W27E256, the smallest row

class EpromW27ETest : public MemoryModuleTest {
 protected:
  void SelectW27E256() { Select("PW27 5", "W27E256"); }
  // The W27E256 on the model: A8..A18 as the module drives them (A18 on pin 35),
  // CE the program pin, VPP on socket pin 7.
  void Seat(ParallelEepromChip& chip) { chip.program = {.pin = 26, .activeHigh = false, .vppPin = 7}; }
  static std::vector<int32_t> Pins() { return {31, 30, 27, 29, 8, 32, 33, 7, 6, 34, 35}; }
};

// ---------------------------------------------------------------- describe and init

TEST_F(EpromW27ETest, DescribesTheChipAndItsOptions) {
  SelectW27E256();
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x7FFF, 0, 0, 8, 0, 20, 0xFFFFFF80, 7}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:",
                                     "25,26,28,29,30,31,", "$Gridw:Address Space <HEX>(地址范围<十六进>)",
                                     "Chip Start(起始)", "00000", "Chip End  (终止)", "07fff", "Buffer Start",
                                     "00000", "$Grid1:", "$end"}));
  // The 32-pin chips test socket pins 6..33, 35 and 36.
  Select("PW27 2", "W27E010");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFFF, 0, 0, 8, 0, 20, 0xFFFFFFE0, 0x1B}));
}

TEST_F(EpromW27ETest, InitLoadsTheDesignAndSetsFiveVoltsAndTwelveOnVpp) {
  SelectW27E256();
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), VccLevelLines(50), {"--- flush"}, VppLevelLines(0), {"--- flush"},
                              ResetOutputs(), {"--- flush"}, VppLevelLines(120),
                              {"--- flush", "CmdSetting SettingGndPin 20"}}));
  EXPECT_EQ(LoadedDesign(), "qel6620.bit");
  EXPECT_EQ(model.VppLevel(), 120);
  EXPECT_EQ(model.VccLevel(), 50);
}

// ---------------------------------------------------------------- erase

// 14 V on VPP and on A9 (socket pin 30 as the second VPP pin), one long pulse on
// the program pin; VCC stays routed and VPP returns to 12 V.
Lines EraseTrace(int secondVppSetting) {
  return Join({{"CmdSetting SettingBusMode 15"}, Address(0, k256), {"--- flush"}, Vcc(34), PowerCheck(),
               {"CmdWaitLong", "CmdPinLow 26", "CmdPinHigh 28", "CmdPinHigh 30", "CmdPinHigh 7", "--- flush"}, VppLevelLines(140),
               {"--- flush", "CmdSetting SettingVppPin 7", "--- flush"},
               {"CmdSetting SettingVppPin " + Number(secondVppSetting)}, TraceText(R"(
    --- flush
    CmdPinLow 26
    CmdWaitLong
    CmdPinHigh 26
    CmdPinLow 28
    CmdPinHigh 26
    --- flush
    CmdSetting SettingVppPin 0
    --- flush
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 120
  )")});
}

// Firmware 3: the second-pin bit is cleared, so VPP moves to socket pin 30 alone.
TEST_F(EpromW27ETest, EraseAtFourteenVoltsMovesVppToA9WhereTheSecondPinBitIsCleared) {
  SelectW27E256();
  ParallelEepromChip chip(model, k256, Pins());
  Seat(chip);
  chip.memory[0x123] = 0x00;
  errorFlag = 0;
  std::set<int> vppPinsAtPulse;
  model.OnCommand(CmdWaitLong, [&](qeltest::ProgrammerModel& m, const qeltest::ProgrammerModel::Bytes&) {
    vppPinsAtPulse = m.VppPins();
  });
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), EraseTrace(30));
  EXPECT_EQ(vppPinsAtPulse, (std::set<int>{30}));
  EXPECT_EQ(chip.erases, 1);
  EXPECT_EQ(chip.memory[0x123], 0xFF);
  // VCC stays routed, VPP is off and back at 12 V.
  EXPECT_EQ(model.VccPins(), (std::set<int>{34}));
  EXPECT_TRUE(model.VppPins().empty());
  EXPECT_EQ(model.VppLevel(), 120);
}

// Firmware 2 on the qel7720: the bit survives and socket pin 30 is added to the
// chip's VPP pin.
TEST_F(EpromW27ETest, EraseAddsA9AsSecondVppPinWhereTheBitSurvives) {
  SelectW27E256();
  std::memcpy(firmwareText, "2.10", 4);
  ParallelEepromChip chip(model, k256, Pins());
  Seat(chip);
  std::set<int> vppPinsAtPulse;
  model.OnCommand(CmdWaitLong, [&](qeltest::ProgrammerModel& m, const qeltest::ProgrammerModel::Bytes&) {
    vppPinsAtPulse = m.VppPins();
  });
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), EraseTrace(0x80 | 30));
  EXPECT_EQ(vppPinsAtPulse, (std::set<int>{7, 30}));
  EXPECT_EQ(chip.erases, 1);
}

// ---------------------------------------------------------------- blank, verify, read

TEST_F(EpromW27ETest, BlankReadsTheWholeChipWhateverTheWindow) {
  SelectW27E256();
  SetAddressWindow(0x1000, 0x10FF, 0);
  ParallelEepromChip chip(model, k256, Pins());
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  Lines blocks;
  for (uint32_t block = 0; block < k256; block += 1024) Append(blocks, Join({Address(block, k256), ParBlockRead()}));
  EXPECT_TRACE(Trace(), Join({Vcc(34), PowerCheck(), {"CmdSetting SettingBusMode 12", "CmdPinLow 26", "CmdPinLow 28"},
                              Address(0, k256), blocks, AllPinsLow(), {"--- flush", "CmdSetting SettingVccPin 0"}}));
  EXPECT_EQ(chip.blockReads.size(), 32u);
}

TEST_F(EpromW27ETest, BlankAndVerifyReportTheFirstDifferenceWithVccOff) {
  SelectW27E256();
  ParallelEepromChip chip(model, k256, Pins());
  chip.memory[0x456] = 0x12;
  chip.memory[0x2000] = 0x00;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x456);
  EXPECT_EQ(errorData, 0x12);
  EXPECT_EQ(Tail(Trace(), 3), (Lines{"ParReadBlock", "--- read 1024", "CmdSetting SettingVccPin 0"}));
  EXPECT_EQ(chip.blockReads.size(), 2u);

  // Verify compares chip start..chip end with the buffer from buffer start.
  for (int32_t a = 0; a < 0x800; ++a) codeBuffer[0x100 + a] = chip.memory[static_cast<size_t>(a)];
  SetAddressWindow(0, 0x7FF, 0x100);
  EXPECT_EQ(Run(OpVerify), 0);
  codeBuffer[0x100 + 0x7FE] = 0x55;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x7FE);
  EXPECT_EQ(errorData, 0xFF);
}

TEST_F(EpromW27ETest, VerifyReadsNoBlockThatStartsAboveChipEnd) {
  SelectW27E256();
  SetAddressWindow(0x300, 0x4FF, 0x300);
  ParallelEepromChip chip(model, k256, Pins());
  for (int32_t a = 0x300; a <= 0x4FF; ++a) codeBuffer[a] = 0xFF;
  codeBuffer[0x2FF] = 0x00;  // outside the window
  codeBuffer[0x500] = 0x00;
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({Vcc(34), PowerCheck(), {"CmdSetting SettingBusMode 12", "CmdPinLow 26", "CmdPinLow 28"},
                              Address(0, k256), Address(0, k256), ParBlockRead(), Address(0x400, k256),
                              ParBlockRead(), AllPinsLow(), {"--- flush", "CmdSetting SettingVccPin 0"}}));
}

TEST_F(EpromW27ETest, ReadFillsTheBufferAtTheChipsAddressesAndStopsAfterTheBlockAboveChipEnd) {
  SelectW27E256();
  ParallelEepromChip chip(model, k256, Pins());
  for (size_t a = 0; a < chip.memory.size(); ++a) chip.memory[a] = static_cast<uint8_t>(a * 3 + 1);
  SetAddressWindow(0, 0x5FF, 0);  // chip end inside the second block: the third is still read
  errorFlag = 0;
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({{"CmdPinLow 26", "CmdPinLow 28", "--- flush"}, Vcc(34), PowerCheck(),
                              {"CmdWait10ms", "CmdSetting SettingBusMode 12"}, Address(0, k256),
                              {"CmdPinHigh 35", "CmdPinLow 28", "CmdPinLow 26", "--- flush"}, Address(0, k256),
                              ParBlockRead(), Address(0x400, k256), ParBlockRead(), Address(0x800, k256),
                              ParBlockRead(), AllPinsLow(), {"--- flush", "CmdSetting SettingVccPin 0"}}));
  for (int32_t a = 0; a < 0xC00; ++a) ASSERT_EQ(codeBuffer[a], chip.memory[static_cast<size_t>(a)]) << a;
  EXPECT_EQ(optionRecord[64], 0u);
  EXPECT_EQ(optionRecord[65], 0x7FFFu);
  EXPECT_EQ(optionRecord[66], 0u);
}

// ---------------------------------------------------------------- write

// A chip start above 0 still walks every block from 0 with the next-address opcode
// and programs only the bytes in range, each with its byte counted from buffer start.
TEST_F(EpromW27ETest, WriteWalksEveryBlockFromZeroAndProgramsTheWindow) {
  SelectW27E256();
  SetAddressWindow(0x402, 0x403, 0x10);
  codeBuffer[0x10] = 0x5A;
  codeBuffer[0x11] = 0xA5;
  ParallelEepromChip chip(model, k256, Pins());
  Seat(chip);
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  FlushCommands();  // the closing pin levels stay queued
  auto program = [](const char* data) {
    return TraceText(std::string("CmdPort2 ") + data + R"(
      CmdPinLow 26
      CmdPinLow 26
      CmdWait100us
      CmdPinHigh 26
      ParNextAddress
    )");
  };
  auto blockStart = [](uint32_t block) {
    return Join({{"CmdSetting SettingBusMode 15"}, Address(block, k256),
                 {"CmdPinHigh 26", "CmdPinHigh 28", "--- flush", "CmdSetting SettingVppPin 7", "--- flush"}});
  };
  EXPECT_TRACE(Trace(), Join({Vcc(34), PowerCheck(), blockStart(0), Repeat({"ParNextAddress"}, 1024), {"--- flush"},
                              blockStart(0x400), Repeat({"ParNextAddress"}, 2), program("0x5A"), program("0xA5"),
                              Repeat({"ParNextAddress"}, 1020), TraceText(R"(
    --- flush
    CmdSetting SettingVppPin 0
    --- flush
    CmdSetting SettingVccPin 0
    --- flush
    CmdWait10ms
    CmdPinLow 28
    CmdPinLow 26
  )")}));
  EXPECT_EQ(chip.writes, (std::vector<qeltest::MemoryWrite>{{0x402, 0x5A}, {0x403, 0xA5}}));
}

// The 32-pin W27E010 pulses PGM (socket pin 35) while CE stays low.
TEST_F(EpromW27ETest, TheW27E010ProgramsWithPulsesOnPgm) {
  Select("PW27 2", "W27E010");
  SetAddressWindow(0, 0, 0);
  codeBuffer[0] = 0x3C;
  ParallelEepromChip chip(model, 0x20000, Pins());
  chip.program = {.pin = 35, .activeHigh = false, .vppPin = 5};
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  const Lines program = TraceText(R"(
    CmdPort2 0x3C
    CmdPinLow 26
    CmdPinLow 35
    CmdWait100us
    CmdPinHigh 35
    ParNextAddress
  )");
  EXPECT_NE(std::search(trace.begin(), trace.end(), program.begin(), program.end()), trace.end());
  EXPECT_EQ(Count(trace, "CmdSetting SettingVppPin 5"), 1);
  EXPECT_EQ(chip.writes, (std::vector<qeltest::MemoryWrite>{{0, 0x3C}}));
}

// Socket pin 5 rises after every address: on the 32-pin chips it is the VPP pin.
TEST_F(EpromW27ETest, EveryAddressRaisesSocketPinFive) {
  Select("PW27 4", "W27E040");
  ParallelEepromChip chip(model, 0x80000, Pins());
  SetAddressWindow(0, 0x7FFFF, 0);
  EXPECT_EQ(Run(OpRead), 0);
  const Lines trace = Trace();
  EXPECT_EQ(Count(trace, "CmdPort1 0x00"), 512 + 1);
  EXPECT_EQ(Count(trace, "CmdPinHigh 5"), 512 + 1);
  // A18 on socket pin 35 for the upper half.
  EXPECT_EQ(Count(trace, "CmdPinHigh 35"), 256 + 1);  // and once before the reads
}

}  // namespace
