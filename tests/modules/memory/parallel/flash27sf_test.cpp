// Flash27Sf ("SST27SF"): EPROM-compatible flash erased with 12 V on A9 and the VPP
// pin in one pulse, programmed a byte at a time with a 100 us pulse, every fourth
// block read back.
#include <gtest/gtest.h>

#include <algorithm>

#include "jedec_flash_trace.h"
#include "modules/memory/memory_module_test.h"
#include "modules/memory/memory_entries.h"

namespace {

using namespace memorytest;
using qeltest::ParallelMemoryChip;

constexpr int32_t kSize = 0x8000;  // row 1, SST27SF256

// The address routine: every line above the chip's range high, A0..A7 reversed on
// port 1, A8..A18 on their socket pins; the program pin is not touched.
Lines Addr(int32_t address, uint32_t size = kSize) {
  return ParallelAddressLines(static_cast<uint32_t>(address) | (0u - size), {31, 30, 27, 29, 8, 32, 33, 7, 6, 34, 5});
}

class Flash27SfTest : public MemoryModuleTest {};

TEST_F(Flash27SfTest, DescribesTheChip) {
  Select("SST27SF 1", "SST27SF256");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x7FFF, 0, 0, 8, 0, 20, 0xFFFFFF80, 7}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:",
                                     "25,29,30,31,", "$Gridw:Address Space <HEX>(地址范围<十六进>)",
                                     "Chip Start(起始)", "00000", "Chip End  (终止)", "07fff", "Buffer Start", "00000",
                                     "$Grid1:", "$end"}));
  Select("SST27SF 3", "SST27SF010");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFFF, 0, 0, 8, 0, 20, 0xFFFFFFE0, 0x1B}));
  Select("SST27SF 9", "SST37VF040");
  EXPECT_EQ(DeviceOutWords()[6], 0xFFFFFFF0u);
}

// VCC from "vcc=" when above 0, else 5000 mV; the outputs reset, VPP 12 V, ground
// routed once.
TEST_F(Flash27SfTest, InitSetsTheLevelsAndRoutesGround) {
  for (const auto& [line, tenths] : {std::pair{"SST27SF 6 vcc=3300", 33}, std::pair{"SST27SF 6", 50}}) {
    SCOPED_TRACE(line);
    Select(line, "SST37VF512");
    EXPECT_EQ(Init(), 0);
    EXPECT_TRACE(Trace(), Join({LoadBitstream(), VccLevelLines(tenths), TraceText(R"(
      --- flush
    )"), ResetOutputs(), TraceText(R"(
      --- flush
    )"), VppLevelLines(120), {"--- flush", "CmdSetting SettingGndPin 20"}}));
  }
}

// One pulse of 1000 x 1 ms with CE# and the program pin low, 12 V on the VPP pin
// and on A9; the waits and the closing pins go in one transfer; VCC stays routed.
TEST_F(Flash27SfTest, EraseIsOneHighVoltagePulse) {
  Select("SST27SF 3", "SST27SF010");
  errorFlag = 0;
  EXPECT_EQ(Run(OpErase), 0);
  const Lines pulse = Join({{"CmdPinLow 26", "CmdPinLow 35"}, Lines(1000, "CmdWait1ms"),
                            {"CmdPinHigh 35", "CmdPinHigh 26", "CmdPinLow 28", "CmdPinHigh 26", "--- flush"}});
  EXPECT_TRACE(Trace(), Join({{"CmdSetting SettingBusMode 15"}, Addr(0, 0x20000),
                              {"--- flush", "CmdSetting SettingVccPin 36", "--- flush", "CmdWait10ms", "CmdWaitLong",
                               "CmdPinHigh 35", "CmdPinHigh 26", "CmdPinHigh 28", "CmdPinHigh 30", "CmdPinHigh 5",
                               "--- flush", "CmdSetting SettingVppPin 5", "--- flush", "CmdSetting SettingVppPin 30",
                               "--- flush"},
                              PowerCheck(), pulse, {"CmdSetting SettingVppPin 0"}}));
  bool oneTransfer = false;
  for (const Lines& block : Blocks(Trace())) oneTransfer = oneTransfer || Count(block, "CmdWait1ms") == 1000;
  EXPECT_TRUE(oneTransfer);
  EXPECT_EQ(model.VccPins(), (std::set<int>{36}));
}

// The 28-pin rows take VCC on socket pin 34, the 32-pin rows on 36.
TEST_F(Flash27SfTest, TheRowChoosesTheVccPin) {
  for (const auto& [line, pin] : {std::pair{"SST27SF 1", 34}, std::pair{"SST27SF 2", 34}, std::pair{"SST27SF 7", 36}}) {
    SCOPED_TRACE(line);
    Select(line, "SST27SF256");
    EXPECT_EQ(Run(OpErase), 0);
    EXPECT_EQ(model.VccPins(), (std::set<int>{pin}));
  }
}

// Each byte inside the window: the byte on port 2, CE# low, a 100 us low pulse on
// the program pin; a step for every position; the blocks at multiples of 4 KiB
// read back.
TEST_F(Flash27SfTest, WriteReadsEveryFourthBlockBack) {
  Select("SST27SF 1", "SST27SF256");
  ParallelMemoryChip chip(model, kSize, ParallelMemoryChip::FlashAddressPins());
  chip.program = {.pin = 26, .activeHigh = false, .vppPin = 7};
  FillBuffer(codeBuffer, kSize);
  SetAddressWindow(0, kSize - 1, 0);
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
  EXPECT_EQ(Count(Trace(), "ParReadBlock"), kSize / 4096);

  const Lines trace = Trace();
  Lines firstBlock = Join({{"CmdSetting SettingBusMode 15"}, Addr(0),
                           {"CmdPinHigh 26", "CmdPinHigh 28", "--- flush", "CmdSetting SettingVppPin 7", "--- flush"},
                           PowerCheck()});
  for (int32_t a = 0; a < 1024; ++a) {
    Append(firstBlock, {"CmdPort2 " + Hex(codeBuffer[a]), "CmdPinLow 26", "CmdPinLow 26", "CmdWait100us",
                        "CmdPinHigh 26", "ParNextAddress"});
  }
  Append(firstBlock, Join({{"--- flush", "CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingBusMode 12"},
                           Addr(0), {"CmdPinLow 26", "CmdPinLow 28"}, ParBlockRead()}));
  const Lines entry = Join({{"CmdPinHigh 26", "--- flush", "CmdSetting SettingVccPin 34", "--- flush", "CmdWait10ms"},
                            PowerCheck()});
  EXPECT_TRACE(Head(trace, entry.size() + firstBlock.size()), Join({entry, firstBlock}));
}

// A difference in the second block of a 4 KiB group is not read back: the write
// ends well and verify finds it.
TEST_F(Flash27SfTest, ADifferenceOutsideTheReadBackBlocksIsLeftToVerify) {
  Select("SST27SF 1", "SST27SF256");
  ParallelMemoryChip chip(model, kSize, ParallelMemoryChip::FlashAddressPins());
  chip.program = {.pin = 26, .activeHigh = false, .vppPin = 7};
  chip.programmed = [](int32_t address, uint8_t value) {
    return static_cast<uint8_t>(address == 0x500 ? 0xFF : value);
  };
  std::fill(codeBuffer, codeBuffer + kSize, 0x5A);
  SetAddressWindow(0, kSize - 1, 0);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x500);
  EXPECT_EQ(errorData, 0xFF);

  // In a block that is read back it stops the write.
  chip.programmed = [](int32_t address, uint8_t value) {
    return static_cast<uint8_t>(address == 0x1005 ? 0xFF : value);
  };
  std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_EQ(errorAddress, 0x1005);
  EXPECT_EQ(Count(Trace(), "ParReadBlock"), 2);
}

// A weak supply at the third block ends the write there, as at the first: the
// check routes VPP and VCC off, and no later block is programmed without them.
TEST_F(Flash27SfTest, AWeakSupplyInALaterBlockStopsTheWrite) {
  Select("SST27SF 1", "SST27SF256");
  qeltest::ImageReplies image(model, 0x27, 1024, std::vector<uint8_t>(kSize, 0xFF));
  std::fill(codeBuffer, codeBuffer + kSize, 0xFF);
  SetAddressWindow(0, kSize - 1, 0);
  int vppRoutings = 0;
  model.AfterCommand([&vppRoutings](qeltest::ProgrammerModel& m, const qeltest::ProgrammerModel::Bytes& c) {
    if (c.size() >= 3 && c[0] == CmdSetting && c[1] == SettingVppPin && c[2] == 7) {
      ++vppRoutings;
      m.SetPowerGood(vppRoutings != 3);
    }
  });
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_EQ(Count(Trace(), "CmdWait100us"), 2 * 1024);
  EXPECT_EQ(Tail(Trace(), 7), WeakPowerCheckEnd());
  EXPECT_TRUE(model.VccPins().empty());
  EXPECT_TRUE(model.VppPins().empty());

  vppRoutings = 2;
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_EQ(Count(Trace(), "CmdWait100us"), 0);
  model.AfterCommand({});
}

// From chip start on, as many bytes as the chip holds; a failing byte is reported
// by its distance from chip start.
TEST_F(Flash27SfTest, BlankCheckCountsFromChipStart) {
  Select("SST27SF 1", "SST27SF256");
  ParallelMemoryChip chip(model, kSize, ParallelMemoryChip::FlashAddressPins());
  SetAddressWindow(0x100, 0x1FF, 0);
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  Lines reads;
  for (int32_t a = 0x100; a < 0x100 + kSize; a += 1024) Append(reads, Join({Addr(a), ParBlockRead()}));
  EXPECT_TRACE(Trace(), Join({{"CmdSetting SettingVccPin 34", "--- flush", "CmdWait10ms"}, PowerCheck(),
                              {"CmdSetting SettingBusMode 12", "CmdPinHigh 26", "CmdPinLow 26", "CmdPinLow 28"}, reads,
                              AllPins(false), {"CmdSetting SettingVccPin 0"}}));
  chip.memory[0x180] = 0x12;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x80);
  EXPECT_EQ(errorData, 0x12);
}

TEST_F(Flash27SfTest, VerifyAndRead) {
  Select("SST27SF 1", "SST27SF256");
  ParallelMemoryChip chip(model, kSize, ParallelMemoryChip::FlashAddressPins());
  FillBuffer(chip.memory.data(), kSize);
  FillBuffer(codeBuffer, kSize);
  SetAddressWindow(0, 0x7FF, 0);
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({{"CmdSetting SettingVccPin 34", "--- flush", "CmdWait10ms"}, PowerCheck(),
                              {"CmdSetting SettingBusMode 12", "CmdPinHigh 26", "CmdPinLow 26", "CmdPinLow 28"},
                              Addr(0), Addr(0), ParBlockRead(), Addr(0x400), ParBlockRead(), AllPins(false),
                              {"CmdSetting SettingVccPin 0"}}));
  std::fill(codeBuffer, codeBuffer + kSize, 0);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
  EXPECT_EQ(Count(Trace(), "ParReadBlock"), kSize / 1024);
}

// The signature read leaves VPP at 12.5 V, which erase and write then apply.
TEST_F(Flash27SfTest, ReadIdLeavesVppAtTheSignatureLevel) {
  Select("SST27SF 3", "SST27SF010");
  model.QueueSamples({0xBF, 0xA5});
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_EQ(LogLines(), Lines{"bf,a5"});
  EXPECT_EQ(model.VppLevel(), 125);
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(model.VppLevel(), 125);
}

// One read of address 0, then the page (one byte) read and kept; the command cycles
// and the kept byte written back with port 3's cycle bits set; nothing checked.
TEST_F(Flash27SfTest, UnprotectAndLockSendTheirByteCycles) {
  Select("SST27SF 3", "SST27SF010");
  const Lines read = {"CmdPort0 0x00", "CmdPort1 0x00", "CmdPort4 0x00", "CmdPort3 0x00", "CmdPort2 0xFF",
                      "CmdPinLow 28",  "CmdPinLow 26",  "CmdSampleLines", "CmdReply64",   "--- read 64"};
  auto write = [](uint8_t data) {
    return Lines{"CmdPort0 0x00", "CmdPort1 0x00", "CmdPort3 0x05", "CmdPort4 0x00", "CmdPort2 " + Hex(data),
                 "CmdPinLow 26",  "CmdPinLow 35",  "CmdPinHigh 35", "CmdPinHigh 26"};
  };
  const Lines vccOn = {"--- flush", "CmdSetting SettingVccPin 36", "--- flush", "CmdWait10ms"};
  const Lines end = {"CmdPinLow 28", "CmdPinHigh 26", "--- flush", "CmdSetting SettingVccPin 0"};

  model.QueueSamples({0x11, 0x22});
  errorFlag = 1;
  EXPECT_EQ(Run(OpUnprotect), 1);
  EXPECT_TRACE(Trace(), Join({{"CmdSetting SettingBusMode 12"}, vccOn, {"CmdPinLow 28", "CmdPinLow 26"}, read, read,
                              {"CmdSetting SettingBusMode 15", "CmdPinHigh 28", "CmdPinLow 26"}, write(0xAA),
                              write(0x55), write(0x80), write(0xAA), write(0x55), write(0x20), write(0x22), end}));

  model.QueueSamples({0x33, 0x44});
  errorFlag = 0;
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_TRACE(Trace(), Join({{"CmdSetting SettingVccPin 36", "--- flush", "CmdWait10ms", "CmdPinLow 28",
                               "CmdPinLow 26"},
                              read, read, {"CmdPinHigh 28"}, write(0xAA), write(0x55), write(0xA0), write(0x44), end}));
}

}  // namespace
