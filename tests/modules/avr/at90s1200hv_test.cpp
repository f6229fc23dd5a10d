// At90S1200Hv ("AT90S") and At90S8515Adapter ("AT90S8515S"): AT90S chips whose
// control signals are socket pins of the row's pin map.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/main_form.h"
#include "avr_module_test.h"
#include "modules/avr/avr_entries.h"

namespace {

using namespace avrtest;  // the AVR test kit
using qeltest::AvrHvChip;
using qeltest::AvrHvCycle;
using qeltest::AvrHvWiring;

// A pin map: RESET, RDY/BSY, OE, WR, BS, XA0, XA1, XTAL1.
struct PinMap {
  int reset, rdy, oe, wr, bs, xa0, xa1, xtal1;
};
constexpr PinMap kPins20 = {11, 13, 16, 17, 18, 19, 21, 15};
constexpr PinMap kPins40 = {9, 11, 12, 13, 14, 15, 16, 19};
constexpr PinMap kPins8535 = {9, 15, 16, 17, 18, 19, 20, 28};

// Trace lines of the pin-map protocol: the signals as pin commands, the bus
// through qel6620's commands (or, for the adapter, port 0 and the bus sample).
class PinHv {
 public:
  PinHv(PinMap pins, bool adapter = false) : pins_(pins), adapter_(adapter) {}

  PinHv& High(const std::string& signal) { return Put("CmdPinHigh " + Number(Pin(signal))); }
  PinHv& Low(const std::string& signal) { return Put("CmdPinLow " + Number(Pin(signal))); }
  PinHv& Drive() { return Put("CmdSetting SettingBusMode " + Number(adapter_ ? 0 : 15)); }
  PinHv& Release() { return Put("CmdSetting SettingBusMode " + Number(adapter_ ? 1 : 9)); }
  PinHv& Clock(int value) { return Put((adapter_ ? "CmdPort0 " : "Pin20Put ") + Hex(value)).High("XTAL1").Low("XTAL1"); }
  PinHv& Command(int value) { return Low("XA0").High("XA1").Clock(value); }
  PinHv& Data(int value) { return High("XA0").Low("XA1").Clock(value); }
  PinHv& Address(int value) { return Low("XA0").Low("XA1").Clock(value); }
  PinHv& Sample() { return Put(adapter_ ? "CmdSampleBus" : "Pin20Sample"); }
  PinHv& WrPulse() { return Low("WR").High("WR"); }
  PinHv& WaitReady() { return Put("CmdSetting SettingWaitPinHigh " + Number(pins_.rdy) + " 20"); }
  PinHv& Flush() { return Put("--- flush"); }
  PinHv& Reply() { return Put("CmdReply64").Put("--- read 64"); }
  PinHv& Add(const Lines& lines) {
    Append(lines_, lines);
    return *this;
  }
  PinHv& Put(const std::string& line) {
    lines_.push_back(line);
    return *this;
  }
  operator Lines() const { return lines_; }  // NOLINT: a builder reads as its lines

 private:
  int Pin(const std::string& signal) const {
    if (signal == "RESET") return pins_.reset;
    if (signal == "RDY") return pins_.rdy;
    if (signal == "OE") return pins_.oe;
    if (signal == "WR") return pins_.wr;
    if (signal == "BS") return pins_.bs;
    if (signal == "XA0") return pins_.xa0;
    if (signal == "XA1") return pins_.xa1;
    return pins_.xtal1;
  }
  PinMap pins_;
  bool adapter_;
  Lines lines_;
};

// At90S1200Hv's entry: all pins high, the bus driven, GND and VCC at socket pin 30,
// the control pins, RDY released, VCC at the row's pin, RESET low, VPP, RESET
// high; the last pin command stays queued.
Lines Entry1200(PinMap pins, int vcc, int vpp) {
  PinHv lines(pins);
  for (int pin = 1; pin <= 40; ++pin) lines.Put("CmdPinHigh " + Number(pin));
  return lines.Flush()
      .Drive().Flush()
      .Add(Route("SettingGndPin", 20))
      .Put("CmdSetting SettingVccPin 30").Flush()
      .Put("CmdWait10ms").Low("OE").High("WR").High("RDY").Flush()
      .Add(Route("SettingPinRelease", pins.rdy))
      .Low("XTAL1").Low("XA0").Low("XA1").Flush()
      .Put("CmdSetting SettingVccPin " + Number(vcc)).Flush()
      .Put("CmdWait10ms").Flush()
      .Add(Route("SettingGndPin", 20))
      .Low("RESET").Low("BS").Flush()
      .Add(Route("SettingVppPin", vpp))
      .High("RESET");
}

// The adapter's entry: its own GND, 5.5 V, the bus driven, VCC, the control pins,
// RESET low, VPP, RESET high and the long wait; sent.
Lines EntryAdapter(PinMap pins, int vcc, int gnd) {
  PinHv lines(pins, true);
  return lines.Add(Route("SettingGndPin", gnd))
      .Add(VccLevel(5500))
      .Add(TraceText(R"(
        CmdSetting SettingVppLevel 0
        --- flush
        CmdWait10ms
        --- flush
        CmdSetting SettingVppLevel 120
        --- flush
        CmdWait10ms)"))
      .Drive().Flush()
      .Put("CmdSetting SettingVccPin " + Number(vcc)).Flush()
      .Put("CmdWait10ms").Low("OE").High("WR").High("RDY").Flush()
      .Add(Route("SettingPinRelease", pins.rdy))
      .Low("XTAL1").Low("XA0").Low("XA1").Low("RESET").Low("BS").Put("CmdWait100us").Flush()
      .Add(Route("SettingVppPin", 9))
      .High("RESET").Put("CmdWaitLong").Flush();
}

// A flash word read: both address bytes with the bus driven, the samples with the
// chip driving it.
Lines WordRead(PinMap pins, int a, bool adapter = false) {
  return PinHv(pins, adapter)
      .Drive().High("OE").Low("BS").Command(0x02).Address((a >> 1) & 0xFF).High("BS").Address((a >> 9) & 0xFF)
      .Release().Low("BS").Low("OE").Sample().High("BS").Sample().High("OE").Drive();
}

class At90S1200HvTest : public AvrModuleTest {
 protected:
  AvrHvChip& Select1200(int row, const std::string& name, PinMap pins, int32_t flash, int32_t eeprom) {
    Select("AT90S " + Number(row), name);
    EXPECT_EQ(entry, &At90S1200HvCommand);
    return SeatHvChip(flash, eeprom,
                      AvrHvWiring::PinMap(pins.oe, pins.wr, pins.bs, pins.xa0, pins.xa1, pins.xtal1, 0x26, 0x25, 9));
  }
  AvrHvChip& SelectAdapter(int row, const std::string& name, PinMap pins, int32_t flash, int32_t eeprom) {
    Select("AT90S8515S " + Number(row), name);
    EXPECT_EQ(entry, &At90S8515AdapterCommand);
    return SeatHvChip(flash, eeprom,
                      AvrHvWiring::PinMap(pins.oe, pins.wr, pins.bs, pins.xa0, pins.xa1, pins.xtal1, 0x10, 0x01, 1));
  }
};

// ---------------------------------------------------------------- describe and init

TEST_F(At90S1200HvTest, DescribesTheContactTestOfSocketPins11To30ForEveryRow) {
  struct Case {
    int row;
    uint32_t last, dataLength;
    const char* caption;
  };
  for (const Case& c : {Case{1, 0x3FF, 0x40, "20 Pin"}, Case{4, 0x1FFF, 0x200, "40 Pin"}}) {
    SCOPED_TRACE(c.row);
    MainForm->GroupBoxPar->SetCaption("");
    Select("AT90S " + Number(c.row), "AT90S1200");
    EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{c.last, c.last + 1, c.dataLength, 8, 0, 20, 0x3FFFFC00, 0}));
    EXPECT_EQ(MainForm->GroupBoxPar->Caption(), c.caption);
    EXPECT_EQ(LoadedDesign(), "qel6620.bit");
  }
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "32 WrData",
                                     "25 WrFuse", "26 Security", "$DisTool:", "28,30,", "$Radio1:00,Lock mode",
                                     "No read(禁止读写)", "No Write(禁止写)", "No used(无效)", "No lock(不加密)",
                                     "$Grid1:", "n=RCEN(内部震荡),v=1,a=0,b=0", "n=ISP(在线装载),v=1,a=0,b=5",
                                     "$end"}));
  Select("AT90S 1 cfg=1", "AT90S1200");
  EXPECT_EQ(Tail(Describe(), 2), (Lines{"$Grid1:", "$end"}));
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), InitLevels(5000)}));
  for (const char* line : {"AT90S 0", "AT90S 5", "AT90S8515S 0", "AT90S8515S 5"}) {
    ui.ClearMessages();
    Select(line, "AT90S1200");
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "}) << line;
  }
}

TEST_F(At90S1200HvTest, TheAdapterLoadsNoDesignAndHasNoContactTest) {
  SelectAdapter(3, "AT90S4434@ADP", kPins8535, 0x1000, 0x100);
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0xFFF, 0x1000, 0x100, 8, 0, 0, 0, 0}));
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Join({Route("SettingGndPin", 11), InitLevels(5500)}));
  EXPECT_EQ(LoadedDesign(), "no_part");
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "32 WrData",
                                     "25 WrFuse", "26 Security", "$DisTool:", "30,", "$Radio1:00,加密方式",
                                     "加密+禁止读写 ", "加密+禁止写", "无效 ", "不加密", "$Grid1:", "$end"}));
}

// ---------------------------------------------------------------- operations

// Pin commands from the map; VCC first at socket pin 30, then at the row's pin.
TEST_F(At90S1200HvTest, ReadDrivesThePinsOfTheMap) {
  struct Case {
    int row;
    PinMap pins;
    int vcc, vpp;
    int32_t flash;
  };
  for (const Case& c : {Case{1, kPins20, 30, 11, 0x400}, Case{4, kPins40, 40, 9, 0x2000}}) {
    SCOPED_TRACE(c.row);
    AvrHvChip& chip = Select1200(c.row, "AT90S1200", c.pins, c.flash, 0x40);
    for (size_t i = 0; i < chip.flash.size(); ++i) chip.flash[i] = static_cast<uint8_t>(i * 11);
    EXPECT_EQ(Run(OpRead), 0);
    PinHv block(c.pins);
    for (int i = 0; i < 64; i += 2) block.Add(WordRead(c.pins, i));
    const Lines start =
        Join({Entry1200(c.pins, c.vcc, c.vpp), PowerCheck(), PinHv(c.pins).Release().Flush(), block, PinHv(c.pins).Reply()});
    const Lines trace = Trace();
    EXPECT_TRACE(Head(trace, start.size()), start);
    EXPECT_TRUE(std::equal(chip.flash.begin(), chip.flash.end(), codeBuffer));
    EXPECT_EQ(Tail(trace, 3), SuppliesOff());
  }
}

// Each byte of a flash word with its WR pulse and the RDY wait; sent every 256 bytes.
TEST_F(At90S1200HvTest, WriteWaitsForReadyAfterEachByte) {
  AvrHvChip& chip = Select1200(1, "AT90S1200", kPins20, 0x400, 0x40);
  moduletest::FillBuffer(codeBuffer, 0x400);
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines word0 = PinHv(kPins20)
                          .Drive().High("OE").Low("BS").Command(0x10).Address(0).High("BS").Address(0).Low("BS")
                          .Data(codeBuffer[0]).WrPulse().WaitReady().Data(codeBuffer[1]).High("BS").WrPulse()
                          .WaitReady();
  const Lines head = Join({Entry1200(kPins20, 30, 11), PowerCheck(), word0, {"--- flush"}});
  const Lines trace = Trace();
  EXPECT_TRACE(Head(trace, head.size()), head);
  EXPECT_EQ(Count(trace, "CmdSetting SettingWaitPinHigh 13 20"), 1024);
  EXPECT_EQ(chip.flash, std::vector<uint8_t>(codeBuffer, codeBuffer + 0x400));
}

// The AT90S4414's EEPROM: four blocks of 64 into the window at 0x1000; the writes
// load the high address byte (0) for each byte.
TEST_F(At90S1200HvTest, TheEepromOfTheAt90S4414) {
  AvrHvChip& chip = Select1200(3, "AT90S4414", kPins40, 0x1000, 0x100);
  for (size_t i = 0; i < chip.eeprom.size(); ++i) chip.eeprom[i] = static_cast<uint8_t>(0xF0 - i);
  EXPECT_EQ(Run(OpReadData), 0);
  EXPECT_EQ(Count(Trace(), "--- read 64"), 1 + 4);
  EXPECT_TRUE(std::equal(chip.eeprom.begin(), chip.eeprom.end(), codeBuffer + 0x1000));

  for (int i = 0; i < 0x100; ++i) codeBuffer[0x1000 + i] = static_cast<uint8_t>(i + 7);
  EXPECT_EQ(Run(OpWriteData), 0);
  EXPECT_TRUE(std::equal(chip.eeprom.begin(), chip.eeprom.end(), codeBuffer + 0x1000));
  const Lines byte0 = PinHv(kPins40)
                          .Drive().High("OE").Low("BS").Command(0x11).Address(0).High("BS").Address(0).Low("BS")
                          .Data(7).WrPulse().Put("CmdWait1ms").Put("CmdWait1ms").Put("CmdWait1ms");
  const Lines head = Join({Entry1200(kPins40, 40, 9), PowerCheck(), byte0, {"--- flush"}});
  EXPECT_TRACE(Head(Trace(), head.size()), head);
  EXPECT_EQ(std::count(chip.commands.begin(), chip.commands.end(), 0x11), 256);
}

// The lock modes as lock bytes; the lock write waits for RDY and ends with VPP
// off, then VCC off.
TEST_F(At90S1200HvTest, LockModesAreLockBytes) {
  AvrHvChip& chip = Select1200(1, "AT90S1200", kPins20, 0x400, 0x40);
  const std::pair<uint32_t, uint8_t> cases[] = {{0, 0x00}, {1, 0x04}, {2, 0x02}, {3, 0x06}, {9, 0x00}};
  for (const auto& [mode, lock] : cases) {
    SCOPED_TRACE(mode);
    optionRecord[128] = mode;
    EXPECT_EQ(Run(OpLock), 0);
    EXPECT_EQ(chip.lockByte, lock);
  }
  EXPECT_TRACE(Trace(), Join({Entry1200(kPins20, 30, 11), PowerCheck(),
                              PinHv(kPins20).High("OE").Low("BS").Command(0x20).Data(0x00).WrPulse().WaitReady().Flush(),
                              SuppliesOff()}));
}

// ReadConfig: the fuse-and-lock byte into word 0, its top bits into the lock
// mode ("No lock" for 0xDF); VCC stays routed.
TEST_F(At90S1200HvTest, ReadConfigSetsWordZeroAndTheLockMode) {
  AvrHvChip& chip = Select1200(1, "AT90S1200", kPins20, 0x400, 0x40);
  chip.lockByte = 0xDF;
  EXPECT_EQ(Run(OpReadConfig), 0);
  EXPECT_EQ(LogLines(), Lines{"Config=df"});
  EXPECT_EQ(optionRecord[0], 0xDFu);
  EXPECT_EQ(optionRecord[128], 3u);
  EXPECT_TRACE(Trace(), Join({Entry1200(kPins20, 30, 11),
                              PinHv(kPins20).Drive().High("OE").Low("BS").Command(0x04).High("BS").Low("OE").Release()
                                  .Sample().High("OE").Flush(),
                              Route("SettingVppPin", 0), PinHv(kPins20).Reply()}));
  optionRecord[0] = 0xFFFFFF7E;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_EQ(chip.fuseLow, 0x7E);
}

// Blank: a passing check leaves VCC routed, a failing one routes it off.
TEST_F(At90S1200HvTest, BlankLeavesVccRoutedWhenItPasses) {
  AvrHvChip& chip = Select1200(1, "AT90S1200", kPins20, 0x400, 0x40);
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_EQ(Tail(Trace(), 2), (Lines{"--- read 64", "CmdSetting SettingVppPin 0"}));
  chip.flash[0x2A] = 0x00;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x2A);
  EXPECT_EQ(Tail(Trace(), 3), SuppliesOff());
}

// The adapter: its entry, Read setting the lock mode from the chip, WriteConfig
// 0x00 whatever the record, Lock entering once more, Blank leaving VCC routed.
TEST_F(At90S1200HvTest, TheAdaptersDifferences) {
  AvrHvChip& chip = SelectAdapter(4, "AT90S8535@ADP", kPins8535, 0x2000, 0x200);
  chip.lockByte = 0x3F;
  optionRecord[128] = 3;
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_EQ(optionRecord[128], 0u);
  PinHv block(kPins8535, true);
  for (int i = 0; i < 64; i += 2) block.Add(WordRead(kPins8535, i, true));
  const Lines start = Join({EntryAdapter(kPins8535, 30, 11), PowerCheck(), block, PinHv(kPins8535, true).Reply()});
  const Lines trace = Trace();
  EXPECT_TRACE(Head(trace, start.size()), start);
  // After the flash the fuse-and-lock byte in a power cycle of its own, then VCC off.
  EXPECT_EQ(Count(trace, "CmdSetting SettingVppPin 9"), 2);
  EXPECT_EQ(Tail(trace, 5), (Lines{"CmdSetting SettingVppPin 0", "--- flush", "CmdReply64", "--- read 64",
                                   "CmdSetting SettingVccPin 0"}));

  optionRecord[0] = 0xFFFFFFFF;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_EQ(chip.fuseLow, 0x00);

  optionRecord[128] = 1;
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_EQ(chip.lockByte, 0x04);
  EXPECT_TRACE(Trace(), Join({EntryAdapter(kPins8535, 30, 11), PowerCheck(), EntryAdapter(kPins8535, 30, 11),
                              PinHv(kPins8535, true).High("OE").Low("BS").Command(0x20).Data(0x04).WrPulse()
                                  .WaitReady().Flush(),
                              SuppliesOff()}));

  chip.flash[3] = 0x00;
  EXPECT_EQ(Run(OpBlank), 1);
  // A byte that is not blank routes VPP, then VCC, off: no supply stays on the chip.
  EXPECT_EQ(Tail(Trace(), 3), SuppliesOff());
  EXPECT_TRUE(model.VccPins().empty());

  errorFlag = 0;
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_EQ(LogLines().back(), "ID: 1e,93,07");
}

}  // namespace

namespace {

// Erase: VPP once more, the chip erase with two 10 ms waits; the adapter routes
// VPP and VCC off twice. Verify in blocks of 32; WriteConfig with the RDY wait.
TEST_F(At90S1200HvTest, EraseVerifyAndWriteConfig) {
  AvrHvChip& chip = Select1200(1, "AT90S1200", kPins20, 0x400, 0x40);
  chip.flash[1] = 0;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Join({Entry1200(kPins20, 30, 11), {"--- flush"}, Route("SettingVppPin", 11), PowerCheck(),
                              PinHv(kPins20).Drive().High("OE").Command(0x80).WrPulse().Put("CmdWait10ms")
                                  .Put("CmdWait10ms").Flush(),
                              SuppliesOff()}));
  EXPECT_EQ(chip.flash[1], 0xFF);

  std::fill(codeBuffer, codeBuffer + 0x400, 0xFF);
  chip.flash[0x30] = 0x00;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x30);
  PinHv blocks(kPins20);
  for (int off = 0; off < 64; off += 32) {
    for (int i = 0; i < 32; i += 2) blocks.Add(WordRead(kPins20, off + i));
    blocks.Reply();
  }
  EXPECT_TRACE(Trace(), Join({Entry1200(kPins20, 30, 11), PowerCheck(), PinHv(kPins20).Release().Flush(), blocks,
                              SuppliesOff()}));

  optionRecord[0] = 0xFFFFFFDE;
  errorFlag = 0;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  EXPECT_TRACE(Trace(), Join({Entry1200(kPins20, 30, 11), PowerCheck(),
                              PinHv(kPins20).High("OE").Low("BS").Command(0x40).Data(0xDE).WrPulse().WaitReady().Flush(),
                              SuppliesOff()}));
  EXPECT_EQ(chip.fuseLow, 0xDE);

  AvrHvChip& adapterChip = SelectAdapter(1, "AT90S4414@ADP", kPins40, 0x1000, 0x100);
  adapterChip.flash[1] = 0;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_EQ(Tail(Trace(), 9), Join({SuppliesOff(), ThenNextWrite(), {"--- flush"}, SuppliesOff()}));
  EXPECT_EQ(adapterChip.flash[1], 0xFF);
}

}  // namespace
