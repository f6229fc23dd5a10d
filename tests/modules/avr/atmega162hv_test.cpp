// AtMega162Hv ("ATMEGA162") and AtMega161Hv ("ATMEGA161"): the ATmega161, 162 and
// 163 on the AT90S8515 designs, one engine with a trait row each.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "avr_module_test.h"
#include "modules/avr/avr_entries.h"

namespace {

using namespace avrtest;  // the AVR test kit
using qeltest::AvrHvChip;
using qeltest::AvrHvCycle;

constexpr HvStyle kStyle = {.stepBeforeLines = true, .stepInBusRead = true};

Hv S() { return Hv(kStyle); }

// The idle levels with line 8 low, VCC, 1 ms, VPP and 10 ms; GND stays routed
// from the init; sent.
Lines Entry(int vpp = 9, int vcc = 40) {
  return S()
      .BusRead(false).Step()
      .Low("BusRead").Low("OE").High("WR").Low("XTAL1").Low("XA0").Low("XA1").Low("ResetLevel").Low("BS1").Low("BS2")
      .Flush()
      .Put("CmdSetting SettingVccPin " + Number(vcc)).Flush()
      .Put("CmdWait10ms").Put("CmdWait1ms").Flush()
      .Add(Route("SettingVppPin", vpp))
      .Step().Put("CmdWait10ms").Flush();
}

Lines EnterChecked() { return Join({Entry(), PowerCheck()}); }

// One fuse byte in its own cycle: the command, the byte, BS2 low, BS1, a WR pulse,
// WaitProgram and OE low.
Lines FuseCycle(int value, bool bs1, const Lines& waitProgram) {
  return S()
      .Add(EnterChecked())
      .BusRead(false).High("OE").Command(0x40).Data(value).Low("BS2").LineTo("BS1", bs1).WrPulse().Add(waitProgram)
      .Low("OE").Flush()
      .Add(SuppliesOff());
}

const Lines kWait20ms = {"CmdWait10ms", "CmdWait10ms"};
const Lines kWait4ms = {"CmdWait1ms", "CmdWait1ms", "CmdWait1ms", "CmdWait1ms"};

class AtMega162HvTest : public AvrModuleTest {
 protected:
  AvrHvChip& SelectChip(const std::string& line, const std::string& name) {
    Select(line, name);
    return SeatHvChip(0x4000, 0x200);
  }
};

// "*P44" or "*Q44" in the name: the PLCC44 design and pins; any other name the
// 40-pin ones, the ATmega163 row too; GND at socket pin 20 always.
TEST_F(AtMega162HvTest, TheNameChoosesThePackage) {
  struct Case {
    const char* line;
    const char* name;
    const char* design;
    int vpp, vcc;
    uint32_t maskLow, maskHigh;
  };
  const Case cases[] = {
      {"ATMEGA162 2", "ATmega162", "at90s8515dip40.bit", 9, 40, 0xFFFFFFFF, 0x1FF},
      {"ATMEGA162 2", "ATmega162*Q44", "at90s8515plcc44.bit", 8, 42, 0x7FEFFDFF, 0x107FE},
      {"ATMEGA161 1", "ATmega161*P44", "at90s8515plcc44.bit", 8, 42, 0x7FEFFDFF, 0x107FE},
      {"ATMEGA162 3", "ATmega163", "at90s8515dip40.bit", 9, 40, 0xFFFFFFFF, 0x1FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Select(c.line, c.name);
    EXPECT_EQ(LoadedDesign(), c.design);
    EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x3FFF, 0x4000, 0x200, 8, 0, 20, c.maskLow, c.maskHigh}));
    EXPECT_EQ(Init(), 0);
    EXPECT_TRACE(Trace(), Join({LoadBitstream(), Route("SettingGndPin", 20), InitLevels(5000)}));
    EXPECT_EQ(Run(OpErase), 0);
    const Lines entry = Entry(c.vpp, c.vcc);
    EXPECT_TRACE(Head(Trace(), entry.size()), entry);
  }
  for (const char* line : {"ATMEGA162 0", "ATMEGA161 4"}) {
    ui.ClearMessages();
    Select(line, "ATmega162");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "}) << line;
  }
}

TEST_F(AtMega162HvTest, DescribesTheGroupOfEachModule) {
  Select("ATMEGA162 2", "ATmega162");
  ScriptLines script = Describe();
  const ScriptLines head = {"$Fonc:",    "21 Erase",  "22 Blank",    "23 Write",  "24 Verify", "32 WrData",
                            "25 WrFuse", "26 Security", "$DisTool:", "30,",       "$Grid1:"};
  ASSERT_EQ(script.size(), head.size() + 26 + 1);
  EXPECT_EQ(ScriptLines(script.begin(), script.begin() + 11), head);
  EXPECT_EQ(script[11], "n=CKSEL0,v=0,a=0,b=0");
  EXPECT_EQ(script[24], "n=SPIEN(ISP),v=0,a=0,b=13,0=En ISP,1=No ISP");
  EXPECT_EQ(script[36], "n=BLB12,v=0,a=0,b=29");
  // The grid makes word 0: bits without a row (16, 21 to 23, 30, 31) stay 1.
  EXPECT_EQ(optionRecord[0], 0xC0FF99E2u);

  Select("ATMEGA161 1", "ATmega161");
  script = Describe();
  ASSERT_EQ(script.size(), head.size() + 12 + 1);
  EXPECT_EQ(script[11], "n=LB1,v=0,a=1,b=0");
  EXPECT_EQ(script[22], "n=BOOTRST,v=1,a=0,b=6");
}

// ReadConfig packs fuse low, fuse high, extended fuse and lock into word 0; the
// WriteConfig that follows writes the three lower bytes back and Lock the highest.
TEST_F(AtMega162HvTest, ReadConfigPacksWordZeroAndTheWritesTakeItApart) {
  AvrHvChip& chip = SelectChip("ATMEGA162 2", "ATmega162");
  chip.fuseLow = 0x62;
  chip.fuseHigh = 0x99;
  chip.fuseExtended = 0xF9;
  chip.lockByte = 0xFC;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(LogLines(), Lines{"Fuse low=62,Fuse Hi=99,Lock=fc,Ext Fuse=f9"});
  EXPECT_EQ(optionRecord[0], 0xFCF99962u);
  EXPECT_TRACE(Trace(), Join({Entry(),
                              S().BusRead(false).High("OE").Low("BS1").Low("BS2").Command(0x04).Low("BS1").Low("BS2")
                                  .Low("OE").BusRead(true)
                                  .Flush().Sample()
                                  .High("BS1").High("BS2").Flush().Sample()
                                  .High("BS1").Low("BS2").Flush().Sample()
                                  .Low("BS1").High("BS2").Flush().Sample()
                                  .High("OE").Flush(),
                              SuppliesOff(), ThenNextWrite(), Hv().Reply()}));

  chip.fuseLow = chip.fuseHigh = chip.fuseExtended = chip.lockByte = 0xFF;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_TRACE(Trace(), Join({FuseCycle(0x62, false, kWait20ms), ThenNextWrite(), FuseCycle(0x99, true, kWait20ms),
                              ThenNextWrite(), Entry(),
                              S().BusRead(false).High("OE").Command(0x40).Data(0xF9).Low("BS1").High("BS2").WrPulse()
                                  .Add(kWait20ms).Put("CmdWaitLong").Low("OE").Low("BS2").Flush(),
                              SuppliesOff()}));
  EXPECT_EQ(chip.fuseLow, 0x62);
  EXPECT_EQ(chip.fuseHigh, 0x99);
  EXPECT_EQ(chip.fuseExtended, 0xF9);
  EXPECT_EQ(chip.lockByte, 0xFF);

  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_TRACE(Trace(), Join({EnterChecked(), EnterChecked(),
                              S().High("OE").Low("BS1").Command(0x20).Data(0xFC).WrPulse().Add(kWait20ms).Flush(),
                              SuppliesOff()}));
  EXPECT_EQ(chip.lockByte, 0xFC);
}

// Erase reads the signature first and does not use it.
TEST_F(AtMega162HvTest, EraseReadsTheSignatureThenErases) {
  AvrHvChip& chip = SelectChip("ATMEGA162 2", "ATmega162");
  chip.flash[9] = 0;
  chip.signature = {0, 0, 0};
  EXPECT_EQ(Run(OpErase), 0);
  Hv signature(kStyle);
  for (int i = 0; i < 3; ++i) {
    signature.High("OE").BusRead(false).Command(0x08).Address(i).BusRead(true).Low("BS1").Low("OE").Flush().Sample();
  }
  EXPECT_TRACE(Trace(), Join({Entry(), Route("SettingVppPin", 9), PowerCheck(), S().BusRead(false).High("OE"),
                              signature, Hv().Reply(),
                              S().BusRead(false).High("OE").Command(0x80).WrPulse().Put("CmdWaitLong").Low("OE")
                                  .Flush(),
                              SuppliesOff()}));
  EXPECT_EQ(chip.flash[9], 0xFF);
}

// WriteData: byte by byte with both address bytes, sent after addresses 0 and 256
// and at the end; no read-back.
TEST_F(AtMega162HvTest, WriteDataWritesByteByByte) {
  AvrHvChip& chip = SelectChip("ATMEGA162 2", "ATmega162");
  for (int i = 0; i < 0x200; ++i) codeBuffer[0x4000 + i] = static_cast<uint8_t>(0x55 ^ i);
  EXPECT_EQ(Run(OpWriteData), 0);
  EXPECT_EQ(chip.eeprom, std::vector<uint8_t>(codeBuffer + 0x4000, codeBuffer + 0x4200));
  const Lines trace = Trace();
  const size_t byteLines = HvEepromWrite(1, 0x54, true, kStyle).size();
  const Lines head = Join({EnterChecked(), HvEepromWrite(0, 0x55, true, kStyle), Hv().Flush()});
  EXPECT_TRACE(Head(trace, head.size()), head);
  ASSERT_GT(trace.size(), head.size() + 511 * byteLines + 1);
  EXPECT_EQ(trace[head.size() + 256 * byteLines], "--- flush");
  EXPECT_EQ(trace[head.size() + 511 * byteLines + 1], "--- flush");
  EXPECT_EQ(Count(trace, "--- read 64"), 1);
}

TEST_F(AtMega162HvTest, NoCalibrationRead) {
  SelectChip("ATMEGA162 2", "ATmega162");
  for (int32_t flag : {0, 1}) {
    errorFlag = flag;
    EXPECT_EQ(Run(OpReadCalibration), flag);
    EXPECT_TRUE(programmer.Writes().empty());
  }
}

// AtMega161Hv switches levels per operation: reading at 4400 mV right after the
// entry, writing at 5000 mV, and back to reading after a Write's last page.
TEST_F(AtMega162HvTest, TheAtMega161SwitchesLevelsPerOperation) {
  AvrHvChip& chip = SelectChip("ATMEGA161 1", "ATmega161");
  chip.flash[0x10] = 0x00;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_TRACE(Head(Trace(), Entry().size() + 4), Join({Entry(), VccLevel(4400)}));
  errorFlag = 0;
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_EQ(Count(Trace(), "CmdSetting SettingVccLevel 44"), 0);
  moduletest::FillBuffer(codeBuffer, 0x4000);
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines write = Trace();
  EXPECT_TRACE(Head(write, Entry().size() + 4), Join({Entry(), VccLevel(5000)}));
  EXPECT_EQ(Tail(write, 4 + 3), Join({VccLevel(4400), SuppliesOff()}));
  EXPECT_EQ(chip.flash, std::vector<uint8_t>(codeBuffer, codeBuffer + 0x4000));

  // WriteConfig: one fuse byte in one cycle at the writing level, 4 ms.
  optionRecord[0] = 0xBF;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_TRACE(Trace(), Join({Entry(), VccLevel(5000), PowerCheck(),
                              S().BusRead(false).High("OE").Command(0x40).Data(0xBF).Low("BS2").Low("BS1").WrPulse()
                                  .Add(kWait4ms).Low("OE").Flush(),
                              SuppliesOff()}));
  EXPECT_EQ(chip.cycles.back(), (AvrHvCycle{0x40, chip.cycles.back().address, 0xBF}));

  // Lock: the low byte of word 1, the writing level after the first entry, 4 ms.
  optionRecord[1] = 0x1FC;
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_TRACE(Trace(), Join({Entry(), VccLevel(5000), PowerCheck(), EnterChecked(),
                              S().High("OE").Low("BS1").Command(0x20).Data(0xFC).WrPulse().Add(kWait4ms).Flush(),
                              SuppliesOff()}));

  // ReadConfig: the fuse byte and the lock byte into words 0 and 1.
  chip.fuseLow = 0x9A;
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(LogLines(), Lines{"Fuse=9a,Lock=fc"});
  EXPECT_EQ(optionRecord[0], 0x9Au);
  EXPECT_EQ(optionRecord[1], 0xFCu);
  EXPECT_TRACE(Trace(), Join({Entry(), VccLevel(4400),
                              S().BusRead(false).High("OE").Low("BS1").Low("BS2").Command(0x04).Low("BS1").Low("BS2")
                                  .Low("OE").BusRead(true)
                                  .Flush().Sample()
                                  .High("BS1").Low("BS2").Flush().Sample()
                                  .High("OE").Flush(),
                              SuppliesOff(), ThenNextWrite(), Hv().Reply()}));
}

}  // namespace

namespace {

// Blank, Verify and Write of AtMega162Hv: the word reads without a send of their
// own, 30 ms a page.
TEST_F(AtMega162HvTest, BlankVerifyAndWrite) {
  AvrHvChip& chip = SelectChip("ATMEGA162 2", "ATmega162");
  chip.flash[0x50] = 0x00;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x50);
  EXPECT_TRACE(Trace(), Join({EnterChecked(), S().BusRead(true).Flush(), HvFlashBlock(0, 64, kStyle, false),
                              HvFlashBlock(64, 64, kStyle, false), SuppliesOff()}));
  std::fill(codeBuffer, codeBuffer + 0x4000, 0xFF);
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x50);
  EXPECT_EQ(Count(Trace(), "--- read 64"), 1 + 3);
  moduletest::FillBuffer(codeBuffer, 0x4000);
  errorFlag = 0;
  EXPECT_EQ(Run(OpWrite), 0);
  Hv firstWord(kStyle);
  firstWord.BusRead(false).High("OE").Command(0x10).High("BS1").Address(0).Low("BS1").Address(0).Data(codeBuffer[0])
      .High("BS1").Data(codeBuffer[1]).Pulse("PAGEL");
  const Lines head = Join({EnterChecked(), firstWord});
  EXPECT_TRACE(Head(Trace(), head.size()), head);
  EXPECT_EQ(Count(Trace(), "CmdWait1ms"), 1 + 128 * 30);  // the entry's, then 30 a page
  EXPECT_EQ(chip.flash, std::vector<uint8_t>(codeBuffer, codeBuffer + 0x4000));
}

// AtMega161Hv: Erase at the writing level after the second VPP routing, Verify at
// the reading level, WriteData at the writing level.
TEST_F(AtMega162HvTest, TheAtMega161sEraseVerifyAndWriteData) {
  AvrHvChip& chip = SelectChip("ATMEGA161 1", "ATmega161");
  EXPECT_EQ(Run(OpErase), 0);
  const Lines erase = Join({Entry(), Route("SettingVppPin", 9), VccLevel(5000), PowerCheck()});
  EXPECT_TRACE(Head(Trace(), erase.size()), erase);
  std::fill(codeBuffer, codeBuffer + 0x4000, 0xFF);
  chip.flash[0x3] = 0x0F;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_TRACE(Trace(), Join({Entry(), VccLevel(4400), PowerCheck(), S().BusRead(true).Flush(),
                              HvFlashBlock(0, 32, kStyle, false), SuppliesOff()}));
  errorFlag = 0;
  EXPECT_EQ(Run(OpWriteData), 0);
  const Lines data = Join({Entry(), VccLevel(5000), PowerCheck(), HvEepromWrite(0, codeBuffer[0x4000], true, kStyle)});
  EXPECT_TRACE(Head(Trace(), data.size()), data);
}

}  // namespace
