// EepromM6M80021 ("M6M80021"): serial EEPROMs of 16-bit words, every bit driven
// through the control lines (4 select, 2 clock, 3 data), least significant first.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "link/protocol/programmer_state.h"
#include "modules/memory/memory_module_test.h"
#include "support/line_serial_chips.h"

namespace {

using namespace memorytest;
using qeltest::M6M80021Chip;

// The low `count` bits of value, least significant first: data, clock low, clock
// high; 100 us after the last.
Lines Bits(int value, int count = 8) {
  Lines lines;
  for (int bit = 0; bit < count; ++bit) {
    // Shifting binds tighter than `&`, so this tests bit `bit` of value: 0x15 goes out as 1, 0, 1,
    // 0, 1, 0, 0, 0. The clock is still high from the bit before when the data line changes.
    lines.push_back((value >> bit & 1) != 0 ? LineHigh(3) : LineLow(3));
    lines.push_back(LineLow(2));
    lines.push_back(LineHigh(2));
  }
  lines.push_back("CmdWait100us");
  return lines;
}

// Clocks in `count` bits, sampling after each rising clock. Select goes high before the one reply
// is requested, so all the samples come back in a single read, whether it is one status bit or a
// whole word.
Lines Samples(int count) {
  return Join({Repeat({LineLow(2), LineHigh(2), "CmdSampleBus"}, count), {LineHigh(4), "CmdReply64", "--- read 64"}});
}

// Read command 0x15, then the word address. Select stays low from the command until the sixteenth
// sample.
Lines ReadWord(int address) { return Join({{LineLow(4)}, Bits(0x15), Bits(address), Samples(16)}); }
Lines StatusBit(int n) { return Join({{LineLow(4)}, Bits(0x95), Bits(n), Samples(1)}); }
// Command 0x25, address, then the 16 data bits. The 10 ms waits pass with select still low; it
// rises only after them, and the flush closes each word.
Lines WriteWord(int address, int value, int waits) {
  return Join({{LineLow(4)}, Bits(0x25), Bits(address), Bits(value, 16), Repeat({"CmdWait10ms"}, waits),
               {LineHigh(4), "--- flush"}});
}

// VPP off; lines 3, 2, 3, 4 high; ground, the control-line write of the ground
// pin's number, VCC; line 1 high; a flush.
Lines Prepare(int vccPin = 24) {
  return Join({{"CmdSetting SettingVppPin 0", "--- flush", LineHigh(3), LineHigh(2), LineHigh(3), LineHigh(4), "--- flush",
                "CmdSetting SettingGndPin 21", "--- flush", "CmdWriteRegister 18 21", "--- flush",
                "CmdSetting SettingVccPin " + Number(vccPin), "--- flush", "CmdWait10ms", LineHigh(1), "--- flush"}});
}

// Writing opened (0xC5, 0x00), then the two status bits.
Lines WriteEntry() {
  // Only status bit 0 (busy) is part of the entry. Bit 1 (writing disabled) is left to the caller,
  // since a busy chip is refused before that bit is read.
  return Join({{LineLow(1), LineLow(4)}, Bits(0xC5), Bits(0x00), {"CmdWait1ms", LineHigh(4)}, StatusBit(0)});
}

class EepromM6M80021Test : public MemoryModuleTest {
 protected:
  // modelCode is a global that one test sets to an older programmer, so it is put back before the
  // next test runs.
  void TearDown() override {
    modelCode = ModelQel7720;
    MemoryModuleTest::TearDown();
  }
};

TEST_F(EepromM6M80021Test, DescribesTheWordsAndTheWriteTime) {
  Select("M6M80021 1 len=64", "M6M80021P");
  // 127 is the last byte index: 64 words of two bytes. The seventh word depends on the package and
  // becomes 0 on the model without a contact test.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{127, 0, 0, 8, 0, 21, 0xBF0000, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "23 Write", "24 Verify", "$DisTool:", "21,22,25,26,28,29,30,31,",
                                     "$Radio1:01,Delay(写速度)", "10  ms/byte", "20  ms/byte", "30  ms/byte ",
                                     "$Grid1:", "$end"}));
  // Selecting the chip presets choice 1, the middle of the three delays.
  EXPECT_EQ(optionRecord[128], 1u);
  EXPECT_EQ(LoadedDesign(), "m6m80021_8pin.bit");
  Select("M6M80021 2 len=64", "M6M80021FP");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{127, 0, 0, 8, 0, 21, 0x1BD8000, 0}));
  EXPECT_EQ(LoadedDesign(), "m6m80021_10pin.bit");
  // Before the QEL7710 there is no contact test.
  modelCode = ModelQel6690;
  Select("M6M80021 2 len=64", "M6M80021FP");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{127, 0, 0, 8, 0, 21, 0, 0}));
}

TEST_F(EepromM6M80021Test, InitSetsFiveVoltsAndLoadsTheDesign) {
  Select("M6M80021 1 len=64", "M6M80021P");
  EXPECT_EQ(Init(), 0);
  const Lines load = LoadBitstream();
  EXPECT_TRACE(Trace(), Join({VccLevelLines(50), {"--- flush"}, Head(load, load.size() - 1)}));
}

TEST_F(EepromM6M80021Test, ChipsItCannotServeAreRefused) {
  // Only sub-types 1 and 2 are served, and a length is required. 257 words is one more than the
  // eight address bits can reach (0 to 255).
  for (const char* line : {"M6M80021 0 len=64", "M6M80021 3 len=64", "M6M80021 1", "M6M80021 1 len=257"}) {
    ExpectRefused(line, "M6M80021P", OpRead);
  }
}

TEST_F(EepromM6M80021Test, ReadTakesAWordAReply) {
  Select("M6M80021 1 len=64", "M6M80021P");
  M6M80021Chip chip(model, 64);
  // The multiplier is odd, so all 64 words differ even after the cut to 16 bits, and a word read
  // from a wrong address shows up.
  for (size_t w = 0; w < 64; ++w) chip.words[w] = static_cast<uint16_t>(0x1357 * (w + 1));
  EXPECT_EQ(Run(OpRead), 0);
  for (size_t w = 0; w < 64; ++w) ASSERT_EQ(codeBuffer[2 * w] | codeBuffer[2 * w + 1] << 8, chip.words[w]) << w;
  const Lines trace = Trace();
  EXPECT_TRACE(Head(trace, Prepare().size() + PowerCheck().size() + 1 + ReadWord(0).size()),
               Join({Prepare(), PowerCheck(), {LineLow(1)}, ReadWord(0)}));
  // Buffer bytes 0x10 and 0x11 are word 8.
  const Lines word8 = ReadWord(8);
  // The address on the wire is 8, not 0x10: the chip counts words while the buffer counts bytes.
  EXPECT_NE(std::search(trace.begin(), trace.end(), word8.begin(), word8.end()), trace.end());
  // One reply belongs to the power check, the others to the 64 words.
  EXPECT_EQ(Count(trace, "--- read 64"), 1 + 64);
  EXPECT_EQ(Tail(trace, 3), (Lines{LineHigh(1), "--- flush", "CmdSetting SettingVccPin 0"}));
}

TEST_F(EepromM6M80021Test, WriteSendsEachWordLowBitFirstWithItsWait) {
  struct Case {
    uint32_t choice;
    int waits;
  };
  // Choices 0 and 2 give one and three waits of 10 ms. Choice 9 lies past the last delay and gets
  // the longest one.
  for (const Case& c : {Case{0, 1}, Case{2, 3}, Case{9, 3}}) {
    SCOPED_TRACE(c.choice);
    Select("M6M80021 1 len=2", "M6M80021P");
    M6M80021Chip chip(model, 2);
    optionRecord[128] = c.choice;
    codeBuffer[0] = 0x34;
    codeBuffer[1] = 0x12;
    codeBuffer[2] = 0xCD;
    codeBuffer[3] = 0xAB;
    EXPECT_EQ(Run(OpWrite), 0);
    // After the second status bit, select is raised once more before the first word; a refused
    // write lacks that line.
    EXPECT_TRACE(Trace(), Join({Prepare(), PowerCheck(), WriteEntry(), StatusBit(1), {LineHigh(4)},
                                WriteWord(0, 0x1234, c.waits), WriteWord(1, 0xABCD, c.waits),
                                {LineHigh(1), "--- flush", "CmdSetting SettingVccPin 0"}}));
    // One opening serves both words; it is not repeated for each.
    EXPECT_EQ(chip.writeOpenings, 1);
    EXPECT_EQ(chip.words, (std::vector<uint16_t>{0x1234, 0xABCD}));
    EXPECT_EQ(Run(OpVerify), 0);
  }
  // 0x1234 goes bit 0 (0) first.
  EXPECT_EQ(Head(Bits(0x1234, 16), 1), Lines{LineLow(3)});
}

TEST_F(EepromM6M80021Test, WriteRefusesABusyOrDisabledChipAndEndsAsAWriteEnds) {
  struct Case {
    bool busy;
    bool disabled;
    const char* message;
    bool secondBitRead;
  };
  // With both bits set, busy wins, and the second bit is never read.
  for (const Case& c : {Case{true, false, "Status busy!", false}, Case{true, true, "Status busy!", false},
                        Case{false, true, "Write status disabled!", true}}) {
    SCOPED_TRACE(c.message);
    Select("M6M80021 1 len=64", "M6M80021P");
    M6M80021Chip chip(model, 64);
    chip.busy = c.busy;
    chip.writesDisabled = c.disabled;
    FillBuffer(codeBuffer, 128);
    errorFlag = 0;
    EXPECT_EQ(Run(OpWrite), 1);
    EXPECT_EQ(LogLines().back(), c.message);
    EXPECT_TRUE(chip.writes.empty());
    // Line 1 high and VCC off, as a write ends: no supply stays on the chip.
    EXPECT_TRACE(Trace(), Join({Prepare(), PowerCheck(), WriteEntry(), c.secondBitRead ? StatusBit(1) : Lines{},
                                {LineHigh(1), "--- flush", "CmdSetting SettingVccPin 0"}}));
    EXPECT_TRUE(model.VccPins().empty());
  }
}

// A failed verify names the first differing byte of the word and the byte read.
TEST_F(EepromM6M80021Test, VerifyReportsTheFirstDifferingByte) {
  struct Case {
    uint16_t flip;
    int32_t address;
    bool high;
  };
  for (const Case& c : {Case{0x0001, 0x0A, false}, Case{0x0100, 0x0B, true}, Case{0x0101, 0x0A, false}}) {
    SCOPED_TRACE(c.flip);
    Select("M6M80021 1 len=16", "M6M80021P");
    M6M80021Chip chip(model, 16);
    FillBuffer(codeBuffer, 32);
    for (size_t w = 0; w < 16; ++w) chip.words[w] = static_cast<uint16_t>(codeBuffer[2 * w] | codeBuffer[2 * w + 1] << 8);
    // Word 5 fills buffer bytes 0x0A and 0x0B. Flipping 0x0100 alters only the high byte, so 0x0B
    // is reported; with 0x0101 both differ and the low byte comes first.
    chip.words[5] = static_cast<uint16_t>(chip.words[5] ^ c.flip);
    errorFlag = 0;
    EXPECT_EQ(Run(OpVerify), 1);
    EXPECT_EQ(errorAddress, c.address);
    EXPECT_EQ(errorData, c.high ? chip.words[5] >> 8 : chip.words[5] & 0xFF);
    // Verify stops at the first bad word: the power check's reply, then words 0 to 5.
    EXPECT_EQ(Count(Trace(), "--- read 64"), 1 + 6);
    EXPECT_EQ(Tail(Trace(), 2), (Lines{"--- read 64", "CmdSetting SettingVccPin 0"}));
  }
}

}  // namespace
