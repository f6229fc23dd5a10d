#pragma once
// Trace pieces that the parallel-mode Atmel 8051 modules (At89C5x, At89S5x,
// At89S8252) share on the 40-pin design: the levels of their Init, the steps of
// their entries from VCC on, the bus mode with the XTAL pins released, the control
// pins and VPP routed; the script lines their descriptions share. DIP40 pins: GND 20, VCC 40, VPP 31.
#include <string>

#include "modules/mcs51/mcs51_module_test.h"

namespace mcs51test {

// Init's levels: GND routed, VCC's level, VPP's level set to 0 `vppZeroes` times
// (each with its wait), then 12 V.
inline Lines At89InitLevels(int vccTenths, int vppZeroes) {
  Lines lines = {"CmdSetting SettingGndPin 20", "--- flush", "CmdSetting SettingVccLevel " + std::to_string(vccTenths),
                 "--- flush", "CmdWait10ms", "--- flush"};
  for (int i = 0; i < vppZeroes; ++i) Append(lines, {"CmdSetting SettingVppLevel 0", "--- flush", "CmdWait10ms", "--- flush"});
  lines.push_back("CmdSetting SettingVppLevel 120");
  return lines;
}

// RST high, PSEN low, ALE/PROG and EA/VPP high.
inline const Lines kAt89ControlPins = {"CmdPinHigh 9", "CmdPinLow 29", "CmdPinHigh 30", "CmdPinHigh 31"};

// VPP routed to pin 31, what was queued going out first.
inline const Lines kAt89VppOn = {"--- flush", "CmdSetting SettingVppPin 31", "--- flush"};

// The bus mode, then the XTAL pins released.
inline Lines At89BusMode(int mode) {
  return {"CmdSetting SettingBusMode " + std::to_string(mode), "--- flush", "CmdSetting SettingPinRelease 18",
          "--- flush",  "CmdSetting SettingPinRelease 19", "--- flush"};
}

// The entries from VCC on: VCC routed and its wait, bus mode 7 with the XTAL pins
// released, the clock on pin 19, VPP off, the control pins, a flush.
inline Lines At89EntryFromVcc(int vccPin = 40) {
  return Join({{"CmdSetting SettingVccPin " + std::to_string(vccPin), "--- flush", "CmdWait10ms"},
               At89BusMode(7),
               {"CmdSetting SettingClockPin 19", "--- flush", "CmdSetting SettingVppPin 0", "--- flush"},
               kAt89ControlPins,
               {"--- flush"}});
}

// The script's operations and the heading of the lock choice, as At89C5x and
// At89S5x begin it.
inline const Lines kAt89OperationLines = {"$Fonc:",    "21 Erase",     "22 Blank",
                                          "23 Write",  "24 Verify",    "26 Security",
                                          "$DisTool:", "25,29,30,31,", "$Radio1:01,Lock(加密方式)"};
// The speed choice and the empty grid that end it.
inline const Lines kAt89SpeedLines = {"$Radio2:00,Speed(烧写速度)", "Nomal(正常)", "Slower(慢速)", "$Grid1:", "$end"};

}  // namespace mcs51test
