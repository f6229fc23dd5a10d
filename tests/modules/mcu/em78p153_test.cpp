// Em78P153 ("EMC78P153"): the EM78P153 on "em78p153.bit" or, from the qel7710
// on, on "em78p153std.bit" at row 2.
#include <gtest/gtest.h>

#include "app/disp_run.h"
#include "app/main_form.h"
#include "em78_traces.h"
#include "modules/mcu/mcu_entries.h"
#include "support/mcu_chips.h"

namespace {

using namespace mcutest;

struct Pins {
  int vpp, vcc, gnd;
};
constexpr Pins kRow2 = {20, 17, 24};  // the standard placement
constexpr Pins kRow1 = {14, 11, 30};


// Em78P153EnterProgramming, step by step, after a flush.
Lines Entry(bool configArea, const Pins& pins = kRow2) {
  return Join({// 1. pin drivers off (firmware 3)
               {"CmdWriteRegister 27 0", "--- flush"},
               // 2. the lines at rest; 3. 100 ms, VCC, 1 ms
               {AuxHigh(4), AuxHigh(3), AuxLow(5), AuxLow(6), AuxLow(2), AuxLow(1)},
               Lines(100, "CmdWait1ms"),
               {"--- flush", "CmdSetting SettingVccPin " + Number(pins.vcc), "--- flush", "CmdWait10ms", "CmdWait1ms"},
               // 4. lines 7, 2, 1 low, the area on line 5, flush
               {AuxLow(7), AuxLow(2), AuxLow(1), configArea ? AuxHigh(5) : AuxLow(5), "--- flush"},
               // 5. 3 ms, a 100 us pulse on line 6, 2 ms
               {"CmdWait1ms", "CmdWait1ms", "CmdWait1ms", AuxHigh(6), "CmdWait100us", AuxLow(6), "CmdWait1ms",
                "CmdWait1ms"},
               // 6. VPP, 300 ms
               {"--- flush", "CmdSetting SettingVppPin " + Number(pins.vpp), "--- flush"},
               Lines(300, "CmdWait1ms"),
               // 7. line 4 high, one clock on line 8, flush
               {AuxHigh(4)},
               Em78ClockLines(kEm78P153Clock),
               {"--- flush"}});
}

Lines Block() { return Em78BlockLines(kEm78P153Clock); }

class Em78P153Test : public McuModuleTest {
 protected:
  void SelectChip() { Select("EMC78P153 1", "EM78P153"); }
  qeltest::Em78SerialChip chip{model, 5, 512, 3};
};

TEST_F(Em78P153Test, DescribesTheChipAndItsOptions) {
  SelectChip();
  // The whole chip, 512 words; socket pins 18-23 of row 2.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{1023, 0, 0, 8, 0, 24, 0x007E0000, 0}));
  const ScriptLines script = Describe();
  const ScriptLines general = {"$Fonc:", "22 Blank", "23 Write", "24 Verify", "25 WtConfig", "$DisTool:",
                               "21,26,28,30,31,", "$Radio1:03,OSCx(震荡方式)", "LXT(低频晶震)", "HXT(高频晶震)",
                               "ERC(外部RC)", "IRC(内部RC)", "$Radio2:03,RCMx(震荡频率)", "455KHz", "1MHz", "8MHz", "4MHz",
                               "$Gridw:Option", "User.ID(用户信息)", "FFFF", "$Grid1:"};
  ASSERT_EQ(script.size(), general.size() + 15 + 1);
  EXPECT_EQ(ScriptLines(script.begin(), script.begin() + static_cast<std::ptrdiff_t>(general.size())), general);
  EXPECT_EQ(script[general.size()], "n=C0(RC振荡较准),v=1,a=0,b=0");
  EXPECT_EQ(script[general.size() + 9], "n=OSC1,v=1,a=0,b=9,c=1,m=0x01");
  EXPECT_EQ(script[general.size() + 14], "n=RCM1,v=1,a=1,b=1,c=2,m=0x02");
  EXPECT_EQ(script.back(), "$end");
}

// Below the qel7710 the row the device line names; from it on always row 2 on
// the standard design, without a placement picture.
TEST_F(Em78P153Test, TheRowAndDesignFollowTheModel) {
  UseProgrammer(ModelQel6640, "qel6640 ver3.10", "3.10");
  Select("EMC78P153 1", "EM78P153");
  EXPECT_EQ(selectedSubType, 1);
  EXPECT_TRUE(loadedBitstreamPath.ends_with("BLib\\em78p153.bit")) << loadedBitstreamPath;
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "14 Pin");
  EXPECT_EQ(DeviceOutWords()[DeviceOutGndPin], 30u);
  Run(OpReadConfig);
  EXPECT_TRACE(Head(Trace(), VccLevel(3300).size() + Entry(true, kRow1).size()), Join({VccLevel(3300), Entry(true, kRow1)}));

  UseProgrammer(ModelQel7710, "qel7710 ver3.10", "3.10");
  MainForm->GroupBoxPar->SetCaption("before");
  Select("EMC78P153 1", "EM78P153");
  EXPECT_EQ(selectedSubType, 2);
  EXPECT_EQ(LoadedDesign(), "em78p153std.bit");
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "before");
  EXPECT_EQ(DeviceOutWords()[DeviceOutGndPin], 24u);
  Run(OpReadConfig);
  EXPECT_TRACE(Head(Trace(), VccLevel(3300).size() + Entry(true, kRow2).size()), Join({VccLevel(3300), Entry(true, kRow2)}));
}

TEST_F(Em78P153Test, InitSetsThreePointThreeVoltsAndRoutesGround) {
  SelectChip();
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), VccLevel(3300), VppLevel(12000), ThenNextWrite(),
                              {"--- flush", "CmdSetting SettingGndPin 24"}}));
}

// Blank has no configuration check; it reads with lines 7 and 5 high and passes
// a pair whose first byte has bits 4..0 set.
TEST_F(Em78P153Test, BlankReadsEveryBlockOfTheChip) {
  SelectChip();
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({VccLevel(3300), Entry(false), {AuxHigh(7), AuxHigh(5)}, Repeat(Block(), 16), SuppliesOff()}));
  EXPECT_FALSE(DispRun1->Visible());  // closed at offset 1024 - 1

  chip.program[300] = 0x1EFF;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 600);
  EXPECT_EQ(errorData, 0x1E);
}

TEST_F(Em78P153Test, WritePutsANopBeforeThePulseAndFlushesEvery128Words) {
  SelectChip();
  FillBuffer(codeBuffer, 1024);
  MainForm->dataFilePath = "c:\\a.CDS";
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  const uint32_t first = (codeBuffer[1] << 8 | codeBuffer[0]) & 0x1FFF;
  const uint32_t second = (codeBuffer[3] << 8 | codeBuffer[2]) & 0x1FFF;
  const Lines head = Join({VccLevel(4400), Entry(false), {AuxHigh(5)}, Em78WriteWordLines(first, kEm78P153Clock), {"--- flush"},
                           Em78WriteWordLines(second, kEm78P153Clock)});
  EXPECT_TRACE(Head(trace, head.size()), head);
  EXPECT_EQ(Count(trace, "CmdWait100us"), 512 + 1);  // the words and the entry's pulse on line 6
  EXPECT_EQ(Blocks(trace).size(), Blocks(Join({VccLevel(4400), Entry(false)})).size() + 4 + 3);
  for (int word = 0; word < 512; ++word) {
    EXPECT_EQ(chip.program[word], (codeBuffer[2 * word + 1] << 8 | codeBuffer[2 * word]) & 0x1FFF) << word;
  }
}

TEST_F(Em78P153Test, VerifyComparesTheFiveLowBitsOfBothSides) {
  SelectChip();
  for (int word = 0; word < 512; ++word) {
    codeBuffer[2 * word] = 0xFF;
    codeBuffer[2 * word + 1] = 0xFF;  // the upper three bits do not matter
  }
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({VccLevel(3300), Entry(false), {AuxHigh(7), AuxLow(5)}, Repeat(Block(), 16), SuppliesOff()}));
  codeBuffer[2 * 511] = 0xFE;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 1022);
  EXPECT_EQ(errorData, 0x1F);
}

// Read sets no level of its own.
TEST_F(Em78P153Test, ReadSwapsEveryPair) {
  SelectChip();
  chip.program[7] = 0x1234;
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_EQ(codeBuffer[14], 0x34);
  EXPECT_EQ(codeBuffer[15], 0x12);
  EXPECT_EQ(codeBuffer[1023], 0x1F);
  EXPECT_TRACE(Trace(), Join({Entry(false), {AuxHigh(7), AuxHigh(5)}, Repeat(Block(), 16), SuppliesOff()}));
}

// A blank chip: all three words 1fff; RCMx keeps two bits; the chip stays powered.
TEST_F(Em78P153Test, ReadConfigStoresOptionRcmxAndIdAndLeavesThePowerOn) {
  SelectChip();
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"Option=1fff,   RCMx=1fff,   ID=1fff"}));
  EXPECT_EQ(optionRecord[0], 0x1FFFu);
  EXPECT_EQ(optionRecord[1], 3u);
  EXPECT_EQ(optionRecord[64], 0x1FFFu);
  EXPECT_TRACE(Trace(), Join({VccLevel(3300), Entry(true), {AuxHigh(7)}, Repeat(Em78ReadWordLines(kEm78P153Clock), 3),
                              {"CmdReply64", "--- read 64"}, SuppliesOff(), ThenNextWrite(),
                              {"CmdWriteRegister 27 255", "--- flush", "CmdSetting SettingVccPin 17"}}));
  EXPECT_EQ(model.VccPins(), std::set<int>{17});
}

TEST_F(Em78P153Test, WriteConfigWritesTwoWordsAndLeavesTheRunWindowOpen) {
  SelectChip();
  optionRecord[0] = 0xFFFFF7FF;
  optionRecord[1] = 0xFFFFFFFE;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_TRUE(DispRun1->Visible());
  EXPECT_TRACE(Trace(), Join({VccLevel(4400), Entry(true), {AuxHigh(5)}, Em78WriteWordLines(0xFFFFF7FF, kEm78P153Clock),
                              Em78WriteWordLines(0xFFFFFFFE, kEm78P153Clock), {"--- flush"}, SuppliesOff()}));
  EXPECT_EQ(chip.config[0], 0x17FF);
  EXPECT_EQ(chip.config[1], 0x1FFE);
}

}  // namespace
