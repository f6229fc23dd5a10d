// Em78P447 ("EMC78P447") and Em78P156 ("EMC78P156E"): the EM78 twins with one
// configuration word.
#include <gtest/gtest.h>

#include "app/disp_run.h"
#include "app/main_form.h"
#include "em78_traces.h"
#include "modules/mcu/mcu_entries.h"
#include "support/mcu_chips.h"

namespace {

using namespace mcutest;

struct Row {
  int vpp, vcc, gnd;
};
constexpr Row kEm78P156Row = {15, 25, 16};
constexpr Row kEm78P447Row = {34, 8, 10};


// Em78P156PowerOn after a flush: pin drivers off, ground, VCC, the lines, a flush.
Lines PowerOn156(const Row& row = kEm78P156Row) {
  return {"CmdWriteRegister 27 0",      "--- flush",  "CmdSetting SettingGndPin " + Number(row.gnd), "--- flush",
          "CmdSetting SettingVccPin " + Number(row.vcc), "--- flush", "CmdWait10ms", AuxHigh(3), AuxLow(5), AuxLow(6),
          AuxLow(2),                    AuxLow(1),    "--- flush"};
}

// Em78P447PowerOn after a flush: pin drivers off, 5 V and 12 V, ground, VCC, the
// lines (no flush).
Lines PowerOn447(const Row& row = kEm78P447Row) {
  return Join({{"CmdWriteRegister 27 0", "--- flush"}, VccLevel(5000), VppLevel(12000), ThenNextWrite(), {"--- flush"},
               {"CmdSetting SettingGndPin " + Number(row.gnd), "--- flush", "CmdSetting SettingVccPin " + Number(row.vcc),
                "--- flush", "CmdWait10ms", AuxHigh(3), AuxLow(5), AuxLow(6), AuxLow(2), AuxLow(1)}});
}

// EnterMode: the lines, the area on line 6, VPP, 20 ms, the clock (twice with VCC on pin 8), a flush.
Lines EnterMode(bool configArea, const Row& row) {
  Lines lines = {AuxHigh(5), AuxLow(4), AuxHigh(4), AuxLow(2), AuxLow(1), configArea ? AuxHigh(6) : AuxLow(6),
                 "--- flush", "CmdSetting SettingVppPin " + Number(row.vpp), "--- flush", "CmdWait10ms", "CmdWait10ms"};
  Append(lines, Em78ClockLines());
  if (row.vcc == 8) Append(lines, Em78ClockLines());
  lines.push_back("--- flush");
  return lines;
}

class Em78TwinsTest : public McuModuleTest {
 protected:
  qeltest::Em78SerialChip chip{model, 6, 4096, 1};
};

TEST_F(Em78TwinsTest, DescribeBothTwins) {
  Select("EMC78P447 3", "EM78P447SA");
  // Socket pins 7, 8, 10 and 13-34 for every row.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{8191, 0, 0, 8, 0, 10, 0xFFFFF2C0, 0x7}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "22 Blank", "23 Write", "24 Verify", "25 Config", "$DisTool:",
                                     "21,26,28,30,31,", "$Grid1:", "n=Type(型号),v=1,a=0,b=6,0=78P447SB,1=78P447SA",
                                     "n=HLP(功耗),v=1,a=0,b=7,0=Low*低功耗有效,1=Hi*低功耗无效",
                                     "n=HLF(振荡频率),v=1,a=0,b=8,0=Low Freq*低频率,1=Hi Freq*高频率",
                                     "n=PTB(加密),v=1,a=1,b=9", "n=CLK(指令时钟数),v=1,a=0,b=10,0=2 Clock,1=4 Clock",
                                     "n=WDT(看门狗),v=1,a=0,b=11",
                                     "n=MS(振荡方式),v=1,a=0,b=12,0=RC*RC振荡,1=XT*XT晶体振荡", "$end"}));
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "28 Pin");
  Select("EMC78P447 2", "EM78P247SB");
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "32 Pin");
  EXPECT_EQ(LoadedDesign(), "em78p447.bit");

  Select("EMC78P156E 1", "EM78P156E");
  // Socket pins 13-29.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{2047, 0, 0, 8, 0, 16, 0x1FFFF000, 0}));
  const ScriptLines script = Describe();
  ASSERT_EQ(script.size(), 16u);
  EXPECT_EQ(script[8], "n=HLP(功耗),v=1,a=0,b=6,0=Low*低功耗有效,1=Hi*低功耗无效");
  EXPECT_EQ(script[11], "n=PTB(加密),v=1,a=0,b=9");
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "18 Pin");
  EXPECT_EQ(LoadedDesign(), "em78p156.bit");
}

TEST_F(Em78TwinsTest, InitSetsTwelveAndFiveVoltsAndRoutesGround) {
  Select("EMC78P156E 2", "EM78P256E");
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), VppLevel(12000), ThenNextWrite(), {"--- flush"}, VccLevel(5000),
                              {"CmdSetting SettingGndPin 16"}}));
}

// Sub-types 1-3 of the Em78P156 give two address clocks at the mode entry;
// sub-types 4-7 (VCC on socket pin 8) four; the Em78P447 always four.
TEST_F(Em78TwinsTest, TheModeEntryClocksTwiceOrFourTimesByVccPin) {
  const std::tuple<const char*, int> cases[] = {
      {"EMC78P156E 1", 2}, {"EMC78P156E 3", 2}, {"EMC78P156E 4", 4}, {"EMC78P156E 7", 4},
      {"EMC78P447 1", 4},  {"EMC78P447 4", 4},
  };
  for (const auto& [line, pulses] : cases) {
    SCOPED_TRACE(line);
    Select(line, "EM78");
    Run(OpReadConfig);
    const std::vector<Lines> blocks = Blocks(Trace());
    // The block after VPP's: 20 ms, then the clock pulses, then the flush.
    size_t vpp = 0;
    while (vpp < blocks.size() && blocks[vpp].front().rfind("CmdSetting SettingVppPin ", 0) != 0) ++vpp;
    ASSERT_LT(vpp + 1, blocks.size());
    EXPECT_EQ(Count(blocks[vpp + 1], AuxHigh(6)), pulses);
    EXPECT_EQ(blocks[vpp + 1].size(), 2u + 2u * static_cast<size_t>(pulses) + 1u);
  }
}

TEST_F(Em78TwinsTest, Em78P156BlankVerifyAndReadAtFourPointFourVolts) {
  Select("EMC78P156E 1", "EM78P156E");
  const Lines entry = Join({VccLevel(4400), PowerOn156(), EnterMode(false, kEm78P156Row), {AuxLow(5)}});
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({entry, Repeat(Em78BlockLines(), 32), SuppliesOff()}));

  chip.program[1023] = 0x0000;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 2046);
  EXPECT_EQ(errorData, 0);

  std::fill_n(codeBuffer, 2048, 0xFF);
  codeBuffer[2046] = 0;
  codeBuffer[2047] = 0xE0;  // bits 15..13 are not compared
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({entry, Repeat(Em78BlockLines(), 32), SuppliesOff()}));

  chip.program[3] = 0x0ABC;
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_EQ(codeBuffer[6], 0xBC);
  EXPECT_EQ(codeBuffer[7], 0x0A);
  EXPECT_TRACE(Trace(), Join({entry, Repeat(Em78BlockLines(), 32), SuppliesOff()}));
}

TEST_F(Em78TwinsTest, Em78P447WriteChecksThePowerBeforeVpp) {
  Select("EMC78P447 1", "EM78P247SA");
  FillBuffer(codeBuffer, 4096);
  MainForm->dataFilePath = "c:\\a.cds";
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  const Lines head = Join({VccLevel(5000), PowerOn447(), PowerCheck(), EnterMode(false, kEm78P447Row), {AuxHigh(5)},
                           Em78WriteWordLines((codeBuffer[1] << 8 | codeBuffer[0]) & 0x1FFF), {"--- flush"}});
  EXPECT_TRACE(Head(trace, head.size()), head);
  EXPECT_EQ(Count(trace, "CmdWait100us"), 2048);
  EXPECT_EQ(Tail(trace, 3), SuppliesOff());
  EXPECT_EQ(chip.program[2047], (codeBuffer[4095] << 8 | codeBuffer[4094]) & 0x1FFF);

  // A weak supply: the check fails before VPP and routes VCC off.
  model.SetPowerGood(false);
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_TRACE(Trace(), Join({VccLevel(5000), PowerOn447(), WeakPowerCheck()}));
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"Power weakly! "}));
  EXPECT_TRUE(model.VccPins().empty());
}

// The Em78P156 keeps 13 bits of the word it reads back, the Em78P447 all of it.
TEST_F(Em78TwinsTest, ReadConfigMasksOnlyOnTheEm78P156) {
  model.OnCommand(0x36, [](qeltest::ProgrammerModel& m, const qeltest::ProgrammerModel::Bytes&) { m.AppendReply({0xFF}); });
  const std::tuple<const char*, uint32_t, const char*> cases[] = {
      {"EMC78P156E 2", 0x1FFF, "Config =1fff"},
      {"EMC78P447 2", 0xFFFF, "Config =ffff"},
  };
  for (const auto& [line, value, log] : cases) {
    SCOPED_TRACE(line);
    Select(line, "EM78");
    MainForm->RichEdit2->Clear();
    EXPECT_EQ(Run(OpReadConfig), 0);
    EXPECT_EQ(optionRecord[0], value);
    EXPECT_EQ(LogLines(), std::vector<std::string>{log});
  }
}

TEST_F(Em78TwinsTest, Em78P156ReadConfigTrace) {
  Select("EMC78P156E 1", "EM78P156E");
  chip.config[0] = 0x0F3C;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(optionRecord[0], 0x0F3Cu);
  EXPECT_TRACE(Trace(), Join({VccLevel(4400), PowerOn156(), EnterMode(true, kEm78P156Row), {AuxLow(5)}, Em78ReadWordLines(),
                              {"CmdReply64", "--- read 64"}, SuppliesOff()}));
}

// The PTB row names word 1, which the Em78P447 does not write: its protection
// bit is always programmed 1, whatever the row says.
TEST_F(Em78TwinsTest, Em78P447WriteConfigProgramsWordZeroWithProtectionOne) {
  Select("EMC78P447 3", "EM78P447SA");
  optionRecord[0] = 0xFFFFFFBF;  // Type row cleared (bit 6)
  optionRecord[1] = 0xFFFFFDFF;  // PTB row cleared (word 1 bit 9)
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_TRUE(DispRun1->Visible());
  EXPECT_EQ(chip.config[0], 0x1FBF);
  EXPECT_TRACE(Trace(), Join({VccLevel(5000), PowerOn447(), EnterMode(true, kEm78P447Row), {AuxHigh(5)},
                              Em78WriteWordLines(0xFFFFFFBF), {"--- flush"}, SuppliesOff()}));
}

}  // namespace
