#pragma once
// The fixture of the AVR module tests: the common module fixture with the AVR
// designs in the working folder (the high-voltage parallel designs with their
// step command and named control lines, and "qel6620.bit", which the pin-map
// modules load), and the trace pieces of the high-voltage parallel protocol.
//
//   class AvrHvTest : public avrtest::AvrModuleTest {};
//   TEST_F(AvrHvTest, Lock) {
//     Select("ATMEGA48 1", "ATmega48");          // as the device dialog does
//     qeltest::AvrHvChip chip(model, qeltest::AvrHvWiring::ControlLines(), 4096, 256);
//     EXPECT_EQ(Run(OpLock), 0);
//     EXPECT_TRACE(Trace(), Join({VccLevel(5000), Entry(), PowerCheck(),
//                                 Hv().High("OE").Low("BS1").Command(0x20).Data(0xFC) ...}));
//   }
//
// Hv builds trace lines from the protocol's steps, one call a step: High("OE")
// is the line "OE high" (the control line written through register 18), Step()
// the design's "HvStep", Command(c), Address(a) and Data(d) the three byte loads
// with their XTAL1 pulse. A style puts the step command where a design wants it:
// before every line write, or before the bus-direction line.
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <initializer_list>
#include <memory>
#include <string>

#include "modules/common/module_test.h"
#include "support/avr_chips.h"
#include "support/avr_design_opcodes.h"
#include "support/avr_hvs_chip.h"
#include "support/avr_serial_chip.h"
#include "support/mcs51_design_opcodes.h"
#include "support/memory_design_opcodes.h"

namespace avrtest {

using namespace moduletest;

// The high-voltage parallel designs of the control-line modules.
inline constexpr const char* kHvDesigns[] = {
    "at90s8515dip40.bit",    "atiny2313dip20.bit",  "atiny26dip21.bit",
    "atmega8dip28.bit",      "atmega8pin32.bit",    "at90s8535dip40std.bit",
    "at90s8535dip40.bit",    "at90s8515plcc44.bit", "at90s8535plcc44.bit",
};

// The serial programming designs (the in-system cable's, the socket packages' and
// the 8051 pinout design of the ATmega162).
inline constexpr const char* kSerialDesigns[] = {
    "at89s52isp.bit", "AtIspdip8.bit", "AtIspdip28.bit", "AtIspdip41.bit", "AtIspdip40.bit", "at89s52dip40.bit",
};

// The high-voltage serial designs.
inline constexpr const char* kHvSerialDesigns[] = {
    "Atiny12.bit", "Atiny15.bit", "Atiny12std.bit", "Atiny15std.bit", "Atiny13std.bit",
};

// Where a design wants its step command besides the fixed points.
struct HvStyle {
  bool stepBeforeLines = false;  // before every control-line write
  bool stepInBusRead = false;    // before the bus-direction line of SetBusRead
};

// Trace lines of the high-voltage parallel protocol, step by step.
class Hv {
 public:
  explicit Hv(HvStyle style = {}) : style_(style) {}

  Hv& Step() { return Put("HvStep"); }
  Hv& High(const std::string& signal) { return LineTo(signal, true); }
  Hv& Low(const std::string& signal) { return LineTo(signal, false); }
  Hv& LineTo(const std::string& signal, bool high) {
    if (style_.stepBeforeLines) Step();
    return Put(signal + (high ? " high" : " low"));
  }
  // SetBusRead: BusRead high while the chip drives the bus.
  Hv& BusRead(bool chipDrives) {
    if (style_.stepInBusRead) Step();
    return LineTo("BusRead", chipDrives);
  }
  // The byte on port 0 and an XTAL1 pulse.
  Hv& Clock(int value) { return Put("CmdPort0 " + Hex(value)).High("XTAL1").Low("XTAL1"); }
  Hv& Address(int value) { return Low("XA0").Low("XA1").Clock(value); }
  Hv& Data(int value) { return Step().High("XA0").Low("XA1").Clock(value); }
  Hv& Command(int value) { return Step().Low("XA0").High("XA1").Clock(value); }
  Hv& Pulse(const std::string& signal) { return High(signal).Low(signal); }
  Hv& WrPulse() { return Low("WR").High("WR"); }
  Hv& Sample() { return Put("CmdSampleBus"); }
  Hv& Flush() { return Put("--- flush"); }
  Hv& Reply() { return Put("CmdReply64").Put("--- read 64"); }
  Hv& Wait(const std::string& wait, int count = 1) {
    for (int i = 0; i < count; ++i) Put(wait);
    return *this;
  }
  Hv& Add(const Lines& lines) {
    Append(lines_, lines);
    return *this;
  }
  Hv& Put(const std::string& line) {
    lines_.push_back(line);
    return *this;
  }

  operator Lines() const { return lines_; }  // NOLINT: a builder reads as its lines
  const Lines& lines() const { return lines_; }

 private:
  HvStyle style_;
  Lines lines_;
};

// ---------------------------------------------------------------- what the supply services send

// A VCC level: the setting in a write of its own, then its 10 ms wait in another.
inline Lines VccLevel(int millivolts) {
  return {"CmdSetting SettingVccLevel " + Number(millivolts / 100), "--- flush", "CmdWait10ms", "--- flush"};
}

// The init's levels after GND: VCC, then VPP through 0.
inline Lines InitLevels(int vccMillivolts, int vppMillivolts = 12000) {
  return Join({VccLevel(vccMillivolts), TraceText(R"(
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel )" + Number(vppMillivolts / 100))});
}

inline Lines Route(const std::string& setting, int pin) {
  return {"CmdSetting " + setting + " " + Number(pin), "--- flush"};
}

// VPP routed off, then VCC: the trace up to the VCC setting (its 10 ms wait goes
// out with the next write: ThenNextWrite()).
inline Lines PowerOff() { return SuppliesOff(); }

// ---------------------------------------------------------------- protocol pieces

// A flash word read: the read command, the low and high address bytes (BS1 low,
// then high), BusRead high, [the queue sent], then the low and high byte sampled
// with OE low, and the bus taken back.
inline Lines HvWordRead(int byteAddress, HvStyle style = {}, bool flush = true) {
  const int word = byteAddress >> 1;
  Hv lines(style);
  lines.Step().BusRead(false).High("OE").Low("BS1").Command(0x02).Address(word & 0xFF).High("BS1").Address(
      (word >> 8) & 0xFF);
  lines.BusRead(true);
  if (flush) lines.Flush();
  return lines.Low("BS1").Low("OE").Sample().High("BS1").Sample().High("OE").BusRead(false);
}

// `bytes` of flash from `off` in word reads, then the reply.
inline Lines HvFlashBlock(int off, int bytes, HvStyle style = {}, bool flush = true) {
  Hv lines(style);
  for (int i = 0; i < bytes; i += 2) lines.Add(HvWordRead(off + i, style, flush));
  return lines.Reply();
}

// An EEPROM byte read: the read command, the low address byte (and, when
// `highByte`, BS1 high and the high address byte), one sample with OE low.
inline Lines HvEepromRead(int address, bool highByte, HvStyle style = {}) {
  Hv lines(style);
  lines.BusRead(false).High("OE").Low("BS1").Command(0x03).Address(address & 0xFF);
  if (highByte) lines.High("BS1").Address((address >> 8) & 0xFF);
  return lines.BusRead(true).Low("BS1").Low("OE").Sample().High("OE").BusRead(false);
}

// An EEPROM byte write: the write command, the address bytes, the data byte, a WR
// pulse and 3 ms.
inline Lines HvEepromWrite(int address, int value, bool highByte, HvStyle style = {}) {
  Hv lines(style);
  lines.BusRead(false).High("OE").Low("BS1").Command(0x11).Address(address & 0xFF);
  if (highByte) lines.High("BS1").Address((address >> 8) & 0xFF).Low("BS1");
  return lines.Data(value).WrPulse().Wait("CmdWait1ms", 3);
}

// Every design of the family's modules, with the opcodes it is decoded by.
inline void AddDesigns(const std::function<void(const std::string&, const qeltest::OpcodeTable&)>& add) {
  for (const char* name : kHvDesigns) add(name, qeltest::AvrHvParallelOpcodes());
  for (const char* name : kSerialDesigns) add(name, qeltest::At89sSerialOpcodes());
  for (const char* name : kHvSerialDesigns) add(name, qeltest::AvrHvSerialOpcodes());
  add("ATdip20spi.bit", qeltest::SpiOpcodes());
  // The 8051 family's parallel design, loaded by the pin-map modules too.
  add("qel6620.bit", qeltest::Mcs51ParallelOpcodes());
}

class AvrModuleTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    AddDesigns([this](const std::string& file, const qeltest::OpcodeTable& opcodes) { AddDesignFile(file, opcodes); });
    // The PLCC44 placement picture of the 44-pin packages.
    std::ifstream picture(std::string(QEL_SOURCE_DIR) + "/data/Place/P44.bmp", std::ios::binary);
    platform_test::WriteFile(folder / "Place/P44.bmp", std::string(std::istreambuf_iterator<char>(picture), {}));
  }

  // A chip on the control-line designs.
  qeltest::AvrHvChip& SeatHvChip(int32_t flashBytes, int32_t eepromBytes,
                                 qeltest::AvrHvWiring wiring = qeltest::AvrHvWiring::ControlLines(),
                                 int32_t flashPageWords = 0, int32_t eepromPageBytes = 0) {
    chip_ = std::make_unique<qeltest::AvrHvChip>(model, wiring, flashBytes, eepromBytes, flashPageWords,
                                                 eepromPageBytes);
    return *chip_;
  }

  // A chip on the serial programming designs.
  qeltest::AvrSerialChip& SeatSerialChip(int32_t flashBytes, int32_t eepromBytes, int32_t flashPageWords = 0,
                                         int32_t eepromPageBytes = 0) {
    serialChip_ = std::make_unique<qeltest::AvrSerialChip>(model, flashBytes, eepromBytes, flashPageWords,
                                                           eepromPageBytes);
    return *serialChip_;
  }

  // A chip on the high-voltage serial designs.
  qeltest::AvrHvsChip& SeatHvsChip(int32_t flashBytes, int32_t eepromBytes) {
    hvsChip_ = std::make_unique<qeltest::AvrHvsChip>(model, flashBytes, eepromBytes);
    return *hvsChip_;
  }

  std::unique_ptr<qeltest::AvrHvChip> chip_;
  std::unique_ptr<qeltest::AvrSerialChip> serialChip_;
  std::unique_ptr<qeltest::AvrHvsChip> hvsChip_;
};

}  // namespace avrtest
