#pragma once
// Trace pieces of the modules on the universal parallel design ("qel6620.bit"),
// as the memory fixture decodes them. "--- flush" stands between two writes, so a
// piece that ends with a queued command leaves the next piece to begin with it.
// The address window of the modules that take one is set here too.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "modules/common/module_types.h"
#include "modules/memory/memory_module_test.h"

namespace memorytest {

// VCC routed to a pin: the setting goes out at once, its 10 ms wait with the next
// write.
inline Lines Vcc(int pin) { return {"CmdSetting SettingVccPin " + Number(pin), "--- flush", "CmdWait10ms"}; }
// The programmer's outputs reset, as these modules' inits send it: VCC routing
// off, the clock off (register 29 after it), ground off, VPP at 0 V, the bus mode
// 15 queued.
inline Lines ResetOutputs() {
  return Join({{"CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms", "--- flush", "CmdSetting SettingClockPin 0",
                "--- flush", "CmdWriteRegister 29 134", "--- flush", "CmdSetting SettingGndPin 0", "--- flush"},
               VppLevelLines(0),
               {"CmdSetting SettingBusMode 15"}});
}
// The design's 1024-byte block read from the address just set.
inline Lines ParBlockRead() { return {"ParReadBlock", "--- read 1024"}; }
// SetAllPins(low): pins 1..40 low, sent.
inline Lines AllPinsLow() {
  Lines lines;
  for (int pin = 1; pin <= 40; ++pin) lines.push_back("CmdPinLow " + Number(pin));
  return lines;
}
// An address (fill bits included) on port 1 and the pins of A8 up, then the pins
// the module raises after it.
inline Lines AddressThenHigh(uint32_t filled, std::initializer_list<int> pins, std::initializer_list<int> raised = {}) {
  Lines lines = ParallelAddressLines(filled, pins);
  for (int pin : raised) lines.push_back("CmdPinHigh " + Number(pin));
  return lines;
}

// A module's window: chip start, chip end, buffer start.
inline void SetAddressWindow(int32_t chipStart, int32_t chipEnd, int32_t bufferStart) {
  optionRecord[64] = static_cast<uint32_t>(chipStart);
  optionRecord[65] = static_cast<uint32_t>(chipEnd);
  optionRecord[66] = static_cast<uint32_t>(bufferStart);
}

}  // namespace memorytest
