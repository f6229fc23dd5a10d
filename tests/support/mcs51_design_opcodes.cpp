/*
 * Names the byte commands of the 8051 programmer designs so that recorded traces decode into
 * readable text. A table is filled the first time its accessor is called, kept as a function-local
 * static and returned by reference, which stays valid until the program ends. Several designs give
 * the same opcode byte different meanings, so their tables are kept apart and the caller picks the
 * one for the loaded design. The control-line entry is shared between designs, and the list at the
 * end pairs the in-circuit tables with the design files that use them.
 */
#include "support/mcs51_design_opcodes.h"

#include <string>

#include "link/protocol/command_stream.h"

namespace qeltest {

const OpcodeTable& Mcs51ParallelOpcodes() {
  static const OpcodeTable table = [] {
    OpcodeTable design;
    // The second value is the length of the whole command, opcode included: BusPut is 0x21 plus
    // one data byte. Entries without it are lone opcodes. A wrong length would make the decoder
    // take an operand for the next command.
    design.Add(0x21, {"BusPut", 2, 0, "x"})
        .Add(0x22, {"BusSample"})
        .Add(0x25, {"Pin20Sample"})
        .Add(0x26, {"Pin20Put", 2, 0, "x"});
    return design;
  }();
  return table;
}

const OpcodeTable& At89sSerialOpcodes() {
  static const OpcodeTable table = [] {
    OpcodeTable design;
    design.Add(0x62, {"IspSckLow"})
        .Add(0x63, {"IspSckHigh"})
        .Add(0x64, {"IspMosiLow"})
        .Add(0x65, {"IspMosiHigh"})
        .Add(0x66, {"IspShift", 2, 0, "x"});
    return design;
  }();
  return table;
}

const OpcodeTable& C2Opcodes() {
  static const OpcodeTable table = [] {
    OpcodeTable design;
    design.Add(0x60, {"C2Strobe0"})
        .Add(0x61, {"C2Strobe1"})
        .Add(0x62, {"C2ClockLow"})
        .Add(0x63, {"C2ClockHigh"})
        .Add(0x67, {"C2WaitField"});
    return design;
  }();
  return table;
}

const OpcodeTable& NumberedControlLines() {
  static const OpcodeTable table = [] {
    constexpr uint8_t kControlLineRegister = 18;
    OpcodeInfo controlLine("ControlLine", 3);
    controlLine.render = [](const uint8_t* command) {
      return "line " + std::to_string(command[2] & 0x7F) + ((command[2] & 0x80) != 0 ? " high" : " low");
    };
    OpcodeTable design;
    design.AddSubcode(CmdWriteRegister, kControlLineRegister, controlLine);
    return design;
  }();
  return table;
}

const OpcodeTable& Sm59IspOpcodes() {
  static const OpcodeTable table = [] {
    OpcodeTable design;
    // Calling the accessor here, instead of using a global table, guarantees that the shared entry
    // is built before it is merged.
    design.Add(0x4A, {"Sm59IspSetupA", 2}).Add(0x4B, {"Sm59IspSetupB", 2}).Merge(NumberedControlLines());
    return design;
  }();
  return table;
}

// Hands out the same object as NumberedControlLines(), so an entry added there shows up here and
// in the STC12C table as well.
const OpcodeTable& W79eParallelOpcodes() { return NumberedControlLines(); }

const OpcodeTable& W79eIcpOpcodes() {
  static const OpcodeTable table = [] {
    OpcodeTable design;
    design.Add(0x4A, {"IcpSetup", 2})
        .Add(0x60, {"IcpBit0"})
        .Add(0x61, {"IcpBit1"})
        .Add(0x62, {"IcpPulseStart"})
        .Add(0x63, {"IcpPulseEnd"})
        .Add(0x64, {"IcpDataDone"})
        .Add(0x65, {"IcpEntry"})
        .Add(0x66, {"IcpByte", 2, 0, "x"});
    return design;
  }();
  return table;
}

const OpcodeTable& Stc2009Opcodes() {
  static const OpcodeTable table;
  return table;
}

const OpcodeTable& Stc12CxOpcodes() { return NumberedControlLines(); }

const OpcodeTable& MegawinOpcodes() {
  static const OpcodeTable table = [] {
    OpcodeTable design;
    // Here 0x60 stands for a one and 0x61 for a zero, the reverse of C2Strobe0/1 and IcpBit0/1 on
    // the same opcodes.
    design.Add(0x60, {"MwNinthOne"})
        .Add(0x61, {"MwNinthZero"})
        .Add(0x62, {"MwSclLow"})
        .Add(0x63, {"MwSclHigh"})
        .Add(0x64, {"MwSdaLow"})
        .Add(0x65, {"MwSdaHigh"})
        .Add(0x66, {"MwByte", 2, 0, "x"});
    return design;
  }();
  return table;
}

namespace {

// The LPC900 designs' control lines (CmdWriteRegister 18, line + 0x80 for high)
// read "Line3 high".
OpcodeTable& AddControlLines(OpcodeTable& design) {
  constexpr uint8_t kControlLineRegister = 18;
  // Same bit layout as in NumberedControlLines(), but the text has no space before the number, so
  // swapping the two helpers would change the decoded traces.
  OpcodeInfo controlLine("ControlLine", 3);
  controlLine.render = [](const uint8_t* command) {
    return "Line" + std::to_string(command[2] & 0x7F) + ((command[2] & 0x80) != 0 ? " high" : " low");
  };
  return design.AddSubcode(CmdWriteRegister, kControlLineRegister, controlLine);
}

}  // namespace

const OpcodeTable& Lpc90xOpcodes() {
  static const OpcodeTable table = [] {
    OpcodeTable design;
    design.Add(0x3A, {"LpcSend", 2, 0, "x"}).Add(0x3B, {"LpcReceive"});
    // The helper returns a reference to the local table; the lambda's deduced return type is a
    // value, so the table is copied out before the local dies.
    return AddControlLines(design);
  }();
  return table;
}

const OpcodeTable& Lpc932Opcodes() {
  static const OpcodeTable table = [] {
    OpcodeTable design;
    return AddControlLines(design);
  }();
  return table;
}

const OpcodeTable& Lp76xOpcodes() {
  static const OpcodeTable table = [] {
    OpcodeTable design;
    design.Add(0x2F, {"LpSend", 2, 0, "x"}).Add(0x30, {"LpReceive"});
    return design;
  }();
  return table;
}

const std::vector<Mcs51IcpDesign>& Mcs51IcpDesigns() {
  // The accessors are stored as function pointers, so listing the designs builds none of their
  // tables.
  static const std::vector<Mcs51IcpDesign> designs = {
      {"C2",
       C2Opcodes,
       {"C8051c2isp.bit", "C8051c2Pin32.bit", "C8051c2Pin28.bit", "C8051f41x28pin.bit", "C8051f41x32pin.bit",
        "C8051f52x10pin.bit", "C8051f53xDip20.bit", "C8051f920_24pin.bit", "C8051f920_32pin.bit",
        "C8051f340pin48.bit", "C8051f360pin48.bit", "C8051f361pin32.bit", "C8051f350pin32.bit"}},
      {"Megawin",
       MegawinOpcodes,
       {"Megawin_icp_x.bit", "Megawin_icp_40pin.bit", "Megawin_icp_44pin.bit", "Megawin_icp_48pin.bit",
        "Megawin_icp_28pin.bit"}},
      {"LPC90x", Lpc90xOpcodes, {"lpc901.bit", "lpc910.bit", "lpc910pIsp.bit", "lpc910p14.bit", "lpc910p16.bit"}},
      {"P89LPC932", Lpc932Opcodes, {"p89lpc932.bit", "p89lpc932p28.bit", "p89lpc932p20.bit", "p89lpc932p14.bit"}},
      {"lp76x", Lp76xOpcodes, {"lp76x.bit", "lp76xpIsp.bit", "lp76xp16.bit", "lp76xp20.bit"}},
      {"W79E ICP",
       W79eIcpOpcodes,
       {"w79e82iw.bit", "w79e82iw20.bit", "w79e82iw40.bit", "w79e82iw44.bit", "w79e875iw48.bit",
        "w79e82iw366dip40.bit"}},
  };
  return designs;
}

}  // namespace qeltest
