#pragma once
// Trace pieces of the 29F engine's modules on the universal parallel design, beside
// those of universal_parallel_trace.h: the address routine, the program and erase
// sequences, the end of the 12 V operations.
#include <cstdint>
#include <string>

#include "modules/memory/memory_module_test.h"
#include "modules/common/module_types.h"
#include "universal_parallel_trace.h"

namespace memorytest {

// The address routine: every line above the chip's range high, A0..A7 reversed on
// port 1, A8..A18 on socket pins 31, 30, 27, 29, 8, 32, 33, 7, 6, 34, 5, then WE#
// (socket pin 35) high.
inline Lines Address(uint32_t address, uint32_t size) {
  return Join({ParallelAddressLines(address | (0u - size), {31, 30, 27, 29, 8, 32, 33, 7, 6, 34, 5}), {"CmdPinHigh 35"}});
}

inline Lines Nops(int count) {
  if (count == 0) return {};
  return {count == 1 ? std::string("CmdNop") : "CmdNop x" + Number(count)};
}

// AA, 55, A0, the address, the byte on port 2, the WE# strobe, the wait.
inline Lines ProgramByte(int32_t address, uint8_t data, uint32_t size, int waitUnits) {
  return Join({{"ParCommandWriteA 0xAA", "ParCommandWriteB 0x55", "ParCommandWriteA 0xA0"},
               Address(static_cast<uint32_t>(address), size),
               {"CmdPort2 " + Hex(data), "ParStrobePin35"},
               Nops(waitUnits)});
}

inline Lines ChipErase() {
  return {"ParCommandWriteA 0xAA", "ParCommandWriteB 0x55", "ParCommandWriteA 0x80",
          "ParCommandWriteA 0xAA", "ParCommandWriteB 0x55", "ParCommandWriteA 0x10"};
}

inline Lines AllPins(bool high) {
  Lines lines;
  for (int pin = 1; pin <= 40; ++pin) lines.push_back((high ? "CmdPinHigh " : "CmdPinLow ") + Number(pin));
  lines.push_back("--- flush");
  return lines;
}

// How the 12 V operations end: VPP and VCC routed off, then VPP back to 0 V (its
// last 10 ms wait queued).
inline Lines HighVoltageOff() {
  return Join({SuppliesOff(), ThenNextWrite(), {"--- flush"}, Head(VppLevelLines(0), 5)});
}

}  // namespace memorytest
