#pragma once
// Trace pieces of the SPI memory modules: chip select on control line 4, bytes
// out with SpiSend and in with SpiReceive.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "modules/memory/memory_module_test.h"

namespace spitest {

using namespace memorytest;

inline std::string Send(int byte) { return "SpiSend " + Hex(byte); }

// Chip select is control line 4, active low.
inline const std::string kSelect = LineLow(4);
inline const std::string kDeselect = LineHigh(4);

// `count` bytes sent one after another.
inline Lines Sends(const uint8_t* bytes, int count) {
  Lines lines;
  for (int i = 0; i < count; ++i) lines.push_back(Send(bytes[i]));
  return lines;
}

// One instruction framed by chip select.
inline Lines Instruction(std::initializer_list<int> bytes) {
  Lines lines = {kSelect};
  for (int byte : bytes) lines.push_back(Send(byte));
  lines.push_back(kDeselect);
  return lines;
}

// A read instruction with a three-byte address, the chip left selected.
inline Lines ReadCommand(int32_t address) {
  return {kSelect, Send(0x03), Send(address >> 16 & 0xFF), Send(address >> 8 & 0xFF), Send(address & 0xFF)};
}

// `count` receives and the reply that fetches them.
inline Lines Receives(int count) { return Join({Repeat({"SpiReceive"}, count), {"CmdReply64", "--- read 64"}}); }
inline Lines Batch() { return Receives(64); }

// The chip's VCC routed off and on again after chip select high (the routing's
// own 10 ms wait and the module's go out together), ending with the routing's
// wait after switching on.
inline Lines PowerCycle(int vccPin) {
  return {kDeselect,
          "--- flush",
          "CmdSetting SettingVccPin 0",
          "--- flush",
          "CmdWait10ms",
          "CmdWait10ms",
          "--- flush",
          "CmdSetting SettingVccPin " + Number(vccPin),
          "--- flush",
          "CmdWait10ms"};
}

inline Lines VccOff() { return {"--- flush", "CmdSetting SettingVccPin 0"}; }

class SpiModuleTest : public MemoryModuleTest {
 protected:
  // What an SPI module's init sends: the set-up pairs, the design, ground, the
  // VCC level and VPP 0 V, then (where the module sets them) the pull-ups.
  static Lines InitTrace(int gndPin, int vccTenths, bool pullUps) {
    Lines lines = Join({{"SerialSetupA 8", "SerialSetupB 8"}, LoadBitstream(),
                        {"CmdSetting SettingGndPin " + Number(gndPin), "--- flush"}, VccLevelLines(vccTenths),
                        {"--- flush"}, Head(VppLevelLines(0), 5)});
    if (pullUps) Append(lines, {"--- flush", "CmdWait10ms", "--- flush", "CmdSetting SettingPullUps 1"});
    return lines;
  }
};

}  // namespace spitest
