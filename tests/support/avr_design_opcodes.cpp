/*
 * Builds the opcode tables that give traces of the AVR high-voltage designs readable names. Each
 * table is made on the first call and kept for the whole run, so the returned references stay
 * valid.
 */
#include "support/avr_design_opcodes.h"

#include "link/protocol/command_stream.h"

namespace qeltest {

namespace {

constexpr uint8_t kControlLineRegister = 18;

}  // namespace

std::string AvrHvLineName(int line) {
  static const char* const names[] = {"BusRead", "OE", "WR", "BS1", "XA0", "XA1", "XTAL1", "ResetLevel", "PAGEL", "BS2"};
  if (line >= 1 && line <= 10) return names[line - 1];
  return "Line " + std::to_string(line);
}

const OpcodeTable& AvrHvParallelOpcodes() {
  static const OpcodeTable table = [] {
    OpcodeInfo controlLine("ControlLine", 3);
    controlLine.render = [](const uint8_t* command) {
      // The low seven bits are the line and the top bit its level: 0x82 reads "OE high", 0x07
      // "XTAL1 low".
      return AvrHvLineName(command[2] & 0x7F) + ((command[2] & 0x80) != 0 ? " high" : " low");
    };
    OpcodeTable design;
    design.Add(0x34, {"HvStep"}).AddSubcode(CmdWriteRegister, kControlLineRegister, controlLine);
    return design;
  }();
  return table;
}

const OpcodeTable& AvrHvSerialOpcodes() {
  static const OpcodeTable table = [] {
    OpcodeInfo controlLine("ControlLine", 3);
    controlLine.render = [](const uint8_t* command) {
      const int line = command[2] & 0x7F;
      return (line == 5 ? std::string("Frame") : "Line " + std::to_string(line)) +
             ((command[2] & 0x80) != 0 ? " high" : " low");
    };
    OpcodeTable design;
    design.Add(CmdPort0, {"SII", 2, 0, "x"})
        .Add(CmdPort1, {"SDI", 2, 0, "x"})
        .AddSubcode(CmdWriteRegister, kControlLineRegister, controlLine);
    return design;
  }();
  return table;
}

}  // namespace qeltest
