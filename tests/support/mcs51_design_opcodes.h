#pragma once
// The commands of the 8051 designs, for decoding module traces so that they read
// like the designs' command tables.
// The 40-pin and 20-pin parallel designs ("qel6620.bit" and its kin):
//   BusPut 0x5A        (0x21, value)  drive P0, socket pins 32-39
//   BusSample          0x22           read P0 once into the reply
//   Pin20Put 0x5A      (0x26, value)  20-pin layout: drive P1, socket pins 22-29
//   Pin20Sample        0x25           20-pin layout: read P1 once into the reply
// The serial designs of the AT89S chips ("at89s52isp.bit", "at89s52dip40.bit"):
//   IspShift 0xAC      (0x66, byte)   shift a byte out on MOSI, MISO in
//   IspSckLow/High     0x62/0x63      SCK low / high
//   IspMosiLow/High    0x64/0x65      MOSI low / high
// The C2 designs of the C8051F chips ("C8051c2isp.bit" and the package designs):
//   C2Strobe0/1        0x60/0x61      one C2CK strobe with C2D low / high
//   C2ClockLow/High    0x62/0x63      C2CK low / high
//   C2WaitField        0x67           strobes until the chip ends its wait
// The Megawin designs ("Megawin_icp_x.bit" and the package designs):
//   MwNinthOne/Zero    0x60/0x61      the ninth bit after a byte
//   MwSclLow/High      0x62/0x63      SCL low / high
//   MwSdaLow/High      0x64/0x65      SDA low / high
//   MwByte 0xA4        (0x66, byte)   eight bits out
// The LPC90x byte engine ("lpc901.bit", "lpc910.bit" ...), bytes as they travel
// (bit-reversed):
//   LpcSend 0x70       (0x3A, byte)   one byte to the chip
//   LpcReceive         0x3B           one byte from the chip into the reply
// The LPC900 designs (those above and "p89lpc932.bit" ...) name their control lines:
//   Line3 high         (CmdWriteRegister 18, 0x83)
// The lp76x designs ("lp76x.bit" ...):
//   LpSend 0x08        (0x2F, byte)   one byte to the chip
//   LpReceive          0x30           one byte from the chip into the reply
//
//   model.AddDesign("qel6620.bit", Mcs51ParallelOpcodes());
#include <string>
#include <vector>

#include "support/stream_decoder.h"

namespace qeltest {

// The designs' own opcodes only (for ProgrammerModel::AddDesign).
const OpcodeTable& Mcs51ParallelOpcodes();
const OpcodeTable& At89sSerialOpcodes();
const OpcodeTable& C2Opcodes();
const OpcodeTable& MegawinOpcodes();
const OpcodeTable& Lpc90xOpcodes();
const OpcodeTable& Lpc932Opcodes();
const OpcodeTable& Lp76xOpcodes();

// A design of the in-circuit and serial 8051 modules: its table and the files
// that carry it.
struct Mcs51IcpDesign {
  const char* name;  // "C2", "Megawin" ...
  const OpcodeTable& (*opcodes)();
  std::vector<std::string> files;
};
const std::vector<Mcs51IcpDesign>& Mcs51IcpDesigns();
// The SM59 in-system cable designs ("sm59r16a2isp.bit", "sm59d04isp40.bit"):
//   Sm59IspSetupA 8    (0x4A, 8)      set-up pairs queued at init
//   Sm59IspSetupB 8    (0x4B, 8)
//   line 2 low         (0x0A, 18, 2)  a control line of the design, low or high (+0x80)
const OpcodeTable& Sm59IspOpcodes();
// The control lines of a design (CmdWriteRegister 18, line + 0x80 for high), by number:
//   line 3 high        (0x0A, 18, 0x83)
// A design whose modules drive numbered control lines merges it into its table.
const OpcodeTable& NumberedControlLines();
// The W79E parallel designs ("w79e82x.bit", "w79e225p44.bit", "w79e2051dip20.bit" ...):
// the data bus on port 1 (CmdPort1), the chip's mode and strobe pins on numbered
// control lines, CmdSampleLines one reply byte per sample.
const OpcodeTable& W79eParallelOpcodes();
// The W79E in-circuit programming designs ("w79e82iw.bit" and the package designs):
//   IcpSetup 8         (0x4A, 8)      first of the entry, and once after the design is loaded
//   IcpBit0/IcpBit1    0x60/0x61      one command bit 0 / 1; IcpBit0 also ends a byte read
//   IcpPulseStart      0x62           a program or erase pulse starts
//   IcpPulseEnd        0x63           the pulse ends; second byte of the entry
//   IcpDataDone        0x64           after a data byte, before the pulse, when programming
//   IcpEntry           0x65           first single byte of the entry
//   IcpByte 0xA5       (0x66, byte)   one byte out on the data line
const OpcodeTable& W79eIcpOpcodes();
// The STC89C52RC designs of the 2009 chip mark ("stc2009dip40.bit",
// "stc2009p44.bit") take only the core commands: ports 0-5 and CmdSampleBus.
const OpcodeTable& Stc2009Opcodes();
// The STC12C designs ("stc12c5xdip20.bit", "stc12c5xdip28.bit",
// "stc12c5xPlcc32.bit"): port 1 and CmdSampleLines of the core, and the chip's
// mode and strobe lines on numbered control lines.
const OpcodeTable& Stc12CxOpcodes();

}  // namespace qeltest
