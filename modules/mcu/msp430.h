#pragma once
// The bit order of the MSP430 JTAG shifts: instructions (8 bits) and data words
// (16 bits) go out most significant bit first.
#include <cstdint>

namespace mcu {

// The bit a shift of `count` bits of `value` puts on TDI at step `index` (0 first).
constexpr bool JtagBit(int32_t count, uint32_t value, int32_t index) { return (value >> (count - 1 - index) & 1) != 0; }

}  // namespace mcu
