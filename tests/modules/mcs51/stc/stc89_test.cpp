// Stc89 ("STC89"): the STC89C5xRC chips on the shared 40-pin design; traces
// written from the module's sequences, a chip on the programmer model that takes
// the mode from P3 and the pulse on P3.1.
#include <gtest/gtest.h>

#include <algorithm>

#include "modules/common/progress_watch.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/sm59/sm_module_test.h"

namespace {

using namespace mcs51test;

class Stc89Test : public SmModuleTest {
 protected:
  void SetUp() override {
    SmModuleTest::SetUp();
    Select("STC89 1", "STC89C51RC");
  }
  SequenceTrace Notation() override {
    SequenceTrace t;
    t.Define("S",
             "VCC 4400, VCC on, RouteClockToPin(0), ReleasePin(18, false), ReleasePin(19, false), Bus 7, "
             "L19 L29 H30 L31 H10 H11 H12 L13 L14 H15 H16 H17 H9, F, Bus 7");
    DefineAddress(t);
    t.Define("P", [](SequenceTrace& trace, int32_t v) { trace.Add("D " + HexValue(v) + ", L11 H12 W50us L12 H11"); });
    return t;
  }

  // The blocks of STC89C51RC: 0x0000-0x0FFF, then 0x2C00-0x3BFF.
  static std::string Blocks51() {
    std::string notation;
    for (int32_t block = 0; block < 0x3BFF; block += 256) {
      if (block == 0x1000) block = 0x2C00;
      notation += "A " + HexValue(block) + ", ReadReply256, ";
    }
    return notation;
  }

  qeltest::ParallelChip40 chip{model, qeltest::ParallelChip40::Stc89Layout(), 0x10000};
};

TEST_F(Stc89Test, InitWarnsAboutTheChipMarkAndBindsTheStandardSocket) {
  ui.ClearMessages();
  Init();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Warning:Only for 2006/07/08 chip mark"});
  EXPECT_TRACE(RawTrace(), Join({LoadBitstream(), SequenceTrace().Add("RouteGndToPin(20), VPP 5000, VCC 5000").Sent()}));
  EXPECT_EQ(LoadedDesign(), "qel6620.bit");
  EXPECT_EQ(vccPin, 40);
  EXPECT_EQ(vppPin, 31);

  // A name without "STC89" gets no warning; the 44-pin adapter.
  ui.ClearMessages();
  Select("STC89 2", "IAP89C52");
  EXPECT_TRUE(MessageTexts().empty());
  Select("STC89 2", "STC89C52RC*P44");
  EXPECT_EQ(LoadedDesign(), "qel6620at51plcc44.bit");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x3BFF, 0, 0, 8, 0, 20, 0x7FEFFDFF, 0x1FE}));
}

// Below 0x3DFF the in-system area is offered at 0x2C00, from there on at 0xEC00;
// the grid rows are among the general lines.
TEST_F(Stc89Test, TheIspChoiceFollowsTheCodeSize) {
  const ScriptLines grid = {
      "$Grid1:",
      "n=Lock(加锁),v=0,b=0,0=No write*禁止再写,1=Let write*允许再写",
      "n=SB(读加密),v=0,b=1,0=No read *禁止读,1=Let read*允许读",
      "n=MOVCL(查表指令),v=0,b=2,0=No MOVC*禁止MOVC,1=Let MOVC*允许MOVC",
      "n=EN6T(双倍速度),v=1,a=1,b=0,0=6 clock,1=12 clock",
      "n=HWBS(复位地址),v=1,a=1,b=1,0=From ISP,1=From 0000",
      "n=OSCDN 1/2 gain(弱震荡),v=1,a=1,b=4",
      "n=Dis RAM(XRAM),v=0,a=1,b=6,0=Ext XRAM,1=In XRAM",
      "n=WDT(看门狗),v=1,a=1,b=7",
      "n=ISP Space,v=0,c=1,m=01,a=0,b=4",
      "n=ISP Space,v=1,c=1,m=02,a=0,b=5",
  };
  const ScriptLines head = {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "25 Config", "$DisTool:",
                            "26,28,29,30,31,"};
  auto script = [&](const ScriptLines& choice) {
    ScriptLines all = head;
    all.insert(all.end(), grid.begin(), grid.end());
    all.insert(all.end(), choice.begin(), choice.end());
    all.push_back("$end");
    return all;
  };
  const ScriptLines lower = script({"$Radio1:00,Isp Space", "2C00~3BFF(4K)", "3400~3BFF(2K)", "3800~3BFF(1K)", "No ISP"});
  const ScriptLines upper = script({"$Radio1:00,ISP Space", "EC00~FBFF(4K)", "F400~FBFF(2K)", "F800~FBFF(1K)", "No ISP"});
  ExpectDescribedRows({{ModelQel7720, "STC89 1", 1, {0x3BFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}, "qel6620.bit"},
                       {ModelQel7720, "STC89 3", 3, {0x3BFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}, "qel6620.bit"}},
                      "STC89C51RC", lower);
  ExpectDescribedRows({{ModelQel7720, "STC89 4", 4, {0xFBFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}, "qel6620.bit"},
                       {ModelQel7720, "STC89 6", 6, {0xFBFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}, "qel6620.bit"}},
                      "STC89C54RC+", upper);
  // The placeholder row names no chip.
  ui.ClearMessages();
  Select("STC89 0", "STC89C51RC");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
}

// Read, Blank and Verify step over 0x1000-0x2BFF: those buffer bytes stay as they were.
TEST_F(Stc89Test, ReadBlankAndVerifySkipTheGap) {
  for (int32_t i = 0; i < 0x10000; ++i) chip.memory[i] = static_cast<uint8_t>(i * 5 + 1);
  std::fill(codeBuffer, codeBuffer + 0x10000, 0x5A);
  moduletest::ProgressWatch progress;
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Sequence("S, PWR, L10, VPP on, F, " + Blocks51() + "H10, VPP off, VCC off"));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x1000, chip.memory.begin()));
  EXPECT_TRUE(std::equal(codeBuffer + 0x2C00, codeBuffer + 0x3C00, chip.memory.begin() + 0x2C00));
  EXPECT_TRUE(std::all_of(codeBuffer + 0x1000, codeBuffer + 0x2C00, [](uint8_t b) { return b == 0x5A; }));
  EXPECT_TRUE(std::all_of(codeBuffer + 0x3C00, codeBuffer + 0x10000, [](uint8_t b) { return b == 0x5A; }));
  EXPECT_EQ(progress.Values()[16], 0x2C00);

  // The gap differs from the chip, yet Verify passes; the good end raises P3.0 first.
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Sequence("S, PWR, VPP on, L10, F, " + Blocks51() + "H10, L10, VPP off, VCC off"));
  codeBuffer[0x3BFF] ^= 1;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x3BFF);
  EXPECT_EQ(errorData, chip.memory[0x3BFF]);
  EXPECT_TRACE(Trace(), Sequence("S, PWR, VPP on, L10, F, " + Blocks51() + "VPP off, VCC off"));

  // Blank: the first byte not 0xFF; VPP, then VCC, go off.
  std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
  chip.memory[0x2C05] = 0x00;
  chip.memory[0x1000] = 0x00;  // in the gap: never read
  errorFlag = 0;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x2C05);
  EXPECT_EQ(errorData, 0);
  std::string upTo2C00;
  for (int32_t block = 0; block < 0x1000; block += 256) upTo2C00 += "A " + HexValue(block) + ", ReadReply256, ";
  EXPECT_TRACE(Trace(), Sequence("S, PWR, VPP on, L10, F, " + upTo2C00 + "A 0x2C00, ReadReply256, VPP off, VCC off"));
  chip.memory[0x2C05] = 0xFF;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Sequence("S, PWR, VPP on, L10, F, " + Blocks51() + "L10, VPP off, VCC off"));
}

// Every 32 bytes the queue goes out and the full address is set; bytes of 0xFF
// are stepped over on port 0, not programmed; the gap is left out.
TEST_F(Stc89Test, WriteProgramsAllButTheErasedBytes) {
  std::fill(codeBuffer, codeBuffer + 0x10000, 0xFF);
  codeBuffer[0] = 0x12;
  codeBuffer[2] = 0x34;
  codeBuffer[0x0FFF] = 0x56;
  codeBuffer[0x1000] = 0x99;  // in the gap
  codeBuffer[0x3BFF] = 0x78;
  EXPECT_EQ(Run(OpWrite), 0);
  std::string bytes;
  for (int32_t i = 0; i <= 0x3BFF; ++i) {
    if (i == 0x1000) i = 0x2C00;
    if (i % 32 == 0) bytes += "F, A " + HexValue(i) + ", ";
    if (codeBuffer[i] != 0xFF) bytes += "P " + HexValue(codeBuffer[i]) + ", ";
    bytes += "PutPortCommand(0, " + HexValue((i + 1) & 0xFF) + "), ";
  }
  EXPECT_TRACE(Trace(), Sequence("S, VCC 5000, Bus 15, H17 L16 H15 H14 L13 L12 H11 H10, A 0, F, PWR, " + bytes +
                                 "F, VPP off, VCC off"));
  const std::vector<qeltest::ChipStrobe> strobes = {{qeltest::ChipMode::Write, 0, 0x12},
                                                    {qeltest::ChipMode::Write, 2, 0x34},
                                                    {qeltest::ChipMode::Write, 0x0FFF, 0x56},
                                                    {qeltest::ChipMode::Write, 0x3BFF, 0x78}};
  EXPECT_EQ(chip.strobes, strobes);
}

// A buffer of 0xFF programs nothing, yet the address steps through the whole area.
TEST_F(Stc89Test, AnErasedBufferProgramsNothing) {
  Select("STC89 6", "STC89C516RC+");
  std::fill(codeBuffer, codeBuffer + 0x10000, 0xFF);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRUE(chip.strobes.empty());
  const Lines trace = Trace();
  EXPECT_EQ(Count(trace, "BusPut 0xFF"), 0);
  // Port 0 reaches 0x00 at the start, at each page's batch and at each page's last
  // step; 0x01 once a page.
  const int32_t pages = 0xFC00 / 256;
  EXPECT_EQ(Count(trace, "CmdPort0 0x00"), 1 + 2 * pages);
  EXPECT_EQ(Count(trace, "CmdPort0 0x01"), pages);
  EXPECT_EQ(Count(trace, "CmdPinHigh 28"), (0xFC00 - 0x8000) / 32);  // bit 15 at every batch from 0x8000
}

TEST_F(Stc89Test, EraseAndWriteConfig) {
  std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
  errorFlag = 1;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Sequence("S, VCC 5000, PWR, Bus 15, H17 L16 L15 L14 L13 L12 H11 H10, A 0xFFFF, D 0xFF, F, "
                                 "H13, L11, WL, WL, L13, H11, F, VCC off"));
  EXPECT_EQ(chip.strobes, (std::vector<qeltest::ChipStrobe>{{qeltest::ChipMode::Erase, 0xFFFF, 0xFF}}));
  EXPECT_EQ(chip.memory[0x1234], 0xFF);

  // Option bytes 0 and 1 from the low bytes of configuration words 0 and 1; no power check.
  chip.strobes.clear();
  optionRecord[0] = 0xFFFFFF8C;
  optionRecord[1] = 0x1F7;
  model.SetPowerGood(false);
  Run(OpWriteConfig);
  EXPECT_TRACE(Trace(), Sequence("S, VCC 5000, Bus 15, L17 H16 L15 H14 L13 L12 H11 H10, A 0, F, P 0x8C, "
                                 "PutPortCommand(0, 0x01), P 0xF7, VCC off"));
  EXPECT_EQ(chip.strobes, (std::vector<qeltest::ChipStrobe>{{qeltest::ChipMode::ConfigWrite, 0, 0x8C},
                                                            {qeltest::ChipMode::ConfigWrite, 1, 0xF7}}));
}

}  // namespace
