#pragma once
// The commands of the memory designs, for decoding module traces so that they
// read like the designs' command tables (names are the product's without "Cmd").
//
// Universal parallel design ("qel6620.bit"):
//   ParReadBlock          0x27           1024 bytes upward, a raw block
//   ParNextAddress        0x28           the next address
//   ParCommandWriteA 0xAA (0x29, data)   a write cycle at 0x5555
//   ParCommandWriteB 0x55 (0x2A, data)   a write cycle at 0x2AAA
//   ParStrobePin35 / 33 / 5 / 7          0x2B / 0x2C / 0x2D / 0x2E: the port-2 byte written
//   ParPageByte 0x5A      (0x53, data)   a page byte, then the next address
// Flash-bus designs: FbusReadBlock 128 (0x41, n), FbusProgramWord 0x34 0x12
//   (0x42, low, high), FbusProgramByte 0x5A (0x43), FbusSetup 8 (0x44), FbusDriveWord
//   (0x45), FbusNextAddress (0x46), FbusProgramWord28F (0x47), FbusProgramByte28F (0x48).
// Firmware-hub design ("i82802.bit"): FwhReadBlock (0x37), FwhProgramByteLpc 0x5A
//   (0x3C), FwhProgramByte 0x5A (0x3D), FwhWriteAt 0x30 (0x4C).
// I2C designs: I2cStart (0x1E), I2cAckClock (0x1F), I2cSendByte 0xA0 (0x3A),
//   I2cReceiveByte (0x3B).
// SPI designs: SpiSend 0x03 (0x38), SpiReceive (0x39).
// The serial set-up pairs of the I2C, SPI and two-wire designs: SerialSetupA 8
//   (0x4A, 8), SerialSetupB 8 (0x4B, 8).
// The Microwire design ("p93cxxx.bit") has no opcodes of its own.
// Three-wire designs ("ak6420std.bit", "ak6420af.bit", "ak6420af7720.bit"):
//   ThreeWireSend 0xA8 (0x38, byte), ThreeWireReceive (0x39), the set-up pairs.
// The X5045 and M6M80021 designs have no opcodes of their own: their modules
//   drive the control lines and sample.
//
//   model.AddDesign("qel6620.bit", UniversalParallelOpcodes());
#include <string>
#include <vector>

#include "support/stream_decoder.h"

namespace qeltest {

// The designs' own opcodes only (for ProgrammerModel::AddDesign).
const OpcodeTable& UniversalParallelOpcodes();
const OpcodeTable& FlashBusOpcodes();
const OpcodeTable& FirmwareHubOpcodes();
// The I2C and SPI tables hold the serial set-up pairs too.
const OpcodeTable& I2cOpcodes();
const OpcodeTable& SpiOpcodes();
const OpcodeTable& SerialSetupOpcodes();
const OpcodeTable& MicrowireOpcodes();
const OpcodeTable& ThreeWireOpcodes();
const OpcodeTable& LineDrivenOpcodes();

// A design of the memory family: its table and the files that carry it.
struct MemoryDesign {
  const char* name;  // "universal parallel", "flash-bus" ...
  const OpcodeTable& (*opcodes)();
  std::vector<std::string> files;
};
const std::vector<MemoryDesign>& MemoryDesigns();

}  // namespace qeltest
