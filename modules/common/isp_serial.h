#pragma once
// What the serial programming modules of the AT89S and AVR chips send alike on
// the serial programming designs ("at89s52isp.bit", "at89s52dip40.bit",
// "AtIspdip28.bit" and their kin): the designs' line and shift commands, the
// byte shift by the design or bit by bit, and the end of an operation whose chip
// never answered its programming enable.
#include <cstdint>

// The serial designs' own commands.
enum IspSerialOpcode : uint8_t {
  CmdIspClockLow = 0x62,   // SCK low
  CmdIspClockHigh = 0x63,  // SCK high
  CmdIspDataLow = 0x64,    // MOSI low
  CmdIspDataHigh = 0x65,   // MOSI high
  // (0x66, byte): the design shifts the byte out on MOSI, most significant bit
  // first, with 8 clocks; MISO is sampled meanwhile.
  CmdIspShiftByte = 0x66,
};

// One byte out: with clock delay 0 the design shifts it (0x66, byte); otherwise
// each bit from the most significant is clocked by hand: MOSI, delay - 1 CmdNop,
// SCK high, delay - 1 CmdNop, SCK low.
void IspShiftByte(uint8_t byte, int32_t clockDelay);
// `count` CmdNop (none for 0 or less): the pause of a hand-clocked edge.
void IspPad(int32_t count);
// A chip that never answered programming enable: VPP, then VCC, routed off, so
// that the failed operation leaves no supply on it; errorFlag 1 and the log lines
// by language.
void FailIspConnection();
