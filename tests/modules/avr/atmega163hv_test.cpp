// AtMega163Hv ("ATMEGA163"): the ATmega163 on a design that wants a step command
// before every control-line write.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/main_form.h"
#include "avr_module_test.h"
#include "modules/avr/avr_entries.h"

namespace {

using namespace avrtest;  // the AVR test kit
using qeltest::AvrHvChip;
using qeltest::AvrHvCycle;

constexpr HvStyle kStyle = {.stepBeforeLines = true, .stepInBusRead = true};

Hv S() { return Hv(kStyle); }

// Row 13 on the QEL7720: VPP 9, VCC 10, GND 11. GND and VCC twice, the idle
// levels (no PAGEL, no XTAL1 pulses), VPP, the reset level and the long wait; sent.
Lines Entry(int vpp = 9, int vcc = 10, int gnd = 11) {
  return S()
      .Add(Route("SettingGndPin", gnd))
      .Put("CmdSetting SettingVccPin " + Number(vcc)).Flush()
      .Put("CmdWait10ms").Flush()
      .Add(Route("SettingGndPin", gnd))
      .Put("CmdSetting SettingVccPin " + Number(vcc)).Flush()
      .Put("CmdWait10ms")
      .BusRead(false).Step()
      .Low("BusRead").Low("OE").High("WR").Low("XTAL1").Low("XA0").Low("XA1").Low("ResetLevel").Low("BS1").Low("BS2")
      .Put("CmdWait100us").Flush()
      .Add(Route("SettingVppPin", vpp))
      .Step().High("ResetLevel").Put("CmdWaitLong").Flush();
}

Lines EnterChecked() { return Join({Entry(), PowerCheck()}); }

class AtMega163HvTest : public AvrModuleTest {
 protected:
  AvrHvChip& Select163() {
    Select("ATMEGA163 3", "ATmega163");
    EXPECT_EQ(entry, &AtMega163HvCommand);
    return SeatHvChip(0x4000, 0x200);
  }
};

// The QEL7720 raises sub-type 3 to row 13 (the standard 40-pin design); older
// models keep row 3 with the chip turned end for end.
TEST_F(AtMega163HvTest, TheModelChoosesTheRowAndItsDesign) {
  struct Case {
    ModelCode model;
    int32_t row;
    const char* design;
    int vpp, vcc, gnd;
  };
  const Case cases[] = {{ModelQel7720, 13, "at90s8535dip40std.bit", 9, 10, 11},
                        {ModelQel7710, 3, "at90s8535dip40.bit", 29, 30, 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    modelCode = c.model;
    MainForm->GroupBoxPar->SetCaption("");
    Select("ATMEGA163 3", "ATmega163");
    EXPECT_EQ(selectedSubType, c.row);
    EXPECT_EQ(LoadedDesign(), c.design);
    EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "40 Pin");
    EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x3FFF, 0x4000, 0x200, 8, 0, static_cast<uint32_t>(c.gnd),
                                                       0xFFFFFFFF, 0x1FF}));
    EXPECT_EQ(Init(), 0);
    EXPECT_TRACE(Trace(), Join({LoadBitstream(), Route("SettingGndPin", c.gnd), InitLevels(4400)}));
    EXPECT_EQ(Run(OpErase), 0);
    EXPECT_TRACE(Head(Trace(), Entry(c.vpp, c.vcc, c.gnd).size()), Entry(c.vpp, c.vcc, c.gnd));
  }
  // Rows other than 3 (or 13) are empty.
  for (const char* line : {"ATMEGA163 1", "ATMEGA163 4", "ATMEGA163 0"}) {
    ui.ClearMessages();
    Select(line, "ATmega163");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "}) << line;
  }
}

TEST_F(AtMega163HvTest, DescribesItsOscillatorListAndOneCalibrationAddress) {
  Select163();
  const ScriptLines script = Describe();
  const ScriptLines want = {
      "$Fonc:", "30 RdCalibrate", "21 Erase", "22 Blank", "23 Write", "24 Verify", "32 WrData", "25 WrFuse",
      "26 Security", "$DisTool:", " ", "$Radio1:01,CKSEL(振荡方式)", "Ext Clock(外部提供)", "Ext Clock(外部提供)",
      "2.Int RC(内部RC)", "3.Int RC(内部RC)", "4.Int RC(内部RC)", "5.Ext RC(外部RC)", "6.Ext RC(外部RC)",
      "7.Ext RC(外部RC)", "8.Ext Low-Crystal", "9.Ext Low-Crystal", "a.Ext Cr/Ce(外部晶陶)", "b.Ext Cr/Ce(外部晶陶)",
      "c.Ext Cr/Ce(外部晶陶)", "d.Ext Cr/Ce(外部晶陶)", "e.Ext Cr/Ce(外部晶陶)", "f.Ext Cr/Ce(外部晶陶)",
      "$Gridw:Calibrate Addr(Hex),0000 or 0FFFFF = No used", "Copy Calibrate to:", "0FFFFF", "$Grid1:",
      "n=CKSEL0,v=1,a=0,b=0,c=1,m=0x01", "n=CKSEL1,v=0,a=0,b=1,c=1,m=0x02", "n=CKSEL2,v=0,a=0,b=2,c=1,m=0x04",
      "n=CKSEL3,v=0,a=0,b=3,c=1,m=0x08", "n=SPIEN(ISP),v=0,a=0,b=5,0=En ISP,1=No ISP", "n=BODEN,v=1,a=0,b=6",
      "n=BODLEV,v=1,a=0,b=7", "n=BOOTRST,v=1,a=1,b=0", "n=BOOTSZ0,v=0,a=1,b=1", "n=BOOTSZ1,v=0,a=1,b=2",
      "n=LB1,v=0,a=2,b=0", "n=LB2,v=0,a=2,b=1", "n=BLB01,v=0,a=2,b=2", "n=BLB02,v=0,a=2,b=3", "n=BLB11,v=0,a=2,b=4",
      "n=BLB12,v=0,a=2,b=5", "$end"};
  EXPECT_EQ(script, want);
}

// Reading: the word reads of a block go out with the block's reply, each line
// write after its own step; the EEPROM byte reads load the high address byte of
// this 512-byte EEPROM.
TEST_F(AtMega163HvTest, ReadAndReadDataStepBeforeEveryLine) {
  AvrHvChip& chip = Select163();
  for (size_t i = 0; i < 64; ++i) chip.flash[i] = static_cast<uint8_t>(0x40 + i);
  EXPECT_EQ(Run(OpRead), 0);
  const Lines start = Join({EnterChecked(), S().BusRead(true).Flush(), HvFlashBlock(0, 64, kStyle, false)});
  const Lines trace = Trace();
  EXPECT_TRACE(Head(trace, start.size()), start);
  EXPECT_EQ(Count(trace, "--- read 64"), 1 + 0x4000 / 64);
  EXPECT_TRUE(std::equal(chip.flash.begin(), chip.flash.end(), codeBuffer));

  chip.eeprom[0x1C1] = 0x3C;
  EXPECT_EQ(Run(OpReadData), 0);
  Hv block(kStyle);
  for (int a = 0; a < 64; ++a) block.Add(HvEepromRead(a, true, kStyle));
  const Lines data = Join({EnterChecked(), S().BusRead(true).Flush(), block, Hv().Reply()});
  EXPECT_TRACE(Head(Trace(), data.size()), data);
  EXPECT_EQ(codeBuffer[0x4000 + 0x1C1], 0x3C);
}

// Verify raises the level to 5000 mV after the power check, and it stays there.
TEST_F(AtMega163HvTest, VerifyRunsAt5000Millivolts) {
  AvrHvChip& chip = Select163();
  std::fill(codeBuffer, codeBuffer + 0x4000, 0xFF);
  chip.flash[0x1F] = 0x7F;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x1F);
  const Lines start = Join({EnterChecked(), VccLevel(5000), S().BusRead(true).Flush()});
  EXPECT_TRACE(Head(Trace(), start.size()), start);
  EXPECT_EQ(model.VccLevel(), 50);
}

// A page: sixty milliseconds after its WR pulse.
TEST_F(AtMega163HvTest, WriteWaitsSixtyMillisecondsAPage) {
  AvrHvChip& chip = Select163();
  moduletest::FillBuffer(codeBuffer, 0x4000);
  EXPECT_EQ(Run(OpWrite), 0);
  Hv firstWord(kStyle);
  firstWord.BusRead(false).High("OE").Command(0x10).High("BS1").Address(0).Low("BS1").Address(0).Data(codeBuffer[0])
      .High("BS1").Data(codeBuffer[1]).Pulse("PAGEL");
  const Lines head = Join({EnterChecked(), firstWord});
  const Lines trace = Trace();
  EXPECT_TRACE(Head(trace, head.size()), head);
  EXPECT_EQ(Count(trace, "CmdWait1ms"), 128 * 60);
  EXPECT_EQ(chip.flash, std::vector<uint8_t>(codeBuffer, codeBuffer + 0x4000));
}

// WriteConfig: fuse low and high, each in a power cycle of its own, 4 ms each.
TEST_F(AtMega163HvTest, WriteConfigWritesTwoBytesInTwoCycles) {
  AvrHvChip& chip = Select163();
  optionRecord[0] = 0xA4;
  optionRecord[1] = 0xD6;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  auto cycle = [](int value, bool high) {
    return S()
        .BusRead(false).High("OE").Command(0x40).Data(value).Low("BS2").LineTo("BS1", high).WrPulse()
        .Wait("CmdWait1ms", 4).Low("OE").Flush();
  };
  EXPECT_TRACE(Trace(), Join({EnterChecked(), cycle(0xA4, false), SuppliesOff(), ThenNextWrite(), Hv().Flush(),
                              EnterChecked(), cycle(0xD6, true), SuppliesOff()}));
  EXPECT_EQ(chip.fuseLow, 0xA4);
  EXPECT_EQ(chip.fuseHigh, 0xD6);
}

// Lock enters and checks the power twice, then writes the lock byte of word 2.
TEST_F(AtMega163HvTest, LockEntersTwice) {
  AvrHvChip& chip = Select163();
  optionRecord[2] = 0xF0;
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_TRACE(Trace(), Join({EnterChecked(), EnterChecked(),
                              S().High("OE").Low("BS1").Command(0x20).Data(0xF0).WrPulse().Wait("CmdWait1ms", 4)
                                  .Flush(),
                              SuppliesOff()}));
  EXPECT_EQ(chip.lockByte, 0xF0);
}

// The EEPROM byte by byte: the high address byte for every byte of this chip, a
// flush after addresses 0 and 256 and at the end.
TEST_F(AtMega163HvTest, WriteDataWritesByteByByte) {
  AvrHvChip& chip = Select163();
  for (int i = 0; i < 0x200; ++i) codeBuffer[0x4000 + i] = static_cast<uint8_t>(i * 3);
  EXPECT_EQ(Run(OpWriteData), 0);
  EXPECT_EQ(chip.eeprom, std::vector<uint8_t>(codeBuffer + 0x4000, codeBuffer + 0x4200));
  const Lines head = Join({EnterChecked(), HvEepromWrite(0, 0, true, kStyle), Hv().Flush(),
                           HvEepromWrite(1, 3, true, kStyle)});
  const Lines trace = Trace();
  EXPECT_TRACE(Head(trace, head.size()), head);
  // After the power check: address 0, then 1 to 256, then 257 to 511, each write sent.
  EXPECT_EQ(Count(trace, "--- flush"), Count(EnterChecked(), "--- flush") + 3 + 1);
  const size_t byteLines = HvEepromWrite(1, 3, true, kStyle).size();
  const size_t afterFirst = EnterChecked().size() + byteLines + 1;
  ASSERT_GT(trace.size(), afterFirst + 511 * byteLines);
  EXPECT_EQ(trace[afterFirst + 256 * byteLines], "--- flush");
  EXPECT_EQ(trace[afterFirst + 256 * byteLines + 1 + 255 * byteLines], "--- flush");
  EXPECT_EQ(Count(trace, "CmdWait1ms"), 512 * 3);
  EXPECT_EQ(chip.cycles.size(), 0x200u);
}

// ReadConfig stores fuse low, fuse high and lock in words 0, 1 and 2.
TEST_F(AtMega163HvTest, ReadConfigStoresThreeBytes) {
  AvrHvChip& chip = Select163();
  chip.lockByte = 0xFC;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(LogLines(), Lines{"Fuse low=e1,Fuse Hi=d9,Lock=fc"});
  EXPECT_EQ(optionRecord[0], 0xE1u);
  EXPECT_EQ(optionRecord[1], 0xD9u);
  EXPECT_EQ(optionRecord[2], 0xFCu);
}

// One calibration byte, copied to option word 64's address.
TEST_F(AtMega163HvTest, ReadCalibrationCopiesOneByte) {
  AvrHvChip& chip = Select163();
  chip.calibration = {0xAB, 0, 0, 0};
  optionRecord[64] = 0x3FFE;
  errorFlag = 1;
  EXPECT_EQ(Run(OpReadCalibration), 0);
  EXPECT_EQ(LogLines(), (Lines{"Read calibration:  0xAB", "Copied calibration to buffer:0x03FFE"}));
  EXPECT_EQ(codeBuffer[0x3FFE], 0xAB);
  EXPECT_TRACE(Trace(), Join({Entry(),
                              S().High("OE").BusRead(false).Command(0x08).Address(0).BusRead(true).High("BS1")
                                  .Low("OE").Sample().Low("OE").Flush(),
                              SuppliesOff(), ThenNextWrite(), Hv().Reply()}));
}

}  // namespace

namespace {

// Erase: VPP routed once more after the entry, the chip erase and the long wait;
// no fuse bytes first. Blank: the whole flash in blocks of 64, at 4400 mV.
TEST_F(AtMega163HvTest, EraseAndBlank) {
  AvrHvChip& chip = Select163();
  chip.flash[0x20] = 0x00;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Join({Entry(), Route("SettingVppPin", 9), PowerCheck(),
                              S().BusRead(false).High("OE").Command(0x80).WrPulse().Put("CmdWaitLong").Flush(),
                              SuppliesOff()}));
  EXPECT_EQ(chip.flash[0x20], 0xFF);
  chip.flash[0x41] = 0x00;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x41);
  EXPECT_TRACE(Trace(), Join({EnterChecked(), S().BusRead(true).Flush(), HvFlashBlock(0, 64, kStyle, false),
                              HvFlashBlock(64, 64, kStyle, false), SuppliesOff()}));
}

}  // namespace
