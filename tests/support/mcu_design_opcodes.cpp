/*
 * Builds the opcode tables that name the commands of each programmer design for decoding. Each
 * function returns a reference to a function-local static, built on the first call and kept for
 * the rest of the program, so callers may hold on to it. Two designs lean on another's table: one
 * returns the very same object, the other starts from a copy.
 */
#include "support/mcu_design_opcodes.h"

namespace qeltest {

const OpcodeTable& SerialShiftOpcodes() {
  static const OpcodeTable table = [] {
    OpcodeTable design;
    design.Add(0x35, {"ShiftOut", 3, 0, "xd"}).Add(0x36, {"ShiftIn", 2, 0, "d"});
    return design;
  }();
  return table;
}

const OpcodeTable& UartBridgeOpcodes() {
  static const OpcodeTable table = [] {
    OpcodeTable design;
    // The set-up goes out as five single bytes: the decoder reads them as one command.
    design.Add(0x68, {"UartSend", 2, 0, "x"}).Add(0x69, {"UartReceive"}).Add(0x6A, {"UartSetup", 5, 0, "dddd"});
    return design;
  }();
  return table;
}

const OpcodeTable& SamsungSerialOpcodes() { return Jtag430Opcodes(); }

const OpcodeTable& PortDesignOpcodes() {
  static const OpcodeTable table;
  return table;
}

const OpcodeTable& Jtag430Opcodes() {
  static const OpcodeTable table = [] {
    OpcodeTable design;
    design.Add(0x4A, {"SetupA", 2, 0, "d"}).Add(0x4B, {"SetupB", 2, 0, "d"});
    return design;
  }();
  return table;
}

const OpcodeTable& SonixSerialOpcodes() {
  static const OpcodeTable table = [] {
    // Works on a copy, so the added 0x38 entry stays out of the table that Jtag430Opcodes() hands
    // out.
    OpcodeTable design = Jtag430Opcodes();
    design.Add(0x38, {"SonixShift", 2, 0, "x"});
    return design;
  }();
  return table;
}

const OpcodeTable& Stk6000Opcodes() {
  static const OpcodeTable table = [] {
    OpcodeTable design;
    design.Add(0x66, {"LoadByte", 2, 0, "x"}).Add(0x61, {"SendByte"}).Add(0x60, {"SendReadByte"});
    design.Add(0x62, {"ClockLow"}).Add(0x63, {"ClockHigh"}).Add(0x64, {"DataLow"}).Add(0x65, {"DataHigh"});
    return design;
  }();
  return table;
}

}  // namespace qeltest
