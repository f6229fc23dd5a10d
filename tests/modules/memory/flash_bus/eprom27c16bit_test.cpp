// Eprom27C16Bit ("I27CX"): word-wide EPROMs on the flash-bus designs, each word
// programmed by pulses of the row's program line, verify, blank check and read in
// 8192-byte blocks.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/main_form.h"
#include "flash_bus_trace.h"
#include "modules/memory/parallel/jedec_flash_trace.h"
#include "modules/memory/memory_module_test.h"
#include "modules/memory/memory_entries.h"
#include "support/flash_bus_chip.h"

namespace {

using namespace memorytest;
using qeltest::FlashBusChip;

class Eprom27C16BitTest : public MemoryModuleTest {
 protected:
  // The AT27C2048 in DIP40: program line 4, VCC on 40, VPP on 1, 256 KiB.
  void SelectAt27C2048() { Select("I27CX 2 mem=3 vcc=5000", "AT27C2048"); }
};

// VCC off, the level, 10 ms, VCC on the row's pin, a long wait, the power check,
// then slot 0, lines 2 and 4 high, 3 low, 5 high, 6 low, address 0, line 1 high,
// bus mode 0.
Lines PrepareBus(int vccPin, int vccTenths) {
  return Join({VccPin(0), {"--- flush"}, VccLevelLines(vccTenths), {"--- flush", "CmdWait10ms", "--- flush"}, VccPin(vccPin), {"CmdWaitLong"},
               PowerCheck(), FlashSlot(0), {BusHigh(2), BusHigh(4), BusLow(3), BusHigh(5), BusLow(6)}, FlashAddress(0),
               {BusHigh(1), "CmdSetting SettingBusMode 0", "--- flush"}});
}

Lines Pulses(int line, int count) {
  return Repeat({BusLow(line), "CmdWait100us", BusHigh(line), "CmdWait50us"}, count);
}

// Ground code 100: the two ground pins of the 40-pin socket.
Lines TwoPinGround() { return {"--- flush", "CmdSetting SettingGndPin 11", "--- flush", "CmdSetting SettingGndPin 158"}; }

const Lines kWriteEnd = {"--- flush", "CmdSetting SettingVppPin 0", "--- flush", "CmdSetting SettingVccPin 0"};

TEST_F(Eprom27C16BitTest, DescribesEachRowBySize) {
  struct Case {
    const char* line;
    const char* name;
    std::vector<uint32_t> words;
  };
  for (const Case& c :
       {Case{"I27CX 2 mem=3 vcc=5000", "AT27C2048", {0x3FFFF, 0, 0, 8, 0, 100, 0xFFFFFFFF, 0x1FF}},
        Case{"I27CX 2 mem=2 vcc=5000", "AT27C2048", {0x1FFFF, 0, 0, 8, 0, 100, 0xFFFFFFFF, 0x1BF}},
        Case{"I27CX 5 mem=4 vcc=5000", "AT27C4096*P44", {0x7FFFF, 0, 0, 8, 0, 12, 0xFFFFFFFF, 0x1FF}},
        Case{"I27CX 7 mem=7 vcc=3300", "M27V320", {0x3FFFFF, 0, 0, 8, 0, 100, 0xFFFFFFFF, 0x103FF}},
        // A size the row does not offer, and no "mem=": no code area, no contact test.
        Case{"I27CX 3 mem=3 vcc=5000", "AT27C4096", {0, 0, 0, 8, 0, 100, 0, 0}},
        Case{"I27CX 1 vcc=5000", "M27C160", {0, 0, 0, 8, 0, 100, 0, 0}}}) {
    SCOPED_TRACE(c.line);
    Select(c.line, c.name);
    EXPECT_EQ(DeviceOutWords(), c.words);
  }
  Select("I27CX 2 mem=3 vcc=5000", "AT27C2048");
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:",
                                     "22 Blank",
                                     "23 Write",
                                     "24 Verify",
                                     "$DisTool:",
                                     "21,25,26,28,29,30,31,",
                                     "$Radio1:04,Delay(延迟)",
                                     "1 time",
                                     "2 times",
                                     "4 times",
                                     "8 times",
                                     "16 times",
                                     "32 times",
                                     "64 times",
                                     "128 times",
                                     "$Gridw:Address Space <HEX>(地址范围<十六进>)",
                                     "Chip Start(起始)",
                                     "00000",
                                     "Chip End  (终止)",
                                     "3ffff",
                                     "Buffer Start",
                                     "00000",
                                     "$Grid1:",
                                     "$end"}));
}

// The row's design, VPP 12.7 V, VCC at "vcc=", ground on the row's pin.
TEST_F(Eprom27C16BitTest, InitLoadsTheRowsDesignAndSetsTheSupplies) {
  Select("I27CX 7 mem=7 vcc=3300", "M27V320");
  EXPECT_EQ(Init(), 0);
  EXPECT_EQ(LoadedDesign(), "m27v320sop44.bit");
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), VppLevelLines(127), {"--- flush"}, VccLevelLines(33),
                              TwoPinGround()}));
}

// A "mem=" beyond the table, or a row the table does not have, is refused.
TEST_F(Eprom27C16BitTest, SizesAndRowsBeyondTheTableAreRefused) {
  for (const char* line : {"I27CX 2 mem=8 vcc=5000", "I27CX 2 mem=-1", "I27CX 8 mem=3", "I27CX 0 mem=3"}) {
    Select("I27CX 2 mem=3 vcc=5000", "AT27C2048");
    ExpectRefused(line, "AT27C2048", OpWrite);
  }
}

// Two words with two pulses each: program state, VPP, the address at chip start,
// per word the word on the bus, the pulses on line 4 and the next address, the
// first word's flush; then VPP and VCC off and CE, OE low.
TEST_F(Eprom27C16BitTest, WriteProgramsEachWordByPulses) {
  SelectAt27C2048();
  FlashBusChip chip(model, 0x40000, 16);
  chip.programLine = 4;
  chip.vppPin = 1;
  FillBuffer(codeBuffer, 16);
  SetAddressWindow(0, 3, 0);
  optionRecord[128] = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRACE(Trace(), Join({PrepareBus(40, 50), PowerCheck(), FlashAddress(0),
                              {BusLow(1), BusLow(2), BusHigh(4), BusHigh(3), "--- flush"}, VppPin(1), FlashAddress(0),
                              {"FbusDriveWord 0x03 0x0A"}, Pulses(4, 2), {"FbusNextAddress", "--- flush"},
                              {"FbusDriveWord 0x11 0x18"}, Pulses(4, 2), {"FbusNextAddress"}, kWriteEnd}));
  EXPECT_EQ(chip.programPulses, 4);
  EXPECT_EQ(std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 6),
            (std::vector<uint8_t>{0x03, 0x0A, 0x11, 0x18, 0xFF, 0xFF}));
}

// Choice index n gives 2^n pulses of 100 us per word, on the row's program line;
// a flush per 256 bytes of addresses; even 128 pulses per word never overfill the
// command buffer.
TEST_F(Eprom27C16BitTest, PulseCountsAndFlushesPer256Bytes) {
  struct Case {
    const char* line;
    const char* name;
    int programLine;
    int vppPin;
    uint32_t choice;
  };
  for (const Case& c : {Case{"I27CX 2 mem=3 vcc=5000", "AT27C2048", 4, 1, 0},
                        Case{"I27CX 3 mem=4 vcc=5000", "AT27C4096", 2, 1, 4},
                        Case{"I27CX 1 mem=6 vcc=5000", "M27C160", 2, 31, 7}}) {
    SCOPED_TRACE(c.line);
    Select(c.line, c.name);
    FlashBusChip chip(model, 0x1000, 16);
    chip.programLine = static_cast<uint8_t>(c.programLine);
    chip.vppPin = c.vppPin;
    FillBuffer(codeBuffer, 0x1000);
    SetAddressWindow(0x100, 0x4FF, 0);
    optionRecord[128] = c.choice;
    EXPECT_EQ(Run(OpWrite), 0);
    const Lines trace = Trace();
    const int words = 0x200;
    EXPECT_EQ(Count(trace, "FbusNextAddress"), words);
    EXPECT_EQ(Count(trace, BusLow(c.programLine)), words * (1 << c.choice) + (c.programLine == 2 ? 1 : 0));
    EXPECT_EQ(chip.programPulses, words * (1 << c.choice));
    EXPECT_EQ(std::vector<uint8_t>(chip.memory.begin() + 0x100, chip.memory.begin() + 0x500),
              std::vector<uint8_t>(codeBuffer, codeBuffer + 0x400));
    EXPECT_EQ(chip.memory[0xFF], 0xFF);
    EXPECT_EQ(chip.memory[0x500], 0xFF);
    if (c.choice < 7) {
      // The words at 0x100, 0x200, 0x300 and 0x400 end a transfer each, the last
      // word's goes with the VPP routing.
      std::vector<size_t> flushedAfter;
      for (size_t i = 1; i < trace.size(); ++i) {
        if (trace[i] == "--- flush" && trace[i - 1] == "FbusNextAddress") flushedAfter.push_back(i);
      }
      EXPECT_EQ(flushedAfter.size(), 5u);
    }
  }
}

// An odd chip start or buffer start refuses the write after the program state.
TEST_F(Eprom27C16BitTest, OddStartRefusesTheWrite) {
  SelectAt27C2048();
  for (const auto& [chipStart, bufferStart] : {std::pair{0x1001, 0}, std::pair{0, 3}}) {
    SetAddressWindow(chipStart, 0x1FFF, bufferStart);
    MainForm->RichEdit2->Clear();
    EXPECT_EQ(Run(OpWrite), 1);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Start Address must be a even!"});
    EXPECT_EQ(Count(Trace(), "FbusDriveWord 0x03 0x0A"), 0);
    EXPECT_EQ(Count(Trace(), "CmdSetting SettingVppPin 1"), 0);
  }
}

// Each block at its own word address; blocks below chip start are passed over,
// the first block above chip end ends the loop; only chip start..chip end count.
TEST_F(Eprom27C16BitTest, VerifyReadsTheBlocksOfTheWindow) {
  SelectAt27C2048();
  FlashBusChip chip(model, 0x40000, 16);
  FillBuffer(codeBuffer, 0x10000);
  for (int32_t a = 0x5000; a <= 0x6000; ++a) chip.memory[a] = codeBuffer[a - 0x5000 + 0x10];
  SetAddressWindow(0x5000, 0x6000, 0x10);
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({PrepareBus(40, 50), FlashReadState(), FlashAddress(0), FlashAddress(0), FlashAddress(0x1000),
                              FlashAddress(0x2000), FlashBlockRead(), FlashAddress(0x3000), FlashBlockRead(),
                              FlashAddress(0x4000), AllPins(false), {"CmdSetting SettingVccPin 0"}}));
}

// A difference reports the chip address and the byte read, with VCC off at once.
TEST_F(Eprom27C16BitTest, VerifyReportsTheFirstDifference) {
  SelectAt27C2048();
  FlashBusChip chip(model, 0x40000, 16);
  std::fill(codeBuffer, codeBuffer + 0x40000, 0xFF);
  chip.memory[0x2345] = 0x12;
  SetAddressWindow(0x2000, 0x3FFFF, 0x2000);
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x2345);
  EXPECT_EQ(errorData, 0x12);
  EXPECT_EQ(Tail(Trace(), 2), (Lines{"--- read 8192", "CmdSetting SettingVccPin 0"}));
}

// From the word address of chip start: whole blocks must read 0xFF, the address
// reported as the distance from chip start; the check ends after the block that
// holds chip end.
TEST_F(Eprom27C16BitTest, BlankChecksWholeBlocksFromChipStart) {
  SelectAt27C2048();
  FlashBusChip chip(model, 0x40000, 16);
  SetAddressWindow(0x100, 0x2100, 0);
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({PrepareBus(40, 50), PowerCheck(), FlashReadState(), FlashAddress(0x80), FlashBlockRead(), FlashBlockRead(), AllPins(false), {"CmdSetting SettingVccPin 0"}}));
  chip.memory[0x100 + 0x3005] = 0x7F;  // past chip end, inside the second block
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x3005);
  EXPECT_EQ(errorData, 0x7F);
}

// The chip's bytes from chip start land at buffer offset 0; the address words are
// reset to the whole chip.
TEST_F(Eprom27C16BitTest, ReadPlacesChipStartAtTheBufferStart) {
  SelectAt27C2048();
  FlashBusChip chip(model, 0x40000, 16);
  for (size_t a = 0; a < chip.memory.size(); ++a) chip.memory[a] = static_cast<uint8_t>(a * 5 + a / 256);
  SetAddressWindow(0x2000, 0x3FFF, 0x40);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({PowerCheck(), PrepareBus(40, 50), FlashAddress(0x1000), FlashReadState(), {"--- flush"},
                              FlashBlockRead(), {"CmdSetting SettingVccPin 0"}}));
  EXPECT_EQ(std::vector<uint8_t>(codeBuffer, codeBuffer + 0x2000),
            std::vector<uint8_t>(chip.memory.begin() + 0x2000, chip.memory.begin() + 0x4000));
  EXPECT_EQ(optionRecord[64], 0u);
  EXPECT_EQ(optionRecord[65], 0x3FFFFu);
  EXPECT_EQ(optionRecord[66], 0u);
}

}  // namespace
