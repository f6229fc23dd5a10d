// Cr80Px00 ("CR80PX00"): the CR80 one-time-programmable chips.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "mcu_module_test.h"
#include "modules/mcu/cr80.h"
#include "modules/mcu/mcu_entries.h"
#include "support/core_commands.h"
#include "support/mcu_chips.h"

namespace {

using namespace mcutest;

// Bit 7 of the CmdPort2 value carries the level and the bits below it the line number: High(5)
// expects 0x85, Low(5) expects 0x05.
std::string High(int line) { return "CmdPort2 " + Hex(0x80 | line); }
std::string Low(int line) { return "CmdPort2 " + Hex(line); }

// A row's wiring: lines A to F, the data port and its sample, VPP and VCC.
struct Wiring {
  // These are line numbers as High and Low take them, so one set of stream builders serves each
  // row; a wrong number here changes every expected trace of that row.
  int a, b, c, d, e, f;
  int port;
  const char* sample;
  int vpp, vcc;
};
// Rows 1 and 3: A 5, B 6, C 8, D 3, E 4, F 7, data on port 0, VCC 25, VPP 14.
constexpr Wiring kRow1 = {5, 6, 8, 3, 4, 7, 0, "CmdSampleBus", 14, 25};
// Row 2: A 2, B 11, C 3, D 5, E 6, F 10, data on port 1, VCC 8, VPP 7.
constexpr Wiring kRow2 = {2, 11, 3, 5, 6, 10, 1, "CmdSampleLines", 7, 8};
// Shorthands for rows 1 and 3 only; a test on row 2 has to take its lines from kRow2.
constexpr int kC = kRow1.c, kD = kRow1.d, kE = kRow1.e, kF = kRow1.f;

std::string Data(const Wiring& w, int value) { return "CmdPort" + Number(w.port) + " " + Hex(value); }

Lines Clock(int pulses, const Wiring& w = kRow1) { return Repeat({High(w.f), Low(w.f)}, pulses); }

Lines PowerUp(const Wiring& w = kRow1) {
  // C, D and E are raised and F, A and B lowered before VCC is set, so the order of this list is
  // part of what the traces check. The three clock pulses come only after the 10 ms wait.
  return Join({{"CmdWriteRegister 27 0", "--- flush", Low(1), High(w.e), High(w.d), High(w.c), Low(w.f), Low(w.a), Low(w.b)},
               Setting("SettingVccPin " + Number(w.vcc)), {"CmdWait10ms"}, Clock(3, w)});
}

// The mode entry (its flush included): 5 clock pulses, the CR80P110 2.
Lines EnterMode(int mode, bool skipsTwoWords = false, const Wiring& w = kRow1) {
  // The mode number goes onto the data port after line B rises and before VPP is set. The pulse
  // count has to agree with the last number given to the simulated chip, 5 or 2.
  return Join({{"--- flush", High(w.b), Data(w, mode), "CmdWaitLong"}, Setting("SettingVppPin " + Number(w.vpp)),
               {"CmdWaitLong"}, Clock(skipsTwoWords ? 2 : 5, w), {"--- flush"}});
}

// Line E is low for the 100 us of the pulse, and line D is high around it. WriteWord needs one
// such pulse for each half.
Lines ProgramPulse(const Wiring& w = kRow1) { return {High(w.d), Low(w.e), "CmdWait100us", High(w.e), Low(w.d)}; }

Lines WriteWord(uint32_t value, const Wiring& w = kRow1) {
  // Line C selects the half: low for bits 0 to 7, high for the word shifted right by 7. Bit 7 thus
  // goes out twice. For 0x1234 the bytes are 0x34 and 0x24. The value isn't masked to 14 bits
  // here, so a caller passing 0xFFFF expects 0xFF for both halves.
  return Join({{Low(w.c), Data(w, static_cast<int32_t>(value & 0xFF))}, ProgramPulse(w),
               {High(w.c), Data(w, static_cast<int32_t>(value >> 7 & 0xFF))}, ProgramPulse(w), Clock(4, w)});
}

Lines ReadWord(const Wiring& w = kRow1) {
  // Two samples per word, the low half with line C low and the high half with it high. C returns
  // low before the four pulses that end the word, as they do in WriteWord.
  return Join({{Low(w.c), w.sample, High(w.c), w.sample, Low(w.c)}, Clock(4, w)});
}

// 32 words of two samples each fill exactly one 64-byte reply.
Lines Block(const Wiring& w = kRow1) { return Join({Repeat(ReadWord(w), 32), {"CmdReply64", "--- read 64"}}); }

class Cr80Px00Test : public McuModuleTest {
 protected:
  // Covers rows 1 and 3 only; tests on row 2 call Select themselves with the CR80P200.
  void SelectChip(int row = 1) { Select("CR80PX00 " + Number(row), row == 3 ? "CR80P110" : "CR80P100"); }
  // The simulated chip for row 1, with 1024 words. Tests of the other chips add their own to the
  // same model, with other lines, pulse counts or sizes.
  qeltest::Cr80Chip chip{model, {kC, kE, kF, 0, CmdSampleBus, 5}, 1024};
};

TEST(Cr80Words, TheOptionWordOfTheChoicesAndBack) {
  struct Case {
    uint32_t oscillator, watchdog, delay;
    uint32_t word;
  };
  // The watchdog choice sits in bits 0 and 1, where choice 2 is stored as 3; the oscillator is in
  // bits 2 and 3, the delay in bits 4 and 5. So {2, 2, 3} gives 0x03 + 0x08 + 0x30 = 0x3B.
  const Case cases[] = {
      {2, 2, 3, 0x3B},  // XT, Enable, 88mS
      {0, 0, 0, 0x00}, {3, 1, 0, 0x0D}, {1, 2, 2, 0x27}, {3, 2, 3, 0x3F},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mcu::Cr80OptionWord(c.oscillator, c.watchdog, c.delay), c.word) << c.word;
    const mcu::Cr80Choices back = mcu::Cr80ChoicesOfConfiguration(static_cast<uint8_t>(c.word));
    EXPECT_EQ(back.oscillator, c.oscillator);
    EXPECT_EQ(back.watchdog, c.watchdog);
    EXPECT_EQ(back.delay, c.delay);
  }
  // A watchdog field of 2 reads as "Sleep dis" too; bits above 5 are ignored.
  EXPECT_EQ(mcu::Cr80ChoicesOfConfiguration(0xC2).watchdog, 2u);
  EXPECT_EQ(mcu::Cr80ChoicesOfConfiguration(0xC2).delay, 0u);
}

TEST(Cr80Words, HalvesJoinIntoTheWord) {
  struct Case {
    uint8_t low, high;
    uint8_t byte0, byte1;
  };
  // The high half starts at bit 7 of the word, so its bit 0 ends up in the first byte: 0x34 and
  // 0x24 << 7 = 0x1200 join to 0x1234, and {0x00, 0x01} gives 0x80.
  const Case cases[] = {{0x7F, 0x7F, 0xFF, 0x3F}, {0x34, 0x24, 0x34, 0x12}, {0x00, 0x01, 0x80, 0x00}, {0x55, 0x00, 0x55, 0x00}};
  for (const Case& c : cases) {
    // Cr80JoinReadHalves rewrites both arguments in place, so it gets copies and the case stays
    // intact for Cr80JoinHalves below.
    uint8_t low = c.low;
    uint8_t high = c.high;
    mcu::Cr80JoinReadHalves(low, high);
    EXPECT_EQ(low, c.byte0);
    EXPECT_EQ(high, c.byte1);
    EXPECT_EQ(mcu::Cr80JoinHalves(c.low, c.high), static_cast<uint32_t>(c.byte1 << 8 | c.byte0));
  }
}

TEST(Cr80Words, TheIdentificationAndSumWords) {
  struct Case {
    uint8_t reply[9];
    uint32_t id0, id1, sum;
    uint8_t protect;
  };
  // Bytes are taken in pairs, low half then high half, and bit 7 of the low half is dropped. In
  // the second case 0x80 and 0x02 give 0x100 for id1, not 0x180. The ninth byte is the protect
  // value by itself.
  const Case cases[] = {
      {{0x12, 0x00, 0x34, 0x00, 0x56, 0x00, 0x78, 0x00, 0x9A}, 0x12, 0x34, 0x7856, 0x9A},
      // Bit 0 of the fifth byte is bit 7 of the sum; the high part takes the eighth byte's bits.
      {{0xFF, 0x01, 0x80, 0x02, 0x7F, 0x01, 0x23, 0x01, 0x00}, 0xFF, 0x100, 0xA3FF, 0x00},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7F, 0x01}, 0, 0, 0x8000, 0x01},
  };
  for (const Case& c : cases) {
    const mcu::Cr80Identification id = mcu::Cr80DecodeIdentification(c.reply);
    EXPECT_EQ(id.id0, c.id0);
    EXPECT_EQ(id.id1, c.id1);
    EXPECT_EQ(id.sum, c.sum);
    EXPECT_EQ(id.protect, c.protect);
  }
}

TEST_F(Cr80Px00Test, DescribesTheChipAndInitSetsUpTheDesign) {
  SelectChip();
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{2047, 0, 0, 8, 0, 16, 0x1FFFF800, 0}));
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "18 Pin");
  const ScriptLines script = Describe();
  // Only the first eight and last three script lines are compared; the option lists between them
  // may change without failing here.
  EXPECT_EQ(ScriptLines(script.begin(), script.begin() + 8),
            (ScriptLines{"$Fonc:", "22 Blank", "23 Write", "24 Verify", "25 Config", "26 Security", "$DisTool:",
                         "20,21,28,30,31,"}));
  EXPECT_EQ(ScriptLines(script.end() - 3, script.end()), (ScriptLines{"88mS", "$Grid1:", "$end"}));
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), {"CmdSetting SettingGndPin 16", "--- flush"}, VccLevel(3300),
                              VppLevel(12000)}));
  EXPECT_EQ(LoadedDesign(), "cr80px00.bit");

  Select("CR80PX00 2", "CR80P200");
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "28 Pin");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{4095, 0, 0, 8, 0, 10, 0xFFFFFAC0, 0x7}));

  // No contact test for rows 1 and 3 on the older models.
  UseProgrammer(ModelQel6640, "qel6640 ver3.10", "3.10");
  SelectChip(3);
  EXPECT_EQ(DeviceOutWords()[6], 0u);
  Select("CR80PX00 2", "CR80P200");
  EXPECT_EQ(DeviceOutWords()[6], 0xFFFFFAC0u);
}

TEST_F(Cr80Px00Test, WriteSendsTwoHalvesPerWordThenReadGivesThemBack) {
  SelectChip();
  for (int i = 0; i < 2048; i += 2) {
    // Each high byte is 0xFF, so bits 14 and 15 are set in the words from the third on and the
    // write has to clear them.
    codeBuffer[i] = static_cast<uint8_t>(i * 3);
    codeBuffer[i + 1] = 0xFF;
  }
  codeBuffer[0] = 0xFF;
  codeBuffer[1] = 0x3F;  // 0x3FFF
  codeBuffer[2] = 0x34;
  codeBuffer[3] = 0x12;  // 0x1234
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(codeBuffer[5], 0x3F);  // bits 14 and 15 cleared in the buffer
  const Lines trace = Trace();
  const Lines head = Join({PowerUp(), EnterMode(0), PowerCheck(), WriteWord(0x3FFF), WriteWord(0x1234)});
  EXPECT_TRACE(Head(trace, head.size()), head);
  const std::vector<uint8_t> ports = Values(trace, "CmdPort0");
  // The first value is the mode; then come the halves of 0x3FFF (0xFF, 0x7F) and of 0x1234 (0x34,
  // 0x24).
  EXPECT_EQ(std::vector<uint8_t>(ports.begin(), ports.begin() + 5), (std::vector<uint8_t>{0x00, 0xFF, 0x7F, 0x34, 0x24}));
  // 1024 words with two program pulses each.
  EXPECT_EQ(Count(trace, "CmdWait100us"), 2048);
  EXPECT_EQ(Tail(trace, 6), Join({{Low(kD), "CmdWait10ms", "--- flush"}, SuppliesOff()}));
  EXPECT_EQ(chip.areas[0][0], 0x3FFF);
  EXPECT_EQ(chip.areas[0][1], 0x1234);

  EXPECT_EQ(Run(OpVerify), 0);
  // Copied after the write, when the buffer already holds 14-bit words; an earlier copy would
  // differ from what the read returns.
  const std::vector<uint8_t> written(codeBuffer, codeBuffer + 2048);
  std::fill_n(codeBuffer, 2048, 0);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_EQ(std::vector<uint8_t>(codeBuffer, codeBuffer + 2048), written);
  EXPECT_TRACE(Trace(), Join({PowerUp(), EnterMode(0), PowerCheck(), {High(1), Low(kD)}, Repeat(Block(), 32),
                              SuppliesOff()}));
}

TEST_F(Cr80Px00Test, BlankAndVerifyStopAtTheFirstOtherWord) {
  SelectChip();
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({PowerUp(), EnterMode(0), PowerCheck(), {High(1), Low(kD)}, Repeat(Block(), 32),
                              SuppliesOff()}));
  chip.areas[0][100] = 0x3F00;
  EXPECT_EQ(Run(OpBlank), 1);
  // The error address counts bytes: word 100 starts at 200, and the data is that word's low byte.
  EXPECT_EQ(errorAddress, 200);
  EXPECT_EQ(errorData, 0x00);
  // Word 100 lies in the fourth block of 32, so the run ends after four block replies; the
  // remaining one is read outside the blocks.
  EXPECT_EQ(Count(Trace(), "--- read 64"), 1 + 4);

  // Verify checks no power, masks the buffer word to 14 bits.
  std::fill_n(codeBuffer, 2048, 0xFF);
  // The buffer word is now 0xFF00, which masks to 0x3F00 and matches the chip.
  codeBuffer[200] = 0x00;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_EQ(Count(Trace(), "CmdSetting SettingPowerStatus 0"), 0);
  // 0xBE00 masks to 0x3E00, a real difference. It is in the high byte, yet the address reported is
  // still that of the word's first byte.
  codeBuffer[201] = 0xBE;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 200);
  EXPECT_EQ(errorData, 0x00);
}

// The CR80P110 keeps its code two words further on: its transfers skip them.
TEST_F(Cr80Px00Test, TheCr80P110SkipsTwoChipWords) {
  // 1026 words are the 1024 of code plus the two skipped ones; the 2 matches the shorter clocking
  // in EnterMode.
  qeltest::Cr80Chip p110(model, {kC, kE, kF, 0, CmdSampleBus, 2}, 1026);
  SelectChip(3);
  // High bytes are kept to six bits, so the write has nothing to clear in the buffer.
  for (int i = 0; i < 2048; ++i) codeBuffer[i] = static_cast<uint8_t>(i % 2 ? i & 0x3F : i);
  EXPECT_EQ(Run(OpWrite), 0);
  // The skipped words are written as all ones, with a flush before the first buffer word. Buffer
  // word n therefore lands in chip word n + 2, and the last, 1023, in 1025.
  const Lines head = Join({PowerUp(), EnterMode(0, true), PowerCheck(), WriteWord(0xFFFF), WriteWord(0xFFFF), {"--- flush"},
                           WriteWord(codeBuffer[0] | codeBuffer[1] << 8)});
  EXPECT_TRACE(Head(Trace(), head.size()), head);
  EXPECT_EQ(p110.areas[0][0], 0x3FFF);
  EXPECT_EQ(p110.areas[0][2], codeBuffer[0] | codeBuffer[1] << 8);
  EXPECT_EQ(p110.areas[0][1025], codeBuffer[2046] | codeBuffer[2047] << 8);

  const std::vector<uint8_t> written(codeBuffer, codeBuffer + 2048);
  std::fill_n(codeBuffer, 2048, 0);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_EQ(std::vector<uint8_t>(codeBuffer, codeBuffer + 2048), written);
  // The two skipped words are read with a reply of their own, so the first full block starts at
  // buffer word 0.
  const Lines readHead = Join({PowerUp(), EnterMode(0, true), PowerCheck(), {High(1), Low(kD)}, ReadWord(), ReadWord(),
                               {"CmdReply64", "--- read 64"}, Block()});
  EXPECT_TRACE(Head(Trace(), readHead.size()), readHead);
  EXPECT_EQ(Run(OpBlank), 1);  // programmed

  // No configuration write.
  errorFlag = 0;
  // The call still returns 0; that nothing was done shows only in the empty list of writes.
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_TRUE(programmer.Writes().empty());
}

TEST_F(Cr80Px00Test, TheConfigurationWordGoesOutAfterItsComplement) {
  SelectChip();
  optionRecord[128] = 2;  // XT
  optionRecord[129] = 2;  // Enable
  optionRecord[130] = 3;  // 88mS
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Option = 003b"});
  // The complement goes to word 0 of area 2 and the option word to word 1. There is no power check
  // in this stream.
  EXPECT_TRACE(Trace(), Join({PowerUp(), EnterMode(2), WriteWord(~0x3Bu), WriteWord(0x3B), {"--- flush", Low(kD), "--- flush"},
                              SuppliesOff()}));
  // Mode 2 first, then ~0x3B as 0xC4 and 0xFF, then 0x3B and 0x00. The chip keeps 14 bits of the
  // complement, 0x3FC4.
  EXPECT_EQ(Values(Trace(), "CmdPort0"), (std::vector<uint8_t>{0x02, 0xC4, 0xFF, 0x3B, 0x00}));
  EXPECT_EQ(chip.areas[2][0], 0x3FC4);
  EXPECT_EQ(chip.areas[2][1], 0x003B);

  // Choices beyond their lists count as their last items.
  optionRecord[128] = 9;
  optionRecord[129] = 9;
  optionRecord[130] = 9;
  // Cleared so that LogLines holds only the second run's line. The choices of 9 count as 3, 2 and
  // 3, which gives 0x3F.
  MainForm->RichEdit2->Clear();
  Run(OpWriteConfig);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Option = 003f"});
}

TEST_F(Cr80Px00Test, LockProgramsTheSecurityWord) {
  SelectChip();
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_TRACE(Trace(), Join({PowerUp(), EnterMode(5), WriteWord(0), {"--- flush", Low(kD), "--- flush"}, SuppliesOff()}));
  EXPECT_EQ(chip.areas[5][0], 0);
}

Lines ReadArea(int mode, int words, bool check, bool skipsTwoWords = false) {
  // One 64-byte reply ends the area however few words were clocked; two words fill only its first
  // four bytes. Unlike the code read, a flush comes before the first word.
  return Join({PowerUp(), EnterMode(mode, skipsTwoWords), check ? PowerCheck() : Lines{}, {High(1), Low(kD), "--- flush"}, Repeat(ReadWord(), words), {"CmdReply64", "--- read 64"},
               SuppliesOff()});
}

TEST_F(Cr80Px00Test, ReadConfigDecodesConfigurationIdentificationAndSum) {
  SelectChip();
  // The configuration is read from word 1, since word 0 is where the write puts the complement.
  chip.areas[2][1] = 0x0027;  // configuration 0x27: LF, Enable, 44mS
  chip.areas[5][0] = 0x0055;
  chip.areas[1] = {0x0012, 0x0034, 0x00D6, 0x0078, 0x009A, 0x3FFF, 0x3FFF, 0x3FFF};
  EXPECT_EQ(Run(OpReadConfig), 0);
  // The sum is the fourth word's byte above the third's, 0x78 and 0xD6. Protect shows 1a for 0x9A
  // because only the low half is used, and bit 7 travels in the high half.
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Config=27, ID=1234, Sum=78d6,Protect=1a,Secu=55"});
  EXPECT_EQ(optionRecord[128], 1u);
  EXPECT_EQ(optionRecord[129], 2u);
  EXPECT_EQ(optionRecord[130], 2u);
  // The first identification byte is the low one in the record, so the logged 1234 is stored as
  // 0x3412.
  EXPECT_EQ(optionRecord[64], 0x3412u);
  // Each area has its own power cycle, and only the first one checks the power.
  EXPECT_TRACE(Trace(), Join({ReadArea(2, 2, true), ThenNextWrite(), ReadArea(5, 1, false), ThenNextWrite(),
                              ReadArea(1, 8, false)}));
}

TEST_F(Cr80Px00Test, TheCr80P110ReadsConfigurationAndSecurityOnly) {
  qeltest::Cr80Chip p110(model, {kC, kE, kF, 0, CmdSampleBus, 2}, 1026);
  SelectChip(3);
  // Word 3 is the two skipped words plus the usual position 1. The security word in area 5 has no
  // such offset.
  p110.areas[2][3] = 0x0033;
  p110.areas[5][0] = 0x0001;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Config=33,Secu=01"});
  EXPECT_TRACE(Trace(), Join({ReadArea(2, 7, false, true), ThenNextWrite(), ReadArea(5, 1, false, true)}));
}

// The CR80P200 on row 2: data on port 1, read with CmdSampleLines, its own lines.
// Write, then Read, each as a whole stream in the module's order.
TEST_F(Cr80Px00Test, TheCr80P200OnRow2WritesAndReadsItsWholeCode) {
  qeltest::Cr80Chip p200(model, {3, 6, 10, 1, qeltest::core::CmdSampleLines, 5}, 2048);
  Select("CR80PX00 2", "CR80P200");
  for (int i = 0; i < 4096; i += 2) {
    codeBuffer[i] = static_cast<uint8_t>(i * 5 + 1);
    // i >> 5 changes every 16 words and reaches 127 at most, so the OR keeps the top two bits set
    // throughout.
    codeBuffer[i + 1] = static_cast<uint8_t>(0xC0 | (i >> 5));  // bits 14 and 15 set: the write clears them
  }
  EXPECT_EQ(Run(OpWrite), 0);
  // Power-up, mode 0, the power check; a flush before every 16 words; line D low,
  // 10 ms; VPP and VCC off.
  Lines want = Join({PowerUp(kRow2), EnterMode(0, false, kRow2), PowerCheck()});
  for (int i = 0; i < 4096; i += 2) {
    if (i % 32 == 0 && i > 0) want.push_back("--- flush");
    // The buffer is read after the write, which has already cleared the top bits; the mask states
    // the 14-bit rule for the expected stream.
    const uint32_t word = codeBuffer[i] | (codeBuffer[i + 1] & 0x3F) << 8;
    Append(want, WriteWord(word, kRow2));
  }
  Append(want, {Low(kRow2.d), "CmdWait10ms", "--- flush"});
  Append(want, SuppliesOff());
  EXPECT_TRACE(Trace(), want);
  for (int word = 0; word < 2048; ++word) {
    // ASSERT stops at the first wrong word, where EXPECT could report up to 2048 of them.
    ASSERT_EQ(p200.areas[0][static_cast<size_t>(word)], codeBuffer[2 * word] | codeBuffer[2 * word + 1] << 8) << word;
  }
  EXPECT_EQ(codeBuffer[1], 0x00);

  const std::vector<uint8_t> written(codeBuffer, codeBuffer + 4096);
  std::fill_n(codeBuffer, 4096, 0);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_EQ(std::vector<uint8_t>(codeBuffer, codeBuffer + 4096), written);
  // Power-up, mode 0, the power check, line 1 high, line D low, then 64 blocks of
  // 32 words each with its reply; VPP and VCC off.
  EXPECT_TRACE(Trace(), Join({PowerUp(kRow2), EnterMode(0, false, kRow2), PowerCheck(), {High(1), Low(kRow2.d)},
                              Repeat(Block(kRow2), 64), SuppliesOff()}));
}

}  // namespace
