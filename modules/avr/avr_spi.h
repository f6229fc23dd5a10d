#pragma once
// The commands of the SPI byte design the ATtiny26 module loads ("ATdip20spi.bit"):
// the design shifts whole bytes at its own clock and asks for none of the
// serial programming designs' clock delays.
#include <cstdint>

namespace avr {

enum SpiByteOpcode : uint8_t {
  CmdSpiSend = 0x38,     // (0x38, byte): the byte out on MOSI, most significant bit first
  CmdSpiReceive = 0x39,  // one byte shifted, the byte read on MISO into the reply
  CmdSpiSetupA = 0x4A,   // (0x4A, 8) and (0x4B, 8): the design's set-up, sent first
  CmdSpiSetupB = 0x4B,
};

// The control lines of the design: line 2 low before the chip is powered, a
// positive pulse on line 3 (the chip's RESET) before each enable try.
constexpr uint8_t kSpiLinePower = 2;
constexpr uint8_t kSpiLineReset = 3;

}  // namespace avr
