// Eeprom28Cxx ("P2816"): byte-write EEPROMs 2816 to 28C256 with a fixed wait per
// byte and per 64-byte group.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "app/main_form.h"
#include "modules/memory/memory_entries.h"
#include "support/parallel_eeprom_chip.h"
#include "universal_parallel_trace.h"

namespace {

using namespace memorytest;
using qeltest::ParallelEepromChip;

// A8..A14 on socket pins 31, 30, 27, 29, 8, 32, 7, then pins 34 and 33 high.
Lines Address(uint32_t address, uint32_t size) {
  return AddressThenHigh(address | (0u - size), {31, 30, 27, 29, 8, 32, 7}, {34, 33});
}

constexpr uint32_t k2K = 0x800;

// One byte: the data, OE high, CE low, a low pulse on WE, CE high, OE low, then the
// wait of the delay list; then the next address.
Lines WriteByte(uint8_t data, int wePin, int milliseconds) {
  Lines lines = {"CmdPort2 " + Hex(data), "CmdPinHigh 28", "CmdPinLow 26", "CmdPinLow " + Number(wePin),
                 "CmdPinHigh " + Number(wePin), "CmdPinHigh 26", "CmdPinLow 28"};
  Append(lines, Repeat({"CmdWait1ms"}, milliseconds));
  lines.push_back("ParNextAddress");
  return lines;
}

class Eeprom28CxxTest : public MemoryModuleTest {
 protected:
  void Select2816A() { Select("P2816 2", "X2816A"); }
  static std::vector<int32_t> Pins() { return {31, 30, 27, 29, 8, 32, 7}; }
};

// ---------------------------------------------------------------- describe and init

TEST_F(Eeprom28CxxTest, EraChoosesTheOperationLines) {
  const ScriptLines tail = {"$Radio1:03,Delay(写延时)", "  10mS", "  20mS", "  30mS", "  40mS", "  50mS",
                            "$Gridw:Address Space <HEX>(地址范围<十六进>)", "Chip Start(起始)", "00000",
                            "Chip End  (终止)", "007ff", "Buffer Start", "00000", "$Grid1:", "$end"};
  Select2816A();
  ScriptLines want = {"$Fonc:", "23 Write", "24 Verify", "$DisTool:", "21,22,25,26,28,29,30,31,"};
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(Describe(), want);
  Select("P2816 2 era=1", "X2816A");
  want = {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "25,26,28,29,30,31,"};
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(Describe(), want);
  Select("P2816 2 era=0", "X2816A");
  EXPECT_EQ(Describe()[1], "23 Write");
}

TEST_F(Eeprom28CxxTest, ContactMasksOfTheRows) {
  const struct {
    const char* line;
    uint32_t word6;
    uint32_t word7;
  } cases[] = {
      {"P2816 1", 0xFFFFFF00, 1},       // 24 pins: socket pins 9..32
      {"P2816 4", 0xFFFFFF00, 1},       // a 28-pin chip tested on 9..32 only
      {"P2816 5", 0, 0},                // no contact test
      {"P2816 8", 0x7FFFFF80, 0b110},   // 8..31, 33, 34
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, "AT28C16");
    EXPECT_EQ(DeviceOutWords()[6], c.word6);
    EXPECT_EQ(DeviceOutWords()[7], c.word7);
  }
}

// "ms=" goes into the delay choice at init; the shell then sets the script's
// initial index, 3, whatever "ms=" said.
TEST_F(Eeprom28CxxTest, InitStoresMsAndTheScriptsIndexReplacesIt) {
  Select("P2816 7 ms=1", "AT28C64");
  EXPECT_EQ(optionRecord[128], 3u);
  EXPECT_EQ(Init(), 0);
  EXPECT_EQ(optionRecord[128], 1u);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), VppLevelLines(0), {"--- flush"}, ResetOutputs(), {"--- flush"},
                              VccLevelLines(50), {"--- flush", "CmdSetting SettingGndPin 20"}}));
}

// ---------------------------------------------------------------- write

// Delay index 4: 20 ms after each byte and 60 ms after the group; the first group
// of every 1024 bytes is read back.
TEST_F(Eeprom28CxxTest, DelayIndexFourGivesTwentyMsAByteAndSixtyAGroup) {
  Select2816A();
  SetAddressWindow(0, 0x3F, 0);
  optionRecord[128] = 4;
  FillBuffer(codeBuffer, 0x40);
  ParallelEepromChip chip(model, k2K, Pins());
  chip.wePin = 29;
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  FlushCommands();
  Lines group = Join({{"CmdSetting SettingBusMode 15"}, Address(0, k2K), {"CmdPinLow 26", "CmdPinHigh 28"}});
  for (int i = 0; i < 64; ++i) Append(group, WriteByte(codeBuffer[i], 29, 20));
  Append(group, Repeat({"CmdWait10ms"}, 6));
  EXPECT_TRACE(Trace(), Join({{"CmdPinHigh 26", "CmdPinLow 28", "--- flush"}, Vcc(32), PowerCheck(), group,
                              {"--- flush", "CmdSetting SettingBusMode 12"}, Address(0, k2K),
                              {"CmdPinLow 26", "CmdPinLow 28"}, ParBlockRead(), TraceText(R"(
    CmdSetting SettingVccPin 0
    --- flush
    CmdWait10ms
    CmdPinLow 28
    CmdPinHigh 26
  )")}));
  for (int32_t a = 0; a < 0x40; ++a) ASSERT_EQ(chip.memory[static_cast<size_t>(a)], codeBuffer[a]);
}

TEST_F(Eeprom28CxxTest, TheDelayTableAndItsNearestItem) {
  Select2816A();
  SetAddressWindow(0x40, 0x7F, 0);  // one group, not read back
  const struct {
    uint32_t choice;
    int byteMs;
    int groupWaits;
  } cases[] = {{0, 1, 2}, {1, 2, 3}, {2, 5, 4}, {3, 10, 5}, {4, 20, 6}, {5, 20, 6}, {0xFFFFFFFF, 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    optionRecord[128] = c.choice;
    EXPECT_EQ(Run(OpWrite), 0);
    const Lines trace = Trace();
    EXPECT_EQ(Count(trace, "CmdWait1ms"), 64 * c.byteMs);
    EXPECT_EQ(Count(trace, "CmdWait10ms"), 1 + 10 + c.groupWaits);
  }
}

// The whole 2816A: 32 groups, read back at 0 and 0x400.
TEST_F(Eeprom28CxxTest, WriteReadsBackTheFirstGroupOfEachKilobyte) {
  Select2816A();
  SetAddressWindow(0, 0x7FF, 0);
  optionRecord[128] = 0;
  FillBuffer(codeBuffer, k2K);
  ParallelEepromChip chip(model, k2K, Pins());
  chip.wePin = 29;
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(chip.blockReads, (std::vector<int32_t>{0, 0x400}));
  EXPECT_EQ(Count(Trace(), "CmdPinLow 29"), 0x800);  // the WE pulses: A11's pin on the 24-pin chips
  for (int32_t a = 0; a < 0x800; ++a) ASSERT_EQ(chip.memory[static_cast<size_t>(a)], codeBuffer[a]);
  // A byte the chip did not take, inside the group that is read back.
  ParallelEepromChip stuck(model, k2K, Pins());
  codeBuffer[0x405] = static_cast<uint8_t>(codeBuffer[0x405] ^ 0x80);
  stuck.memory = chip.memory;
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_EQ(errorAddress, 0x405);
  EXPECT_EQ(errorData, chip.memory[0x405]);
  EXPECT_EQ(Tail(Trace(), 3), (Lines{"ParReadBlock", "--- read 1024", "CmdSetting SettingVccPin 0"}));
}

// Row 1 has no WE pin: its number 255 goes out in the pin commands as it stands.
TEST_F(Eeprom28CxxTest, The2816WithoutWePinSendsPin255) {
  Select("P2816 1", "2816(21V)");
  SetAddressWindow(0, 0, 0);
  Run(OpWrite);
  const Lines trace = Trace();
  EXPECT_EQ(Count(trace, "CmdPinLow 255"), 64);
  EXPECT_EQ(Count(trace, "CmdPinHigh 255"), 64);
}

TEST_F(Eeprom28CxxTest, AChipStartOffTheGroupIsRefusedBeforeAnyByte) {
  Select2816A();
  SetAddressWindow(0x20, 0x7FF, 0);
  MainForm->RichEdit2->Clear();
  errorFlag = 0;
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_EQ(LogLines(), Lines{"Start Address must be the times of sector(0x40)!"});
  EXPECT_TRUE(Values(Trace(), "CmdPort2").empty());
}

// ---------------------------------------------------------------- erase, blank, verify, read

// 12 V on OE while CE and WE are low, then a second of waits in a hundred steps;
// VCC stays routed.
TEST_F(Eeprom28CxxTest, EraseWithTwelveVoltsOnOe) {
  Select("P2816 8 era=1", "28C256");
  ParallelEepromChip chip(model, 0x8000, Pins());
  chip.wePin = 33;
  FillBuffer(chip.memory.data(), 0x8000);
  errorFlag = 0;
  EXPECT_EQ(Run(OpErase), 0);
  const Lines trace = Trace();
  const Lines head = Join({{"CmdSetting SettingBusMode 15"}, Address(0, 0x8000), {"--- flush"}, Vcc(34), {"--- flush", "CmdSetting SettingGndPin 20", "--- flush"}, VppLevelLines(120),
                           {"CmdPinHigh 28", "--- flush", "CmdSetting SettingVppPin 28", "--- flush"},
                           PowerCheck(), TraceText(R"(
    CmdPinLow 26
    CmdPinLow 33
    CmdWaitLong
    CmdPinHigh 33
    CmdPinHigh 26
    --- flush
    CmdSetting SettingVppPin 0
    --- flush
    CmdPinLow 28
    CmdWait10ms
    --- flush
  )")});
  EXPECT_TRACE(Head(trace, head.size()), head);
  EXPECT_EQ(Count(trace, "CmdWait10ms"), 1 + 2 + 10 + 100);
  EXPECT_EQ(trace.back(), "CmdWait10ms");
  EXPECT_EQ(chip.erases, 1);
  EXPECT_EQ(model.VccPins(), (std::set<int>{34}));
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
}

TEST_F(Eeprom28CxxTest, BlankReadsTheWholeChip) {
  Select("P2816 7 era=1", "AT28C64");
  SetAddressWindow(0x400, 0x7FF, 0);
  ParallelEepromChip chip(model, 0x2000, Pins());
  EXPECT_EQ(Run(OpBlank), 0);
  Lines blocks;
  for (uint32_t block = 0; block < 0x2000; block += 1024) Append(blocks, Join({Address(block, 0x2000), ParBlockRead()}));
  EXPECT_TRACE(Trace(), Join({Vcc(34), {"--- flush", "CmdSetting SettingGndPin 20", "--- flush"}, PowerCheck(),
                              {"CmdSetting SettingBusMode 12", "CmdPinLow 26", "CmdPinLow 28"}, blocks, AllPinsLow(),
                              {"--- flush", "CmdSetting SettingVccPin 0"}}));
  chip.memory[0x1C00] = 0x00;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x1C00);
}

TEST_F(Eeprom28CxxTest, VerifyLeavesAtTheFirstBlockAboveChipEndAndReadTakesTheWholeChip) {
  Select("P2816 7", "AT28C64");
  SetAddressWindow(0x200, 0x5FF, 0);
  ParallelEepromChip chip(model, 0x2000, Pins());
  for (int32_t a = 0; a < 0x400; ++a) codeBuffer[a] = 0xFF;
  EXPECT_EQ(Run(OpVerify), 0);
  const Lines prepare = Join({{"CmdPinHigh 26", "CmdPinLow 28", "--- flush"}, Vcc(34), PowerCheck(),
                              {"CmdSetting SettingBusMode 12"}, Address(0, 0x2000),
                              {"CmdPinLow 28", "CmdPinLow 26", "--- flush"}});
  EXPECT_TRACE(Trace(), Join({prepare, Address(0, 0x2000), ParBlockRead(), Address(0x400, 0x2000), ParBlockRead(),
                              {"CmdSetting SettingVccPin 0"}}));
  codeBuffer[0x3FF] = 0x01;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x5FF);

  for (size_t a = 0; a < chip.memory.size(); ++a) chip.memory[a] = static_cast<uint8_t>(a >> 3);
  errorFlag = 0;
  EXPECT_EQ(Run(OpRead), 0);
  Lines blocks;
  for (uint32_t block = 0; block < 0x2000; block += 1024) Append(blocks, Join({Address(block, 0x2000), ParBlockRead()}));
  EXPECT_TRACE(Trace(), Join({prepare, blocks, {"CmdSetting SettingVccPin 0"}}));
  for (int32_t a = 0; a < 0x2000; ++a) ASSERT_EQ(codeBuffer[a], chip.memory[static_cast<size_t>(a)]);
  EXPECT_EQ(optionRecord[64], 0u);
  EXPECT_EQ(optionRecord[65], 0x1FFFu);
}

}  // namespace
