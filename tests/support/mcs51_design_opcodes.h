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
//
//   model.AddDesign("qel6620.bit", Mcs51ParallelOpcodes());
#include "support/stream_decoder.h"

namespace qeltest {

// The designs' own opcodes only (for ProgrammerModel::AddDesign).
const OpcodeTable& Mcs51ParallelOpcodes();
const OpcodeTable& At89sSerialOpcodes();

}  // namespace qeltest
