#pragma once
// The commands of the AVR high-voltage parallel designs ("at90s8515dip40.bit",
// "atmega8dip28.bit", "atiny2313dip20.bit" and their kin), for decoding module
// traces so that they read like the designs' tables:
//   HvStep             0x34           the design's step command
//   OE high            (CmdWriteRegister, 18, 2 | 0x80)   a control line driven high
//   XTAL1 low          (CmdWriteRegister, 18, 7)          ... or low
// Control lines: 1 BusRead, 2 OE, 3 WR, 4 BS1, 5 XA0, 6 XA1, 7 XTAL1,
// 8 ResetLevel, 9 PAGEL, 10 BS2. Other registers keep the plain form
// ("CmdWriteRegister 27 0").
//
// The pin-map modules of the AT90S chips load "qel6620.bit", the 8051 family's
// parallel design (Mcs51ParallelOpcodes: Pin20Put 0x26 puts the data bus,
// Pin20Sample 0x25 samples it).
//
// The high-voltage serial designs ("Atiny12.bit", "Atiny15.bit" and their "std"
// kin) make frames of two ports and a control line (AvrHvSerialOpcodes):
//   SII 0x4C           (CmdPort0, byte)  the instruction byte of the next frame
//   SDI 0x02           (CmdPort1, byte)  the data byte of the next frame
//   Frame high         (CmdWriteRegister, 18, 5 | 0x80)  control line 5: its rise starts the frame
//   Line 3 low         the other control lines by number
// The serial programming designs of the AVR chips ("AtIspdip28.bit" and its kin)
// have the AT89S serial designs' commands (At89sSerialOpcodes); the ATtiny26's
// "ATdip20spi.bit" those of the SPI memory designs (SpiOpcodes).
//
//   model.AddDesign("atmega8dip28.bit", AvrHvParallelOpcodes());
#include <string>

#include "support/stream_decoder.h"

namespace qeltest {

// The designs' own opcodes only (for ProgrammerModel::AddDesign).
const OpcodeTable& AvrHvParallelOpcodes();

const OpcodeTable& AvrHvSerialOpcodes();

// The trace name of control line n ("OE"; "Line 12" for a line the designs lack).
std::string AvrHvLineName(int line);

}  // namespace qeltest
