#pragma once
// The commands of the programmable-logic designs, for decoding module traces so
// that they read like the designs' command tables.
// "atf22v10b.bit":
//   ShiftWidthOut 6    (0x4A, n)     width of the serial shifts out
//   ShiftWidthIn 6     (0x4B, n)     width of the serial shifts in
//   ShiftOut6 0x2C     (0x38, byte)  the byte's six high bits out, bit 7 first
//   ShiftIn6           0x39          six bits in, one reply byte (bits 5..0)
// The JTAG designs ("jtag2.bit" and its adapter variants):
//   CmdExtended ScanIr / ScanDr      (0x4F, 11 / 12)  begin an instruction / data scan
//   CmdExtended ScanBytes n +n data  (0x4F, 13, n)    n full bytes
//   CmdExtended ScanLast b +1 data   (0x4F, 14, b)    the last byte, b bits of it
//   CmdExtended ScanEnd p            (0x4F, 15, p)    end of the scan
//   ScanDrop                         0x4E             drop what the scan captured
// The other fuse-map designs use the core commands only.
//
//   model.AddDesign("atf22v10b.bit", Atf22V10DesignOpcodes());
#include "support/stream_decoder.h"

namespace qeltest {

// The designs' own opcodes only (for ProgrammerModel::AddDesign).
const OpcodeTable& Atf22V10DesignOpcodes();
const OpcodeTable& JtagDesignOpcodes();

}  // namespace qeltest
