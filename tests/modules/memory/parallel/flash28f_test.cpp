// Flash28F ("PI28F"): 12 V 28F flash, erased by pulses verified at address 0 and
// programmed with 0x40 and the byte, each 1 KiB block read back; and
// Flash28FxxxA ("SST28VF040"): the 5 V 28F...A chips, unlocked by seven read
// cycles, erased whole or by 256-byte sectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "jedec_flash_trace.h"
#include "modules/memory/memory_module_test.h"
#include "modules/memory/memory_entries.h"

namespace {

using namespace memorytest;
using qeltest::ParallelMemoryChip;

constexpr int32_t kSize = 0x8000;  // row 1 of both tables: 32 KiB

Lines Addr(int32_t address) { return Address(static_cast<uint32_t>(address), kSize); }
const Lines kVccOn = {"CmdSetting SettingVccPin 36", "--- flush", "CmdWait10ms"};

// The unlock reads of the 28F...A chips: read mode, OE# low, CE# high, then one
// CE# pulse at each of the seven addresses, sent.
Lines UnlockReads() {
  Lines lines = {"CmdSetting SettingBusMode 12", "CmdPinLow 28", "CmdPinHigh 26"};
  for (int32_t address : {0x1823, 0x1820, 0x1822, 0x0418, 0x041B, 0x0419, 0x041A}) {
    Append(lines, Join({Addr(address), {"CmdPinLow 26", "CmdPinHigh 26"}}));
  }
  lines.push_back("--- flush");
  return lines;
}

// The positions of a programmed block: 0x40 and the byte strobed for each address
// inside the window (buffer byte bufferStart + a - chipStart), a step for every one.
Lines ProgramPositions(int32_t block, int32_t chipStart, int32_t chipEnd, int32_t bufferStart) {
  Lines lines;
  for (int32_t a = block; a < block + 1024; ++a) {
    if (a >= chipStart && a <= chipEnd) {
      Append(lines, {"CmdPort2 0x40", "ParStrobePin35", "CmdPort2 " + Hex(codeBuffer[bufferStart + a - chipStart]),
                     "ParStrobePin35"});
    }
    lines.push_back("ParNextAddress");
  }
  return lines;
}

// Blocks b = 0, 1024 ... of the checks and the read: the address and the block.
Lines BlockReads(int32_t from, int32_t to) {
  Lines lines;
  for (int32_t a = from; a < to; a += 1024) Append(lines, Join({Addr(a), ParBlockRead()}));
  return lines;
}

const Lines kCheckEnd = Join({AllPins(false), {"CmdSetting SettingVccPin 0"}});

class Flash28FTest : public MemoryModuleTest {
 protected:
  // A 28F256 on the socket, with its commands.
  ParallelMemoryChip& Chip() {
    if (!chip_) {
      chip_ = std::make_unique<ParallelMemoryChip>(model, kSize, ParallelMemoryChip::FlashAddressPins());
      chip_->commands28F = true;
    }
    return *chip_;
  }

 private:
  std::unique_ptr<ParallelMemoryChip> chip_;
};

// ---------------------------------------------------------------- Flash28F

TEST_F(Flash28FTest, DescribesTheChip) {
  Select("PI28F 1", "28F256");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x7FFF, 0, 0, 8, 0, 20, 0, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:",
                                     "25,26,29,30,31,", "$Gridw:Address Space <HEX>(地址范围<十六进>)",
                                     "Chip Start(起始)", "00000", "Chip End  (终止)", "07fff", "Buffer Start", "00000",
                                     "$Grid1:", "$end"}));
  // 28F512: socket pins 5, 7..33, 35, 36; 28F010: 6..33, 35, 36.
  Select("PI28F 3", "28F512");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0xFFFF, 0, 0, 8, 0, 20, 0xFFFFFFD0, 0x1B}));
  Select("PI28F 4", "28F010");
  EXPECT_EQ(DeviceOutWords()[6], 0xFFFFFFE0u);
  EXPECT_EQ(DeviceOutWords()[7], 0x1Bu);
  Select("PI28F 11", "28F004BX-T");
  EXPECT_EQ(DeviceOutWords()[0], 0x7FFFFu);
}

// The empty rows (0, 7 to 10) and a sub-type beyond the table are refused with
// nothing sent.
TEST_F(Flash28FTest, EmptyRowsAreRefused) {
  for (const char* line : {"PI28F 0", "PI28F 7", "PI28F 10", "PI28F 16", "SST28VF040 7"}) {
    SCOPED_TRACE(line);
    Select(line, "28F256");
    Init();
    EXPECT_TRUE(Trace().empty());
    EXPECT_EQ(Run(OpRead), 1);
    EXPECT_EQ(Count(Trace(), "ParReadBlock"), 0);
  }
}

// Ground routed, VPP set to 12 V (not routed), VCC from "vcc=" when at least 2500.
TEST_F(Flash28FTest, InitRoutesGroundAndSetsTheLevels) {
  for (const auto& [line, tenths] : {std::pair{"PI28F 1 vcc=3300", 33}, std::pair{"PI28F 1 vcc=2500", 25},
                                     std::pair{"PI28F 1 vcc=2000", 50}, std::pair{"PI28F 1", 50}}) {
    SCOPED_TRACE(line);
    Select(line, "28F256");
    EXPECT_EQ(Init(), 0);
    EXPECT_TRACE(Trace(), Join({LoadBitstream(), {"CmdSetting SettingGndPin 20", "--- flush"}, VppLevelLines(120),
                                {"--- flush"}, VccLevelLines(tenths)}));
    EXPECT_TRUE(model.VppPins().empty());
  }
}

// One erase pulse, i counted from 0: the two 0x20 writes strobed, 100 ms, the
// erase-verify command with WE# strobed by hand, the data lines read; from the
// 21st pulse on the byte of address 0 sampled.
Lines ErasePulse(int32_t pulse) {
  Lines lines = {"CmdSetting SettingBusMode 15", "CmdPinHigh 28", "CmdPinLow 26", "CmdPort2 0x20", "ParStrobePin35",
                 "CmdPort2 0x20", "ParStrobePin35"};
  Append(lines, Lines(10, "CmdWait10ms"));
  Append(lines, {"CmdPort2 0xA0", "CmdPinHigh 28", "CmdPinLow 26", "CmdPinLow 35", "CmdPinHigh 35", "CmdPinHigh 26",
                 "CmdPinLow 28", "CmdSetting SettingBusMode 12", "CmdPinLow 26", "--- flush"});
  if (pulse >= 20) Append(lines, {"CmdSamplePins", "CmdReply64", "--- read 64"});
  return lines;
}

Lines Flash28FErase(int pulses) {
  Lines pulseLines;
  for (int i = 0; i < pulses; ++i) Append(pulseLines, ErasePulse(i));
  return Join({kVccOn, {"--- flush", "CmdSetting SettingVppPin 5", "--- flush"}, PowerCheck(),
               {"CmdSetting SettingBusMode 15"}, Addr(0), pulseLines,
               {"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"}});
}

// An erased chip ends the erase at the 21st pulse; one whose address 0 never reads
// 0xFF gets 101 pulses, and neither sets errorFlag.
TEST_F(Flash28FTest, EraseEndsAtTheFirstVerifiedPulseOrAfter101) {
  struct Case {
    uint8_t read;
    int pulses;
  };
  for (const Case& c : {Case{0xFF, 21}, Case{0x7F, 101}}) {
    SCOPED_TRACE(c.pulses);
    Select("PI28F 1", "28F256");
    model.QueueSamples(qeltest::ProgrammerModel::Bytes(static_cast<size_t>(c.pulses - 20), c.read));
    errorFlag = 0;
    EXPECT_EQ(Run(OpErase), 0);
    EXPECT_TRACE(Trace(), Flash28FErase(c.pulses));
    EXPECT_EQ(Count(Trace(), "CmdSamplePins"), c.pulses - 20);
  }
}

TEST_F(Flash28FTest, EraseErasesTheChip) {
  Select("PI28F 1", "28F256");
  Chip().memory[0x1234] = 0;
  model.QueueSamples({0xFF});
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(Chip().memory[0x1234], 0xFF);
}

// Chip start 0x400, chip end 0x7FF, buffer start 0: the first block only steps,
// the second programs chip 0x400.. from buffer byte 0; each block is read back;
// no block starts above chip end.
TEST_F(Flash28FTest, WriteProgramsTheWindowAndReadsEachBlockBack) {
  Select("PI28F 1", "28F256");
  Chip();
  FillBuffer(codeBuffer, 0x400);
  SetAddressWindow(0x400, 0x7FF, 0);
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  auto block = [](int32_t a) {
    return Join({{"CmdSetting SettingBusMode 15"}, Addr(a),
                 {"CmdPinLow 26", "CmdPinHigh 28", "--- flush", "CmdSetting SettingVppPin 5", "--- flush"},
                 ProgramPositions(a, 0x400, 0x7FF, 0),
                 {"--- flush", "CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingBusMode 12"}, Addr(a),
                 {"CmdPinLow 28", "CmdPinLow 26"}, ParBlockRead(), {"CmdPinHigh 26"}});
  };
  EXPECT_TRACE(Trace(), Join({kVccOn, PowerCheck(),
                              {"CmdPinLow 26", "CmdPinHigh 28", "--- flush", "CmdSetting SettingVppPin 5", "--- flush"},
                              block(0), block(0x400), {"--- flush", "CmdSetting SettingVppPin 0", "--- flush",
                                                       "CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms",
                                                       "--- flush", "CmdSetting SettingVccPin 0"}}));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x400, Chip().memory.begin() + 0x400));
  EXPECT_EQ(Chip().writes.size(), 0x400u);
  EXPECT_EQ(Chip().memory[0x3FF], 0xFF);
}

// A byte that reads back wrong stops the write in its block: VPP and VCC off, its
// address and the value read.
TEST_F(Flash28FTest, WriteStopsAtTheFirstByteThatReadsBackWrong) {
  Select("PI28F 1", "28F256");
  Chip().programmed = [](int32_t address, uint8_t value) {
    return static_cast<uint8_t>(address == 0x0C05 ? value | 0x01 : value);
  };
  std::fill(codeBuffer, codeBuffer + kSize, 0x00);
  SetAddressWindow(0, kSize - 1, 0);
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_EQ(errorAddress, 0x0C05);
  EXPECT_EQ(errorData, 0x01);
  EXPECT_TRACE(Tail(Trace(), 5), Join({ParBlockRead(), {"CmdSetting SettingVppPin 0", "--- flush",
                                                          "CmdSetting SettingVccPin 0"}}));
  EXPECT_EQ(Count(Trace(), "ParReadBlock"), 4);
  EXPECT_TRUE(model.VppPins().empty());
  EXPECT_TRUE(model.VccPins().empty());
}

// Verify compares chip start..chip end and reads no block above chip end; blank
// covers the whole chip; read fills the buffer at the chip's own addresses.
TEST_F(Flash28FTest, TheChecksAndTheRead) {
  Select("PI28F 1", "28F256");
  FillBuffer(Chip().memory.data(), kSize);

  FillBuffer(codeBuffer, 0x1000);
  SetAddressWindow(0x100, 0x8FF, 0x100);
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({kVccOn, PowerCheck(), {"CmdSetting SettingBusMode 12", "CmdPinLow 26", "CmdPinLow 28"},
                              Addr(0), BlockReads(0, 0xC00), kCheckEnd}));
  codeBuffer[0x8FF] ^= 0x10;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x8FF);
  EXPECT_EQ(errorData, Chip().memory[0x8FF]);

  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0);
  std::fill(Chip().memory.begin(), Chip().memory.end(), 0xFF);
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({kVccOn, PowerCheck(), {"CmdSetting SettingBusMode 12", "CmdPinLow 26", "CmdPinLow 28"},
                              BlockReads(0, kSize), kCheckEnd}));
  Chip().memory[kSize - 1] = 0xFE;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, kSize - 1);
  EXPECT_EQ(errorData, 0xFE);
  EXPECT_TRUE(model.VccPins().empty());

  FillBuffer(Chip().memory.data(), kSize);
  std::fill(codeBuffer, codeBuffer + kSize, 0);
  EXPECT_EQ(Run(OpRead), 1);  // the flag as the blank check left it
  EXPECT_TRACE(Trace(), Join({{"CmdPinLow 26", "CmdPinLow 28", "--- flush"}, kVccOn, PowerCheck(), {"CmdSetting SettingBusMode 12"},
                              Addr(0), {"CmdPinHigh 35", "CmdPinLow 28", "CmdPinLow 26", "--- flush"},
                              BlockReads(0, kSize), kCheckEnd}));
  EXPECT_TRUE(std::equal(Chip().memory.begin(), Chip().memory.end(), codeBuffer));
  EXPECT_EQ(optionRecord[65], static_cast<uint32_t>(kSize - 1));
}

TEST_F(Flash28FTest, WriteThenVerify) {
  Select("PI28F 1", "28F256");
  Chip();
  FillBuffer(codeBuffer, kSize);
  SetAddressWindow(0, kSize - 1, 0);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRUE(std::equal(Chip().memory.begin(), Chip().memory.end(), codeBuffer));
  EXPECT_EQ(Run(OpVerify), 0);
}

TEST_F(Flash28FTest, ReadIdLogsTheSignatureAndLeavesTheFlag) {
  Select("PI28F 1", "28F256");
  model.QueueSamples({0x89, 0xB4});
  errorFlag = 1;
  EXPECT_EQ(Run(OpReadId), 1);
  EXPECT_EQ(LogLines(), Lines{"89,b4"});
  errorFlag = 0;
  EXPECT_EQ(Run(OpReadId), 0);
}

// ---------------------------------------------------------------- Flash28FxxxA

TEST_F(Flash28FTest, TheFiveVoltChipsDescribeTheirEraseChoice) {
  Select("SST28VF040 4", "28F010A");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFFF, 0, 0, 8, 0, 20, 0xFFFFFFE0, 0x1B}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:",
                                     "25,26,28,29,30,31,", "$Radio1:00,擦除方式", "CHIP(快)", "SECTOR(慢)",
                                     "$Gridw:Address Space <HEX>(地址范围<十六进>)", "Chip Start(起始)", "00000",
                                     "Chip End  (终止)", "1ffff", "Buffer Start", "00000", "$Grid1:", "$end"}));
}

// Ground routed, no VPP level; VCC from "vcc=" when at least 2500.
TEST_F(Flash28FTest, TheFiveVoltChipsSetNoVpp) {
  Select("SST28VF040 1 vcc=4500", "28F256A");
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), {"CmdSetting SettingGndPin 20", "--- flush"}, VccLevelLines(45)}));
}

// Choice 0: two 0x30 writes and 20 ms; any other choice: 0x20 and 0xD0 at every
// multiple of 256 below the last address, 5 ms and one transfer each. The seven
// unlock reads come first either way.
TEST_F(Flash28FTest, TheFiveVoltChipsEraseWholeOrBySector) {
  Select("SST28VF040 1", "28F256A");
  const Lines head =
      Join({kVccOn, PowerCheck(), UnlockReads(), {"CmdSetting SettingBusMode 15"}, Addr(0), {"CmdPinHigh 28", "CmdPinHigh 26"}});
  auto write = [](const char* command) {
    return Lines{"CmdPinLow 26", std::string("CmdPort2 ") + command, "ParStrobePin35", "CmdPinHigh 26"};
  };
  Chip().memory[0x300] = 0;
  optionRecord[128] = 0;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Join({head, write("0x30"), write("0x30"), {"CmdWait10ms", "CmdWait10ms", "--- flush",
                                                                   "CmdSetting SettingVccPin 0"}}));
  EXPECT_EQ(Chip().memory[0x300], 0xFF);

  Lines sectors;
  for (int32_t a = 0; a < kSize - 1; a += 256) {
    Append(sectors, Join({Addr(a), write("0x20"), write("0xD0"), Lines(5, "CmdWait1ms"), {"--- flush"}}));
  }
  for (uint32_t choice : {1u, 7u}) {
    SCOPED_TRACE(choice);
    optionRecord[128] = choice;
    Chip().memory[0x7F00] = 0;
    Chip().memory[0x2FF] = 0;
    EXPECT_EQ(Run(OpErase), 0);
    EXPECT_TRACE(Trace(), Join({head, sectors, {"CmdSetting SettingVccPin 0"}}));
    EXPECT_EQ(Count(Trace(), "CmdPort2 0xD0"), 128);
    EXPECT_EQ(Chip().memory[0x7F00], 0xFF);
    EXPECT_EQ(Chip().memory[0x2FF], 0xFF);
  }
}

// The unlock reads after the power check, no VPP routed, chip start 0x400 from
// buffer byte 0, each block read back; the verify reads to the last address
// whatever chip end.
TEST_F(Flash28FTest, TheFiveVoltChipsWriteWithoutVpp) {
  Select("SST28VF040 1", "28F256A");
  Chip();
  FillBuffer(codeBuffer, 0x400);
  SetAddressWindow(0x400, 0x7FF, 0);
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  auto block = [](int32_t a) {
    return Join({{"CmdSetting SettingBusMode 15"}, Addr(a), {"CmdPinLow 26", "CmdPinHigh 28"},
                 ProgramPositions(a, 0x400, 0x7FF, 0), {"--- flush", "CmdSetting SettingBusMode 12"}, Addr(a),
                 {"CmdPinLow 28", "CmdPinLow 26"}, ParBlockRead(), {"CmdPinHigh 26"}});
  };
  EXPECT_TRACE(Trace(), Join({kVccOn, PowerCheck(), UnlockReads(), block(0), block(0x400),
                              {"--- flush", "CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0",
                               "--- flush", "CmdWait10ms", "--- flush", "CmdSetting SettingVccPin 0"}}));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x400, Chip().memory.begin() + 0x400));
  EXPECT_TRUE(model.Settings().end() ==
              std::find_if(model.Settings().begin(), model.Settings().end(), [](const auto& setting) {
                return setting.first == SettingVppPin && setting.second != 0;
              }));

  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_EQ(Count(Trace(), "ParReadBlock"), kSize / 1024);

  // A read-back failure turns VCC off only.
  Chip().programmed = [](int32_t, uint8_t value) { return static_cast<uint8_t>(value | 0x80); };
  std::fill(codeBuffer, codeBuffer + 0x400, 0x00);
  std::fill(Chip().memory.begin(), Chip().memory.end(), 0xFF);
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_EQ(errorAddress, 0x400);
  EXPECT_EQ(errorData, 0x80);
  EXPECT_TRACE(Tail(Trace(), 3), Join({ParBlockRead(), {"CmdSetting SettingVccPin 0"}}));
}

TEST_F(Flash28FTest, TheFiveVoltChipsCheckAndRead) {
  Select("SST28VF040 1", "28F256A");
  Chip();
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({kVccOn, PowerCheck(), {"CmdSetting SettingBusMode 12", "CmdPinLow 26", "CmdPinLow 28"},
                              BlockReads(0, kSize), kCheckEnd}));
  FillBuffer(Chip().memory.data(), kSize);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRUE(std::equal(Chip().memory.begin(), Chip().memory.end(), codeBuffer));
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRUE(Trace().empty());
}

}  // namespace
