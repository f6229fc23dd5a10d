// At90S8535Hv ("AT90S8535"), At90S8515Hv ("AT90S8515"), At90S2333Hv ("AT90S2333")
// and AtTiny28Hv ("ATTINY28"): classic AVR chips on eight control lines, one
// engine with a trait row each.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/main_form.h"
#include "avr_module_test.h"
#include "modules/avr/avr_entries.h"

namespace {

using namespace avrtest;  // the AVR test kit
using qeltest::AvrHvChip;
using qeltest::AvrHvCycle;

// At90S8535Hv, At90S2333Hv and AtTiny28Hv put a step command before the bus
// direction; At90S8515Hv does not.
constexpr HvStyle kStep = {.stepInBusRead = true};
constexpr HvStyle kNoStep = {};

// From SetBusRead(false) on: the idle levels (no PAGEL, no BS2), VPP, the reset
// level and the long wait; sent.
Lines EntryFromBusRead(HvStyle style, int vpp) {
  return Hv(style)
      .BusRead(false).Step()
      .Low("BusRead").Low("OE").High("WR").Low("XTAL1").Low("XA0").Low("XA1").Low("ResetLevel").Low("BS1")
      .Put("CmdWait100us").Flush()
      .Add(Route("SettingVppPin", vpp))
      .Step().High("ResetLevel").Put("CmdWaitLong").Flush();
}

// At90S8535Hv on the QEL7720 (row 1x: VPP 9, VCC 10, GND 11).
Lines Entry8535(int vpp = 9, int vcc = 10, int gnd = 11) {
  return Join({Route("SettingGndPin", gnd), {"CmdSetting SettingVccPin " + Number(vcc), "--- flush", "CmdWait10ms"},
               EntryFromBusRead(kStep, vpp)});
}

// XTAL1 low and high with the input lines sampled after each, one reply.
Lines ClockSamples() {
  return Hv().Step().Low("XTAL1").Put("CmdSampleLines").Step().High("XTAL1").Put("CmdSampleLines").Reply();
}

// At90S8515Hv: GND and VCC, the level at 5000 mV and the clock samples (not used).
Lines Entry8515() {
  return Join({Route("SettingGndPin", 20), {"CmdSetting SettingVccPin 40", "--- flush", "CmdWait10ms", "--- flush"},
               VccLevel(5000), ClockSamples(), EntryFromBusRead(kNoStep, 9)});
}

// At90S2333Hv: GND and VCC, then the clock-line check (GND and VCC again, the
// level, the samples), and for a chip that follows: GND, the level, VCC.
Lines Entry2333Check() {
  Hv lines;
  for (int i = 0; i < 2; ++i) {
    lines.Add(Route("SettingGndPin", 14)).Put("CmdSetting SettingVccPin 13").Flush().Put("CmdWait10ms").Flush();
  }
  return lines.Add(VccLevel(5000)).Add(ClockSamples());
}
Lines Entry2333() {
  return Join({Entry2333Check(), Route("SettingGndPin", 14), VccLevel(5000),
               {"CmdSetting SettingVccPin 13", "--- flush", "CmdWait10ms"}, EntryFromBusRead(kStep, 7)});
}

// The ATtiny28 (VPP 7, VCC 13, GND 14).
Lines EntryTiny28() {
  return Join({Route("SettingGndPin", 14), {"CmdSetting SettingVccPin 13", "--- flush", "CmdWait10ms"},
               EntryFromBusRead(kStep, 7)});
}

// One flash word written: the command, both address bytes, then each data byte
// with its own WR pulse and 2 ms.
Lines WordWrite(HvStyle style, int a, int low, int high) {
  return Hv(style)
      .BusRead(false).High("OE").Low("BS1").Command(0x10).Address((a >> 1) & 0xFF).High("BS1").Address((a >> 9) & 0xFF)
      .Low("BS1").Data(low).WrPulse().Wait("CmdWait1ms", 2).Data(high).High("BS1").WrPulse().Wait("CmdWait1ms", 2);
}

class At90S8535HvTest : public AvrModuleTest {
 protected:
  AvrHvChip& SelectChip(const std::string& line, const std::string& name, int32_t flash, int32_t eeprom) {
    Select(line, name);
    return SeatHvChip(flash, eeprom);
  }
};

// ---------------------------------------------------------------- rows, packages and scripts

// "AT90S8535" sub-type 2: row 12 on the QEL7720 with the standard design, row 2
// on older models with the chip turned end for end.
TEST_F(At90S8535HvTest, TheQel7720TakesTheRaisedRow) {
  struct Case {
    ModelCode model;
    int32_t row;
    const char* design;
    const char* caption;
    int vpp, vcc, gnd;
  };
  const Case cases[] = {{ModelQel7720, 12, "at90s8535dip40std.bit", "", 9, 10, 11},
                        {ModelQel7710, 2, "at90s8535dip40.bit", "40 Pin", 29, 30, 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    modelCode = c.model;
    MainForm->GroupBoxPar->SetCaption("");
    Select("AT90S8535 2", "AT90S8515");
    EXPECT_EQ(selectedSubType, c.row);
    EXPECT_EQ(LoadedDesign(), c.design);
    EXPECT_EQ(MainForm->GroupBoxPar->Caption(), c.caption);
    EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFF, 0x2000, 0x200, 8, 0, static_cast<uint32_t>(c.gnd),
                                                       0xFFFFFFFF, 0x1FF}));
    EXPECT_EQ(Init(), 0);
    EXPECT_TRACE(Trace(), Join({LoadBitstream(), Route("SettingGndPin", c.gnd), InitLevels(5000)}));
    EXPECT_EQ(Run(OpErase), 0);
    const Lines entry = Entry8535(c.vpp, c.vcc, c.gnd);
    EXPECT_TRACE(Head(Trace(), entry.size()), entry);
  }
}

// "*P44": no contact test with At90S8535Hv, the PLCC44 mask with At90S8515Hv.
TEST_F(At90S8535HvTest, ThePlcc44Packages) {
  Select("AT90S8535 4", "AT90S8535*P44");
  EXPECT_EQ(LoadedDesign(), "at90s8535plcc44.bit");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFF, 0x2000, 0x200, 8, 0, 10, 0, 0}));
  Select("AT90S8515 2", "AT90S8515*P44");
  EXPECT_EQ(LoadedDesign(), "at90s8515plcc44.bit");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFF, 0x2000, 0x200, 8, 0, 20, 0x7FEFFDFF, 0x107FE}));
  Select("AT90S8515 1", "AT90S4414");
  EXPECT_EQ(LoadedDesign(), "at90s8515dip40.bit");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0xFFF, 0x1000, 0x100, 8, 0, 20, 0xFFFFFFFF, 0x1FF}));
}

TEST_F(At90S8535HvTest, ScriptsAndRefusals) {
  struct Case {
    const char* line;
    const char* name;
    ScriptLines script;
  };
  const Case cases[] = {
      {"ATTINY28 1", "ATtiny28",
       {"$Fonc:", "30 RdCalibrate", "21 Erase", "22 Blank", "23 Write", "24 Verify", "25 WrFuse", "26 Security",
        "$DisTool:", "31,", "$Gridw:Option", "Calibrate addr", "0000", "$Grid1:", "n=CKSEL0,v=1,a=0,b=0",
        "n=CKSEL1,v=0,a=0,b=1", "n=CKSEL2,v=0,a=0,b=2", "n=CKSEL3,v=0,a=0,b=3", "n=INTCAP,v=1,a=0,b=4", "$end"}},
      {"AT90S8515 2", "AT90S8515",
       {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "32 WrData", "25 WrFuse", "26 Security",
        "$DisTool:", "30,", "$Radio1:00,Lock mode", "Lock(加密)", "No write(禁止再写)", "$Grid1:",
        "n=RCEN(内部震荡),v=0,a=0,b=0", "n=ISP(在线装载),v=0,a=0,b=5", "$end"}},
      {"AT90S2333 1", "AT90S2333",
       {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "32 WrData", "25 WrFuse", "26 Security",
        "$DisTool:", "30,", "$Radio1:00,加密方式", "禁止读写(加密) ", "禁止再写", "$Grid1:", "n=CKSEL0,v=0,a=0,b=0",
        "n=CKSEL1,v=1,a=0,b=1", "n=CKSEL2,v=0,a=0,b=2", "n=BODEN,v=1,a=0,b=3", "n=BODLEVER,v=1,a=0,b=4",
        "n=SPIEN,v=0,a=0,b=5", "$end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, c.name);
    EXPECT_EQ(Describe(), c.script);
    // A group the module lacks: no rows.
    Select(std::string(c.line) + " cfg=1", c.name);
    const ScriptLines script = Describe();
    EXPECT_EQ(Tail(script, 2), (Lines{"$Grid1:", "$end"}));
  }
  // The ATtiny28 has no EEPROM: no data window after its flash.
  Select("ATTINY28 1", "ATtiny28");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x7FF, 0x800, 0, 8, 0, 14, 0xFBFFFFC0, 7}));
  for (int32_t code : {OpReadData, OpWriteData}) {
    errorFlag = 0;
    EXPECT_EQ(Run(code), 0);
    EXPECT_TRUE(programmer.Writes().empty());
  }
  // Rows outside each table.
  for (const char* line : {"ATTINY28 2", "AT90S8515 3", "AT90S8535 5", "AT90S8535 0", "AT90S2333 4", "AT90S8535 10"}) {
    ui.ClearMessages();
    Select(line, "AT90S8535");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "}) << line;
  }
}

// ---------------------------------------------------------------- where the step command goes

// The word read, the EEPROM byte read and the three byte loads: the step before
// the bus direction in At90S8535Hv, not in At90S8515Hv.
TEST_F(At90S8535HvTest, TheStepCommandInTheReadsAndWritesOfBothDesigns) {
  struct Case {
    const char* line;
    const char* name;
    HvStyle style;
    Lines entry;
  };
  const Case cases[] = {{"AT90S8535 4", "AT90S8535", kStep, Entry8535()},
                        {"AT90S8515 2", "AT90S8515", kNoStep, Entry8515()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AvrHvChip& chip = SelectChip(c.line, c.name, 0x2000, 0x200);
    for (size_t i = 0; i < 64; ++i) chip.flash[i] = static_cast<uint8_t>(i ^ 0x3C);
    EXPECT_EQ(Run(OpRead), 0);
    const Lines read = Join({c.entry, PowerCheck(), Hv(c.style).BusRead(true).Flush(), HvFlashBlock(0, 64, c.style)});
    EXPECT_TRACE(Head(Trace(), read.size()), read);
    EXPECT_TRUE(std::equal(chip.flash.begin(), chip.flash.end(), codeBuffer));

    chip.eeprom[0x101] = 0x77;
    EXPECT_EQ(Run(OpReadData), 0);
    Hv block(c.style);
    for (int a = 0; a < 64; ++a) block.Add(HvEepromRead(a, true, c.style));
    const Lines data = Join({c.entry, PowerCheck(), Hv(c.style).BusRead(true).Flush(), block, Hv().Reply()});
    EXPECT_TRACE(Head(Trace(), data.size()), data);
    EXPECT_EQ(codeBuffer[0x2000 + 0x101], 0x77);

    codeBuffer[0] = 0x12;
    codeBuffer[1] = 0x34;
    codeBuffer[2] = 0x56;
    codeBuffer[3] = 0x78;
    EXPECT_EQ(Run(OpWrite), 0);
    const Lines write =
        Join({c.entry, PowerCheck(), WordWrite(c.style, 0, 0x12, 0x34), Hv().Flush(), WordWrite(c.style, 2, 0x56, 0x78)});
    EXPECT_TRACE(Head(Trace(), write.size()), write);
    EXPECT_TRUE(std::equal(chip.flash.begin(), chip.flash.end(), codeBuffer));
  }
}

// The AT90S4414 (dataLast 0xFF) loads no EEPROM high address byte; the AT90S8515 does.
TEST_F(At90S8535HvTest, TheEepromHighAddressByteOnlyForLargerEeproms) {
  AvrHvChip& chip = SelectChip("AT90S8535 1", "AT90S4414", 0x1000, 0x100);
  for (int i = 0; i < 0x100; ++i) codeBuffer[0x1000 + i] = static_cast<uint8_t>(i);
  EXPECT_EQ(Run(OpWriteData), 0);
  EXPECT_EQ(chip.eeprom, std::vector<uint8_t>(codeBuffer + 0x1000, codeBuffer + 0x1100));
  const Lines head = Join({Entry8535(), PowerCheck(), HvEepromWrite(0, 0, false, kStep), Hv().Flush(),
                           HvEepromWrite(1, 1, false, kStep)});
  EXPECT_TRACE(Head(Trace(), head.size()), head);
  EXPECT_EQ(Run(OpReadData), 0);
  const Lines read = Join({Entry8535(), PowerCheck(), Hv(kStep).BusRead(true).Flush(), HvEepromRead(0, false, kStep)});
  EXPECT_TRACE(Head(Trace(), read.size()), read);
}

// ---------------------------------------------------------------- operations

TEST_F(At90S8535HvTest, BlankStopsAtTheFirstByteThatIsNotErased) {
  AvrHvChip& chip = SelectChip("AT90S8535 4", "AT90S8535", 0x2000, 0x200);
  chip.flash[0x123] = 0x7F;
  chip.flash[0x1000] = 0x00;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x123);
  EXPECT_EQ(errorData, 0x7F);
  const Lines trace = Trace();
  EXPECT_EQ(Count(trace, "--- read 64"), 1 + 5);
  const Lines last = HvFlashBlock(0x100, 64, kStep);
  EXPECT_TRACE(Tail(trace, last.size() + 3), Join({last, SuppliesOff()}));
}

// The ATtiny28 writes 1024 words, the last at 0x7FE, sent after the words at 0,
// 16, 32 ...
TEST_F(At90S8535HvTest, WriteSendsEverySixteenBytes) {
  AvrHvChip& chip = SelectChip("ATTINY28 1", "ATtiny28", 0x800, 1);
  moduletest::FillBuffer(codeBuffer, 0x800);
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  EXPECT_EQ(Count(trace, "WR low"), 2048);  // two per word
  const size_t wordLines = WordWrite(kStep, 2, 0, 0).size();
  const size_t start = EntryTiny28().size() + PowerCheck().size();
  EXPECT_EQ(trace[start + wordLines], "--- flush");
  EXPECT_EQ(trace[start + wordLines + 1 + 8 * wordLines], "--- flush");
  EXPECT_EQ(Count(trace, "--- flush"), Count(Join({EntryTiny28(), PowerCheck()}), "--- flush") + 128 + 2);
  EXPECT_EQ(chip.flash, std::vector<uint8_t>(codeBuffer, codeBuffer + 0x800));
  EXPECT_EQ(chip.cycles.back(), (AvrHvCycle{0x10, 0x3FF, codeBuffer[0x7FF]}));
}

// At90S8515Hv sends every 256 bytes.
TEST_F(At90S8535HvTest, At90S8515WriteSendsEvery256Bytes) {
  SelectChip("AT90S8515 1", "AT90S4414", 0x1000, 0x100);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(Count(Trace(), "--- flush"), Count(Join({Entry8515(), PowerCheck()}), "--- flush") + 16 + 2);
}

// ReadConfig: the fuse-and-lock byte into word 0 and its top two bits into the
// lock mode; VCC stays routed. The lock bytes of the modes.
TEST_F(At90S8535HvTest, ReadConfigAndTheLockModes) {
  AvrHvChip& chip = SelectChip("AT90S8535 4", "AT90S8535", 0x2000, 0x200);
  chip.lockByte = 0x9F;  // the fuse-and-lock byte (BS1 high)
  optionRecord[128] = 0;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(optionRecord[0], 0x9Fu);
  EXPECT_EQ(optionRecord[128], 2u);
  EXPECT_EQ(LogLines(), Lines{"Fuse=9f"});
  EXPECT_TRACE(Trace(), Join({Entry8535(),
                              Hv(kStep).BusRead(false).High("OE").Low("BS1").Command(0x04).High("BS1").Low("OE")
                                  .BusRead(true).Flush().Sample().High("OE").Flush(),
                              Route("SettingVppPin", 0), Hv().Reply()}));

  struct Case {
    uint32_t mode;
    uint8_t lock;
  };
  for (const Case& c : {Case{0, 0x00}, Case{1, 0x04}, Case{2, 0x02}, Case{3, 0x06}, Case{7, 0x00}}) {
    SCOPED_TRACE(c.mode);
    optionRecord[128] = c.mode;
    EXPECT_EQ(Run(OpLock), 0);
    EXPECT_EQ(chip.lockByte, c.lock);
  }
  // Lock enters twice (the lock-bit write enters once more), then VPP off and VCC off.
  EXPECT_TRACE(Trace(), Join({Entry8535(), PowerCheck(), Entry8535(),
                              Hv(kStep).High("OE").Low("BS1").Command(0x20).Data(0x00).WrPulse().Wait("CmdWait1ms", 2)
                                  .Flush(),
                              SuppliesOff()}));
}

// The ATtiny28 and the AT90S2333 keep BS1 low for the sample and leave the lock
// mode alone; their lock modes: 1 gives 0x04, any other 0x00.
TEST_F(At90S8535HvTest, TheSmallChipsReadTheFuseByteWithBs1Low) {
  AvrHvChip& chip = SelectChip("AT90S2333 1", "AT90S2333", 0x800, 0x80);
  chip.fuseLow = 0xDA;
  optionRecord[128] = 1;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(optionRecord[0], 0xDAu);
  EXPECT_EQ(optionRecord[128], 1u);
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_EQ(chip.lockByte, 0x04);
  optionRecord[128] = 3;
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_EQ(chip.lockByte, 0x00);
  optionRecord[0] = 0xFFFFFF5A;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_EQ(chip.fuseLow, 0x5A);
}

// At90S2333Hv: a chip that does not follow the clock line ends the operation
// with errorFlag 1 and VCC off, without a message.
TEST_F(At90S8535HvTest, TheClockLineCheckOfTheAt90S2333) {
  AvrHvChip& chip = SelectChip("AT90S2333 2", "AT90S4433", 0x1000, 0x100);
  EXPECT_EQ(Run(OpErase), 0);
  const Lines entry = Entry2333();
  EXPECT_TRACE(Head(Trace(), entry.size()), entry);
  EXPECT_TRACE(Tail(Trace(), 6), Join({Hv().Put("CmdWait10ms").Put("CmdWait10ms").Flush(), SuppliesOff()}));

  chip.clockEchoes = false;
  for (int32_t code : {OpErase, OpRead, OpWriteData, OpReadConfig}) {
    SCOPED_TRACE(code);
    errorFlag = 0;
    ui.ClearMessages();
    EXPECT_EQ(Run(code), 1);
    EXPECT_TRACE(Trace(), Join({Entry2333Check(), {"CmdSetting SettingVccPin 0"}}));
    EXPECT_TRUE(MessageTexts().empty());
  }
  // EEPROM writes always load the high address byte; reads only above 255 bytes.
  chip.clockEchoes = true;
  errorFlag = 0;
  EXPECT_EQ(Run(OpWriteData), 0);
  const Lines write = Join({Entry2333(), PowerCheck(), HvEepromWrite(0, codeBuffer[0x1000], true, kStep)});
  EXPECT_TRACE(Head(Trace(), write.size()), write);
}

// At90S2333Hv's Lock enters programming mode, checks the power, then enters once
// more with VPP still on RESET. A chip that follows the clock line at the first
// entry and no longer at the second ends the Lock with errorFlag 1 and, after the
// entry's own VCC off, VPP off, then VCC: no supply stays on, on every line of
// the keyword, and no lock byte is written.
TEST_F(At90S8535HvTest, ALockWhoseSecondEntryFailsLeavesNoSupplyOn) {
  struct Case {
    const char* line;
    const char* name;
    int32_t flash, eeprom;
  };
  const Case cases[] = {{"AT90S2333 1", "AT90S2333", 0x800, 0x80},
                        {"AT90S2333 2", "AT90S4433", 0x1000, 0x100},
                        {"AT90S2333 3", "ATmega8@AT90S2333", 0x2000, 0x200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    AvrHvChip& chip = SelectChip(c.line, c.name, c.flash, c.eeprom);
    // XTAL1 follows at the first entry's two samples (low, then high) only.
    int samples = 0;
    model.OnCommand(CmdSampleLines, [&samples](qeltest::ProgrammerModel& m, const qeltest::ProgrammerModel::Bytes&) {
      ++samples;
      m.AppendReply({static_cast<uint8_t>(samples == 2 ? 1 : 0)});
    });
    errorFlag = 0;
    EXPECT_EQ(Run(OpLock), 1);
    EXPECT_TRACE(Trace(), Join({Entry2333(), PowerCheck(), Entry2333Check(), {"CmdSetting SettingVccPin 0"},
                                ThenNextWrite(), {"--- flush"}, SuppliesOff()}));
    EXPECT_TRUE(model.VppPins().empty());
    EXPECT_TRUE(model.VccPins().empty());
    EXPECT_TRUE(chip.cycles.empty());
    model.OnCommand(CmdSampleLines, {});
  }
}

// At90S8515Hv's entry samples have a reply of their own: ReadConfig gets the
// fuse byte, not a sample.
TEST_F(At90S8535HvTest, TheEntrySamplesOfTheAt90S8515AreNotTakenForData) {
  AvrHvChip& chip = SelectChip("AT90S8515 2", "AT90S8515", 0x2000, 0x200);
  chip.lockByte = 0xDF;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(optionRecord[0], 0xDFu);
  EXPECT_EQ(optionRecord[128], 3u);
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_EQ(std::vector<uint8_t>(chipId, chipId + 3), (std::vector<uint8_t>{0x1E, 0x93, 0x07}));
}

// ReadId logs the three bytes; the ATtiny28 checks no power first.
TEST_F(At90S8535HvTest, ReadIdReadsThreeSignatureBytes) {
  SelectChip("ATTINY28 1", "ATtiny28", 0x800, 1);
  errorFlag = 0;
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_EQ(LogLines(), Lines{"ID: 1e,93,07"});
  Hv bytes(kStep);
  for (int i = 0; i < 3; ++i) {
    bytes.High("OE").Low("BusRead").Command(0x08).Address(i).High("BusRead").Low("BS1").Low("OE").Flush().Sample();
  }
  EXPECT_TRACE(Trace(), Join({EntryTiny28(), bytes.Flush(), SuppliesOff(), ThenNextWrite(), Hv().Reply()}));
}

// The ATtiny28's calibration byte: stored when option word 64 lies in the flash.
TEST_F(At90S8535HvTest, TheAtTiny28CalibrationByte) {
  AvrHvChip& chip = SelectChip("ATTINY28 1", "ATtiny28", 0x800, 1);
  chip.calibration = {0xC7, 0, 0, 0};
  struct Case {
    uint32_t address;
    const char* log;
  };
  const Case cases[] = {{0, "Calibration is 0xC7"},
                        {0x7FF, "Calibration 0xC7 saved to file buffer at:07FF"},
                        {0x800, "Calibration is 0xC7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    optionRecord[64] = c.address;
    codeBuffer[0x7FF] = 0;
    MainForm->RichEdit2->Clear();
    errorFlag = 1;
    EXPECT_EQ(Run(OpReadCalibration), 0);
    EXPECT_EQ(LogLines(), Lines{c.log});
    EXPECT_EQ(codeBuffer[0x7FF], c.address == 0x7FF ? 0xC7 : 0);
  }
  EXPECT_TRACE(Trace(), Join({EntryTiny28(),
                              Hv(kStep).High("OE").Low("BusRead").Command(0x08).Address(0).High("BusRead").High("BS1")
                                  .Low("OE").Flush().Sample().Flush(),
                              SuppliesOff(), ThenNextWrite(), Hv().Reply()}));
}

}  // namespace

namespace {

// Erase (VPP once more, the chip erase, the long wait; two 10 ms waits on the
// AT90S2333), Verify in blocks of 32 and WriteConfig of the fuse byte.
TEST_F(At90S8535HvTest, EraseVerifyAndWriteConfig) {
  AvrHvChip& chip = SelectChip("AT90S8535 3", "AT90S4434", 0x1000, 0x100);
  chip.flash[7] = 0;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Join({Entry8535(), Route("SettingVppPin", 9), PowerCheck(),
                              Hv(kStep).BusRead(false).High("OE").Command(0x80).WrPulse().Put("CmdWaitLong").Flush(),
                              SuppliesOff()}));
  EXPECT_EQ(chip.flash[7], 0xFF);

  std::fill(codeBuffer, codeBuffer + 0x1000, 0xFF);
  chip.flash[0x21] = 0x33;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x21);
  EXPECT_EQ(errorData, 0x33);
  EXPECT_TRACE(Trace(), Join({Entry8535(), PowerCheck(), Hv(kStep).BusRead(true).Flush(), HvFlashBlock(0, 32, kStep),
                              HvFlashBlock(32, 32, kStep), SuppliesOff()}));

  optionRecord[0] = 0xFFFFFFDE;
  errorFlag = 0;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_TRACE(Trace(), Join({Entry8535(), PowerCheck(),
                              Hv(kStep).High("OE").Low("BS1").Command(0x40).Data(0xDE).WrPulse().Wait("CmdWait1ms", 2)
                                  .Flush(),
                              SuppliesOff()}));
  EXPECT_EQ(chip.fuseLow, 0xDE);
}

}  // namespace
