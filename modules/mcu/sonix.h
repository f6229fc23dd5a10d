#pragma once
// What the two Sonix one-time-programmable modules share: the code area a
// device line gives ("len=" 16-bit words), the placements the device name's
// pin-count markers call for, and the bit doubling of the serial design.
#include <array>
#include <cstdint>
#include <initializer_list>

namespace mcu {

// The last byte index of a code area of `len=` 16-bit words (2 x words - 1); -1
// when the device line gives no words above 0.
int32_t SonixCodeLast();

// Whether a code area up to `codeLast`, read in whole 64-byte blocks straight
// into the buffer, can be served: without words, or too large for the buffer,
// the chip is refused.
bool SonixCodeAreaUsable(int32_t codeLast);

// Every "<n>Pin" marker of the device name draws the DIP placement of n pins;
// "48Pin" the 48-pin socket from socket pin 45.
void ShowSonixPlacements(std::initializer_list<int32_t> dipPinCounts);

// The byte of one nibble with every bit doubled: bit 3 becomes 0xC0, bit 2
// 0x30, bit 1 0x0C and bit 0 0x03.
constexpr uint8_t DoubleSonixNibble(uint32_t nibble) {
  uint8_t byte = 0;
  for (int32_t bit = 0; bit < 4; ++bit) {
    if (nibble >> bit & 1) byte = static_cast<uint8_t>(byte | 3u << (2 * bit));
  }
  return byte;
}

// The four bytes a 16-bit word travels as on the serial line, highest nibble first.
constexpr std::array<uint8_t, 4> SonixWordBytes(uint32_t value) {
  return {DoubleSonixNibble(value >> 12 & 0xF), DoubleSonixNibble(value >> 8 & 0xF), DoubleSonixNibble(value >> 4 & 0xF),
          DoubleSonixNibble(value & 0xF)};
}

}  // namespace mcu
