// Pic16Cxxx ("P16CXXX"): the mid-range OTP chips with the package ("pkg=") and
// the number of program words ("fla=") from the device line: no register write, a
// fixed 200 us pulse, verify checks the power, read configuration only logs, and
// write configuration sends the grid's bit b as the chip's bit 15 - b.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/pic/pic_entries.h"
#include "pic_otp_test.h"
#include "support/pic_otp_chips.h"

namespace {

using namespace pictest;
using Core = qeltest::PicSerialOtpChip::Core;

// "pkg=18": VPP 15, VCC 25, GND 16.
// PowerUpChip, then VPP to MCLR; nothing after it.
Lines Entry18() { return Join({MidrangeEntry(15, 25, 16), {"--- flush"}}); }

class Pic16CxxxTest : public PicOtpTest {
 protected:
  void SetUp() override {
    PicOtpTest::SetUp();
    chip.mclrPin = 15;
  }
  // The PIC16C620 as an 18-pin chip of 512 words.
  void Select620(const std::string& keys = "pkg=18 fla=512 cfg=2") { Select("P16CXXX 9 " + keys, "PIC16C620"); }

  qeltest::PicSerialOtpChip chip{model, Core::Midrange, 512};
};

// ---------------------------------------------------------------- init and describe

TEST_F(Pic16CxxxTest, InitSetsTheLevelsWithoutRoutingAnything) {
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
    CmdSetting SettingVccLevel 50
    --- flush
    CmdWait10ms
  )")}));
  EXPECT_EQ(LoadedDesign(), "pic16dip18.bit");
}

// "pkg=" gives the placement, the design, the pins and the contact test; "fla="
// the number of program words, whatever the row.
TEST_F(Pic16CxxxTest, ThePackageKeyChoosesDesignPinsAndContactTest) {
  const struct {
    const char* line;
    const char* design;
    int vpp, vcc, gnd;
    uint32_t mask6, mask7;
    uint32_t last;
    const char* caption;
  } cases[] = {
      {"P16CXXX 16 pkg=44 fla=8192", "pic18plcc44.bit", 22, 11, 10, 0x00248600, 0, 16383, nullptr},
      {"P16CXXX 16 pkg=45 fla=8192", "pic18qfp44.bit", 22, 11, 10, 0x00290600, 0, 16383, nullptr},
      {"P16CXXX 5 pkg=40 fla=4096", "pic16dip40c.bit", 1, 32, 31, 0xFFFFFFFF, 0xFF, 8191, "40 Pin"},
      {"P16CXXX 13 pkg=28 fla=4096", "pic16dip28.bit", 7, 26, 25, 0xFFFFFFC0, 0x3, 8191, "28 Pin"},
      {"P16CXXX 16 pkg=20 fla=2048", "pic16dip20.bit", 14, 26, 15, 0, 0, 4095, "20 Pin"},
      {"P16CXXX 7 pkg=18 fla=1024", "pic16dip18.bit", 15, 25, 16, 0, 0, 2047, "18 Pin"},
      {"P16CXXX 0 pkg=8 fla=1024", "pic16dip08.bit", 20, 17, 24, 0, 0, 2047, "8 Pin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, "PIC16C77");
    EXPECT_EQ(LoadedDesign(), c.design);
    if (c.caption != nullptr) {
      EXPECT_EQ(MainForm->GroupBoxPar->Caption(), c.caption);
    }
    const std::vector<uint32_t> words = DeviceOutWords();
    EXPECT_EQ(words[0], c.last);
    EXPECT_EQ(words[5], static_cast<uint32_t>(c.gnd));
    EXPECT_EQ(words[6], c.mask6);
    EXPECT_EQ(words[7], c.mask7);
    model.SetPowerGood(false);
    EXPECT_EQ(Run(OpRead), 1);
    model.SetPowerGood(true);
    EXPECT_EQ(Head(Trace(), 8), MidrangeEntry(c.vpp, c.vcc, c.gnd));
    EXPECT_EQ(Count(Trace(), Register20()), 0);
  }
}

TEST_F(Pic16CxxxTest, APackageKeyNamingNoPackageRefusesTheChip) {
  for (const char* line : {"P16CXXX 8 fla=1024", "P16CXXX 8 pkg=14 fla=1024", "P16CXXX 8 pkg=18 fla=-4",
                           "P16CXXX 8 pkg=18 fla=99999999"}) {
    SCOPED_TRACE(line);
    Select(line, "PIC16C61");
    EXPECT_EQ(DeviceOutWords()[0], 0u);
    EXPECT_EQ(Run(OpWrite), 1);
    EXPECT_EQ(Trace(), Lines{});
  }
}

// Without "fla=" the code area is empty: no batch, no word.
TEST_F(Pic16CxxxTest, WithoutTheSizeKeyNothingIsReadOrWritten) {
  Select("P16CXXX 8 pkg=18", "PIC16C61");
  EXPECT_EQ(DeviceOutWords()[0], 0xFFFFFFFFu);  // -1
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({Entry18(), PowerCheck(), SuppliesOff()}));
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({Entry18(), PowerCheck(), SuppliesOff()}));
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRACE(Trace(), Join({Entry18(), SuppliesOff()}));
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_EQ(Count(Trace(), "PicReadWord 0x04"), 0);
}

TEST_F(Pic16CxxxTest, DescribesTheChipAndTheGroupOfTheConfigurationKey) {
  Select620("pkg=18 fla=512 cfg=0");
  EXPECT_EQ(Describe(), Join({OtpScriptHead(), {
                            "$Radio1:01,Osc(震荡方式)",
                            "LP(低频晶震)",
                            "XT(普通晶震)",
                            "HS(高频晶震)",
                            "RC(阻容振荡)",
                            "$Grid1:",
                            "n=FOSC0,v=1,a=0,b=15,c=1,m=0x01",
                            "n=FOSC1,v=1,a=0,b=14,c=1,m=0x02",
                            "n=WDTE,l=1,v=1,a=0,b=13",
                            "n=PWPTE,v=1,a=0,b=12",
                            "n=CP (加密),v=1,a=0,b=11",
                            "$end",
                        }}));
  const struct {
    const char* cfg;
    size_t rows;
    const char* last;
  } groups[] = {
      {"cfg=1", 8, "n=Reserved,v=1,a=0,b=8"},
      {"cfg=2", 13, "n=CP0 (加密),v=1,a=0,b=3"},
      {"cfg=3", 13, "n=CP (加密),v=1,a=0,b=2"},
      {"cfg=4", 14, "n=CP1 (加密),v=1,a=0,b=2"},
  };
  for (const auto& g : groups) {
    SCOPED_TRACE(g.cfg);
    Select620(std::string("pkg=18 fla=512 ") + g.cfg);
    const ScriptLines script = Describe();
    ASSERT_EQ(script.size(), 16 + g.rows + 1);
    EXPECT_EQ(script[16], "n=FOSC0,v=1,a=0,b=15,c=1,m=0x01");
    EXPECT_EQ(script[script.size() - 2], g.last);
  }
}

// ---------------------------------------------------------------- the operations

TEST_F(Pic16CxxxTest, BlankChecksThePowerThenReadsTheBatches) {
  Select620();
  chip.program[300] = 0x3F7F;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_TRACE(Trace(), Join({Entry18(), PowerCheck(), Repeat(ReadBatch(32), 10), SuppliesOff()}));
  EXPECT_EQ(errorAddress, 600);
  EXPECT_EQ(errorData, 0x7F);
  EXPECT_EQ(Progress(), 576);
}

// A fixed pulse of two 100 us waits; the run window is closed with the last address.
TEST_F(Pic16CxxxTest, WriteGivesEveryWordA200usPulse) {
  Select620();
  FillBuffer(codeBuffer, 1024);
  optionRecord[129] = 2;  // no speed list: not read
  EXPECT_EQ(Run(OpWrite), 0);
  const std::vector<uint16_t> words = BufferWords(512);
  Lines want = Entry18();
  for (int32_t i = 0; i <= 1023; i += 2) {
    Append(want, ProgramWordLines(words[static_cast<size_t>(i / 2)], 2));
    if ((i & 0xFF) == 0) want.push_back("--- flush");
  }
  Append(want, Join({{"--- flush"}, SuppliesOff()}));
  EXPECT_TRACE(Trace(), want);
  EXPECT_EQ(chip.program, words);
  EXPECT_FALSE(RunWindowOpen());
}

TEST_F(Pic16CxxxTest, VerifyChecksThePowerAndSetsVcc5000AtItsEnd) {
  Select620();
  FillBuffer(codeBuffer, 1024);
  for (int32_t i = 1; i < 1024; i += 2) codeBuffer[i] &= 0x3F;
  chip.program = BufferWords(512);
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({Entry18(), PowerCheck(), Repeat(ReadBatch(32), 16), SuppliesOff(), VccAgain(5000)}));
  chip.program[5] = 0;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 10);
  model.SetPowerGood(false);
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_TRACE(Trace(), Join({Entry18(), WeakPowerCheck()}));
}

TEST_F(Pic16CxxxTest, ReadPutsTheBatchesStraightIntoTheBuffer) {
  Select620();
  for (size_t n = 0; n < 512; ++n) chip.program[n] = static_cast<uint16_t>((n * 29 + 0x2100) & 0x3FFF);
  chip.replyHighBits = 0x80;
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({Entry18(), PowerCheck(), Repeat(ReadBatch(32), 16), SuppliesOff()}));
  EXPECT_EQ(BufferWords(512), chip.program);
  EXPECT_FALSE(RunWindowOpen());
}

// Read configuration logs the word and the ID and leaves the grid and the ID word.
TEST_F(Pic16CxxxTest, ReadConfigLogsTheWordAndTheIdAndStoresNothing) {
  Select620();
  chip.configArea = {0x0001, 0x0002, 0x0003, 0x000A, 0x3FFF, 0x3FFF, 0x3FFF, 0x3FB1};
  optionRecord[0] = 0x5555;
  optionRecord[64] = 0x7777;
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_TRACE(Trace(), Join({Entry18(), PowerCheck(), {PicWriteWord(0x00, 0x00FF)}, ReadBatch(8), SuppliesOff()}));
  EXPECT_EQ(LogLines(), Lines{"Config:3fb1, user ID:123a"});
  EXPECT_EQ(optionRecord[0], 0x5555u);
  EXPECT_EQ(optionRecord[64], 0x7777u);
}

// The grid's rows number their bits from 15 down; the chip gets bit b as bit
// 15 - b. Every group's rows in state 1 set all the chip's bits; one row at 0
// clears the chip's bit that the row names.
TEST_F(Pic16CxxxTest, WriteConfigMirrorsTheGridsBitsOntoTheChipsWord) {
  const struct {
    const char* cfg;
    uint32_t grid;
    uint16_t chipWord;  // the word latched (14 bits kept by the chip)
    const char* meaning;
  } cases[] = {
      {"cfg=0", 0xFFFFFFFF, 0x3FFF, "every row in state 1"},
      {"cfg=0", 0xFFFF7FFF, 0x3FFE, "0: FOSC0 (b=15) at 0: chip bit 0"},
      {"cfg=0", 0xFFFF3FFF, 0x3FFC, "0: LP: FOSC1:0 on chip bits 1:0"},
      {"cfg=0", 0xFFFFDFFF, 0x3FFB, "0: WDTE (b=13): chip bit 2"},
      {"cfg=0", 0xFFFFEFFF, 0x3FF7, "0: PWPTE (b=12): chip bit 3"},
      {"cfg=0", 0xFFFFF7FF, 0x3FEF, "0: CP (b=11): chip bit 4"},
      {"cfg=1", 0xFFFFF3FF, 0x3FCF, "1: CP0, CP1 (b=11, 10): chip bits 4, 5"},
      {"cfg=2", 0xFFFFFDFF, 0x3FBF, "2: BODEN (b=9): chip bit 6"},
      {"cfg=3", 0xFFFFFBFF, 0x3FDF, "3: MCLRE (b=10): chip bit 5"},
      {"cfg=3", 0xFFFFDFFF, 0x3FFB, "3: FOSC2 (b=13): chip bit 2"},
      {"cfg=4", 0xFFFFFEFF, 0x3F7F, "4: MCLRE (b=8): chip bit 7"},
      {"cfg=4", 0xFFFFFFFB, 0x1FFF, "4: CP1 (b=2): chip bit 13"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.meaning);
    Select620(std::string("pkg=18 fla=512 ") + c.cfg);
    chip.configArea.fill(0x3FFF);
    optionRecord[0] = c.grid;
    optionRecord[64] = 0xFFFF;
    EXPECT_EQ(Run(OpWriteConfig), 0);
    EXPECT_EQ(chip.configArea[7], c.chipWord);
  }
}

TEST_F(Pic16CxxxTest, WriteConfigProgramsTheIdWordsTheReservedWordsAndTheWordUnchanged) {
  Select620();
  optionRecord[64] = 0x1234;
  optionRecord[0] = 0xFFFFFFFF;
  optionRecord[128] = 0;  // the oscillator list is the grid's: not merged
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_TRACE(Trace(), Join({Entry18(), PowerCheck(), {PicWriteWord(0x00, 0x3FFF)}, ProgramWordLines(0x0001, 2),
                              ProgramWordLines(0x0012, 2), ProgramWordLines(0x0023, 2), ProgramWordLines(0x0034, 2),
                              Repeat(ProgramWordLines(0x3FFF, 2), 3), ProgramWordLines(0xFFFF, 2), {"--- flush"},
                              SuppliesOff()}));
  EXPECT_EQ(chip.configArea,
            (std::array<uint16_t, 8>{0x0001, 0x0012, 0x0023, 0x0034, 0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF}));
}

}  // namespace
