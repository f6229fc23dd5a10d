#pragma once
// Trace pieces of the modules on the flash-bus designs: bus lines through port 2,
// the address in registers 21..23, command slots, the read and write states.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "modules/memory/memory_module_test.h"

namespace memorytest {

// Bus line n high or low.
inline std::string BusHigh(int line) { return "CmdPort2 " + Hex(line | 0x80); }
inline std::string BusLow(int line) { return "CmdPort2 " + Hex(line); }

// Registers 21, 22, 23 := address bits 0..7, 8..15, 16..23.
inline Lines FlashAddress(int32_t address) {
  return {"CmdWriteRegister 21 " + Number(address & 0xFF), "CmdWriteRegister 22 " + Number(address >> 8 & 0xFF),
          "CmdWriteRegister 23 " + Number(address >> 16 & 0xFF)};
}

// A command slot: port 2 := slot x 16 + 7, control line 4 low and high.
inline Lines FlashSlot(int slot) {
  return {"CmdPort2 " + Hex(slot * 16 + 7), "CmdWriteRegister 18 4", "CmdWriteRegister 18 132"};
}
inline Lines FlashSlots(std::initializer_list<int> slots) {
  Lines lines;
  for (int slot : slots) Append(lines, FlashSlot(slot));
  return lines;
}

// Write state: line 1 low, line 3 high, line 2 low. Read state: line 1 high, line 3
// low, line 2 low.
inline Lines FlashWriteState() { return {BusLow(1), BusHigh(3), BusLow(2)}; }
inline Lines FlashReadState() { return {BusHigh(1), BusLow(3), BusLow(2)}; }

// One write cycle: the word on the bus, line 4 low and high.
inline Lines FlashBusWriteLines(uint16_t data) {
  return {"FbusDriveWord " + Hex(data & 0xFF) + " " + Hex(data >> 8), BusLow(4), BusHigh(4)};
}

// One block read: (0x41, units) and its raw block (128 units: 8192 bytes).
inline Lines FlashBlockRead(int units = 128) {
  return {"FbusReadBlock " + Number(units), "--- read " + Number(units * 64)};
}

// VCC routed: the setting, then its 10 ms wait queued. VPP routed.
inline Lines VccPin(int pin) { return {"CmdSetting SettingVccPin " + Number(pin), "--- flush", "CmdWait10ms"}; }
inline Lines VppPin(int pin) { return {"CmdSetting SettingVppPin " + Number(pin), "--- flush"}; }

// The usual preparation: VCC off, 10 ms, VCC on `vccPin`, 10 ms, the power check,
// slot 0, lines 2, 4, 3, 5 high and 6 low, address 0, line 1 high, line 3 low, bus
// mode 0.
inline Lines PrepareFlashBusLines(int vccPin) {
  return Join({VccPin(0), {"CmdWait10ms", "--- flush"}, VccPin(vccPin), {"CmdWait10ms"}, PowerCheck(), FlashSlot(0),
               {BusHigh(2), BusHigh(4), BusHigh(3), BusHigh(5), BusLow(6)}, FlashAddress(0),
               {BusHigh(1), BusLow(3), "CmdSetting SettingBusMode 0", "--- flush"}});
}

}  // namespace memorytest
