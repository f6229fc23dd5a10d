// Pic12C50x ("P12C508"): the PIC12C508/509 one-time-programmable baseline chips on
// "pic16dip08.bit": VPP before VCC at the entry, the configuration word first in
// program mode, the last program word (the calibration instruction) left out of
// blank check and verify, the ID words after the program memory.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/pic/pic_entries.h"
#include "pic_otp_test.h"
#include "support/pic_otp_chips.h"

namespace {

using namespace pictest;
using Core = qeltest::PicSerialOtpChip::Core;

// The whole program-mode entry: CmdPicBegin twice, then ground, VPP and VCC.
Lines Entry() {
  return TraceText(R"(
    PicBegin
    PicBegin
    --- flush
    CmdSetting SettingGndPin 24
    --- flush
    CmdSetting SettingVppPin 20
    --- flush
    CmdSetting SettingVccPin 17
    --- flush
    CmdWait10ms
  )");
}

class Pic12C50xTest : public PicOtpTest {
 protected:
  void SetUp() override {
    PicOtpTest::SetUp();
    chip.mclrPin = 20;
  }
  void SelectRow(int row = 1) {
    Select("P12C508 " + std::to_string(row), row == 2 ? "PIC12C509" : "PIC12C508");
  }
  // The buffer as the chip should hold it: 12-bit words from FillBuffer's bytes.
  void FillWords(int32_t words) {
    FillBuffer(codeBuffer, 2 * words);
    for (int32_t i = 1; i < 2 * words; i += 2) codeBuffer[i] &= 0x0F;
  }

  qeltest::PicSerialOtpChip chip{model, Core::Baseline, 512};
};

// ---------------------------------------------------------------- describe and init

TEST_F(Pic12C50xTest, DescribesTheChipAndItsOptions) {
  SelectRow(1);
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{1023, 0, 0, 8, 0, 24, 0x00FF0000, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{
                            "$Fonc:",
                            "22 Blank",
                            "23 Write",
                            "24 Verify",
                            "25 Config",
                            "$DisTool:",
                            "21,26,28,30,31,",
                            "$Gridw:Option",
                            "User.ID(用户信息)",
                            "FFFF",
                            "$Radio1:01,Osc(震荡方式)",
                            "LP(低频晶振)",
                            "XT(高频晶振)",
                            "RC(内部阻振)",
                            "ExtRC(外部阻振)",
                            "$Radio2:01,Speed(写速度)",
                            "Quick(快)",
                            "Nomal(标准)",
                            "Slow(慢)",
                            "$Grid1:",
                            "n=WDT(看门狗),l=1,v=1,a=0,b=2",
                            "n=CP(加密位),v=1,a=0,b=3",
                            "n=MCLRE(外部复位),l=1,v=1,a=0,b=4",
                            "$end",
                        }));
  EXPECT_EQ(optionRecord[128], 1u);  // XT
  EXPECT_EQ(optionRecord[129], 1u);  // Nomal
  SelectRow(2);
  EXPECT_EQ(DeviceOutWords()[0], 2047u);
}

TEST_F(Pic12C50xTest, InitLoadsTheDesignSetsTheLevelsAndRoutesGround) {
  SelectRow();
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), TraceText(R"(
    CmdWriteRegister 29 4
    --- flush
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 120
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVccLevel 50
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingGndPin 24
  )")}));
  EXPECT_EQ(LoadedDesign(), "pic16dip08.bit");
}

// ---------------------------------------------------------------- blank check

TEST_F(Pic12C50xTest, BlankReadsTheConfigurationWordThenCollectsTheWholeCodeArea) {
  SelectRow();
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({Entry(), {"--- flush"}, ReadBatch(1), Repeat(ReadBatch(32), 16), SuppliesOff()}));
  EXPECT_EQ(chip.entries, 2);
  EXPECT_FALSE(RunWindowOpen());
}

// The last word holds the calibration instruction: blank check leaves it out. A
// failing word reports its byte address and the low byte read.
TEST_F(Pic12C50xTest, BlankSkipsTheLastWordAndReportsTheFirstProgrammedOne) {
  struct Case {
    int32_t word;
    uint16_t value;
    int32_t flag;
    int32_t address;
    int32_t data;
  };
  const Case cases[] = {
      {511, 0x0C25, 0, 0x777, 0x55},  // the calibration word: passes, nothing reported
      {510, 0x0AFF, 1, 1020, 0xFF},   // the word before it: its high nibble
      {0, 0x0F3C, 1, 0, 0x3C},
      {200, 0x0FFE, 1, 400, 0xFE},
  };
  SelectRow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    std::fill(chip.program.begin(), chip.program.end(), 0x0FFF);
    chip.program[static_cast<size_t>(c.word)] = c.value;
    errorAddress = 0x777;
    errorData = 0x55;
    EXPECT_EQ(Run(OpBlank), c.flag);
    EXPECT_EQ(errorAddress, c.address);
    EXPECT_EQ(errorData, c.data);
    EXPECT_EQ(RunWindowOpen(), c.flag == 1);
    if (c.flag == 1 && c.address > 0) {
      EXPECT_EQ(Progress(), c.address);
    }
    EXPECT_EQ(Tail(Trace(), 3), SuppliesOff());
  }
}

// Bits above the word's width do not count.
TEST_F(Pic12C50xTest, BlankMasksTheBitsAboveTheWord) {
  SelectRow();
  chip.replyHighBits = 0xF0;
  EXPECT_EQ(Run(OpBlank), 0);
  chip.replyHighBits = 0x30;
  chip.program[3] = 0x07FF;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 6);
}

// A programmed configuration word fails at once, without an address.
TEST_F(Pic12C50xTest, AProgrammedConfigurationWordFailsTheBlankCheckWithoutAnAddress) {
  SelectRow();
  chip.config = 0x0FFD;
  errorAddress = 0x123;
  errorData = 0x45;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_TRACE(Trace(), Join({Entry(), {"--- flush"}, ReadBatch(1), SuppliesOff()}));
  EXPECT_EQ(errorAddress, 0x123);
  EXPECT_EQ(errorData, 0x45);
}

// ---------------------------------------------------------------- write

TEST_F(Pic12C50xTest, WriteProgramsEveryWordAfterTheConfigurationWordFlushingEveryEight) {
  SelectRow();
  FillBuffer(codeBuffer, 1024);
  codeBuffer[1] = 0xF3;
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 0);  // the entry clears the flag; write never sets it
  // The buffer keeps its high bytes masked.
  EXPECT_EQ(codeBuffer[1], 0x03);
  const std::vector<uint16_t> words = BufferWords(512);

  // Past the configuration word, then word by word, a flush after words 0, 8, 16 ...
  Lines want = Join({Entry(), {"--- flush", PicCommand(0x06)}});
  for (int32_t i = 0; i <= 1023; i += 2) {
    Append(want, ProgramWordLines(words[static_cast<size_t>(i / 2)], 2));
    if ((i & 0x0F) == 0) want.push_back("--- flush");
  }
  Append(want, Join({{"--- flush"}, SuppliesOff()}));
  // The last flush of the loop (after word 504) is followed by words 505..511.
  EXPECT_TRACE(Trace(), want);
  EXPECT_EQ(chip.program, words);
  ASSERT_EQ(chip.pulses.size(), 512u);
  EXPECT_EQ(chip.pulses[0].address, 0);
  EXPECT_EQ(chip.pulses[511].address, 511);
  EXPECT_EQ(chip.pulses[0].wait, "100us x2");
  EXPECT_FALSE(RunWindowOpen());
}

// The pulse lasts (Speed + 1) x 100 us; a choice beyond the list counts as "Slow".
TEST_F(Pic12C50xTest, TheSpeedChoiceSetsThePulse) {
  const struct {
    uint32_t choice;
    const char* wait;
  } cases[] = {{0, "100us x1"}, {1, "100us x2"}, {2, "100us x3"}, {7, "100us x3"}};
  SelectRow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    optionRecord[129] = c.choice;
    chip.pulses.clear();
    Run(OpWrite);
    ASSERT_EQ(chip.pulses.size(), 512u);
    EXPECT_EQ(chip.pulses[100].wait, c.wait);
  }
}

// ---------------------------------------------------------------- verify

TEST_F(Pic12C50xTest, VerifyCollectsTheCodeAreaAndComparesAllButTheLastWord) {
  SelectRow();
  FillWords(512);
  for (size_t n = 0; n < 512; ++n) chip.program[n] = BufferWords(512)[n];
  chip.program[511] = 0x0C25;  // the calibration word differs: not compared
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(),
               Join({Entry(), {"--- flush", PicCommand(0x06), "--- flush"}, Repeat(ReadBatch(32), 16), SuppliesOff()}));
  EXPECT_FALSE(RunWindowOpen());
}

TEST_F(Pic12C50xTest, VerifyReportsTheFirstMismatchAndComparesTheHighNibbleOnly) {
  SelectRow();
  FillWords(512);
  for (size_t n = 0; n < 512; ++n) chip.program[n] = BufferWords(512)[n];
  codeBuffer[21] |= 0xF0;  // bits above the word: masked away before the compare
  chip.replyHighBits = 0xA0;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_EQ(codeBuffer[21] & 0xF0, 0);

  chip.program[300] = static_cast<uint16_t>(chip.program[300] ^ 0x100);
  chip.program[301] = 0;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 600);
  EXPECT_EQ(errorData, chip.program[300] & 0xFF);
  EXPECT_EQ(Progress(), 600);
  EXPECT_TRUE(RunWindowOpen());
  EXPECT_EQ(Tail(Trace(), 3), SuppliesOff());
}

// ---------------------------------------------------------------- read

TEST_F(Pic12C50xTest, ReadChecksThePowerThenReadsStraightIntoTheBuffer) {
  SelectRow();
  for (size_t n = 0; n < 512; ++n) chip.program[n] = static_cast<uint16_t>(n * 5 + 0x300);
  chip.replyHighBits = 0xF0;
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(),
               Join({Entry(), {"--- flush"}, PowerCheck(), {PicCommand(0x06), "--- flush"}, ReadBatch(32),
                     Repeat(ReadBatch(32), 15), SuppliesOff()}));
  EXPECT_EQ(BufferWords(512), chip.program);  // the high bytes masked with 0x0F
  EXPECT_FALSE(RunWindowOpen());
}

TEST_F(Pic12C50xTest, ReadStopsAtAFailedPowerCheck) {
  SelectRow();
  model.SetPowerGood(false);
  EXPECT_EQ(Run(OpRead), 1);
  EXPECT_TRACE(Trace(), Join({Entry(), {"--- flush"}, WeakPowerCheck()}));
  EXPECT_EQ(LogLines(), Lines{"Power weakly! "});
}

// ---------------------------------------------------------------- configuration

TEST_F(Pic12C50xTest, ReadConfigReadsTheConfigurationWordThenTheIdWordsAfterTheProgramMemory) {
  SelectRow();
  chip.config = 0x0FEA;
  chip.ids = {0x0F1, 0x0A2, 0x003, 0x0F4};
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_TRACE(Trace(), Join({Entry(), {"--- flush"}, ReadBatch(1), Increments(512), ReadBatch(4), SuppliesOff()}));
  EXPECT_EQ(LogLines(), Lines{"Config = 00ea"});  // the low byte only
  EXPECT_EQ(optionRecord[64], 0x1234u);
  EXPECT_EQ(optionRecord[0], 0xEAu);
  EXPECT_EQ(optionRecord[128], 2u);
}

// XT with every grid row set: bits 0..4 are 0x1D and every bit above them is set.
TEST_F(Pic12C50xTest, WriteConfigProgramsTheConfigurationWordThenTheIdWords) {
  SelectRow();
  optionRecord[0] = 0xFFFFFFFF;
  optionRecord[128] = 1;
  optionRecord[129] = 2;
  optionRecord[64] = 0x1234;
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_TRACE(Trace(), Join({Entry(), {"--- flush"}, ProgramWordLines(0xFFFD, 3), Increments(512),
                              ProgramWordLines(0x01, 3), ProgramWordLines(0x12, 3), ProgramWordLines(0x23, 3),
                              ProgramWordLines(0x34, 3), {"--- flush"}, SuppliesOff()}));
  EXPECT_EQ(LogLines(), Lines{"fffffffd OK"});
  EXPECT_EQ(chip.config, 0x0FFD);
  EXPECT_EQ(chip.ids, (std::array<uint16_t, 4>{0x001, 0x012, 0x023, 0x034}));

  // Read back, the ID is the one written.
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(optionRecord[64], 0x1234u);
}

TEST_F(Pic12C50xTest, WriteConfigMergesTheOscillatorAndTheGridBits) {
  const struct {
    uint32_t grid;
    uint32_t oscillator;
    const char* line;
  } cases[] = {
      {0xFFFFFFFF, 1, "fffffffd OK"},
      {0xFFFFFFF3, 3, "fffffff3 OK"},  // WDT and CP in state 0
      {0xFFFFFFEF, 0, "ffffffec OK"},  // MCLRE in state 0, LP
      {0xFFFFFFFF, 9, "ffffffff OK"},  // beyond the list: ExtRC
  };
  SelectRow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    optionRecord[0] = c.grid;
    optionRecord[128] = c.oscillator;
    MainForm->RichEdit2->Clear();
    Run(OpWriteConfig);
    EXPECT_EQ(LogLines(), Lines{c.line});
  }
}

}  // namespace
