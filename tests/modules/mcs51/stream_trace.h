#pragma once
// The 8051 trace pieces on moduletest::Stream (modules/common/stream_trace.h):
// the address of the Philips and SST89 modules and their block reads.
#include <cstdint>

#include "mcs51_module_test.h"
#include "modules/common/stream_trace.h"

namespace mcs51test {

using moduletest::Stream;

// SetAddress of the Philips and SST89 modules: bits 8-13 on pins 21-26, 14 and 15
// on pins 14 and 15.
inline Lines AddressTo15(int32_t address) { return AddressLines(address, {21, 22, 23, 24, 25, 26, 14, 15}); }
inline Stream& At(Stream& s, int32_t address) { return s.Put(AddressTo15(address)); }
// Their 256-byte block reads from 0 while the block is below the last address.
inline void Pages(Stream& s, int32_t lastAddress) {
  for (int32_t page = 0; page < lastAddress; page += 256) At(s, page).Read256();
}
// The blocks, then VPP and VCC off: the end of a read or a comparison; what the
// stream sent.
inline Lines PagesThenOff(Stream& s, int32_t lastAddress) {
  Pages(s, lastAddress);
  return s.SuppliesOff().Sent();
}
// The end of a Write: port 0 back to 0 goes out with the last block, then VPP and
// VCC off.
inline Lines WriteEnd() {
  Stream end;
  return end.Port(0, 0).Flush().SuppliesOff().Sent();
}

}  // namespace mcs51test
