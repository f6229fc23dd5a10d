#pragma once
// The two-wire bus made with pin commands (Eeprom24CxxPins, Eeprom24C00) as trace
// lines, written from the modules' bus steps: SDA on socket pin 21, SCL on 22.
#include <string>

#include "modules/memory/memory_module_test.h"

namespace memorytest {

inline std::string PinHigh(int pin) { return "CmdPinHigh " + std::to_string(pin); }
inline std::string PinLow(int pin) { return "CmdPinLow " + std::to_string(pin); }
inline std::string PinLevel(bool high, int pin) { return high ? PinHigh(pin) : PinLow(pin); }

// SDA low, SDA high, SCL high, SDA low, SCL low.
inline Lines PinStart() { return {PinLow(21), PinHigh(21), PinHigh(22), PinLow(21), PinLow(22)}; }
// SDA low, SCL high, SDA high.
inline Lines PinStop() { return {PinLow(21), PinHigh(22), PinHigh(21)}; }
// SDA high, SCL high, SCL low.
inline Lines PinAckClock() { return {PinHigh(21), PinHigh(22), PinLow(22)}; }
// Eight bits, bit 7 first, each clocked on SCL.
inline Lines PinBits(int value) {
  Lines lines;
  for (int bit = 7; bit >= 0; --bit) Append(lines, {PinLevel(value >> bit & 1, 21), PinHigh(22), PinLow(22)});
  return lines;
}
// A byte and its acknowledge clock.
inline Lines PinByte(int value) { return Join({PinBits(value), PinAckClock()}); }
// SDA released, eight clocks each sampled while SCL is high.
inline Lines PinSamples() {
  return Join({{"--- flush", "CmdSetting SettingPinRelease 21", "--- flush"},
               Repeat({PinHigh(22), "CmdSamplePins", PinLow(22)}, 8)});
}
inline Lines PinDriveSda() { return {"--- flush", "CmdSetting SettingPinDrive 21", "--- flush"}; }

// Every pin low, then high, each row flushed.
inline Lines AllPins(bool high) {
  Lines lines;
  for (int pin = 1; pin <= 40; ++pin) lines.push_back(PinLevel(high, pin));
  lines.push_back("--- flush");
  return lines;
}

// The start of every operation: supplies off, all pins low then high, pin drivers
// off, ground 20, VCC 24 routed and driven high, A0..A2 and WP low (those the chip
// has), then the power check.
inline Lines PinI2cPrepare(bool addressPins = true) {
  Lines lines = TraceText(R"(
    CmdSetting SettingVppPin 0
    --- flush
    CmdSetting SettingVccPin 0
    --- flush
    CmdWait10ms
  )");
  Append(lines, AllPins(false));
  Append(lines, AllPins(true));
  Append(lines, TraceText(R"(
    CmdWriteRegister 27 0
    --- flush
    CmdSetting SettingGndPin 20
    --- flush
    CmdSetting SettingVccPin 24
    --- flush
    CmdWait10ms
    CmdPinHigh 24
  )"));
  if (addressPins) Append(lines, {PinLow(17), PinLow(18), PinLow(19), PinLow(23)});
  Append(lines, PowerCheck());
  return lines;
}

// The end of Read and Verify: the last reply, then VCC routed off.
inline Lines PinI2cVccOff() { return {"--- read 64", "CmdSetting SettingVccPin 0"}; }

}  // namespace memorytest
