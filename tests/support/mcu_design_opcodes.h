#pragma once
// The commands of the designs of the other microcontroller modules, for decoding
// their traces so that they read like the designs' command tables.
// The serial designs of the EM78 chips ("em78p458.bit", "em78p153.bit" ...):
//   ShiftOut 0xAB 5   (0x35, value, count)  shift `count` bits out, from the value's top
//   ShiftIn 8         (0x36, count)         shift `count` bits in, one reply byte
// The UART bridge of the serial-bootloader designs ("Stc232isp.bit" ...):
//   UartSend 0x7F     (0x68, byte)          send one byte to the chip
//   UartReceive       0x69                  reply: the count, then the bytes received
//   UartSetup 0 62 0 0  (0x6A, 0, count, 0, 0)  set the bridge up
// The serial designs of the Sonix SN8P2602-family chips ("sn8p2000isp.bit" ...):
//   SonixShift 0x33   (0x38, byte)          shift the byte out on the serial data line
//   SetupA 8          (0x4A, 8)             the set-up pairs an init sends first
//   SetupB 8          (0x4B, 8)
// The MSP430 JTAG designs ("Jtag430isp.bit" ...): the set-up pairs; the JTAG lines
// are control lines, the captured bits come back through the two sample commands.
// The Samsung S3 designs ("samsung3isp.bit", "samsung3f20pin.bit" ...): the set-up
// pairs only; the serial lines are control lines and CmdSampleBus takes the
// byte the chip shifted out.
// The two-wire designs of the STK6000 chips ("stk6000_isp.bit" ...):
//   LoadByte 0x7C     (0x66, byte)          load the byte to send
//   SendByte          0x61                  send it as a command or data byte
//   SendReadByte      0x60                  send it as a read byte (not the last of a half page)
//   ClockLow, ClockHigh, DataLow, DataHigh  0x62, 0x63, 0x64, 0x65: the line steps
// The port designs of the EM78P451 and the MDT chips use only the core commands
// (ports, samples, line registers): PortDesignOpcodes() is empty.
#include "support/stream_decoder.h"

namespace qeltest {

// The designs' own opcodes only (for ProgrammerModel::AddDesign).
const OpcodeTable& SerialShiftOpcodes();
const OpcodeTable& UartBridgeOpcodes();
const OpcodeTable& SamsungSerialOpcodes();
const OpcodeTable& PortDesignOpcodes();
const OpcodeTable& SonixSerialOpcodes();
const OpcodeTable& Jtag430Opcodes();
const OpcodeTable& Stk6000Opcodes();

}  // namespace qeltest
