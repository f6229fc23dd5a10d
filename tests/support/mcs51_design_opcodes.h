#pragma once
// The commands of the 8051 parallel designs ("qel6620.bit" and its kin), for
// decoding module traces so that they read like the designs' command table:
//   BusPut 0x5A        (0x21, value)  drive P0, socket pins 32-39
//   BusSample          0x22           read P0 once into the reply
//   Pin20Put 0x5A      (0x26, value)  20-pin layout: drive P1, socket pins 22-29
//   Pin20Sample        0x25           20-pin layout: read P1 once into the reply
//   IspShift 0xAC      (0x66, byte)   serial designs: shift a byte out on MOSI, MISO in
//   IspSckLow/High     0x62/0x63      serial designs: SCK low / high
//   IspMosiLow/High    0x64/0x65      serial designs: MOSI low / high
//
//   DecodeExchanges(programmer.Exchanges(), Mcs51Opcodes());
#include "support/stream_decoder.h"

namespace qeltest {

// The design's own opcodes only (for ProgrammerModel::AddDesign).
const OpcodeTable& Mcs51DesignOpcodes();
// The design's opcodes with the core ones.
const OpcodeTable& Mcs51Opcodes();

}  // namespace qeltest
