// EepromBr90 ("BR90") and EepromAk64Sci ("AK64SCI"): three-wire word EEPROMs on
// the ak6420 designs, twins that differ in how address and data go on the wire.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "link/protocol/programmer_state.h"
#include "modules/memory/memory_module_test.h"
#include "modules/memory/memory_entries.h"
#include "support/three_wire_chip.h"

namespace {

using namespace memorytest;
using qeltest::ThreeWireChip;

std::string Send(int byte) { return "ThreeWireSend " + Hex(byte); }

const std::string kOpen = LineLow(4);
const std::string kClose = LineHigh(4);

// Moves bit n to bit 7 - n, the order in which BR90 bytes travel: 0x34 (00110100) becomes 0x2C
// (00101100). Only the low eight bits count.
int Reversed(int byte) {
  int reversed = 0;
  for (int bit = 0; bit < 8; ++bit) reversed |= (byte >> bit & 1) << (7 - bit);
  return reversed;
}

// Lines 2 and 3 low, the transfer closed, the chip switched off and on again.
Lines Prepare(int vccPin) {
  return {LineLow(2),
          kClose,
          LineLow(3),
          "--- flush",
          "CmdSetting SettingVccPin 0",
          "--- flush",
          "CmdWait10ms",
          "CmdWait10ms",
          "--- flush",
          "CmdSetting SettingVccPin " + Number(vccPin),
          "--- flush",
          "CmdWait10ms"};
}

Lines Batch() { return Join({Repeat({"ThreeWireReceive"}, 64), {"CmdReply64", "--- read 64"}}); }

// One word's transfer: its bytes, dly + 1 waits, the close and a flush.
Lines WordWrite(std::initializer_list<int> bytes, int waits) {
  Lines lines = {kOpen};
  for (int byte : bytes) lines.push_back(Send(byte));
  return Join({lines, Repeat({"CmdWait1ms"}, waits), {kClose, "--- flush"}});
}

class ThreeWireTest : public MemoryModuleTest {
 protected:
  void TearDown() override {
    // modelCode is shared by the tests and one of them sets the QEL7710. Putting the QEL7720 back
    // here keeps the pins and sub-types the others expect, even when a test stops early at a
    // failed ASSERT.
    modelCode = ModelQel7720;
    MemoryModuleTest::TearDown();
  }
};

TEST_F(ThreeWireTest, DescribesTheCodeAreaUpToLenWithoutAContactTest) {
  for (const char* line : {"BR90 1 len=128 dly=5", "AK64SCI 1 len=128 dly=5"}) {
    SCOPED_TRACE(line);
    Select(line, "BR9010(DIP8)");
    // The last code address is len itself, 128 rather than 127, and the word after it is 129; the
    // write and read tests below still stop short of address len.
    EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{128, 129, 0, 8, 0, 0, 0, 0}));
    EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "23 Write", "24 Verify", "$DisTool:", "21,22,25,26,28,29,30,31,",
                                       "$Grid1:", "$end"}));
  }
}

// On the QEL7720 and later the sub-type gains 10 and the rows of that half serve.
TEST_F(ThreeWireTest, TheModelChoosesTheRowDesignAndPins) {
  struct Case {
    ModelCode model;
    const char* line;
    int32_t subType;
    const char* design;
    int vccPin;
    int gndPin;
  };
  const Case cases[] = {
      {ModelQel7720, "BR90 2 len=128 vcc=5000", 12, "ak6420af7720.bit", 18, 23},
      {ModelQel7720, "AK64SCI 1 len=128 vcc=5000", 11, "ak6420std.bit", 24, 21},
      {ModelQel7710, "BR90 2 len=128 vcc=5000", 2, "ak6420af.bit", 27, 14},
      {ModelQel7710, "AK64SCI 1 len=128 vcc=5000", 1, "ak6420std.bit", 24, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    modelCode = c.model;
    Select(c.line, "BR9010(DIP8)");
    EXPECT_EQ(selectedSubType, c.subType);
    EXPECT_EQ(Init(), 0);
    // Init must not add the 10 again: "BR90 2" on the QEL7720 stays 12 and does not become 22.
    EXPECT_EQ(selectedSubType, c.subType);
    EXPECT_EQ(LoadedDesign(), c.design);
    EXPECT_TRACE(Trace(), Join({{"SerialSetupA 8", "SerialSetupB 8"}, LoadBitstream(),
                                {"CmdSetting SettingGndPin " + Number(c.gndPin), "--- flush"},
                                VccLevelLines(50), {"--- flush"}, Head(VppLevelLines(0), 5)}));
    // The Br90 form serves for the AK64SCI lines too, because only the power-up lines at the head
    // of the trace are compared, not the data.
    ThreeWireChip chip(model, 64, ThreeWireChip::Form::Br90);
    EXPECT_EQ(Run(OpRead), 0);
    EXPECT_TRACE(Head(Trace(), Prepare(c.vccPin).size()), Prepare(c.vccPin));
  }
}

TEST_F(ThreeWireTest, ChipsItCannotServeAreRefused) {
  // Sub-types 10 and 13 are refused when given on the line, although 1 and 2 turn into 11 and 12
  // on the QEL7720. Length 1000 is refused while 1024 and 2048 are served, so the check is more
  // than an upper limit.
  for (const char* line : {"BR90 0 len=128", "BR90 3 len=128", "AK64SCI 10 len=128", "BR90 13 len=128",
                           "BR90 1 len=1000", "BR90 1 len=4096", "AK64SCI 1 len=16777216"}) {
    ExpectRefused(line, "BR9010(DIP8)", OpWrite);
  }
}

TEST_F(ThreeWireTest, Br90WriteEnablesThenSendsEachWordBitReversed) {
  Select("BR90 1 len=4 dly=2", "BR9010(DIP8)");
  ThreeWireChip chip(model, 64, ThreeWireChip::Form::Br90);
  codeBuffer[0] = 0x34;
  codeBuffer[1] = 0x12;
  codeBuffer[2] = 0x01;
  codeBuffer[3] = 0x80;
  errorFlag = 0;
  EXPECT_EQ(Run(OpWrite), 0);
  // One enabling transfer, 0xA3 0x00, precedes the two words. The low byte goes first and each
  // byte is bit-reversed: 0x1234 goes out as 0x2C 0x48, and word address 1 as 0x80.
  EXPECT_TRACE(Trace(), Join({Prepare(24), PowerCheck(), {kOpen, Send(0xA3), Send(0x00), kClose},
                              WordWrite({0xA4, 0x00, 0x2C, 0x48}, 3), WordWrite({0xA4, 0x80, 0x80, 0x01}, 3),
                              {"CmdSetting SettingVccPin 0"}}));
  EXPECT_EQ(chip.writes, (std::vector<std::pair<int32_t, uint16_t>>{{0, 0x1234}, {1, 0x8001}}));
}

// The word address by word count: up to 256 words all in the next byte; at 512
// its bit 0, at 1024 its bits 0 and 1 (swapped) in the instruction.
TEST_F(ThreeWireTest, Br90AddressesTheWordCounts) {
  struct Case {
    const char* line;
    int32_t words;
    int32_t byteAddress;
    int instruction;
    int next;
  };
  // The word number is the byte address halved. 6 is word 3 (11b): bit 0 turns 0xA4 into 0xA5, and
  // the remaining 1 is sent reversed as 0x80. 12 is word 6 (110b): its low bits 10 swap to 01,
  // giving 0xA5. 10 is word 5 (101b): its 01 swaps to 10, giving 0xA6.
  const Case cases[] = {
      {"BR90 1 len=512", 256, 0x1FC, 0xA4, Reversed(0xFE)},
      {"BR90 1 len=1024", 512, 6, 0xA5, 0x80},
      {"BR90 1 len=2048", 1024, 12, 0xA5, 0x80},
      {"BR90 1 len=2048", 1024, 10, 0xA6, 0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.line << " at " << c.byteAddress);
    Select(c.line, "BR9010(DIP8)");
    ThreeWireChip chip(model, c.words, ThreeWireChip::Form::Br90);
    FillBuffer(codeBuffer, 2 * c.words);
    EXPECT_EQ(Run(OpWrite), 0);
    const Lines trace = Trace();
    const Lines word = WordWrite({c.instruction, c.next, Reversed(codeBuffer[c.byteAddress]),
                                  Reversed(codeBuffer[c.byteAddress + 1])},
                                 1);
    // The lines of this one word must appear unbroken somewhere in the trace.
    EXPECT_NE(std::search(trace.begin(), trace.end(), word.begin(), word.end()), trace.end());
    // Every word below len= landed at its own place, and reads back.
    EXPECT_EQ(chip.writes.size(), static_cast<size_t>(c.words));
    for (int32_t w = 0; w < c.words; ++w) {
      ASSERT_EQ(chip.words[static_cast<size_t>(w)], codeBuffer[2 * w] | codeBuffer[2 * w + 1] << 8) << w;
    }
    EXPECT_EQ(Run(OpVerify), 0);
    // Zeroing the buffer keeps Read from passing on the bytes that Write took from it.
    std::fill(codeBuffer, codeBuffer + 2 * c.words, 0);
    EXPECT_EQ(Run(OpRead), 0);
    for (int32_t w = 0; w < c.words; ++w) {
      ASSERT_EQ(codeBuffer[2 * w] | codeBuffer[2 * w + 1] << 8, chip.words[static_cast<size_t>(w)]) << w;
    }
  }
}

TEST_F(ThreeWireTest, Ak64SciSendsTheByteAddressAndTheHighByteFirst) {
  struct Case {
    const char* line;
    int32_t words;
    int32_t step;
    int32_t index;
    int instruction;
    int next;
  };
  // With len=255 the byte address is doubled, 0x40 to 0x80, so it grows by 4 per word, which is
  // the step given to the chip. With len=511 it goes out as it is: bit 8 of 0x140 turns the
  // instruction into 0xA5, and 0x40 is the next byte.
  const Case cases[] = {
      {"AK64SCI 1 len=255", 128, 4, 0x40, 0xA4, 0x80},  // a 256-byte chip: the address doubled
      {"AK64SCI 1 len=511", 256, 2, 0x140, 0xA5, 0x40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, "AK6420(DIP8)");
    ThreeWireChip chip(model, c.words, ThreeWireChip::Form::Ak64Sci, c.step);
    FillBuffer(codeBuffer, 2 * c.words);
    EXPECT_EQ(Run(OpWrite), 0);
    const Lines trace = Trace();
    // The high byte, from the odd buffer address, goes first, and neither byte is bit-reversed.
    const Lines word = WordWrite({c.instruction, c.next, codeBuffer[c.index + 1], codeBuffer[c.index]}, 1);
    EXPECT_NE(std::search(trace.begin(), trace.end(), word.begin(), word.end()), trace.end());
    EXPECT_EQ(chip.writes.size(), static_cast<size_t>(c.words));
    EXPECT_EQ(chip.words[static_cast<size_t>(c.index / 2)], codeBuffer[c.index] | codeBuffer[c.index + 1] << 8);
    EXPECT_EQ(Run(OpVerify), 0);
  }
}

// Read is one read instruction from address 0, 64 bytes per reply, turned into
// buffer bytes: bit-reversed (Br90) or pair-swapped (Ak64Sci).
TEST_F(ThreeWireTest, ReadConvertsWhatItReads) {
  struct Case {
    const char* line;
    ThreeWireChip::Form form;
    Lines instruction;
  };
  const Case cases[] = {
      {"BR90 1 len=128", ThreeWireChip::Form::Br90, {Send(0xA8), Send(0x00)}},
      {"AK64SCI 1 len=128", ThreeWireChip::Form::Ak64Sci, {Send(0xA8), Send(0x00)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, "BR9010(DIP8)");
    ThreeWireChip chip(model, 64, c.form);
    // High and low byte differ by 0x4B in every word, so a pair left in the wrong order is
    // noticed. Word 1 is 0xA65B, whose low byte 0x5B travels as 0xDA for BR90.
    for (size_t w = 0; w < 64; ++w) chip.words[w] = static_cast<uint16_t>(0xA55A + w * 0x0101);
    EXPECT_EQ(Run(OpRead), 0);
    EXPECT_TRACE(Trace(), Join({Prepare(24), PowerCheck(), {kOpen}, c.instruction, Repeat(Batch(), 2),
                                {kClose, "--- flush", "CmdSetting SettingVccPin 0"}}));
    for (size_t w = 0; w < 64; ++w) {
      ASSERT_EQ(codeBuffer[2 * w] | codeBuffer[2 * w + 1] << 8, chip.words[w]) << w;
    }
  }
}

TEST_F(ThreeWireTest, VerifyReportsTheConvertedByte) {
  for (const char* line : {"BR90 1 len=128", "AK64SCI 1 len=128"}) {
    SCOPED_TRACE(line);
    Select(line, "BR9010(DIP8)");
    ThreeWireChip chip(model, 64, std::string(line).rfind("BR90", 0) == 0 ? ThreeWireChip::Form::Br90
                                                                          : ThreeWireChip::Form::Ak64Sci);
    FillBuffer(codeBuffer, 128);
    for (size_t w = 0; w < 64; ++w) chip.words[w] = static_cast<uint16_t>(codeBuffer[2 * w] | codeBuffer[2 * w + 1] << 8);
    errorFlag = 1;
    EXPECT_EQ(Run(OpVerify), 0);
    chip.words[0x23] = static_cast<uint16_t>(chip.words[0x23] ^ 0x0100);  // byte 0x47
    EXPECT_EQ(Run(OpVerify), 1);
    EXPECT_EQ(errorAddress, 0x47);
    // The reported byte is the converted one: for BR90 the flipped bit 0 travels as bit 7, yet
    // errorData has it back at bit 0, comparable with the buffer.
    EXPECT_EQ(errorData, codeBuffer[0x47] ^ 0x01);
    EXPECT_EQ(Tail(Trace(), 3), (Lines{"CmdReply64", "--- read 64", "CmdSetting SettingVccPin 0"}));
  }
}

}  // namespace
