// Pic16C505 ("P16C505"): the PIC16C505 one-time-programmable baseline chip on the
// baseline engine: VCC before VPP, the VPP pin driven high, a fixed 100 us pulse,
// and a second half of its table for the qel7720, where the chip sits the ordinary
// way instead of rotated.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "modules/pic/pic_entries.h"
#include "pic_otp_test.h"
#include "support/pic_otp_chips.h"

namespace {

using namespace pictest;
using Core = qeltest::PicSerialOtpChip::Core;

struct Pins {
  int vpp, vcc, gnd;
};
constexpr Pins kStd = {17, 14, 27};      // row 11, the qel7720
constexpr Pins kRotated = {30, 27, 14};  // row 1, the older models

// Ground, VCC and its wait, 10 ms, CmdPicBegin; then VPP, with `high` the VPP pin
// driven high (sent with what follows).
Lines Entry(Pins p = kStd, bool high = true) {
  Lines lines = {"CmdSetting SettingGndPin " + Number(p.gnd), "--- flush", "CmdSetting SettingVccPin " + Number(p.vcc),
                 "--- flush", "CmdWait10ms", "CmdWait10ms", "PicBegin", "--- flush",
                 "CmdSetting SettingVppPin " + Number(p.vpp)};
  if (high) Append(lines, {"--- flush", "CmdPinHigh " + Number(p.vpp)});
  return lines;
}

class Pic16C505Test : public PicOtpTest {
 protected:
  void SetUp() override {
    PicOtpTest::SetUp();
    chip.mclrPin = kStd.vpp;
  }
  void SelectChip() { Select("P16C505 1", "PIC16C505"); }

  qeltest::PicSerialOtpChip chip{model, Core::Baseline, 1024};
};

// ---------------------------------------------------------------- describe and init

TEST_F(Pic16C505Test, DescribesTheChipAndItsOptions) {
  SelectChip();
  EXPECT_EQ(selectedSubType, 11);
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{2047, 0, 0, 8, 0, 27, 0x07012000, 0}));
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
                            "$Radio1:07,OSC(震荡方式)",
                            "LP(低频晶震)",
                            "XT(普通晶震)",
                            "HS(高频晶震)",
                            "Blank(空)",
                            "In RC",
                            "In RC,CLKOUT",
                            "Ext RC",
                            "Ext RC,CLKOUT",
                            "$Grid1:",
                            "n=FOSC0,v=1,a=0,b=0,c=1,m=0x01",
                            "n=FOSC1,v=1,a=0,b=1,c=1,m=0x02",
                            "n=FOSC2,v=1,a=0,b=2,c=1,m=0x04",
                            "n=WDTE(看门狗),l=1,v=1,a=0,b=3",
                            "n=CP 加密,v=1,a=0,b=4",
                            "n=MCLRE,l=1,v=1,a=0,b=5",
                            "n=CP(加密保护),v=1,a=0,b=6",
                            "n=CP(加密保护),v=1,a=0,b=7",
                            "n=CP(加密保护),v=1,a=0,b=8",
                            "n=CP(加密保护),v=1,a=0,b=9",
                            "n=CP(加密保护),v=1,a=0,b=10",
                            "n=CP(加密保护),v=1,a=0,b=11",
                            "$end",
                        }));
  EXPECT_EQ(optionRecord[128], 7u);  // "Ext RC,CLKOUT"
}

TEST_F(Pic16C505Test, InitLoadsTheRowsDesignAndSetsTheLevels) {
  SelectChip();
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), TraceText(R"(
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
  )")}));
}

// The qel7720 takes the second half of the table: sub-type 1 becomes 11 (and stays
// so for the chip's operations); the older models seat the chip rotated from
// socket pin 8 with VPP on socket pin 30.
TEST_F(Pic16C505Test, TheModelChoosesTheHalfOfTheTable) {
  struct Case {
    ModelCode model;
    int32_t subType;
    const char* design;
    Pins pins;
    uint32_t maskLow, maskHigh;  // DeviceOut words 6 and 7
  };
  const Case cases[] = {
      // Socket pins 14, 17, 25, 26, 27.
      {ModelQel7720, 11, "pic16dip14std.bit", kStd, 0x07012000, 0},
      {ModelQel7730, 11, "pic16dip14std.bit", kStd, 0x07012000, 0},
      // Socket pins 8 to 14, 27 to 29, 31 to 33.
      {ModelQel7710, 1, "pic16dip14.bit", kRotated, 0xDC003F80, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.design + std::string(" ") + std::to_string(c.model));
    modelCode = c.model;
    MainForm->GroupBoxPar->SetCaption("");
    SelectChip();
    EXPECT_EQ(selectedSubType, c.subType);
    EXPECT_EQ(LoadedDesign(), c.design);
    EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "14 Pin");
    const std::vector<uint32_t> words = DeviceOutWords();
    EXPECT_EQ(words[5], static_cast<uint32_t>(c.pins.gnd));
    EXPECT_EQ(words[6], c.maskLow);
    EXPECT_EQ(words[7], c.maskHigh);
    EXPECT_EQ(Run(OpBlank), 0);
    EXPECT_TRACE(Head(Trace(), Entry(c.pins).size()), Entry(c.pins));
    EXPECT_EQ(selectedSubType, c.subType);
  }
}

// Rows 0 and 10 and the unfilled rows serve no chip.
TEST_F(Pic16C505Test, RowsWithoutADesignAreRefused) {
  const std::pair<ModelCode, int> cases[] = {
      {ModelQel7710, 0}, {ModelQel7710, 2}, {ModelQel7710, 10}, {ModelQel7720, 0}, {ModelQel7720, 5}, {ModelQel7720, 12},
  };
  for (const auto& [model, subType] : cases) {
    SCOPED_TRACE(std::to_string(model) + " " + std::to_string(subType));
    modelCode = model;
    SelectChip();
    ui.ClearMessages();
    Select("P16C505 " + std::to_string(subType), "PIC16C505");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
    EXPECT_TRUE(programmer.Writes().empty());
    EXPECT_EQ(Run(OpRead), 1);
    EXPECT_TRUE(programmer.Writes().empty());
  }
}

// ---------------------------------------------------------------- operations

TEST_F(Pic16C505Test, BlankCollectsTheCodeAreaAndSkipsTheCalibrationWord) {
  SelectChip();
  chip.program[1023] = 0x0C70;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({Entry(), ReadBatch(1), Repeat(ReadBatch(32), 32), SuppliesOff()}));
  EXPECT_FALSE(RunWindowOpen());

  // Any other word fails with its byte address and the low byte read.
  chip.program[1022] = 0x0EFF;
  errorAddress = 0;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 2044);
  EXPECT_EQ(errorData, 0xFF);

  // A programmed configuration word fails first, without an address.
  chip.config = 0x0FF7;
  errorAddress = 7;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 7);
  EXPECT_TRACE(Trace(), Join({Entry(), ReadBatch(1), SuppliesOff()}));
}

// VPP off first; one 100 us pulse a word; a flush every 128 words.
TEST_F(Pic16C505Test, WriteSwitchesVppOffFirstAndFlushesEvery128Words) {
  SelectChip();
  FillBuffer(codeBuffer, 2048);
  EXPECT_EQ(Run(OpWrite), 0);
  const std::vector<uint16_t> words = BufferWords(1024);
  EXPECT_EQ(codeBuffer[1] & 0xF0, 0);

  Lines want = Join({{"CmdSetting SettingVppPin 0", "--- flush"}, Entry(), {PicCommand(0x06)}});
  for (int32_t i = 0; i <= 2047; i += 2) {
    Append(want, ProgramWordLines(words[static_cast<size_t>(i / 2)], 1));
    if ((i & 0xFF) == 0) want.push_back("--- flush");
  }
  Append(want, Join({{"--- flush"}, SuppliesOff()}));
  EXPECT_TRACE(Trace(), want);
  EXPECT_EQ(chip.program, words);
  EXPECT_EQ(chip.pulses.size(), 1024u);
  EXPECT_EQ(chip.pulses[1023].wait, "100us x1");
}

TEST_F(Pic16C505Test, VerifyIgnoresTheCalibrationWordAndReportsAMismatch) {
  SelectChip();
  FillBuffer(codeBuffer, 2048);
  for (int32_t i = 1; i < 2048; i += 2) codeBuffer[i] &= 0x0F;
  chip.program = BufferWords(1024);
  chip.program[1023] = 0x0C70;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({Entry(), {PicCommand(0x06), "--- flush"}, Repeat(ReadBatch(32), 32), SuppliesOff()}));

  chip.program[40] = 0;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 80);
  EXPECT_EQ(errorData, 0);
  EXPECT_EQ(Progress(), 80);
}

// Read routes VPP without driving the pin, then checks the power.
TEST_F(Pic16C505Test, ReadRoutesVppWithoutThePinHighAndChecksThePower) {
  SelectChip();
  for (size_t n = 0; n < 1024; ++n) chip.program[n] = static_cast<uint16_t>(0xFFF - n);
  chip.replyHighBits = 0x50;
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({Entry(kStd, false), {"--- flush"}, PowerCheck(), {PicCommand(0x06), "--- flush"},
                              Repeat(ReadBatch(32), 32), SuppliesOff()}));
  EXPECT_EQ(BufferWords(1024), chip.program);

  model.SetPowerGood(false);
  EXPECT_EQ(Run(OpRead), 1);
  EXPECT_TRACE(Trace(), Join({Entry(kStd, false), {"--- flush"}, WeakPowerCheck()}));
}

TEST_F(Pic16C505Test, ReadConfigStoresTheWordAndTheIdButNotTheOscillatorChoice) {
  SelectChip();
  chip.config = 0x0F2E;
  chip.ids = {0x0A, 0x0B, 0x0C, 0x0D};
  optionRecord[128] = 5;
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_TRACE(Trace(), Join({Entry(), ReadBatch(1), Increments(1024), ReadBatch(4), SuppliesOff()}));
  EXPECT_EQ(LogLines(), Lines{"Config = 002e"});
  EXPECT_EQ(optionRecord[0], 0x2Eu);
  EXPECT_EQ(optionRecord[64], 0xABCDu);
  EXPECT_EQ(optionRecord[128], 5u);
}

// The grid's word is logged first, whole, then written whole.
TEST_F(Pic16C505Test, WriteConfigLogsTheGridsWordThenWritesItAndTheIdWords) {
  SelectChip();
  optionRecord[0] = 0xFFFFFFDB;  // WDTE and MCLRE in state 0
  optionRecord[64] = 0x1234;
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_EQ(LogLines(), Lines{"Config = ffffffdb"});
  EXPECT_TRACE(Trace(), Join({Entry(), ProgramWordLines(0xFFDB, 1), Increments(1024), ProgramWordLines(0x01, 1),
                              ProgramWordLines(0x12, 1), ProgramWordLines(0x23, 1), ProgramWordLines(0x34, 1),
                              {"--- flush"}, SuppliesOff()}));
  EXPECT_EQ(chip.config, 0x0FDB);
  EXPECT_EQ(chip.ids, (std::array<uint16_t, 4>{0x001, 0x012, 0x023, 0x034}));
}

}  // namespace
