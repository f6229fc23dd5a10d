// Pic16C6x ("P16C61"): the PIC16C6x/7x one-time-programmable mid-range chips on
// the serial designs: VCC, CmdPicBegin, then VPP and the register-20 write at every
// program-mode entry; reads in batches of 32 words; one pulse per word from the
// "Speed" choice; the ID words and the configuration word at 0x2000 .. 0x2007.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/pic/pic_entries.h"
#include "pic_otp_test.h"
#include "support/pic_otp_chips.h"

namespace {

using namespace pictest;
using Core = qeltest::PicSerialOtpChip::Core;

// PowerUpChip (ground, VCC and its 10 ms, CmdPicBegin, flush), VPP to MCLR, the
// register-20 write (queued, it leaves with the next flush).
Lines Entry(int vpp, int vcc, int gnd) { return Join({MidrangeEntry(vpp, vcc, gnd), {"--- flush", Register20()}}); }
// The PIC16C620: an 18-pin chip, VPP 15, VCC 25, GND 16.
Lines Entry18() { return Entry(15, 25, 16); }

class Pic16C6xTest : public PicOtpTest {
 protected:
  void SetUp() override {
    PicOtpTest::SetUp();
    chip.mclrPin = 15;
  }
  // Row 9, the PIC16C620: 512 words.
  void Select620() { Select("P16C61 9", "PIC16C620"); }
  void ChipHoldsTheBuffer() {
    FillBuffer(codeBuffer, 1024);
    for (int32_t i = 1; i < 1024; i += 2) codeBuffer[i] &= 0x3F;
    chip.program = BufferWords(512);
  }

  qeltest::PicSerialOtpChip chip{model, Core::Midrange, 512};
};

// ---------------------------------------------------------------- describe and init

TEST_F(Pic16C6xTest, DescribesTheChipAndItsOptions) {
  Select620();
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{1023, 0, 0, 8, 0, 16, 0x1FFFF800, 0}));
  EXPECT_EQ(Describe(), Join({OtpScriptHead(), {
                            "$Radio1:01,Osc(震荡方式)",
                            "LP(低频晶震)",
                            "XT(普通晶震)",
                            "HS(高频晶震)",
                            "RC(阻容振荡)",
                            "$Radio2:00,Speed(写速度)",
                            "100 uS",
                            "200u S",
                            "300 uS",
                            "$Grid1:",
                            "n=WDTE(看门狗),l=1,v=1,a=0,b=2",
                            "n=PWRTE(上电定时),v=1,a=0,b=3",
                            "n=CP0(加密位),v=1,a=0,b=4",
                            "n=BODEN,l=1,v=1,a=0,b=5",
                            "$end",
                        }}));
  EXPECT_EQ(optionRecord[128], 1u);  // XT
  EXPECT_EQ(optionRecord[129], 0u);  // 100 uS
}

TEST_F(Pic16C6xTest, InitLoadsTheDesignOfThePackageAndSetsTheLevels) {
  Select620();
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), TraceText(R"(
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 120
    --- flush
    CmdWait10ms
    CmdWaitLong
    --- flush
    CmdSetting SettingVccLevel 44
    --- flush
    CmdWait10ms
  )")}));
  EXPECT_EQ(LoadedDesign(), "pic16dip18c.bit");
}

// The package marker of the device name, else the row's VCC pin, chooses the
// design, the pins and the contact test.
TEST_F(Pic16C6xTest, ThePackageChoosesTheDesignThePinsAndTheContactTest) {
  const struct {
    const char* line;
    const char* name;
    const char* design;
    int vpp, vcc, gnd;
    uint32_t mask6, mask7;
    int32_t last;
  } cases[] = {
      {"P16C61 16", "PIC16C77*P44", "pic16plcc44.bit", 22, 11, 10, 0x00248600, 0, 16383},
      {"P16C61 16", "PIC16C77*Q44", "pic16qfp44.bit", 22, 11, 10, 0x00290600, 0, 16383},
      {"P16C61 16", "PIC16C77", "pic16dip40c.bit", 1, 32, 31, 0xFFFFFFFF, 0x1FF, 16383},
      {"P16C61 13", "PIC16C73", "pic16dip28c.bit", 7, 26, 25, 0xFFFFFF80, 0x7, 8191},
      {"P16C61 8", "PIC16C61", "pic16dip18c.bit", 15, 25, 16, 0x1FFFF800, 0, 2047},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Select(c.line, c.name);
    EXPECT_EQ(LoadedDesign(), c.design);
    const std::vector<uint32_t> words = DeviceOutWords();
    EXPECT_EQ(words[0], static_cast<uint32_t>(c.last));
    EXPECT_EQ(words[5], static_cast<uint32_t>(c.gnd));
    EXPECT_EQ(words[6], c.mask6);
    EXPECT_EQ(words[7], c.mask7);
    model.SetPowerGood(false);  // the entry alone
    EXPECT_EQ(Run(OpRead), 1);
    model.SetPowerGood(true);
    EXPECT_EQ(Head(Trace(), 10), Entry(c.vpp, c.vcc, c.gnd));
  }
}

// ---------------------------------------------------------------- blank check

TEST_F(Pic16C6xTest, BlankReadsBatchesOf32WordsAfterThePowerCheck) {
  Select620();
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({Entry18(), PowerCheck(), Repeat(ReadBatch(32), 16), SuppliesOff()}));
  EXPECT_EQ(chip.entries, 1);
  EXPECT_TRUE(RunWindowOpen());  // blank check leaves the progress where it was
}

// A word is blank when it reads 0xFF and its high byte holds the six bits 8..13.
TEST_F(Pic16C6xTest, BlankStopsAtTheFirstProgrammedWord) {
  const struct {
    int32_t word;
    uint16_t value;
    uint8_t highBits;
    int32_t flag;
    int32_t address;
    int32_t data;
    int batches;
  } cases[] = {
      {0, 0x3FFF, 0xC0, 0, 0x777, 0x55, 16},  // bits above the word do not count
      {0, 0x3FFE, 0x00, 1, 0, 0xFE, 1},
      {40, 0x1FFF, 0x00, 1, 80, 0xFF, 2},
      {511, 0x3F00, 0x00, 1, 1022, 0x00, 16},  // the last word too
  };
  Select620();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    std::fill(chip.program.begin(), chip.program.end(), 0x3FFF);
    chip.program[static_cast<size_t>(c.word)] = c.value;
    chip.replyHighBits = c.highBits;
    errorAddress = 0x777;
    errorData = 0x55;
    EXPECT_EQ(Run(OpBlank), c.flag);
    EXPECT_EQ(errorAddress, c.address);
    EXPECT_EQ(errorData, c.data);
    EXPECT_EQ(Count(Trace(), "CmdReply64"), 1 + c.batches);  // the power check's and the batches'
    if (c.flag == 1 && c.address > 0) {
      EXPECT_EQ(Progress(), c.address / 64 * 64);  // the batch's address
    }
    EXPECT_EQ(Tail(Trace(), 3), SuppliesOff());
  }
}

// ---------------------------------------------------------------- write

TEST_F(Pic16C6xTest, WriteProgramsEveryWordFlushingAfterTheFirstAndThenEvery128) {
  Select620();
  FillBuffer(codeBuffer, 1024);
  codeBuffer[1] = 0xFF;
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(codeBuffer[1], 0x3F);  // the buffer keeps its high bytes masked
  const std::vector<uint16_t> words = BufferWords(512);
  Lines want = Entry18();
  for (int32_t i = 0; i <= 1023; i += 2) {
    Append(want, ProgramWordLines(words[static_cast<size_t>(i / 2)], 1));
    if ((i & 0xFF) == 0) want.push_back("--- flush");
  }
  Append(want, Join({{"--- flush"}, SuppliesOff()}));
  EXPECT_TRACE(Trace(), want);
  const std::vector<Lines> blocks = Blocks(Trace());
  EXPECT_EQ(Count(blocks[4], "PicCommand 0x08"), 1);    // word 0 with the register write
  EXPECT_EQ(Count(blocks[5], "PicCommand 0x08"), 128);  // words 1 .. 128
  EXPECT_EQ(chip.program, words);
  ASSERT_EQ(chip.pulses.size(), 512u);
  EXPECT_EQ(chip.pulses[0].wait, "100us x1");
  EXPECT_FALSE(RunWindowOpen());
}

// "Speed" gives the pulse (choice + 1) x 100 us; a choice beyond the list counts as "300 uS".
TEST_F(Pic16C6xTest, TheSpeedChoiceSetsThePulse) {
  const struct {
    uint32_t choice;
    int waits;
  } cases[] = {{0, 1}, {1, 2}, {2, 3}, {5, 3}};
  Select620();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    optionRecord[129] = c.choice;
    chip.pulses.clear();
    Run(OpWrite);
    ASSERT_EQ(chip.pulses.size(), 512u);
    EXPECT_EQ(chip.pulses[7].wait, "100us x" + Number(c.waits));
    EXPECT_EQ(Count(Trace(), "CmdWait100us"), 512 * c.waits);
  }
}

// ---------------------------------------------------------------- verify

TEST_F(Pic16C6xTest, VerifyComparesEveryWordThenSetsVccOnceMore) {
  Select620();
  ChipHoldsTheBuffer();
  codeBuffer[3] |= 0xC0;  // bits above the word are not compared
  chip.replyHighBits = 0xC0;
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({Entry18(), {"--- flush"}, Repeat(ReadBatch(32), 16), SuppliesOff(), VccAgain(4400)}));
  EXPECT_FALSE(RunWindowOpen());
}

TEST_F(Pic16C6xTest, VerifyStopsAtTheFirstMismatchWithItsAddress) {
  Select620();
  ChipHoldsTheBuffer();
  chip.program[100] = static_cast<uint16_t>(chip.program[100] ^ 0x0200);
  chip.program[200] = 0;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 200);
  EXPECT_EQ(errorData, chip.program[100] & 0xFF);
  EXPECT_EQ(Progress(), 200);  // the word's byte address
  EXPECT_TRUE(RunWindowOpen());
  EXPECT_EQ(Count(Trace(), "CmdReply64"), 4);  // batches 0 .. 3
  EXPECT_EQ(Tail(Trace(), 9), Join({SuppliesOff(), VccAgain(4400)}));
}

// ---------------------------------------------------------------- read

TEST_F(Pic16C6xTest, ReadPutsTheBatchesStraightIntoTheBufferAndMasksTheHighBytes) {
  Select620();
  for (size_t n = 0; n < 512; ++n) chip.program[n] = static_cast<uint16_t>((n * 37 + 0x1000) & 0x3FFF);
  chip.replyHighBits = 0xC0;
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({Entry18(), PowerCheck(), Repeat(ReadBatch(32), 16), SuppliesOff()}));
  EXPECT_EQ(BufferWords(512), chip.program);
  EXPECT_FALSE(RunWindowOpen());
}

// ---------------------------------------------------------------- configuration

TEST_F(Pic16C6xTest, ReadConfigReadsTheEightWordsFrom0x2000) {
  Select620();
  chip.configArea = {0x3FF1, 0x3FA2, 0x0003, 0x3FF4, 0x3FFF, 0x3FFF, 0x3FFF, 0x3F3A};
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_TRACE(Trace(),
               Join({Entry18(), PowerCheck(), {PicWriteWord(0x00, 0x00FF)}, ReadBatch(8), SuppliesOff()}));
  EXPECT_EQ(optionRecord[64], 0x1234u);
  EXPECT_EQ(optionRecord[0], 0x3F3Au);
  EXPECT_EQ(optionRecord[128], 2u);  // HS
  EXPECT_EQ(LogLines(), Lines{"Config = 3f3a"});
}

// The ID words take the low byte of the ID shifted to each digit; a read takes
// their low nibbles back.
TEST_F(Pic16C6xTest, WriteConfigProgramsTheIdWordsTheReservedWordsAndTheConfigurationWord) {
  Select620();
  optionRecord[64] = 0x1234;
  optionRecord[0] = 0xFFFFFFF3;  // WDTE and PWRTE in state 0
  optionRecord[128] = 2;         // HS
  optionRecord[129] = 2;         // 300 uS
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_TRACE(Trace(), Join({Entry18(), PowerCheck(), {PicWriteWord(0x00, 0x3FFF)}, ProgramWordLines(0x0001, 3),
                              ProgramWordLines(0x0012, 3), ProgramWordLines(0x0023, 3), ProgramWordLines(0x0034, 3),
                              Repeat(ProgramWordLines(0x3FFF, 3), 3), ProgramWordLines(0xFFF2, 3), {"--- flush"},
                              SuppliesOff()}));
  EXPECT_EQ(chip.configArea,
            (std::array<uint16_t, 8>{0x0001, 0x0012, 0x0023, 0x0034, 0x3FFF, 0x3FFF, 0x3FFF, 0x3FF2}));
  optionRecord[64] = 0;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(optionRecord[64], 0x1234u);
}

// Every operation enters program mode with VPP and then the register write.
TEST_F(Pic16C6xTest, EveryOperationWritesRegister20RightAfterVpp) {
  Select620();
  for (int32_t code : {OpBlank, OpWrite, OpVerify, OpWriteConfig, OpRead, OpReadConfig}) {
    SCOPED_TRACE(code);
    Run(code);
    const Lines trace = Trace();
    EXPECT_EQ(Head(trace, 10), Entry18());
    EXPECT_EQ(Count(trace, Register20()), 1);
  }
}

TEST_F(Pic16C6xTest, RowZeroLoadsNoDesignAndIsRefused) {
  Select("P16C61 0", "PIC16C61");
  EXPECT_EQ(DeviceOutWords()[0], 0u);
  EXPECT_EQ(Run(OpRead), 1);
  EXPECT_EQ(Trace(), Lines{});
}

}  // namespace
