// FlashSst29Xf ("SST29XF"): 29F and SST39LF/VF flash on the 29F engine; the VCC
// level by row, ground routed once at init, the program wait from the write-speed
// list, every written block read back, no identification.
#include <gtest/gtest.h>

#include "jedec_flash_trace.h"
#include "modules/memory/memory_module_test.h"
#include "modules/memory/memory_entries.h"

namespace {

using namespace memorytest;
using qeltest::ParallelMemoryChip;

constexpr uint32_t kSize = 0x8000;  // row 1, 29F256

Lines Addr(int32_t address) { return Address(static_cast<uint32_t>(address), kSize); }

Lines VccOn() { return {"CmdSetting SettingVccPin 36", "--- flush", "CmdWait10ms"}; }

// WE# high, OE# low, CE# pulsed: how blank, verify and read open.
Lines CePulse() { return {"CmdPinHigh 35", "CmdPinLow 28", "CmdPinHigh 26", "CmdPinLow 26"}; }

class FlashSst29XfTest : public MemoryModuleTest {};

TEST_F(FlashSst29XfTest, DescribesTheChipAndTheWriteSpeedList) {
  Select("SST29XF 7", "SST39VF010");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFFF, 0, 0, 8, 0, 20, 0xFFFFFFE0, 0x1B}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:",
                                     "25,26,28,29,30,31,", "$Radio1:01,写速度", "快", "正常", "慢",
                                     "$Gridw:Address Space <HEX>(地址范围<十六进>)", "Chip Start(起始)", "00000",
                                     "Chip End  (终止)", "1ffff", "Buffer Start", "00000", "$Grid1:", "$end"}));
  // Rows 1, 2 and 6 have no contact test; the 020 and 040 rows test socket pins 6..36.
  struct Case {
    const char* line;
    uint32_t mask0;
    uint32_t mask1;
  };
  for (const Case& c : {Case{"SST29XF 1", 0, 0}, Case{"SST29XF 2", 0, 0}, Case{"SST29XF 6", 0, 0},
                        Case{"SST29XF 4", 0xFFFFFFE0, 0x1F}, Case{"SST29XF 9", 0xFFFFFFE0, 0x1F}}) {
    SCOPED_TRACE(c.line);
    Select(c.line, "SST39VF040");
    EXPECT_EQ(DeviceOutWords()[6], c.mask0);
    EXPECT_EQ(DeviceOutWords()[7], c.mask1);
  }
}

// The 39LF/VF rows get 3300 mV, the 29F rows 5000 mV; ground is routed here, once.
TEST_F(FlashSst29XfTest, InitSetsTheRowsVccAndRoutesGround) {
  for (const auto& [line, level] : {std::pair{"SST29XF 6", "33"}, std::pair{"SST29XF 9", "33"},
                                    std::pair{"SST29XF 3", "50"}}) {
    SCOPED_TRACE(line);
    Select(line, "SST39VF512");
    EXPECT_EQ(Init(), 0);
    EXPECT_TRACE(Trace(), Join({LoadBitstream(), {std::string("CmdSetting SettingVccLevel ") + level},
                                {"--- flush", "CmdWait10ms", "--- flush"}, VppLevelLines(0), {"--- flush"},
                                ResetOutputs(), {"--- flush", "CmdSetting SettingGndPin 20"}}));
  }
}

// The erase command and its 21 long waits go out in one USB write.
TEST_F(FlashSst29XfTest, EraseQueuesItsLongWaitsWithTheCommand) {
  Select("SST29XF 1", "29F256");
  ParallelMemoryChip chip(model, kSize, ParallelMemoryChip::FlashAddressPins());
  chip.jedecCommands = true;
  chip.memory[0x100] = 0;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Join({{"CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0", "--- flush",
                               "CmdWait10ms"},
                              AllPins(false), AllPins(true), VccOn(),
                              {"--- flush", "CmdSetting SettingVppPin 0", "--- flush"}, PowerCheck(), Addr(0),
                              {"CmdSetting SettingBusMode 15", "CmdPinHigh 28", "CmdPinLow 26"}, ChipErase(),
                              Lines(21, "CmdWaitLong"),
                              {"--- flush", "CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"}}));
  EXPECT_EQ(chip.erases, 1);
  EXPECT_EQ(chip.memory[0x100], 0xFF);
}

// Each block: bus mode 15, its address, CE# low, OE# high, the bytes with the
// chosen wait, a flush, the read-back with OE# then CE# low, CE# high.
TEST_F(FlashSst29XfTest, WriteWaitsByTheSpeedAndReadsEveryBlockBack) {
  Select("SST29XF 1", "29F256");
  ParallelMemoryChip chip(model, kSize, ParallelMemoryChip::FlashAddressPins());
  chip.jedecCommands = true;
  FillBuffer(codeBuffer, 0x10);
  SetAddressWindow(0x3FF, 0x400, 0x4);
  optionRecord[128] = 2;  // "慢": seven CmdNop
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  auto block = [](int32_t at, const Lines& bytes) {
    return Join({{"CmdSetting SettingBusMode 15"}, Addr(at), {"CmdPinLow 26", "CmdPinHigh 28"}, bytes,
                 {"--- flush", "CmdSetting SettingBusMode 12"}, Addr(at), {"CmdPinLow 28", "CmdPinLow 26"},
                 ParBlockRead(), {"CmdPinHigh 26"}});
  };
  EXPECT_TRACE(Trace(), Join({VccOn(), PowerCheck(), {"CmdSetting SettingBusMode 15"},
                              block(0, ProgramByte(0x3FF, codeBuffer[4], kSize, 7)),
                              block(0x400, ProgramByte(0x400, codeBuffer[5], kSize, 7)), TraceText(R"(
    --- flush
    CmdSetting SettingVccPin 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVccPin 0
  )")}));
  EXPECT_EQ(chip.memory[0x3FF], codeBuffer[4]);
  EXPECT_EQ(chip.memory[0x400], codeBuffer[5]);
}

TEST_F(FlashSst29XfTest, TheProgramWaitOfEachSpeed) {
  Select("SST29XF 1", "29F256");
  SetAddressWindow(0, 0, 0);
  struct Case {
    uint32_t choice;
    const char* wait;
  };
  // A choice beyond the list counts as its nearest item, "慢".
  for (const Case& c : {Case{0, "CmdNop x3"}, Case{1, "CmdNop x5"}, Case{2, "CmdNop x7"}, Case{9, "CmdNop x7"}}) {
    SCOPED_TRACE(c.choice);
    optionRecord[128] = c.choice;
    Run(OpWrite);
    const Lines trace = Trace();
    const auto strobe = std::find(trace.begin(), trace.end(), "ParStrobePin35");
    ASSERT_NE(strobe, trace.end());
    EXPECT_EQ(*(strobe + 1), c.wait);
  }
}

TEST_F(FlashSst29XfTest, AReadBackMismatchEndsTheWrite) {
  Select("SST29XF 1", "29F256");
  ParallelMemoryChip chip(model, kSize, ParallelMemoryChip::FlashAddressPins());
  chip.jedecCommands = true;
  chip.programmed = [](int32_t address, uint8_t value) { return address == 0x4C1 ? uint8_t{0x00} : value; };
  FillBuffer(codeBuffer, kSize);
  SetAddressWindow(0, kSize - 1, 0);
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_EQ(errorAddress, 0x4C1);
  EXPECT_EQ(errorData, 0);
  EXPECT_EQ(chip.writes.back().address, 0x7FF);
  EXPECT_EQ(Tail(Trace(), 3), (Lines{"ParReadBlock", "--- read 1024", "CmdSetting SettingVccPin 0"}));
}

TEST_F(FlashSst29XfTest, BlankVerifyAndReadOpenWithACePulse) {
  Select("SST29XF 1", "29F256");
  ParallelMemoryChip chip(model, kSize, ParallelMemoryChip::FlashAddressPins());
  const Lines closing = Join({AllPins(false), {"CmdSetting SettingVccPin 0"}});
  Lines blocks;
  for (int32_t at = 0; at < static_cast<int32_t>(kSize); at += 1024) Append(blocks, Join({Addr(at), ParBlockRead()}));

  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({VccOn(), PowerCheck(), {"CmdSetting SettingBusMode 12"}, CePulse(), blocks, closing}));

  // The verify stops at the first block above chip end.
  SetAddressWindow(0x10, 0x400, 0);
  for (int32_t a = 0x10; a <= 0x400; ++a) chip.memory[a] = codeBuffer[a - 0x10] = static_cast<uint8_t>(a);
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({VccOn(), PowerCheck(), {"CmdSetting SettingBusMode 12"}, CePulse(), Addr(0), Addr(0),
                              ParBlockRead(), Addr(0x400), ParBlockRead(), closing}));
  chip.memory[0x400] ^= 0x80;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x400);

  errorFlag = 0;  // as the shell clears it before Read
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({{"CmdPinLow 26", "CmdPinLow 28", "--- flush"}, VccOn(), PowerCheck(),
                              {"CmdSetting SettingBusMode 12"}, Addr(0), CePulse(), {"--- flush"}, blocks, closing}));
  EXPECT_TRUE(std::equal(chip.memory.begin(), chip.memory.end(), codeBuffer));
  EXPECT_EQ(optionRecord[64], 0u);
  EXPECT_EQ(optionRecord[65], kSize - 1);
}

// ReadID is disabled by the script and the entry ignores it.
TEST_F(FlashSst29XfTest, SendsNothingForReadId) {
  Select("SST29XF 1", "29F256");
  errorFlag = 0;
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRUE(programmer.Writes().empty());
}

}  // namespace
