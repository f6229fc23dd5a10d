// Eeprom93Sxx ("ST93S"): 93S46/56/66 Microwire EEPROMs with PE framing every write
// and a protect register selected by PRE, on the Microwire design.
#include <gtest/gtest.h>

#include <tuple>

#include "app/main_form.h"
#include "modules/memory/memory_module_test.h"
#include "microwire_trace.h"
#include "modules/memory/memory_entries.h"
#include "support/serial_pin_chips.h"

namespace {

using namespace memorytest;
using qeltest::MicrowireChip;

// Runs the operations of the ST93S module against a simulated Microwire chip and compares the
// commands sent with traces built here. A test selects a device line, usually attaches a
// MicrowireChip to the model, calls Run and then checks the trace, the chip's memory or its
// protect register. Expected traces start with Prepare, continue with the instruction pieces of
// kBus framed by the PE and PRE lines, and end by routing VCC off. errorFlag and codeBuffer carry
// over from one Run to the next, so the order of the operations within a test matters.
constexpr int kCs = 17, kPe = 22, kPre = 23;

// Every pin high, DI driven, DO an input, PRE, SK, CS and PE low, ground 21 and
// VCC 24; then the power check where the operation checks it.
Lines Prepare(bool powerCheck = true) {
  // AllPins(true) also raises CS, PE and PRE, so they are pulled low again before ground and VCC
  // are routed: the chip gets its supply with all three inactive.
  Lines lines = AllPins(true);
  Append(lines, TraceText(R"(
    CmdSetting SettingPinDrive 19
    --- flush
    CmdSetting SettingPinRelease 20
    --- flush
    CmdPinLow 23
    CmdPinLow 18
    CmdPinLow 17
    CmdPinLow 22
    --- flush
    CmdSetting SettingGndPin 21
    --- flush
    CmdSetting SettingVccPin 24
    --- flush
    CmdWait10ms
    --- flush
  )"));
  if (powerCheck) Append(lines, PowerCheck());
  return lines;
}

// Read and Write pieces need only PE or PRE lines around them. Bits gives bare data bits, so the
// traces that use it add the CS edges themselves.
const MicrowireBus kBus;

class Eeprom93SxxTest : public MemoryModuleTest {};

TEST_F(Eeprom93SxxTest, DescribesWriteAndVerifyAndReadsVccAndWriteWaitFromTheDeviceLine) {
  Select("ST93S 2", "M93S56");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{255, 0, 0, 8, 0, 0, 0, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "23 Write", "24 Verify", "$DisTool:", "25,28,30,31,", "$Grid1:", "$end"}));
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({VccLevelLines(50), {"--- flush"}, Head(LoadBitstream(), 7)}));
  EXPECT_EQ(LoadedDesign(), "p93cxxx.bit");

  Select("ST93S 1 vcc=3300 wrt=5", "M93S46");
  // The level is the device line's figure divided by 100: 3300 gives 33. Without "vcc=" it is 50,
  // as the trace above shows.
  EXPECT_EQ(model.VccLevel(), 33);
  MicrowireChip chip(model, MicrowireChip::ProtectPins(), 6, 16, 64);
  Run(OpWrite);
  EXPECT_EQ(Count(Trace(), "CmdWait1ms"), 64 * 5);
  Select("ST93S 1 wrt=-3", "M93S46");
  Run(OpWrite);
  // A negative wait falls back to 10 per word, the same as a line without "wrt=": 64 words give
  // 640 waits, where wrt=5 gave 320.
  EXPECT_EQ(Count(Trace(), "CmdWait1ms"), 64 * 10);
}

TEST_F(Eeprom93SxxTest, WriteFramesEveryWordWithProgramEnable) {
  Select("ST93S 1", "M93S46");
  MicrowireChip chip(model, MicrowireChip::ProtectPins(), 6, 16, 64);
  FillBuffer(codeBuffer, 128);
  errorFlag = 1;
  Run(OpWrite);
  EXPECT_EQ(errorFlag, 1);  // not touched
  Lines words;
  for (int w = 0; w < 64; ++w) {
    Append(words, Join({{PinHigh(kPe)}, kBus.Write(w, codeBuffer[2 * w] | codeBuffer[2 * w + 1] << 8, 6, 16),
                        {PinLow(kPe)}, Lines(10, "CmdWait1ms"), {"--- flush"}}));
  }
  EXPECT_TRACE(Trace(), Join({Prepare(), kBus.Ewen(6), words, kBus.Ewds(6), {"--- flush", "CmdSetting SettingVccPin 0"}}));
  for (int w = 0; w < 64; ++w) ASSERT_EQ(chip.memory[static_cast<size_t>(w)], codeBuffer[2 * w] | codeBuffer[2 * w + 1] << 8);
}

TEST_F(Eeprom93SxxTest, ReadVerifyAndBlankTakeWholeWords) {
  Select("ST93S 1", "M93S46");
  MicrowireChip chip(model, MicrowireChip::ProtectPins(), 6, 16, 64);
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_EQ(Tail(Trace(), 2), (Lines{"--- read 64", "CmdSetting SettingVccPin 0"}));
  // Gives every word a different value with unlike bytes, so swapped bytes or a wrong address
  // show. Word 0 is 0x1234 and lands in the buffer low byte first, as 0x34, 0x12.
  for (int w = 0; w < 64; ++w) chip.memory[static_cast<size_t>(w)] = static_cast<uint16_t>(0x1234 + w * 0x0203);
  errorFlag = 0;
  EXPECT_EQ(Run(OpRead), 0);
  Lines reads;
  for (int w = 0; w < 64; ++w) Append(reads, kBus.Read(w, 6, 16));
  const Lines whole = Join({Prepare(), reads, {"CmdSetting SettingVccPin 0"}});
  EXPECT_TRACE(Trace(), whole);
  EXPECT_EQ(codeBuffer[0], 0x34);
  // Verify has to clear a stale flag itself, whereas Write leaves the flag as it finds it.
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), whole);
  EXPECT_EQ(codeBuffer[1], 0x12);
  EXPECT_EQ(Run(OpVerify), 0);
  // Changes the high byte of word 33 from 0x54 to 0x55. The error address counts bytes, so it is 2
  // * 33 + 1 = 67, and the error data is the byte read from the chip, not the one in the buffer.
  chip.memory[33] ^= 0x0100;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 67);
  EXPECT_EQ(errorData, chip.memory[33] >> 8);
  // A blank failure routes the supplies off: none stays on the chip.
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0);
  EXPECT_EQ(errorData, 0x34);
  EXPECT_EQ(Tail(Trace(), 2), (Lines{"--- read 64", "CmdSetting SettingVccPin 0"}));
  EXPECT_TRUE(model.VccPins().empty());
}

// The write-all command: its sub-code 01 in the two highest address bits.
TEST_F(Eeprom93SxxTest, EraseWritesAllOnesWithTheWriteAllCommand) {
  struct Case {
    int row;
    int addrBits;
    int address;
  };
  for (const Case& c : {Case{1, 6, 0x10}, Case{2, 8, 0x40}, Case{3, 8, 0x40}}) {
    SCOPED_TRACE(c.row);
    // The name stays the same for all rows; the row number alone decides the address width, 6 bits
    // for row 1 and 8 for rows 2 and 3.
    Select("ST93S " + Number(c.row), "M93S46");
    MicrowireChip chip(model, MicrowireChip::ProtectPins(), c.addrBits, 16, 1 << c.addrBits);
    // A new chip reads as blank, so without this fill the all-ones check below would pass even if
    // nothing had been written.
    std::fill(chip.memory.begin(), chip.memory.end(), 0x0000);
    EXPECT_EQ(Run(OpErase), 0);
    EXPECT_TRACE(Trace(), Join({Prepare(), {PinHigh(kCs)}, kBus.Ewen(c.addrBits), {PinHigh(kPe), PinHigh(kCs)},
                                kBus.Bits(4, 3), kBus.Bits(static_cast<uint32_t>(c.address), c.addrBits),
                                kBus.Bits(0xFFFF, 16), {PinLow(kPe), PinLow(kCs)}, kBus.Ewds(c.addrBits),
                                Lines(10, "CmdWaitLong"), {"--- flush", "CmdSetting SettingVccPin 0"}}));
    EXPECT_TRUE(std::all_of(chip.memory.begin(), chip.memory.end(), [](uint16_t w) { return w == 0xFFFF; }));
    EXPECT_EQ(chip.instructions[1].name, "WRAL");
  }
}

// Lock and Unprotect run without a power check; their headers are 3 + 8 and 11
// bits whatever the row. Each instruction of the protect register goes with PRE
// and PE high, framed by CS.
TEST_F(Eeprom93SxxTest, LockAndUnprotectWriteTheProtectRegister) {
  for (const auto& [row, addrBits] : {std::pair<int, int>{1, 6}, {3, 8}}) {
    SCOPED_TRACE(row);
    Select("ST93S " + Number(row) + " wrt=3", "M93S46");
    // With power reported as bad, an operation that made the power check would stop there; the
    // full traces below prove that neither does.
    model.SetPowerGood(false);
    EXPECT_EQ(Run(OpLock), 0);
    // Lock waits 50 ms although the line says wrt=3; Unprotect below does follow it, with 3 waits.
    // The second header carries address 0x10 in the row's own width, so it is 9 bits for row 1 and
    // 11 for row 3.
    EXPECT_TRACE(Trace(), Join({Prepare(false), {PinHigh(kPe), PinHigh(kCs), PinHigh(kPre)}, kBus.Bits(4, 3),
                                kBus.Bits(0xFF, 8), {PinLow(kCs), PinHigh(kCs)}, kBus.Bits(5, 3),
                                kBus.Bits(0x10, addrBits), {PinLow(kCs), PinHigh(kCs), PinLow(kPe), PinLow(kPre)},
                                Lines(50, "CmdWait1ms"), {PinLow(kCs), "--- flush", "CmdSetting SettingVccPin 0"}}));
    EXPECT_EQ(Run(OpUnprotect), 0);
    // 0x4FF in 11 bits is 100 followed by eight ones, the same bits that Lock sends as 3 + 8.
    EXPECT_TRACE(Trace(), Join({Prepare(false), {PinHigh(kPe), PinHigh(kCs), PinHigh(kPre)}, kBus.Bits(0x4FF, 11),
                                {PinLow(kCs), PinHigh(kCs)}, kBus.Bits(0x7FF, 11), {PinLow(kCs), PinHigh(kCs)},
                                Lines(3, "CmdWait1ms"), {"--- flush"}, kBus.Ewds(addrBits),
                                {"--- flush", "CmdSetting SettingVccPin 0"}}));
    model.SetPowerGood(true);
  }
}

// Lock writes the protect register (words from 0x10 up): a write then leaves those
// words as they were; Unprotect clears it and the whole chip takes the write.
TEST_F(Eeprom93SxxTest, LockProtectsTheWordsFromSixteenUpAndUnprotectClearsIt) {
  for (const auto& [row, addrBits, words] : {std::tuple<int, int, int>{1, 6, 64}, {3, 8, 256}}) {
    SCOPED_TRACE(row);
    Select("ST93S " + Number(row), "M93S46");
    MicrowireChip chip(model, MicrowireChip::ProtectPins(), addrBits, 16, words);
    EXPECT_EQ(Run(OpLock), 0);
    EXPECT_EQ(chip.protectRegister, 0x10);
    EXPECT_EQ(chip.instructions.back(), (MicrowireChip::Instruction{"PRE WRITE", 0x10, 0, 2 + addrBits}));

    FillBuffer(codeBuffer, 2 * words);
    // Write reports 0 although the chip refuses the words from 0x10 up: it does not read back, so
    // only a comparison of the contents shows the loss.
    EXPECT_EQ(Run(OpWrite), 0);
    for (int w = 0; w < words; ++w) {
      const uint16_t want = w < 0x10 ? static_cast<uint16_t>(codeBuffer[2 * w] | codeBuffer[2 * w + 1] << 8) : 0xFFFF;
      ASSERT_EQ(chip.memory[static_cast<size_t>(w)], want) << w;
    }

    EXPECT_EQ(Run(OpUnprotect), 0);
    EXPECT_EQ(chip.protectRegister, 0xFFFF);
    EXPECT_EQ(Run(OpWrite), 0);
    for (int w = 0; w < words; ++w) {
      ASSERT_EQ(chip.memory[static_cast<size_t>(w)], codeBuffer[2 * w] | codeBuffer[2 * w + 1] << 8) << w;
    }
  }
}

TEST_F(Eeprom93SxxTest, ReadConfigLogsTheRegistersHighByte) {
  Select("ST93S 1", "M93S46");
  MicrowireChip chip(model, MicrowireChip::ProtectPins(), 6, 16, 64);
  // The two bytes differ so that the log shows which one is printed: 0x12FF gives "0012", and the
  // low byte does not appear.
  chip.protectRegister = 0x12FF;
  MainForm->RichEdit2->Clear();
  errorFlag = 0;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_TRACE(Trace(), Join({Prepare(), {PinHigh(kPre)}, kBus.Read(0x3F, 6, 16), {"CmdSetting SettingVccPin 0"}}));
  EXPECT_EQ(LogLines(), Lines{"Register=0012"});
  EXPECT_EQ(chip.instructions.back().name, "PRE READ");
}

}  // namespace
