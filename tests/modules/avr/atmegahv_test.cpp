// AtMegaHv ("ATMEGAX"): the ATmega8 to ATmega128 and the AT90S8515/8535 in
// high-voltage parallel mode, at the device line's VCC level.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/main_form.h"
#include "avr_module_test.h"
#include "modules/avr/avr_entries.h"

namespace {

using namespace avrtest;  // the AVR test kit
using qeltest::AvrHvChip;
using qeltest::AvrHvCycle;

// A small ATmega8 (row 1: VPP 7, VCC 13, GND 14, 64-byte flash pages, 4-byte
// EEPROM pages): 512 bytes of flash, 128 of EEPROM.
const std::string kSmallChip = "ATMEGAX 1 pkg=28 vcc=4800 len=512 ee=128";

// ---------------------------------------------------------------- the module's steps as traces

// GND and VCC routed twice, the idle levels, ten XTAL1 pulses, VPP, the reset
// level; nothing flushed at the end: the stream goes on in the same write.
Lines Entry(int vpp = 7, int vcc = 13, int gnd = 14) {
  Hv pulses;
  for (int i = 0; i < 10; ++i) pulses.Pulse("XTAL1");
  return Hv()
      .Add(Route("SettingGndPin", gnd))
      .Put("CmdSetting SettingVccPin " + Number(vcc)).Flush()
      .Put("CmdWait10ms").Flush()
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
      .Step().High("ResetLevel").Put("CmdWait10ms");
}

Lines EnterChecked() { return Join({Entry(), PowerCheck()}); }

Lines OffThenReply() { return Join({SuppliesOff(), ThenNextWrite(), Hv().Reply()}); }

void FillBuffer(int32_t count) { moduletest::FillBuffer(codeBuffer, count); }

class AtMegaHvTest : public AvrModuleTest {
 protected:
  AvrHvChip& SelectSmall(const std::string& keys = "") {
    Select(kSmallChip + keys, "ATmega8");
    EXPECT_EQ(entry, &AtMegaHvCommand);
    return SeatHvChip(512, 128);
  }
};

// ---------------------------------------------------------------- describe and init

TEST_F(AtMegaHvTest, DescribesTheChipAndItsScript) {
  Select("ATMEGAX 3 pkg=41 vcc=5000 cfg=1", "ATmega32");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x7FFF, 0x8000, 0x400, 8, 0, 11, 0x001F91FF, 0x100}));
  const ScriptLines script = Describe();
  const ScriptLines head = {
      "$Fonc:", "30 RdCalibrate", "21 Erase", "22 Blank", "23 Write", "24 Verify", "32 WrData", "25 WrFuse",
      "26 Security", "$DisTool:", "", "$Radio1:01,CKSEL(振荡方式)", "Ext Clock(外部提供)", "1.Int RC(内部RC)",
      "2.Int RC(内部RC)", "3.Int RC(内部RC)", "4.Int RC(内部RC)", "5.Ext RC(外部RC)", "6.Ext RC(外部RC)",
      "7.Ext RC(外部RC)", "8.Ext RC(外部RC)", "9.Ext Low-Crystal", "a.Ext Cr/Ce(外部晶陶)", "b.Ext Cr/Ce(外部晶陶)",
      "c.Ext Cr/Ce(外部晶陶)", "d.Ext Cr/Ce(外部晶陶)", "e.Ext Cr/Ce(外部晶陶)", "f.Ext Cr/Ce(外部晶陶)",
      "$Radio2:01,Verify", "Nomal(正常)", "Quick(快速)",
      "$Gridw:Calibrate Addr(Hex),0000 or 0FFFFF = No used", "Copy Calibrate 1M to:", "0FFFFF",
      "Copy Calibrate 2M to:", "0FFFFF", "Copy Calibrate 4M to:", "0FFFFF", "Copy Calibrate 8M to:", "0FFFFF",
      "$Grid1:"};
  ASSERT_EQ(script.size(), head.size() + 16 + 6 + 1);
  EXPECT_EQ(ScriptLines(script.begin(), script.begin() + static_cast<long>(head.size())), head);
  // Group 1: JTAGEN and the OCDEN row as it stands, then the locks on word 2.
  const ScriptLines tail = {"n=SPIEN(ISP),v=0,a=1,b=5,0=En ISP,1=No ISP",
                            "n=JTAGEN,v=1,a=1,b=6",
                            "n=OCDEN),v=1,a=1,b=7",
                            "n=LB1,v=0,a=2,b=0",
                            "n=LB2,v=0,a=2,b=1",
                            "n=BLB01,v=0,a=2,b=2",
                            "n=BLB02,v=0,a=2,b=3",
                            "n=BLB11,v=0,a=2,b=4",
                            "n=BLB12,v=0,a=2,b=5",
                            "$end"};
  EXPECT_EQ(Tail(script, tail.size()), tail);
  EXPECT_EQ(script[head.size()], "n=CKSEL0,v=1,a=0,b=0,c=1,m=0x01");
  // Group 0 ends with WDTON and RSTDISBL; group 2 with the compatibility row.
  Select("ATMEGAX 1 pkg=28 vcc=5000 cfg=0", "ATmega8");
  EXPECT_EQ(Describe()[head.size() + 14], "n=WDTON,v=1,a=1,b=6");
  Select("ATMEGAX 7 pkg=41 vcc=5000 cfg=2", "AT90S8535");
  EXPECT_EQ(Describe()[head.size() + 15], "n=S8515/35/4414(兼容),v=1,a=1,b=7");
}

TEST_F(AtMegaHvTest, InitSetsTheDeviceLinesVccLevel) {
  SelectSmall();
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), Route("SettingGndPin", 14), InitLevels(4800)}));
  EXPECT_EQ(LoadedDesign(), "atmega8dip28.bit");
}

TEST_F(AtMegaHvTest, ThePackageChoosesDesignPinsAndMask) {
  struct Case {
    int pkg;
    ModelCode model;
    const char* design;
    const char* caption;
    int gnd;
    uint32_t maskLow, maskHigh;
  };
  const Case cases[] = {
      // No package: the 40-pin design with the row's own pins (row 2, ATmega16).
      {0, ModelQel7720, "at90s8515dip40.bit", "", 31, 0xFFFFFFFF, 0x1FF},
      {28, ModelQel7720, "atmega8dip28.bit", "", 31, 0xFFFFFFFF, 0x1FF},
      {32, ModelQel7720, "atmega8pin32.bit", "32 Pin", 11, 0xC1FF4B90, 0x3},
      {40, ModelQel7720, "at90s8515dip40.bit", "40 Pin", 20, 0x000DF9FF, 0x80},
      {41, ModelQel7720, "at90s8535dip40std.bit", "40 Pin", 11, 0x001F91FF, 0x100},
      {41, ModelQel7710, "at90s8535dip40.bit", "40 Pin", 31, 0x1FF80001, 0x1F2},
      {44, ModelQel7720, "at90s8515plcc44.bit", "P44", 20, 0x000DF8FF, 0x10200},
      // The 8535 in PLCC44 on every model.
      {50, ModelQel7710, "at90s8535plcc44.bit", "P44", 10, 0x000FC8FF, 0x10200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pkg);
    modelCode = c.model;
    MainForm->GroupBoxPar->SetCaption("");
    Select("ATMEGAX 2 vcc=5000 pkg=" + Number(c.pkg), "ATmega16");
    EXPECT_TRUE(MessageTexts().empty());
    EXPECT_EQ(LoadedDesign(), c.design);
    EXPECT_EQ(MainForm->GroupBoxPar->Caption(), c.caption);
    const std::vector<uint32_t> words = DeviceOutWords();
    EXPECT_EQ(words[5], static_cast<uint32_t>(c.gnd));
    EXPECT_EQ(words[6], c.maskLow);
    EXPECT_EQ(words[7], c.maskHigh);
  }
}

TEST_F(AtMegaHvTest, ChipsOutsideItsTablesAreRefused) {
  const char* const lines[] = {
      "ATMEGAX 8 pkg=28 vcc=5000",  // no such row
      "ATMEGAX 0 pkg=28 vcc=5000",  // "Exit"
      "ATMEGAX 1 pkg=28",           // no VCC level: the operations would run at 0 V
      "ATMEGAX 1 pkg=45 vcc=5000",  // no design for the package
      "ATMEGAX 1 pkg=28 vcc=5000 ee=16777216",  // the EEPROM window past the buffer
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    Select("ATMEGAX 1 pkg=28 vcc=5000", "ATmega8");
    ui.ClearMessages();
    Select(line, "ATmega8");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
    errorFlag = 0;
    EXPECT_EQ(Init(), 0);
    EXPECT_TRUE(programmer.Writes().empty());
    EXPECT_EQ(Run(OpErase), 1);
    EXPECT_TRUE(programmer.Writes().empty());
  }
}

// ---------------------------------------------------------------- operations

// Erase: fuse low and high set to 0xFF in a power cycle of their own, then the
// chip erase with VPP routed once more and the long wait.
TEST_F(AtMegaHvTest, EraseWritesBothFusesThenErases) {
  AvrHvChip& chip = SelectSmall();
  chip.fuseLow = 0x12;
  chip.fuseHigh = 0x34;
  chip.flash[5] = 0;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Join({EnterChecked(),
                              Hv().High("OE").Command(0x40).Data(0xFF).Low("BS2").Low("BS1").WrPulse()
                                  .Wait("CmdWait1ms", 4).Put("CmdWaitLong")
                                  .High("OE").Command(0x40).Data(0xFF).Low("BS2").High("BS1").WrPulse().Low("BS1")
                                  .Wait("CmdWait1ms", 4).Flush(),
                              SuppliesOff(), ThenNextWrite(), Hv().Flush(), Entry(), Hv().Flush(),
                              Route("SettingVppPin", 7),
                              PowerCheck(),
                              Hv().Low("BusRead").High("OE").Command(0x80).WrPulse().Put("CmdWaitLong").Flush(),
                              SuppliesOff()}));
  EXPECT_EQ(chip.fuseLow, 0xFF);
  EXPECT_EQ(chip.fuseHigh, 0xFF);
  EXPECT_EQ(chip.flash[5], 0xFF);
}

TEST_F(AtMegaHvTest, WriteConfigWritesFuseLowAndHighAndLockTheLockByte) {
  AvrHvChip& chip = SelectSmall();
  optionRecord[0] = 0xFFFFFF2F;
  optionRecord[1] = 0xFFFFFFC9;
  optionRecord[2] = 0xFFFFFFFC;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_TRACE(Trace(), Join({EnterChecked(),
                              Hv().High("OE").Command(0x40).Data(0x2F).Low("BS2").Low("BS1").WrPulse()
                                  .Wait("CmdWait1ms", 4).Put("CmdWaitLong")
                                  .High("OE").Command(0x40).Data(0xC9).Low("BS2").High("BS1").WrPulse().Low("BS1")
                                  .Wait("CmdWait1ms", 4).Flush(),
                              SuppliesOff()}));
  EXPECT_EQ(chip.cycles, (std::vector<AvrHvCycle>{{0x40, 0, 0x2F}, {0x40, 0, 0xC9}}));
  EXPECT_EQ(chip.fuseLow, 0x2F);
  EXPECT_EQ(chip.fuseHigh, 0xC9);
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_TRACE(Trace(), Join({EnterChecked(),
                              Hv().High("OE").Low("BS1").Command(0x20).Data(0xFC).WrPulse().Wait("CmdWait1ms", 4)
                                  .Flush(),
                              SuppliesOff()}));
  EXPECT_EQ(chip.lockByte, 0xFC);
}

// Twelve milliseconds after each page; one flush per page.
TEST_F(AtMegaHvTest, WriteProgramsPagesWithTwelveMilliseconds) {
  AvrHvChip& chip = SelectSmall();
  FillBuffer(512);
  EXPECT_EQ(Run(OpWrite), 0);
  Hv firstPage;
  firstPage.Low("BusRead").High("OE").Command(0x10).High("BS1").Address(0);
  for (int i = 0; i < 64; i += 2) {
    firstPage.Low("BS1").Address(i / 2).Data(codeBuffer[i]).High("BS1").Data(codeBuffer[i + 1]).Pulse("PAGEL");
  }
  firstPage.Low("BS1").WrPulse().Wait("CmdWait1ms", 12).Flush();
  const Lines head = Join({EnterChecked(), firstPage});
  const Lines trace = Trace();
  EXPECT_TRACE(Head(trace, head.size()), head);
  EXPECT_EQ(Count(trace, "CmdWait1ms"), 8 * 12);
  EXPECT_EQ(chip.flash, std::vector<uint8_t>(codeBuffer, codeBuffer + 512));
}

// Blank and Verify read the whole flash and record the first failing address.
TEST_F(AtMegaHvTest, BlankAndVerifyReadTheWholeFlash) {
  AvrHvChip& chip = SelectSmall();
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_EQ(Count(Trace(), "--- read 64"), 1 + 8);
  const Lines start = Join({EnterChecked(), Hv().High("BusRead").Flush()});
  EXPECT_TRACE(Head(Trace(), start.size()), start);
  FillBuffer(512);
  std::copy(codeBuffer, codeBuffer + 512, chip.flash.begin());
  chip.flash[0x1E1] = 0x00;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x1E1);
  EXPECT_EQ(errorData, 0x00);
  EXPECT_EQ(Count(Trace(), "--- read 64"), 1 + 16);
}

TEST_F(AtMegaHvTest, ReadIdLogsTheSignatureWithoutComparingIt) {
  AvrHvChip& chip = SelectSmall();
  chip.signature = {0x00, 0x11, 0x22};
  errorFlag = 0;
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_EQ(LogLines(), Lines{"ID: 00,11,22"});
  Hv bytes;
  for (int i = 0; i < 3; ++i) {
    bytes.High("OE").Low("BusRead").Command(0x08).Address(i).High("BusRead").Low("BS1").Low("OE").Flush().Sample();
  }
  EXPECT_TRACE(Trace(), Join({Entry(), bytes.Flush(), OffThenReply()}));
}

// ReadConfig: fuse low, fuse high and lock; the lock byte stays out of the record.
TEST_F(AtMegaHvTest, ReadConfigKeepsTheLockWord) {
  AvrHvChip& chip = SelectSmall();
  chip.lockByte = 0xFC;
  optionRecord[2] = 0x5A;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(LogLines(), Lines{"Fuse low=e1,  Fuse Hi=d9,  Lock=fc"});
  EXPECT_EQ(optionRecord[0], 0xE1u);
  EXPECT_EQ(optionRecord[1], 0xD9u);
  EXPECT_EQ(optionRecord[2], 0x5Au);
  EXPECT_TRACE(Trace(), Join({Entry(),
                              Hv().Low("BusRead").High("OE").Low("BS1").Low("BS2").Command(0x04).Low("BS1").Low("OE")
                                  .High("BusRead").Flush().Sample()
                                  .High("BS1").High("BS2").Flush().Sample()
                                  .High("BS1").Low("BS2").Flush().Sample()
                                  .High("OE").Flush(),
                              OffThenReply()}));
}

// Four calibration bytes, each in its own power cycle; byte i to option word 64 + i.
TEST_F(AtMegaHvTest, ReadCalibrationCopiesTheBytesTheGridAddresses) {
  AvrHvChip& chip = SelectSmall();
  chip.calibration = {0x91, 0x92, 0x93, 0x94};
  optionRecord[64] = 0x0FFFFF;  // 1M: not used
  optionRecord[65] = 0x100;     // 2M
  optionRecord[66] = 0;         // 4M: not used
  optionRecord[67] = 0x27E;     // 8M: codeLast + dataLast, the last address that takes one
  errorFlag = 1;
  EXPECT_EQ(Run(OpReadCalibration), 0);
  EXPECT_EQ(LogLines(), (Lines{"Read calibration:  1M=0x91, 2M=0x92, 4M=0x93, 8M=0x94",
                               "Copied calibration 2MHz to buffer:0x00100",
                               "Copied calibration 8MHz to buffer:0x0027E"}));
  EXPECT_EQ(codeBuffer[0x100], 0x92);
  EXPECT_EQ(codeBuffer[0x27E], 0x94);
  // Each cycle's queued 10 ms wait goes out before the next cycle's first setting.
  Hv cycles;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) cycles.Add(ThenNextWrite()).Flush();
    cycles.Add(Entry())
        .High("OE").Low("BusRead").Command(0x08).Address(i).High("BusRead").High("BS1").Low("OE").Sample().Low("OE")
        .Flush()
        .Add(SuppliesOff());
  }
  EXPECT_TRACE(Trace(), Join({cycles, ThenNextWrite(), Hv().Reply()}));
}

// WriteData: pages of four bytes, 10 ms each, no read-back.
TEST_F(AtMegaHvTest, WriteDataProgramsPagesWithoutReadingBack) {
  AvrHvChip& chip = SelectSmall();
  for (int i = 0; i < 128; ++i) codeBuffer[512 + i] = static_cast<uint8_t>(0xA0 ^ i);
  EXPECT_EQ(Run(OpWriteData), 0);
  EXPECT_EQ(chip.eeprom, std::vector<uint8_t>(codeBuffer + 512, codeBuffer + 640));
  Hv firstPage;
  firstPage.Low("BusRead").High("OE").Command(0x11).High("BS1").Address(0).Low("BS1");
  for (int i = 0; i < 4; ++i) firstPage.Address(i).Data(0xA0 ^ i).Pulse("PAGEL");
  firstPage.WrPulse().Wait("CmdWait1ms", 10).Flush();
  const Lines trace = Trace();
  const Lines head = Join({EnterChecked(), firstPage});
  EXPECT_TRACE(Head(trace, head.size()), head);
  EXPECT_EQ(Count(trace, "--- read 64"), 1);
  EXPECT_EQ(Tail(trace, 4), Join({{"--- flush"}, SuppliesOff()}));
}

TEST_F(AtMegaHvTest, ReadDataTakesTheEepromIntoTheDataWindow) {
  AvrHvChip& chip = SelectSmall();
  for (size_t i = 0; i < chip.eeprom.size(); ++i) chip.eeprom[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(Run(OpReadData), 0);
  EXPECT_EQ(std::vector<uint8_t>(codeBuffer + 512, codeBuffer + 640), chip.eeprom);
  EXPECT_EQ(Count(Trace(), "--- read 64"), 1 + 2);
}

}  // namespace
