#pragma once
// Commands of the 8051 designs that reach a chip over a serial or in-circuit
// programming interface, beyond the core commands: the C2 designs of the C8051F
// chips, the Megawin two-wire designs, the LPC90x byte engine and the lp76x
// designs. One byte may mean different things in two of these designs (0x60 to
// 0x63 are C2 strobes in one and line steps or ninth bits in the other); each
// module sends only the commands of the design its init loaded.
#include <cstdint>

namespace mcs51 {

// The C2 designs ("C8051c2isp.bit" and the package designs): one clock line C2CK
// and one data line C2D; a C2 frame is put together from single strobes.
enum C2Opcode : uint8_t {
  CmdC2Strobe0 = 0x60,     // one C2CK strobe with C2D low: a 0 bit
  CmdC2Strobe1 = 0x61,     // one C2CK strobe with C2D high: a 1 bit, START, STOP, turn-around, read
  CmdC2ClockLow = 0x62,    // C2CK low
  CmdC2ClockHigh = 0x63,   // C2CK high
  CmdC2WaitField = 0x67,   // strobes until the chip ends its WAIT field
};

// The Megawin designs ("Megawin_icp_x.bit" and the package designs): a clock line
// and a data line, shown to the user as SCL and SDA.
enum MegawinOpcode : uint8_t {
  CmdMwNinthOne = 0x60,   // the ninth bit after a byte: 1
  CmdMwNinthZero = 0x61,  // the ninth bit after a byte: 0
  CmdMwSclLow = 0x62,
  CmdMwSclHigh = 0x63,
  CmdMwSdaLow = 0x64,
  CmdMwSdaHigh = 0x65,
  CmdMwByte = 0x66,       // (0x66, byte): eight bits out
};

// The LPC90x byte engine ("lpc901.bit", "lpc910.bit" and their kin). The chip
// takes and gives its bytes bit-reversed: bit 0 travels as bit 7.
enum Lpc90xOpcode : uint8_t {
  CmdLpcSend = 0x3A,     // (0x3A, byte reversed): one byte to the chip
  CmdLpcReceive = 0x3B,  // one byte from the chip into the reply (reversed)
};

// The lp76x designs ("lp76x.bit" and its kin) of the P87LPC76x chips.
enum Lp76xOpcode : uint8_t {
  CmdLpSend = 0x2F,     // (0x2F, byte): one byte to the chip, command or data
  CmdLpReceive = 0x30,  // one byte from the chip into the reply
};

// The W79E in-circuit programming designs ("w79e82iw.bit" and the package
// designs): a clock line and a bidirectional data line, VPP on the reset pin.
enum W79eIcpOpcode : uint8_t {
  CmdW79eIcpSetup = 0x4A,       // (0x4A, 8): first of the entry; once after the design is loaded
  CmdW79eIcpBit0 = 0x60,        // one command bit 0; also ends a byte read
  CmdW79eIcpBit1 = 0x61,        // one command bit 1
  CmdW79eIcpPulseStart = 0x62,  // a program or erase pulse starts
  CmdW79eIcpPulseEnd = 0x63,    // the pulse ends; second byte of the entry
  CmdW79eIcpDataDone = 0x64,    // after a data byte, before the pulse, when programming
  CmdW79eIcpEntry = 0x65,       // first single byte of the entry
  CmdW79eIcpByte = 0x66,        // (0x66, byte): one byte out on the data line
};

}  // namespace mcs51
