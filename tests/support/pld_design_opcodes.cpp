/*
 * Builds the programmable-logic designs' own opcode tables on first use and returns the same const
 * object afterwards.
 */
#include "support/pld_design_opcodes.h"

#include "support/core_commands.h"

namespace qeltest {

const OpcodeTable& Atf22V10DesignOpcodes() {
  static const OpcodeTable table = [] {
    OpcodeTable design;
    design.Add(0x38, {"ShiftOut6", 2, 0, "x"})
        .Add(0x39, {"ShiftIn6"})
        .Add(0x4A, {"ShiftWidthOut", 2})
        .Add(0x4B, {"ShiftWidthIn", 2});
    return design;
  }();
  return table;
}

const OpcodeTable& JtagDesignOpcodes() {
  static const OpcodeTable table = [] {
    OpcodeTable design;
    // ScanBytes carries its data count in its third byte, so 0x4F, 13, 3 is followed by three data
    // bytes; ScanLast is followed by one.
    design.Add(0x4E, {"ScanDrop"})
        .AddSubcode(core::CmdExtended, 11, {"ScanIr", 2})
        .AddSubcode(core::CmdExtended, 12, {"ScanDr", 2})
        .AddSubcode(core::CmdExtended, 13, {"ScanBytes", 3, 0, "d", [](const uint8_t* command) { return command[2]; }})
        .AddSubcode(core::CmdExtended, 14, {"ScanLast", 3, 1})
        .AddSubcode(core::CmdExtended, 15, {"ScanEnd", 3});
    return design;
  }();
  return table;
}

}  // namespace qeltest
