// FlashMx29F0x0 ("MX29F"): MX29F010/020/040 on the 29F engine; VPP at 0 V, the
// chip erase sent ten times, every written block read back.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "jedec_flash_trace.h"
#include "modules/memory/memory_module_test.h"
#include "modules/memory/memory_entries.h"

namespace {

using namespace memorytest;
using qeltest::ParallelMemoryChip;

constexpr uint32_t kSize = 0x20000;  // the smallest row, MX29F010

Lines Addr(int32_t address) { return Address(static_cast<uint32_t>(address), kSize); }

Lines VccOn() { return {"CmdSetting SettingVccPin 36", "--- flush", "CmdWait10ms"}; }

class FlashMx29F0x0Test : public MemoryModuleTest {};

TEST_F(FlashMx29F0x0Test, DescribesTheChipWithTheScriptOfThe29FModules) {
  Select("MX29F 1", "MX29F010");
  // One contact mask for every row: socket pins 6..33, 35 and 36.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFFF, 0, 0, 8, 0, 20, 0xFFFFFFE0, 0x1B}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:",
                                     "25,26,29,30,31,", "$Gridw:Address Space <HEX>(地址范围<十六进>)",
                                     "Chip Start(起始)", "00000", "Chip End  (终止)", "1ffff", "Buffer Start", "00000",
                                     "$Grid1:", "$end"}));
  // The 512 KiB row tests neither socket pin 5 (A18) nor 34 (A17).
  Select("MX29F 3", "MX29F040");
  EXPECT_EQ(DeviceOutWords()[0], 0x7FFFFu);
  EXPECT_EQ(DeviceOutWords()[6], 0xFFFFFFE0u);
  EXPECT_EQ(DeviceOutWords()[7], 0x1Bu);
}

TEST_F(FlashMx29F0x0Test, InitLeavesVppAtZero) {
  Select("MX29F 2", "MX29F020");
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), TraceText(R"(
    CmdSetting SettingGndPin 20
    --- flush
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVccLevel 50
    --- flush
    CmdWait10ms
  )")}));
}

// Ten chip-erase commands, each after OE# high and CE# low, each followed by 100
// waits of 10 ms and a flush.
TEST_F(FlashMx29F0x0Test, EraseSendsTheChipEraseTenTimes) {
  Select("MX29F 1", "MX29F010");
  ParallelMemoryChip chip(model, kSize, ParallelMemoryChip::FlashAddressPins());
  chip.jedecCommands = true;
  chip.memory[0x1234] = 0;
  errorFlag = 1;
  EXPECT_EQ(Run(OpErase), 1);  // the erase leaves the flag as it was
  Lines erases;
  for (int i = 1; i <= 10; ++i) {
    Append(erases, Join({{"CmdSetting SettingBusMode 15", "CmdPinHigh 28", "CmdPinLow 26"}, ChipErase(),
                         Lines(100, "CmdWait10ms"), {"--- flush"}}));
  }
  EXPECT_TRACE(Trace(), Join({{"CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms"}, AllPins(false),
                              {"CmdWaitLong", "--- flush"}, VccOn(),
                              {"--- flush", "CmdSetting SettingVppPin 0", "--- flush"}, PowerCheck(),
                              {"CmdSetting SettingBusMode 15"}, Addr(0), erases,
                              {"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"}}));
  EXPECT_EQ(chip.erases, 10);
  EXPECT_EQ(chip.memory[0x1234], 0xFF);
}

// Block 0 programs nothing of a window at 0x400..0x401 but is read back; block
// 0x400 programs both bytes from buffer start on, with no wait after the strobes,
// and is read back; the block above chip end is not visited.
TEST_F(FlashMx29F0x0Test, WriteReadsEveryBlockBack) {
  Select("MX29F 1", "MX29F010");
  ParallelMemoryChip chip(model, kSize, ParallelMemoryChip::FlashAddressPins());
  chip.jedecCommands = true;
  FillBuffer(codeBuffer, 0x10);
  SetAddressWindow(0x400, 0x401, 0);
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines open = {"CmdSetting SettingBusMode 15"};
  const Lines ceOe = {"CmdPinLow 26", "CmdPinHigh 28"};
  const Lines readBack = {"CmdSetting SettingBusMode 12"};
  EXPECT_TRACE(Trace(), Join({VccOn(), {"--- flush", "CmdSetting SettingGndPin 20", "--- flush"}, PowerCheck(),
                              open, Addr(0), ceOe, {"--- flush"}, readBack, Addr(0), {"CmdPinLow 26", "CmdPinLow 28"},
                              ParBlockRead(), open, Addr(0x400), ceOe, ProgramByte(0x400, codeBuffer[0], kSize, 0),
                              ProgramByte(0x401, codeBuffer[1], kSize, 0), {"--- flush"}, readBack, Addr(0x400),
                              {"CmdPinLow 26", "CmdPinLow 28"}, ParBlockRead(), TraceText(R"(
    CmdSetting SettingVccPin 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVccPin 0
  )")}));
  EXPECT_EQ(chip.memory[0x400], codeBuffer[0]);
  EXPECT_EQ(chip.memory[0x401], codeBuffer[1]);
  EXPECT_EQ(chip.writes.size(), 2u);
}

// A byte that does not take is found in its block's read-back: the write ends
// there with VCC off, and the later blocks are never programmed.
TEST_F(FlashMx29F0x0Test, AReadBackMismatchEndsTheWriteInItsBlock) {
  Select("MX29F 1", "MX29F010");
  ParallelMemoryChip chip(model, kSize, ParallelMemoryChip::FlashAddressPins());
  chip.jedecCommands = true;
  chip.programmed = [](int32_t address, uint8_t value) { return address == 0x912 ? uint8_t{0xFF} : value; };
  FillBuffer(codeBuffer, kSize);
  SetAddressWindow(0, kSize - 1, 0);
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_EQ(errorAddress, 0x912);
  EXPECT_EQ(errorData, 0xFF);
  EXPECT_EQ(chip.writes.back().address, 0xBFF);  // the whole block 0x800, nothing after
  const Lines trace = Trace();
  EXPECT_EQ(Count(trace, "--- read 1024"), 3);
  EXPECT_EQ(Tail(trace, 3), (Lines{"ParReadBlock", "--- read 1024", "CmdSetting SettingVccPin 0"}));
}

// Chip start 0x400 with buffer start 0: chip address 0x400 is programmed from
// buffer byte 0 and verified against it.
TEST_F(FlashMx29F0x0Test, ChipStartMapsToBufferStart) {
  Select("MX29F 1", "MX29F010");
  ParallelMemoryChip chip(model, kSize, ParallelMemoryChip::FlashAddressPins());
  chip.jedecCommands = true;
  FillBuffer(codeBuffer, 0x800);
  SetAddressWindow(0x400, 0x7FF, 0);
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x400, chip.memory.begin() + 0x400));
  EXPECT_EQ(chip.memory[0], 0xFF);
  EXPECT_EQ(Run(OpVerify), 0);
  // The verify reads blocks up to the first one above chip end.
  EXPECT_EQ(Count(Trace(), "--- read 1024"), 2);
  chip.memory[0x5AB] ^= 1;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x5AB);
  EXPECT_EQ(errorData, chip.memory[0x5AB]);
  // Blank covers the whole chip.
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x400);
}

TEST_F(FlashMx29F0x0Test, BlankAndVerifyTraces) {
  Select("MX29F 1", "MX29F010");
  ParallelMemoryChip chip(model, kSize, ParallelMemoryChip::FlashAddressPins());
  EXPECT_EQ(Run(OpBlank), 0);
  Lines blocks;
  for (int32_t block = 0; block < static_cast<int32_t>(kSize); block += 1024) Append(blocks, Join({Addr(block), ParBlockRead()}));
  const Lines opening = Join({{"CmdSetting SettingGndPin 20", "--- flush"}, VccOn(), PowerCheck(),
                              {"CmdSetting SettingBusMode 12", "CmdPinLow 26", "CmdPinLow 28"}});
  const Lines closing = Join({AllPins(false), {"CmdSetting SettingVccPin 0"}});
  EXPECT_TRACE(Trace(), Join({opening, blocks, closing}));

  SetAddressWindow(0, 0x7FF, 0);
  std::fill(codeBuffer, codeBuffer + 0x800, 0xFF);
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({opening, Addr(0), Addr(0), ParBlockRead(), Addr(0x400), ParBlockRead(), closing}));
}

TEST_F(FlashMx29F0x0Test, ReadAndIdentification) {
  Select("MX29F 1", "MX29F010");
  ParallelMemoryChip chip(model, kSize, ParallelMemoryChip::FlashAddressPins());
  for (size_t i = 0; i < chip.memory.size(); ++i) chip.memory[i] = static_cast<uint8_t>(i * 5 + i / 1024);
  SetAddressWindow(0x10, 0x20, 0x30);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
  EXPECT_EQ(optionRecord[65], kSize - 1);
  EXPECT_EQ(Count(Trace(), "--- read 1024"), 128);

  model.QueueSamples({0xC2, 0x07});
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_EQ(LogLines(), Lines{"c2,07"});
}

}  // namespace
