// AvrHv ("ATMEGA_ALL", "ATMEGA48"): AVR chips in high-voltage parallel mode, by
// their rows or by the device line's keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "app/main_form.h"
#include "app/shell_globals.h"
#include "avr_module_test.h"
#include "link/protocol/command_stream.h"
#include "modules/avr/avr_entries.h"

namespace {

using namespace avrtest;  // the AVR test kit
using qeltest::AvrHvChip;
using qeltest::AvrHvCycle;

// A small chip of the device-line kind: 512 bytes of flash in 64-byte pages, 128
// bytes of EEPROM in 4-byte pages, in the 28-pin package (VPP 7, VCC 13, GND 14).
const std::string kSmallChip = "ATMEGA_ALL 0 pkg=28 len=512 fps=64 ee=128 eps=4";

// ---------------------------------------------------------------- the module's steps as traces

// Into programming mode: the select lines low, GND and VCC, the idle levels, ten
// XTAL1 pulses, VPP, the reset level high; sent at once.
Lines Entry(int vpp = 7, int vcc = 13, int gnd = 14) {
  Hv pulses;
  for (int i = 0; i < 10; ++i) pulses.Pulse("XTAL1");
  return Hv()
      .Low("XA0").Low("XA1").Low("BS1").Low("WR").Flush()
      .Add(Route("SettingGndPin", gnd))
      .Put("CmdSetting SettingVccPin " + Number(vcc)).Flush()
      .Put("CmdWait10ms")
      .Put("CmdWait100us")
      .Low("BusRead").Step()
      .Low("BusRead").Low("OE").High("WR").Low("XTAL1").Low("XA0").Low("XA1").Low("ResetLevel").Low("BS1")
      .Low("BS2").Low("PAGEL")
      .Add(pulses)
      .Put("CmdWait100us").Flush()
      .Add(Route("SettingVppPin", vpp))
      .Step().High("ResetLevel").Put("CmdWait10ms").Flush();
}

// VPP and VCC off; the queued 10 ms wait and the reply request go out together.
Lines OffThenReply() { return Join({SuppliesOff(), ThenNextWrite(), Hv().Reply()}); }

// One signature byte at the reading level, sent at once; its sample goes out with
// the next write.
Lines SignatureByte(int index) {
  return Hv()
      .Add(VccLevel(4400))
      .High("OE").Low("BusRead").Command(0x08).Address(index).High("BusRead").Low("BS1").Low("OE").Flush()
      .Sample().Flush();
}

// The signature check: its own power cycle at the reading level, one reply.
Lines SignatureCheck() {
  return Join({VccLevel(4400), Entry(), SignatureByte(0), SignatureByte(1), SignatureByte(2), OffThenReply()});
}

// Reading mode and the power check: the reading level, the entry, the check.
Lines ReadingEntry() { return Join({VccLevel(4400), Entry(), PowerCheck()}); }
Lines WritingEntry() { return Join({VccLevel(5000), Entry(), PowerCheck()}); }

void FillBuffer(int32_t count) { moduletest::FillBuffer(codeBuffer, count); }

class AvrHvTest : public AvrModuleTest {
 protected:
  AvrHvChip& SmallChip() { return SeatHvChip(512, 128); }
  void SelectSmall(const std::string& keys = "") {
    Select(kSmallChip + keys, "ATmega8");
    ASSERT_EQ(entry, &AvrHvCommand);
  }
};

// ---------------------------------------------------------------- describe and init

TEST_F(AvrHvTest, DescribesARowAndItsScript) {
  Select("ATMEGA48 3 pkg=28", "ATmega168");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x3FFF, 0x4000, 0x200, 8, 0, 14, 0xFFFFFFC0, 0x7}));
  const ScriptLines script = Describe();
  const ScriptLines head = {"$Fonc:",     "21 Erase",    "22 Blank",  "23 Write",
                            "24 Verify",  "32 WrData",   "25 WrFuse", "26 Security",
                            "$DisTool:",  "",            "$Radio2:00,Verify Mode",
                            "Quick(快速)", "Slower(慢速)", "$Grid1:"};
  ASSERT_GE(script.size(), head.size());
  EXPECT_EQ(ScriptLines(script.begin(), script.begin() + static_cast<long>(head.size())), head);
  // Group 0: seventeen fuse rows and the six lock rows.
  EXPECT_EQ(script.size(), head.size() + 17 + 6 + 1);
  EXPECT_EQ(script[head.size()], "n=CKSEL0,v=0,a=0,b=0,c=1,m=0x01");
  EXPECT_EQ(script[head.size() + 16], "n=BOOTRST,v=1,a=2,b=0");
  EXPECT_EQ(script[head.size() + 22], "n=BLB12,v=0,a=3,b=5");
  EXPECT_EQ(script.back(), "$end");
  // The verify mode starts at quick; the lock byte from the grid, the fuse words too.
  EXPECT_EQ(optionRecord[129], 0u);
  EXPECT_EQ(optionRecord[3] & 0xFF, 0xC0u);
  EXPECT_EQ(optionRecord[0] & 0xFF, 0xE2u);
}

// The oscillator list by "osc=" and the calibration addresses by "cal=".
TEST_F(AvrHvTest, TheOscillatorAndCalibrationBlocksFollowTheirKeys) {
  struct Case {
    const char* keys;
    ScriptLines block;  // after "Slower(慢速)", before "$Grid1:"
  };
  const std::string title = "$Gridw:Calibrate Addr(Hex),0000 or 0FFFFF = No used";
  const Case cases[] = {
      {"", {}},
      {" osc=0 cal=0", {}},
      {" cal=1", {title, "Copy Calibrate to:", "0FFFFF"}},
      {" cal=2", {title, "Copy Calibrate 8M to:", "0FFFFF", "Copy Calibrate 4M to:", "0FFFFF"}},
      {" cal=4",
       {title, "Copy Calibrate 8M to:", "0FFFFF", "Copy Calibrate 4M to:", "0FFFFF", "Copy Calibrate 2M to:", "0FFFFF",
        "Copy Calibrate 1M to:", "0FFFFF"}},
      {" osc=1",
       {"$Radio1:01,CKSEL(振荡方式)", "Ext Clock(外部提供)", "1.???", "2.Int RC(内部RC)", "3.Int 128K RC",
        "4.Low-Crystal", "5.Low-Crystal", "6.Full Swing Cry", "7.Full Swing Cry", "8.Low Power Cry",
        "9.Low Power Cry", "a.Low Power Cry", "b.Low Power Cry", "c.Low Power Cry", "d.Low Power Cry",
        "e.Low Power Cry", "f.Low Power Cry"}},
      {" osc=2 cal=1",
       {"$Radio1:01,CKSEL(振荡方式)", "Ext Clock(外部提供)", "1.Int RC(内部RC)", "2.Int RC(内部RC)",
        "3.Int RC(内部RC)", "4.Int RC(内部RC)", "5.Ext RC(外部RC)", "6.Ext RC(外部RC)", "7.Ext RC(外部RC)",
        "8.Ext RC(外部RC)", "9.Ext Low-Crystal", "a.Ext Cr/Ce(外部晶陶)", "b.Ext Cr/Ce(外部晶陶)",
        "c.Ext Cr/Ce(外部晶陶)", "d.Ext Cr/Ce(外部晶陶)", "e.Ext Cr/Ce(外部晶陶)", "f.Ext Cr/Ce(外部晶陶)", title,
        "Copy Calibrate to:", "0FFFFF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    SelectSmall(std::string(c.keys) + " cfg=99");
    const ScriptLines script = Describe();
    ScriptLines want = {"$Fonc:",    "21 Erase",  "22 Blank",  "23 Write",               "24 Verify",
                        "32 WrData", "25 WrFuse", "26 Security", "$DisTool:",            "",
                        "$Radio2:00,Verify Mode", "Quick(快速)", "Slower(慢速)"};
    Append(want, c.block);
    Append(want, {"$Grid1:", "$end"});
    EXPECT_EQ(script, want);
  }
  // The choice list and the addresses reach the option record.
  SelectSmall(" osc=2 cal=4");
  EXPECT_EQ(optionRecord[128], 1u);
  for (int word = 64; word <= 67; ++word) EXPECT_EQ(optionRecord[word], 0x0FFFFFu) << word;
}

// Groups "0" to "12" by the decimal number of "cfg=": whole groups checked here.
TEST_F(AvrHvTest, TheGridIsTheGroupOfTheDecimalHeader) {
  const ScriptLines locks = {"n=LB1,v=0,a=3,b=0",   "n=LB2,v=0,a=3,b=1",   "n=BLB01,v=0,a=3,b=2",
                             "n=BLB02,v=0,a=3,b=3", "n=BLB11,v=0,a=3,b=4", "n=BLB12,v=0,a=3,b=5"};
  struct Case {
    int cfg;
    ScriptLines rows;  // before the locks
  };
  const Case cases[] = {
      {7,
       {"n=CKSEL0,v=1,a=0,b=0,c=1,m=0x01", "n=CKSEL1,v=0,a=0,b=1,c=1,m=0x02", "n=CKSEL2,v=0,a=0,b=2,c=1,m=0x04",
        "n=CKSEL3,v=0,a=0,b=3,c=1,m=0x08", "n=SUT0,v=0,a=0,b=4", "n=SUT1,v=1,a=0,b=5", "n=BODEN,v=1,a=0,b=6",
        "n=BODLEV,v=1,a=0,b=7", "n=BOOTRST,v=1,a=1,b=0", "n=BOOTSZ0,v=0,a=1,b=1", "n=BOOTSZ1,v=0,a=1,b=2",
        "n=EESAVE,v=1,a=1,b=3", "n=CKOPT,v=1,a=1,b=4", "n=SPIEN(ISP),v=0,a=1,b=5,0=En ISP,1=No ISP",
        "n=WDTON,v=1,a=1,b=6", "n=RSTDISBL,v=1,a=1,b=7"}},
      {9,
       {"n=CKSEL0,v=1,a=0,b=0,c=1,m=0x01", "n=CKSEL1,v=0,a=0,b=1,c=1,m=0x02", "n=CKSEL2,v=0,a=0,b=2,c=1,m=0x04",
        "n=CKSEL3,v=0,a=0,b=3,c=1,m=0x08", "n=SUT0,v=0,a=0,b=4", "n=SUT1,v=1,a=0,b=5", "n=BODEN,v=1,a=0,b=6",
        "n=BODLEV,v=1,a=0,b=7", "n=BOOTRST,v=1,a=1,b=0", "n=BOOTSZ0,v=0,a=1,b=1", "n=BOOTSZ1,v=0,a=1,b=2",
        "n=EESAVE,v=1,a=1,b=3", "n=CKOPT,v=1,a=1,b=4", "n=SPIEN(ISP),v=0,a=1,b=5,0=En ISP,1=No ISP",
        "n=JTAGEN,v=1,a=1,b=6", "n=S8515/35/4414(兼容),v=1,a=1,b=7"}},
      {11,
       {"n=CKSEL0,v=0,a=0,b=0,c=1,c=1,m=0x01", "n=CKSEL1,v=1,a=0,b=1,c=1,c=1,m=0x02", "n=SUT0,v=0,a=0,b=2",
        "n=SUT1,v=1,a=0,b=3", "n=CKDIV8,v=1,a=0,b=4", "n=WDTON,v=1,a=0,b=5", "n=EESAEE,v=0,a=0,b=6",
        "n=SPIEN,v=0,a=0,b=7", "n=RSTDISBL,v=1,a=1,b=0,0=Dis RST,1=En RST", "n=BOTLEVELL0,v=1,a=1,b=1",
        "n=BOTLEVELL1,v=1,a=1,b=2", "n=DWEN,v=0,a=1,b=3", "n=SELFPRGEN,v=1,a=1,b=4"}},
      {12,
       {"n=CKSEL0,v=1,a=0,b=0,c=1,m=0x01", "n=CKSEL1,v=0,a=0,b=1,c=1,m=0x02", "n=CKSEL2,v=0,a=0,b=2,c=1,m=0x04",
        "n=CKSEL3,v=0,a=0,b=3,c=1,m=0x08", "n=SUT0,v=0,a=0,b=4", "n=SUT1,v=1,a=0,b=5", "n=CKOPT,v=1,a=0,b=6",
        "n=PLLCK,v=1,a=0,b=7", "n=BODEN,v=1,a=1,b=0", "n=BOTLEVELL,v=1,a=1,b=1", "n=EESAVE,v=1,a=1,b=2",
        "n=SPIEN,v=0,a=1,b=3", "n=RSTDISBL,v=1,a=1,b=4,0=Dis RST,1=En RST"}},
      {6,
       {"n=CKSEL0,v=0,a=0,b=0,c=1,m=0x01", "n=CKSEL1,v=1,a=0,b=1,c=1,m=0x02", "n=CKSEL2,v=0,a=0,b=2,c=1,m=0x04",
        "n=CKSEL3,v=0,a=0,b=3,c=1,m=0x08", "n=SUT0,v=0,a=0,b=4", "n=SUT1,v=1,a=0,b=5", "n=CKOUT,v=1,a=0,b=6",
        "n=CKDIV8,v=1,a=0,b=7", "n=BOTLEVELR0,v=1,a=1,b=0", "n=BOTLEVELR1,v=1,a=1,b=1", "n=BOTLEVELR2,v=1,a=1,b=2",
        "n=EESAVE,v=1,a=1,b=3", "n=CKOPT,v=1,a=1,b=4", "n=SPIEN,v=0,a=1,b=5", "n=DWEN,v=1,a=1,b=6",
        "n=RSTDISBL,v=1,a=1,b=7", "n=WDTON,v=0,a=2,b=0", "n=M103C,v=0,a=2,b=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cfg);
    SelectSmall(" cfg=" + Number(c.cfg));
    const ScriptLines script = Describe();
    const auto grid = std::find(script.begin(), script.end(), "$Grid1:");
    ASSERT_NE(grid, script.end());
    EXPECT_EQ(ScriptLines(grid + 1, script.end()), Join({c.rows, locks, {"$end"}}));
  }
  // The other groups by their length and their last fuse row.
  const std::pair<int, std::pair<size_t, const char*>> others[] = {
      {1, {19, "n=BOOTSZ1,v=0,a=2,b=2"}},   {2, {19, "n=BOOTLEVEL2,v=0,a=2,b=3"}},
      {3, {19, "n=BOOTLEVEL2,v=0,a=2,b=2"}}, {4, {18, "n=BOOTLEVEL1,v=0,a=2,b=2"}},
      {5, {18, "n=BOOTLEVEL2,v=0,a=2,b=2"}}, {8, {16, "n=OCDEN,v=1,a=1,b=7"}},
      {10, {15, "n=SPMEN,v=0,a=2,b=0"}},
  };
  for (const auto& [cfg, expected] : others) {
    SCOPED_TRACE(cfg);
    SelectSmall(" cfg=" + Number(cfg));
    const ScriptLines script = Describe();
    const auto grid = std::find(script.begin(), script.end(), "$Grid1:");
    ASSERT_EQ(static_cast<size_t>(script.end() - grid), 1 + expected.first + 6 + 1);
    EXPECT_EQ(*(grid + static_cast<long>(expected.first)), expected.second);
  }
}

TEST_F(AvrHvTest, InitLoadsThePackagesDesignRoutesGroundAndSetsTheLevels) {
  SelectSmall();
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), Route("SettingGndPin", 14), InitLevels(5000)}));
  EXPECT_EQ(LoadedDesign(), "atmega8dip28.bit");
}

// "pkg=": the design, the placement, the pins the entry routes and the contact mask.
TEST_F(AvrHvTest, ThePackageChoosesDesignPinsAndMask) {
  struct Case {
    int pkg;
    ModelCode model;
    const char* design;
    const char* caption;  // of the placement ("" when none is drawn)
    int vpp, vcc, gnd;
    uint32_t maskLow, maskHigh;  // DeviceOut words 6 and 7
  };
  const Case cases[] = {
      // No package: the 40-pin design, the row's own pins (row 1, ATmega48).
      {0, ModelQel7720, "at90s8515dip40.bit", "", 7, 13, 14, 0xFFFFFFC0, 0x7},
      {20, ModelQel7720, "atiny2313dip20.bit", "20 Pin", 11, 30, 20, 0x3FFFC400, 0},
      {21, ModelQel7720, "atiny26dip21.bit", "20 Pin", 20, 15, 16, 0x3FFFC400, 0},
      {28, ModelQel7710, "atmega8dip28.bit", "28 Pin", 7, 13, 14, 0xFFFFFFC0, 0x7},
      {32, ModelQel7720, "atmega8pin32.bit", "32 Pin", 5, 12, 13, 0xC1FF4B90, 0x3},
      {40, ModelQel7720, "at90s8515dip40.bit", "40 Pin", 9, 40, 20, 0x000DF9FF, 0x80},
      {41, ModelQel7720, "at90s8535dip40std.bit", "40 Pin", 9, 10, 11, 0x001F91FF, 0x100},
      // The older models hold the 40-pin chip turned end for end.
      {41, ModelQel7710, "at90s8535dip40.bit", "40 Pin", 29, 30, 31, 0x1FF80001, 0x1F2},
      {44, ModelQel7720, "at90s8515plcc44.bit", "P44", 8, 42, 20, 0x000DF8FF, 0x10200},
      {45, ModelQel7720, "at90s8535plcc44.bit", "P44", 8, 42, 10, 0x000FC8FF, 0x10200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pkg);
    modelCode = c.model;
    MainForm->GroupBoxPar->SetCaption("");
    Select("ATMEGA48 1 pkg=" + Number(c.pkg), "ATmega48");
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_EQ(LoadedDesign(), c.design);
    EXPECT_EQ(MainForm->GroupBoxPar->Caption(), c.caption);
    const std::vector<uint32_t> words = DeviceOutWords();
    EXPECT_EQ(words[5], static_cast<uint32_t>(c.gnd));
    EXPECT_EQ(words[6], c.maskLow);
    EXPECT_EQ(words[7], c.maskHigh);
    EXPECT_EQ(Run(OpLock), 0);
    const Lines entry = Join({VccLevel(5000), Entry(c.vpp, c.vcc, c.gnd)});
    EXPECT_TRACE(Head(Trace(), entry.size()), entry);
  }
}

// Packages 21, 32 and 45 need the QEL7720: older models show why, bind nothing and
// send nothing, and every operation fails until another chip binds.
TEST_F(AvrHvTest, PackagesOfTheNewerModelsAreRefusedOnOlderOnes) {
  const std::pair<int, const char*> cases[] = {
      {21, "Only QEL7720/7730 suport this package"},
      {32, "Only QEL7720/7730 suport this package"},
      {45, "Only QEL7720/7730 suport this package"},
  };
  modelCode = ModelQel7710;
  for (const auto& [pkg, message] : cases) {
    SCOPED_TRACE(pkg);
    Select("ATMEGA48 1 pkg=28", "ATmega48");
    ui.ClearMessages();
    Select("ATMEGA_ALL 0 fps=64 eps=4 pkg=" + Number(pkg), "ATtiny26");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{message});
    errorFlag = 0;
    EXPECT_EQ(Init(), 0);
    EXPECT_TRUE(programmer.Writes().empty());
    EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0, 0, 0, 8, 0, 0, 0, 0}));
    for (int32_t code : {OpErase, OpWrite, OpRead, OpReadConfig}) {
      errorFlag = 0;
      EXPECT_EQ(Run(code), 1) << code;
      EXPECT_TRUE(programmer.Writes().empty());
    }
  }
  ui.ClearMessages();
  Select("ATMEGA48 1 pkg=28", "ATmega48");
  EXPECT_TRUE(MessageTexts().empty());
  errorFlag = 0;
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_FALSE(programmer.Writes().empty());
}

// What the module cannot serve it refuses before sending anything.
TEST_F(AvrHvTest, ChipsOutsideItsTablesAreRefused) {
  const char* const lines[] = {
      "ATMEGA48 4 pkg=28",                                   // no such row
      "ATMEGA_ALL 0 pkg=28 len=512 ee=128 eps=4",            // row 0 without a flash page: no end to its loop
      "ATMEGA_ALL 0 pkg=28 len=512 fps=64 ee=128",           // an EEPROM without a page
      "ATMEGA_ALL 0 pkg=28 len=512 fps=64 ee=128 eps=4 osc=3",  // no such oscillator list
      "ATMEGA_ALL 0 pkg=28 len=512 fps=64 ee=128 eps=4 cal=5",  // at most four calibration bytes
      "ATMEGA_ALL 0 pkg=28 len=16777216 fps=64 ee=128 eps=4",   // the EEPROM window past the buffer
      "ATMEGA48 1 pkg=33",                                   // a package without a design
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    Select("ATMEGA48 1 pkg=28", "ATmega48");
    ui.ClearMessages();
    Select(line, "ATmega8");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
    errorFlag = 0;
    EXPECT_EQ(Init(), 0);
    EXPECT_TRUE(programmer.Writes().empty());
    errorFlag = 0;
    EXPECT_EQ(Run(OpRead), 1);
    EXPECT_TRUE(programmer.Writes().empty());
  }
  // Without an EEPROM the chip binds with no data area; its data operations fail
  // and send nothing.
  Select("ATMEGA_ALL 0 pkg=28 len=512 fps=64", "ATtiny12");
  EXPECT_EQ(DeviceOutWords()[2], 0u);
  for (int32_t code : {OpReadData, OpWriteData}) {
    errorFlag = 0;
    EXPECT_EQ(Run(code), 1) << code;
    EXPECT_TRUE(programmer.Writes().empty());
  }
}

// ---------------------------------------------------------------- operations

// Erase: every fuse byte "fus=" counts set to 0xFF in its own cycle, then the chip
// erase with VPP routed once more and about 100 ms.
TEST_F(AvrHvTest, EraseWritesOneFuseByteThenErases) {
  SelectSmall(" fus=1");
  AvrHvChip& chip = SmallChip();
  chip.flash[3] = 0x12;
  chip.fuseLow = 0x62;
  chip.fuseHigh = 0xD9;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Join({VccLevel(5000), VccLevel(5000), Entry(), PowerCheck(),
                              Hv().High("OE").Command(0x40).Data(0xFF).Low("BS2").Low("BS1").WrPulse()
                                  .Wait("CmdWait1ms", 4).Flush(),
                              SuppliesOff(), ThenNextWrite(), Entry(),
                              Route("SettingVppPin", 7), PowerCheck(),
                              Hv().Low("BusRead").High("OE").Command(0x80).WrPulse().Wait("CmdWait10ms", 10).Flush(),
                              SuppliesOff()}));
  EXPECT_EQ(chip.flash[3], 0xFF);
  EXPECT_EQ(chip.fuseLow, 0xFF);
  EXPECT_EQ(chip.fuseHigh, 0xD9);
  EXPECT_EQ(chip.cycles, (std::vector<AvrHvCycle>{{0x40, 0, 0xFF}, {0x80, 0, 0xFF}}));
}

// WriteConfig writes the bytes "fus=" counts: low; high; extended, with the long
// waits between them.
TEST_F(AvrHvTest, WriteConfigWritesTheFuseBytesTheKeyCounts) {
  SelectSmall(" fus=3");
  AvrHvChip& chip = SmallChip();
  optionRecord[0] = 0x1E2;
  optionRecord[1] = 0xD7;
  optionRecord[2] = 0xF9;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_TRACE(Trace(), Join({VccLevel(5000), VccLevel(5000), Entry(), PowerCheck(),
                              Hv().High("OE").Command(0x40).Data(0xE2).Low("BS2").Low("BS1").WrPulse()
                                  .Wait("CmdWait1ms", 4)
                                  .Put("CmdWaitLong").High("OE").Command(0x40).Data(0xD7).Low("BS2").High("BS1")
                                  .WrPulse().Wait("CmdWait1ms", 4).Low("BS1").Put("CmdWaitLong")
                                  .Command(0x40).Data(0xF9).High("BS2").Low("BS1").WrPulse().Wait("CmdWait1ms", 4)
                                  .Flush(),
                              SuppliesOff()}));
  EXPECT_EQ(chip.fuseLow, 0xE2);
  EXPECT_EQ(chip.fuseHigh, 0xD7);
  EXPECT_EQ(chip.fuseExtended, 0xF9);

  // Without "fus=" only the low byte.
  SelectSmall();
  AvrHvChip& other = SmallChip();
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_EQ(other.cycles, (std::vector<AvrHvCycle>{{0x40, 0, 0xE2}}));
}

TEST_F(AvrHvTest, LockWritesTheLockByteOfWord3) {
  SelectSmall();
  AvrHvChip& chip = SmallChip();
  optionRecord[3] = 0xFFFFFFFC;
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_TRACE(Trace(), Join({VccLevel(5000), Entry(), PowerCheck(),
                              Hv().High("OE").Low("BS1").Command(0x20).Data(0xFC).WrPulse().Wait("CmdWait1ms", 4)
                                  .Flush(),
                              SuppliesOff()}));
  EXPECT_EQ(chip.lockByte, 0xFC);
}

// A page: the high address byte, then per word the low address byte, both data
// bytes and a PAGEL pulse; a WR pulse, 15 ms and one flush per page.
TEST_F(AvrHvTest, WriteProgramsPagesWithOneFlushEach) {
  SelectSmall();
  AvrHvChip& chip = SmallChip();
  FillBuffer(512);
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 1);  // the write reports nothing of its own
  const Lines trace = Trace();
  Hv firstPage;
  firstPage.Low("BusRead").High("OE").Command(0x10).High("BS1").Address(0);
  for (int i = 0; i < 64; i += 2) {
    firstPage.Low("BS1").Address(i / 2).Data(codeBuffer[i]).High("BS1").Data(codeBuffer[i + 1]).Pulse("PAGEL");
  }
  firstPage.Low("BS1").WrPulse().Wait("CmdWait1ms", 15).Flush();
  const Lines head = Join({WritingEntry(), firstPage});
  EXPECT_TRACE(Head(trace, head.size()), head);
  EXPECT_EQ(Count(trace, "PAGEL high"), 256);
  EXPECT_EQ(Count(trace, "WR low"), 1 + 8);  // the entry's, then one per page
  EXPECT_EQ(Count(trace, "--- flush"), Count(head, "--- flush") + 7 + 1);
  EXPECT_EQ(Tail(trace, 4), Join({{"--- flush"}, SuppliesOff()}));
  EXPECT_EQ(chip.flash, std::vector<uint8_t>(codeBuffer, codeBuffer + 512));
  // The last page begins at 0x1C0: word 0xE0.
  EXPECT_EQ(chip.cycles.back(), (AvrHvCycle{0x10, 0xFF, codeBuffer[511]}));
}

// With "cal=" the calibration bytes are read and copied before the flash is written.
TEST_F(AvrHvTest, WriteCopiesTheCalibrationFirst) {
  SelectSmall(" cal=1");
  AvrHvChip& chip = SmallChip();
  chip.calibration = {0x9C, 0, 0, 0};
  FillBuffer(512);
  optionRecord[64] = 0x1FF;
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(codeBuffer[0x1FF], 0x9C);
  EXPECT_EQ(chip.flash[0x1FF], 0x9C);
  EXPECT_EQ(LogLines(), (Lines{"Read calibration: 9C,", "Copied calibration 8MHz to buffer:0x001FF"}));
}

// Blank reads after the signature check: quick mode every 1024th block of 64
// bytes, full mode every block.
TEST_F(AvrHvTest, BlankChecksTheSignatureThenTheFlash) {
  SelectSmall();
  SmallChip();
  errorFlag = 1;
  optionRecord[129] = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  const Lines trace = Trace();
  const Lines start = Join({SignatureCheck(), ReadingEntry(), Hv().High("BusRead").Flush(), HvFlashBlock(0, 64)});
  EXPECT_TRACE(Head(trace, start.size()), start);
  EXPECT_EQ(Count(trace, "--- read 64"), 1 + 1 + 8);
  EXPECT_EQ(Tail(trace, 3), SuppliesOff());

  optionRecord[129] = 0;  // quick: the block at 0 only
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_EQ(Count(Trace(), "--- read 64"), 1 + 1 + 1);
}

TEST_F(AvrHvTest, BlankStopsAtTheFirstByteThatIsNotErased) {
  SelectSmall();
  AvrHvChip& chip = SmallChip();
  chip.flash[0x123] = 0x7F;
  chip.flash[0x1F0] = 0x00;
  optionRecord[129] = 1;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x123);
  EXPECT_EQ(errorData, 0x7F);
  const Lines trace = Trace();
  // Blocks 0x000 to 0x100 are read; nothing after the failing block.
  EXPECT_EQ(Count(trace, "--- read 64"), 1 + 1 + 5);
  const Lines lastBlock = HvFlashBlock(0x100, 64);
  EXPECT_TRACE(Tail(trace, lastBlock.size() + 3), Join({lastBlock, SuppliesOff()}));
}

// A chip whose first signature byte is not 0x1E stops Read, Blank and Verify with
// the message before any flash is read.
TEST_F(AvrHvTest, AWrongSignatureStopsBeforeTheFlash) {
  for (int32_t code : {OpRead, OpBlank, OpVerify}) {
    SCOPED_TRACE(code);
    SelectSmall();
    AvrHvChip& chip = SmallChip();
    chip.signature = {0x00, 0x93, 0x07};
    ui.ClearMessages();
    errorFlag = 0;
    EXPECT_EQ(Run(code), 1);
    EXPECT_TRACE(Trace(), SignatureCheck());
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Type error,check chip-place!"});
  }
}

// Quick verify compares bytes 0..31 of each 256; full verify every 32-byte block.
TEST_F(AvrHvTest, VerifyComparesTheBlocksItsModeChooses) {
  struct Case {
    uint32_t mode;
    int32_t wrong;  // a flash byte that differs from the buffer
    int32_t flag;
    int32_t blocks;
  };
  const Case cases[] = {
      {0, -1, 0, 2}, {0, 0x40, 0, 2}, {0, 0x11F, 1, 2}, {1, 0x40, 1, 3}, {1, -1, 0, 16}, {0, 0x1FF, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wrong);
    SelectSmall();
    AvrHvChip& chip = SmallChip();
    FillBuffer(512);
    std::copy(codeBuffer, codeBuffer + 512, chip.flash.begin());
    if (c.wrong >= 0) chip.flash[static_cast<size_t>(c.wrong)] ^= 0x01;
    optionRecord[129] = c.mode;
    EXPECT_EQ(Run(OpVerify), c.flag);
    const Lines trace = Trace();
    EXPECT_EQ(Count(trace, "--- read 64"), 1 + 1 + c.blocks);
    if (c.flag == 1) {
      EXPECT_EQ(errorAddress, c.wrong);
      EXPECT_EQ(errorData, codeBuffer[c.wrong] ^ 0x01);
    }
  }
  // The first block of a full verify: sixteen word reads.
  SelectSmall();
  SmallChip();
  optionRecord[129] = 1;
  Run(OpVerify);
  const Lines start = Join({SignatureCheck(), ReadingEntry(), Hv().High("BusRead").Flush(), HvFlashBlock(0, 32)});
  EXPECT_TRACE(Head(Trace(), start.size()), start);
}

TEST_F(AvrHvTest, ReadTakesTheFlashInBlocksOf64) {
  SelectSmall();
  AvrHvChip& chip = SmallChip();
  for (size_t i = 0; i < chip.flash.size(); ++i) chip.flash[i] = static_cast<uint8_t>(i * 5 + 1);
  EXPECT_EQ(Run(OpRead), 0);
  const Lines trace = Trace();
  const Lines start = Join({SignatureCheck(), ReadingEntry(), Hv().High("BusRead").Flush(), HvFlashBlock(0, 64)});
  EXPECT_TRACE(Head(trace, start.size()), start);
  EXPECT_EQ(Count(trace, "--- read 64"), 1 + 1 + 8);
  EXPECT_EQ(std::vector<uint8_t>(codeBuffer, codeBuffer + 512), chip.flash);
  EXPECT_EQ(Tail(trace, 3), SuppliesOff());
}

// The calibration read at the reading level: a power cycle for each byte "cal="
// counts (the entry; OE high, BusRead low, the command 0x08 and the byte's address,
// BusRead high, BS1 high, OE low, the sample, OE low; VPP and VCC off), then one
// reply for them all.
Lines CalibrationRead(int count) {
  Hv cycles;
  for (int i = 0; i < count; ++i) {
    cycles.Add(Entry())
        .High("OE").Low("BusRead").Command(0x08).Address(i).High("BusRead").High("BS1").Low("OE").Sample().Low("OE")
        .Flush()
        .Add(SuppliesOff())
        .Add(ThenNextWrite());
  }
  return Join({VccLevel(4400), Lines(cycles.lines().begin(), cycles.lines().end() - 2),
               {"--- flush", "CmdWait10ms", "CmdReply64", "--- read 64"}});
}

// ReadId logs the bytes and reads the calibration; a wrong chip ends with
// errorFlag 0 after a calibration read.
TEST_F(AvrHvTest, ReadIdLogsTheSignatureAndReadsTheCalibration) {
  SelectSmall(" cal=2");
  AvrHvChip& chip = SmallChip();
  chip.signature = {0x1F, 0x93, 0x07};
  chip.calibration = {0xB1, 0xB2, 0, 0};
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Type error,check chip-place!"});
  EXPECT_EQ(LogLines(), (Lines{"ID: 1F,93,07", "Read calibration: B1,B2,"}));
  EXPECT_EQ(std::vector<uint8_t>(chipId, chipId + 3), (std::vector<uint8_t>{0x1F, 0x93, 0x07}));
  EXPECT_TRACE(Trace(), Join({SignatureCheck(), CalibrationRead(2)}));
}

// Code 30, which the script never lists, runs the calibration read on its own:
// byte i of n goes to option word 63 + n - i, named by entry n - i of the list
// "8MHz", "4MHz", "2MHz", "1MHz"; the error flag ends 0.
TEST_F(AvrHvTest, ReadCalibrationIsAnOperationOfItsOwn) {
  SelectSmall(" cal=2");
  AvrHvChip& chip = SmallChip();
  chip.calibration = {0xC1, 0xC2, 0, 0};
  optionRecord[64] = 0x030;  // "Copy Calibrate 8M to:": byte 1
  optionRecord[65] = 0x031;  // "Copy Calibrate 4M to:": byte 0
  errorFlag = 1;
  EXPECT_EQ(Run(OpReadCalibration), 0);
  EXPECT_TRACE(Trace(), CalibrationRead(2));
  EXPECT_EQ(codeBuffer[0x031], 0xC1);
  EXPECT_EQ(codeBuffer[0x030], 0xC2);
  EXPECT_EQ(LogLines(), (Lines{"Read calibration: C1,C2,", "Copied calibration 4MHz to buffer:0x00031",
                               "Copied calibration 8MHz to buffer:0x00030"}));

  // Without "cal=" nothing is sent and the flag stays as it was.
  SelectSmall();
  SmallChip();
  errorFlag = 1;
  EXPECT_EQ(Run(OpReadCalibration), 1);
  EXPECT_TRUE(Trace().empty());
}

// The calibration copy: byte i of n goes to option word 63 + n - i, when the
// address is above 0 and at most codeLast + dataLast.
TEST_F(AvrHvTest, TheCalibrationBytesAreCopiedToTheirAddresses) {
  SelectSmall(" cal=4");
  AvrHvChip& chip = SmallChip();
  chip.calibration = {0xC0, 0xC1, 0xC2, 0xC3};
  optionRecord[64] = 0x010;            // 8M: byte 3
  optionRecord[65] = 0;                // 4M: not used
  optionRecord[66] = 0x0FFFFF;         // 2M: not used
  optionRecord[67] = 511 + 127;        // 1M: byte 0, at codeLast + dataLast, the last address that takes one
  codeBuffer[0] = 0x55;
  errorFlag = 1;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(codeBuffer[0x010], 0xC3);
  EXPECT_EQ(codeBuffer[638], 0xC0);
  EXPECT_EQ(codeBuffer[0], 0x55);
  const Lines log = LogLines();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1], "Read calibration: C0,C1,C2,C3,");
  EXPECT_EQ(log[2], "Copied calibration 1MHz to buffer:0x0027E");
  EXPECT_EQ(log[3], "Copied calibration 8MHz to buffer:0x00010");

  optionRecord[67] = 511 + 128;  // beyond codeLast + dataLast
  codeBuffer[639] = 0x55;
  Run(OpReadConfig);
  EXPECT_EQ(codeBuffer[639], 0x55);
  // Without "cal=" nothing is read.
  SelectSmall();
  SmallChip();
  errorFlag = 1;
  Run(OpReadConfig);
  EXPECT_EQ(Count(Trace(), "--- read 64"), 1);
  EXPECT_EQ(errorFlag, 1);
}

// ReadConfig: the four bytes, the log line "fus=" chooses, words 0..2 (word 3 stays).
TEST_F(AvrHvTest, ReadConfigReadsFourBytesAndLogsWhatTheKeyCounts) {
  struct Case {
    const char* keys;
    const char* line;
  };
  const Case cases[] = {
      {" fus=1", "Fuse =E1,Lock=FC"},
      {" fus=2", "Fuse low=E1,Fuse Hi=D9,Lock=FC"},
      {" fus=3", "Fuse low=E1,Fuse Hi=D9,Fuse Ext=F9,Lock=FC"},
      {"", "Fuse low=E1,Fuse Hi=D9,Fuse Ext=F9,Lock=FC"},
      {" fus=7", "Fuse low=E1,Fuse Hi=D9,Fuse Ext=F9,Lock=FC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    SelectSmall(c.keys);
    AvrHvChip& chip = SmallChip();
    chip.fuseExtended = 0xF9;
    chip.lockByte = 0xFC;
    optionRecord[3] = 0x12345678;
    MainForm->RichEdit2->Clear();
    EXPECT_EQ(Run(OpReadConfig), 0);
    EXPECT_EQ(LogLines(), Lines{c.line});
    EXPECT_EQ(optionRecord[0], 0xE1u);
    EXPECT_EQ(optionRecord[1], 0xD9u);
    EXPECT_EQ(optionRecord[2], 0xF9u);
    EXPECT_EQ(optionRecord[3], 0x12345678u);
  }
  EXPECT_TRACE(Trace(), Join({VccLevel(4400), Entry(),
                              Hv().Low("BusRead").High("OE").Low("BS1").Low("BS2").Command(0x04).Low("BS1").Low("OE")
                                  .High("BusRead")
                                  .Low("BS1").Low("BS2").Flush().Sample()
                                  .High("BS1").High("BS2").Flush().Sample()
                                  .Low("BS1").High("BS2").Flush().Sample()
                                  .High("BS1").Low("BS2").Flush().Sample()
                                  .High("OE").Flush(),
                              OffThenReply()}));
}

// ReadData: blocks of 64 EEPROM bytes into the data window after the flash.
TEST_F(AvrHvTest, ReadDataTakesTheEepromIntoTheDataWindow) {
  SelectSmall();
  AvrHvChip& chip = SmallChip();
  for (size_t i = 0; i < chip.eeprom.size(); ++i) chip.eeprom[i] = static_cast<uint8_t>(0x80 + i);
  EXPECT_EQ(Run(OpReadData), 0);
  Hv block;
  for (int a = 0; a < 64; ++a) block.Add(HvEepromRead(a, true));
  const Lines start = Join({ReadingEntry(), Hv().High("BusRead").Flush(), block, Hv().Reply()});
  const Lines trace = Trace();
  EXPECT_TRACE(Head(trace, start.size()), start);
  EXPECT_EQ(Count(trace, "--- read 64"), 1 + 2);
  EXPECT_EQ(std::vector<uint8_t>(codeBuffer + 512, codeBuffer + 640), chip.eeprom);
}

// WriteData: pages of four bytes latched with PAGEL, 15 ms each, then the EEPROM
// read back at the reading level.
TEST_F(AvrHvTest, WriteDataProgramsPagesAndReadsThemBack) {
  SelectSmall();
  AvrHvChip& chip = SmallChip();
  for (int i = 0; i < 128; ++i) codeBuffer[512 + i] = static_cast<uint8_t>(i ^ 0x5A);
  errorFlag = 0;
  EXPECT_EQ(Run(OpWriteData), 0);
  EXPECT_EQ(chip.eeprom, std::vector<uint8_t>(codeBuffer + 512, codeBuffer + 640));
  Hv firstPage;
  firstPage.Low("BusRead").High("OE").Command(0x11).High("BS1").Address(0).Low("BS1");
  for (int i = 0; i < 4; ++i) firstPage.Address(i).Data(i ^ 0x5A).Pulse("PAGEL");
  firstPage.WrPulse().Wait("CmdWait1ms", 15).Flush();
  const Lines trace = Trace();
  const Lines head = Join({WritingEntry(), firstPage});
  EXPECT_TRACE(Head(trace, head.size()), head);
  EXPECT_EQ(Count(trace, "WR low"), 1 + 32);  // the entry's, then one per page
  EXPECT_EQ(Count(trace, "--- read 64"), 1 + 2);
  EXPECT_TRUE(LogLines().empty());

  EXPECT_EQ(errorFlag, 0);
}

// A byte that does not read back fails WriteData with its buffer index, the value
// read and the log line; the compare ends there.
TEST_F(AvrHvTest, AnEepromByteThatDoesNotReadBackFailsWriteData) {
  SelectSmall();
  AvrHvChip& chip = SmallChip();
  chip.programmed = [](uint8_t command, int32_t address, uint8_t value) {
    return static_cast<uint8_t>(command == 0x11 && address == 20 ? 0x31 : value);
  };
  std::fill(codeBuffer + 512, codeBuffer + 640, 0x33);
  codeBuffer[512 + 100] = 0x44;
  EXPECT_EQ(Run(OpWriteData), 1);
  EXPECT_EQ(errorAddress, 512 + 20);
  EXPECT_EQ(errorData, 0x31);
  EXPECT_EQ(LogLines(), Lines{"Verify EE data error!"});
  EXPECT_EQ(chip.eeprom[100], 0x44);
  // The second block is not read: the compare ended in the first.
  EXPECT_EQ(Count(Trace(), "--- read 64"), 1 + 1);
}

// ---------------------------------------------------------------- the whole sequence

// An ATmega48 chosen from its device line and programmed with "Go": Erase, Blank,
// Write, Verify, WrData, WrFuse and Security against a chip on the programmer model.
class AvrHvGoTest : public AvrModuleTest {
 protected:
  void SetUp() override {
    AvrModuleTest::SetUp();
    pinCheckEnabled = 0;
    Select("ATMEGA48 1 #1E 92 05 pkg=28 fus=3 cal=1 osc=1 cfg=0", "ATmega48");
    ASSERT_EQ(moduleEntry, &AvrHvCommand);
    ASSERT_EQ(MainForm->CheckListBox1->ItemCount(), 7);
    chip.signature = {0x1E, 0x92, 0x05};
    std::fill(chip.flash.begin(), chip.flash.end(), 0x00);
    moduletest::FillBuffer(codeBuffer, 4096 + 256);
    MainForm->RichEdit2->Clear();
  }
  AvrHvChip& chip = SeatHvChip(4096, 256);
};

TEST_F(AvrHvGoTest, EveryCheckedOperationCompletes) {
  MainForm->ButtonGo->Click();
  const Lines log = LogLines();
  // Write reads the calibration byte first (nothing to copy: its address says not used).
  ASSERT_EQ(log.size(), 3u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[0], "Start go...");
  EXPECT_EQ(log[1], "Read calibration: A1,");
  EXPECT_EQ(log[2].rfind("Complete,  the work expend ", 0), 0u) << log[2];
  EXPECT_EQ(errorFlag, 0);
  EXPECT_EQ(chip.flash, std::vector<uint8_t>(codeBuffer, codeBuffer + 4096));
  EXPECT_EQ(chip.eeprom, std::vector<uint8_t>(codeBuffer + 4096, codeBuffer + 4096 + 256));
  // The grid's fuse and lock bytes.
  EXPECT_EQ(chip.fuseLow, 0xE2);
  EXPECT_EQ(chip.lockByte, 0xC0);
}

TEST_F(AvrHvGoTest, AWordThatDoesNotVerifyEndsTheRunWithItsAddress) {
  chip.programmed = [](uint8_t command, int32_t address, uint8_t value) {
    return static_cast<uint8_t>(command == 0x10 && address == 0x10 ? value ^ 0x80 : value);
  };
  MainForm->ButtonGo->Click();
  char expected[64];
  std::snprintf(expected, sizeof expected, "Verify...Error at:00010:(%02X)", codeBuffer[0x10] ^ 0x80);
  EXPECT_EQ(LogLines(), (Lines{"Start go...", "Read calibration: A1,", expected}));
  EXPECT_EQ(errorFlag, 1);
}

}  // namespace
