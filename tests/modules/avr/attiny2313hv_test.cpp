// AtTiny2313Hv ("ATTINY2313"): the ATtiny2313, whose PAGEL is line 4 (BS1) and
// whose BS2 is line 6 (XA1).
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "avr_module_test.h"
#include "modules/avr/avr_entries.h"

namespace {

using namespace avrtest;  // the AVR test kit
using qeltest::AvrHvChip;
using qeltest::AvrHvCycle;
using qeltest::AvrHvWiring;

// VPP 11, VCC 30, GND 20: GND and VCC twice, the idle levels with WR low, VPP, the
// reset level, then WR high; sent.
Lines Entry() {
  // Every Flush ends one write to the programmer, so the position of the flushes is part of what
  // is checked. ResetLevel stays low until VPP is routed to pin 11, and WR goes high 1 ms after
  // the reset level. XA1 and BS1 go low twice, being the lines that also serve as BS2 and PAGEL.
  return Hv()
      .Add(Route("SettingGndPin", 20))
      .Put("CmdSetting SettingVccPin 30").Flush()
      .Put("CmdWait10ms").Flush()
      .Add(Route("SettingGndPin", 20))
      .Put("CmdSetting SettingVccPin 30").Flush()
      .Put("CmdWait10ms")
      .Put("CmdWait100us")
      .Low("BusRead").Step()
      .Low("BusRead").Low("OE").Low("WR").Low("XTAL1").Low("XA0").Low("XA1").Low("ResetLevel").Low("BS1")
      .Low("XA1").Low("BS1")
      .Put("CmdWait100us").Flush()
      .Add(Route("SettingVppPin", 11))
      .Step().High("ResetLevel").Put("CmdWait1ms").High("WR").Flush();
}

// Blank, Verify and the write operations check the supply right after the entry. ReadConfig,
// ReadId and ReadCalibration use Entry alone, and Erase routes VPP a second time before its check.
Lines EnterChecked() { return Join({Entry(), PowerCheck()}); }

class AtTiny2313HvTest : public AvrModuleTest {
 protected:
  AvrHvChip& Select2313() {
    Select("ATTINY2313 1", "ATtiny2313");
    // Makes sure the line reached the command under test; otherwise later trace differences would
    // be hard to explain.
    EXPECT_EQ(entry, &AtTiny2313HvCommand);
    // The seated chip has 2048 code bytes and 128 EEPROM bytes. Tiny2313Lines gives it the shared
    // control lines, so that a pulse on BS1 latches data and XA1 selects as BS2.
    return SeatHvChip(0x800, 0x80, AvrHvWiring::Tiny2313Lines(), 16, 4);
  }
};

TEST_F(AtTiny2313HvTest, DescribesAndInitsTheRow) {
  // Clearing the caption first shows that selecting the line, before any Init, is what sets "20
  // Pin".
  MainForm->GroupBoxPar->SetCaption("");
  Select2313();
  // Word 6 is the mask of socket pins, bit n standing for pin n + 1. 0x3FFFFC00 has bits 10 to 29
  // set, which gives the 20 pins 11 to 30, from VPP on 11 to VCC on 30.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x7FF, 0x800, 0x80, 8, 0, 20, 0x3FFFFC00, 0}));
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "20 Pin");
  const ScriptLines script = Describe();
  const ScriptLines head = {"$Fonc:", "30 RdCalibrate", "21 Erase", "22 Blank", "23 Write", "24 Verify", "32 WrData",
                            "25 WrFuse", "26 Security", "$DisTool:", "", "$Radio1:01,CKSEL(振荡方式)",
                            "Ext Clock(外部提供)", "1.???", "2.Int RC 4M", "3.???", "4.Int RC 8M", "5.???",
                            "6.WTD 128K", "7.???", "8,Ext Cry/Cer", "9,Ext Cry/Cer", "a,Ext Cry/Cer",
                            "b,Ext Cry/Cer", "c,Ext Cry/Cer", "d,Ext Cry/Cer", "e,Ext Cry/Cer", "f,Ext Cry/Cer",
                            "$Gridw:Calibrate Addr(Hex),0000 or 0FFFFF = No used", "Copy Calibrate 4M to:", "0FFFFF",
                            "Copy Calibrate 8M to:", "0FFFFF", "$Grid1:", "n=LB1,v=0,a=3,b=0", "n=LB2,v=0,a=3,b=1",
                            "n=CKSEL0,v=0,a=0,b=0,c=1,m=0x01"};
  // Sixteen fuse rows and "$end" follow the head, whose last line is already the first of those
  // fuse groups' rows, CKSEL0. The size is asserted because the comparison below builds an
  // iterator range of the head's length.
  ASSERT_EQ(script.size(), head.size() + 16 + 1);
  EXPECT_EQ(ScriptLines(script.begin(), script.begin() + static_cast<long>(head.size())), head);
  EXPECT_EQ(Tail(script, 3), (Lines{"n=DWEN,v=1,a=1,b=7", "n=SELFPRGEN,v=1,a=2,b=0", "$end"}));
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), Route("SettingGndPin", 20), InitLevels(5000)}));
  EXPECT_EQ(LoadedDesign(), "atiny2313dip20.bit");
}

// A flash page latches each word with line 4 high and low; 10 ms a page.
TEST_F(AtTiny2313HvTest, WriteLatchesWordsWithLine4) {
  AvrHvChip& chip = Select2313();
  moduletest::FillBuffer(codeBuffer, 0x800);
  EXPECT_EQ(Run(OpWrite), 0);
  Hv firstPage;
  // The write command and the high address byte are loaded once for the page; the loop then
  // changes just the low address.
  firstPage.Low("BusRead").High("OE").Command(0x10).High("BS1").Address(0);
  // The step of 2 goes through words: i = 6 loads word address 3 with buffer bytes 6 and 7, the
  // low byte with BS1 low and the high byte with BS1 high. The pulse after both bytes latches the
  // word.
  for (int i = 0; i < 32; i += 2) {
    firstPage.Low("BS1").Address(i / 2).Data(codeBuffer[i]).High("BS1").Data(codeBuffer[i + 1]).Pulse("BS1");
  }
  // One WR pulse programs all 16 latched words. BS1 is set low before it, and the 10 ms wait is in
  // the same write.
  firstPage.Low("BS1").WrPulse().Wait("CmdWait1ms", 10).Flush();
  const Lines head = Join({EnterChecked(), firstPage});
  const Lines trace = Trace();
  EXPECT_TRACE(Head(trace, head.size()), head);
  // The family's separate PAGEL line must stay unused, as this chip takes its latch pulse on BS1.
  EXPECT_EQ(Count(trace, "PAGEL high"), 0);
  // The trace comparison covers the first page; this one covers the other 63 pages through their
  // effect on the chip.
  EXPECT_EQ(chip.flash, std::vector<uint8_t>(codeBuffer, codeBuffer + 0x800));
}

// The EEPROM write command once before the page loop; each byte latched with line 4.
TEST_F(AtTiny2313HvTest, WriteDataLoadsItsCommandOnce) {
  AvrHvChip& chip = Select2313();
  // The EEPROM bytes follow the 0x800 code bytes in the buffer. Each value differs from its
  // neighbours, so a byte latched at the wrong address shows.
  for (int i = 0; i < 0x80; ++i) codeBuffer[0x800 + i] = static_cast<uint8_t>(0x30 + i);
  EXPECT_EQ(Run(OpWriteData), 0);
  Hv firstPage;
  firstPage.Low("BusRead").High("OE").Command(0x11).High("BS1").Address(0).Low("BS1");
  for (int i = 0; i < 4; ++i) firstPage.Address(i).Data(0x30 + i).Pulse("BS1");
  // After the four bytes of a page one WR pulse programs them. The next page then starts with its
  // high address and low address 4, without a new command 0x11.
  firstPage.WrPulse().Wait("CmdWait1ms", 10).Flush().High("BS1").Address(0).Low("BS1").Address(4);
  const Lines trace = Trace();
  const Lines head = Join({EnterChecked(), firstPage});
  EXPECT_TRACE(Head(trace, head.size()), head);
  // Loading a command is what raises XA1, so one such line in the whole trace proves that none of
  // the later pages repeats it.
  EXPECT_EQ(Count(trace, "XA1 high"), 1);  // one command load
  EXPECT_EQ(chip.eeprom, std::vector<uint8_t>(codeBuffer + 0x800, codeBuffer + 0x880));
}

// WriteConfig writes the three fuse bytes in one cycle whatever the device line says.
TEST_F(AtTiny2313HvTest, WriteConfigAlwaysWritesThreeFuseBytes) {
  AvrHvChip& chip = Select2313();
  optionRecord[0] = 0x64;
  optionRecord[1] = 0xDF;
  optionRecord[2] = 0xFE;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  // Command and data are loaded before the target is chosen, since loading a command moves XA1
  // itself. Then XA1 and BS1 select: both low for the low fuse, BS1 high for the high fuse, XA1
  // high for the extended fuse. Each gets its own WR pulse and 4 ms.
  EXPECT_TRACE(Trace(), Join({EnterChecked(),
                              Hv().Put("CmdWaitLong").High("WR").High("OE").Command(0x40).Data(0x64).Low("XA1")
                                  .Low("BS1").High("WR").WrPulse().Wait("CmdWait1ms", 4)
                                  .Put("CmdWaitLong").High("OE").Command(0x40).Data(0xDF).Low("XA1").High("BS1")
                                  .WrPulse().Wait("CmdWait1ms", 4).Low("BS1")
                                  .Put("CmdWaitLong").Command(0x40).Data(0xFE).High("XA1").Low("BS1").WrPulse()
                                  .Wait("CmdWait1ms", 4).Flush(),
                              SuppliesOff()}));
  EXPECT_EQ(chip.fuseLow, 0x64);
  EXPECT_EQ(chip.fuseHigh, 0xDF);
  EXPECT_EQ(chip.fuseExtended, 0xFE);
}

// ReadConfig: four bytes with line 6 as BS2 (set low again after the command),
// into words 0 to 3.
TEST_F(AtTiny2313HvTest, ReadConfigReadsFourBytesWithLine6AsBs2) {
  AvrHvChip& chip = Select2313();
  chip.fuseExtended = 0xFF;
  chip.lockByte = 0xFC;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(LogLines(), Lines{"Fuse low=e1,Fuse Hi=d9,Fuse Ext=ff,Lock=fc"});
  // The words follow the order of the samples: low fuse, high fuse, extended fuse, lock byte.
  // Unlike AtMegaIsp, the lock byte is stored as well, in word 3, where Lock takes it from.
  EXPECT_EQ(std::vector<uint32_t>(optionRecord, optionRecord + 4), (std::vector<uint32_t>{0xE1, 0xD9, 0xFF, 0xFC}));
  // The pair BS1 and XA1 picks the byte: low/low the low fuse, high/high the high fuse, low/high
  // the extended fuse, high/low the lock byte. The levels are flushed before each sample, and the
  // reply is fetched after the supplies are off.
  EXPECT_TRACE(Trace(), Join({Entry(),
                              Hv().Low("BusRead").High("OE").Low("BS1").Low("XA1").Command(0x04).Low("BS1").Low("XA1")
                                  .Low("OE").High("BusRead")
                                  .Low("BS1").Low("XA1").Flush().Sample()
                                  .High("BS1").High("XA1").Flush().Sample()
                                  .Low("BS1").High("XA1").Flush().Sample()
                                  .High("BS1").Low("XA1").Flush().Sample()
                                  .High("OE").Flush(),
                              SuppliesOff(), ThenNextWrite(), Hv().Reply()}));
}

// The signature read sets BS1 low before the address as well as after it.
TEST_F(AtTiny2313HvTest, ReadIdSetsBs1LowTwice) {
  Select2313();
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_EQ(LogLines(), Lines{"ID: 1e,93,07"});
  Hv bytes;
  // Command 0x08 is loaded again for each of the three signature bytes, with the byte number as
  // the address.
  for (int i = 0; i < 3; ++i) {
    bytes.High("OE").Low("BusRead").Command(0x08).Low("BS1").Address(i).High("BusRead").Low("BS1").Low("OE").Flush()
        .Sample();
  }
  // The three samples stay in the programmer and come back in one reply, fetched after the
  // supplies are off.
  EXPECT_TRACE(Trace(), Join({Entry(), bytes.Flush(), SuppliesOff(), ThenNextWrite(), Hv().Reply()}));
}

// Two calibration bytes, each sent before its sample, to words 64 and 65.
TEST_F(AtTiny2313HvTest, ReadCalibrationReadsTheBytesOf4And8Megahertz) {
  AvrHvChip& chip = Select2313();
  chip.calibration = {0x4A, 0x8B, 0, 0};
  // 0x7FE lies in the code area and is written; 0x0FFFFF in the next word means "not used", so the
  // 8 MHz byte is logged but has no "Copied" line.
  optionRecord[64] = 0x7FE;
  optionRecord[65] = 0x0FFFFF;
  errorFlag = 1;
  EXPECT_EQ(Run(OpReadCalibration), 0);
  EXPECT_EQ(LogLines(), (Lines{"Read calibration:  4M=0x4A, 8M=0x8B", "Copied calibration 4MHz to buffer:0x007FE"}));
  EXPECT_EQ(codeBuffer[0x7FE], 0x4A);
  Hv cycles;
  // Each byte takes a complete cycle of entry, read and supplies off. The same command 0x08 as in
  // ReadId is used, but BS1 high selects the calibration byte. A single reply after the second
  // cycle returns both samples.
  for (int i = 0; i < 2; ++i) {
    if (i > 0) cycles.Add(ThenNextWrite()).Flush();
    cycles.Add(Entry())
        .High("OE").Low("BusRead").Command(0x08).Address(i).High("BusRead").High("BS1").Low("OE").Flush().Sample()
        .Low("OE").Flush()
        .Add(SuppliesOff());
  }
  EXPECT_TRACE(Trace(), Join({cycles, ThenNextWrite(), Hv().Reply()}));
}

TEST_F(AtTiny2313HvTest, EraseAndLock) {
  AvrHvChip& chip = Select2313();
  // A programmed byte is needed to see the erase work, as 0xFF would look the same before and
  // after.
  chip.flash[0] = 0;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Join({Entry(), Route("SettingVppPin", 11), PowerCheck(),
                              Hv().Low("BusRead").High("OE").Command(0x80).WrPulse().Put("CmdWaitLong").Flush(),
                              SuppliesOff()}));
  EXPECT_EQ(chip.flash[0], 0xFF);
  // The lock value comes from word 3 here, not from word 4 as in AtMegaIsp.
  optionRecord[3] = 0xFC;
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_EQ(chip.lockByte, 0xFC);
}

}  // namespace

namespace {

// Blank and Verify: the word reads of the family, each sent before its samples.
TEST_F(AtTiny2313HvTest, BlankAndVerifyReadTheWholeFlash) {
  AvrHvChip& chip = Select2313();
  EXPECT_EQ(Run(OpBlank), 0);
  const Lines blank = Join({EnterChecked(), Hv().High("BusRead").Flush(), HvFlashBlock(0, 64)});
  EXPECT_TRACE(Head(Trace(), blank.size()), blank);
  // The power check accounts for one read and the flash for 0x800 / 64 = 32, one for each block.
  EXPECT_EQ(Count(Trace(), "--- read 64"), 1 + 0x800 / 64);
  std::fill(codeBuffer, codeBuffer + 0x800, 0xFF);
  // 0x25 is byte 37, in the second block of 32, so Verify must pass one block before it finds the
  // difference.
  chip.flash[0x25] = 0x5A;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x25);
  EXPECT_EQ(errorData, 0x5A);
  // Verify reads blocks of 32 where Blank reads 64. It stops after the block with the difference
  // and still turns the supplies off.
  EXPECT_TRACE(Trace(), Join({EnterChecked(), Hv().High("BusRead").Flush(), HvFlashBlock(0, 32), HvFlashBlock(32, 32),
                              SuppliesOff()}));
}

}  // namespace
