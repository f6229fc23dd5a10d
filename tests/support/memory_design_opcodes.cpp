/*
 * Gives the opcodes of the memory designs the names and argument formats a decoded trace shows,
 * and ties each set to the design files that use it. Each table is built on the first call of its
 * function, in a local static, and the returned reference stays valid for the rest of the run. The
 * bus designs with set-up pairs merge them in by calling SerialSetupOpcodes, so the functions can
 * be called in any order. MemoryDesigns holds function pointers, so listing the designs builds no
 * table.
 */
#include "support/memory_design_opcodes.h"

namespace qeltest {

const OpcodeTable& UniversalParallelOpcodes() {
  static const OpcodeTable table = [] {
    OpcodeTable design;
    // The number after a name is the command length with the opcode: 2 means one argument byte.
    // The format string has one letter for each argument, x for hexadecimal and d for decimal; a
    // bare name is a one-byte command.
    design.Add(0x27, {"ParReadBlock"})
        .Add(0x28, {"ParNextAddress"})
        .Add(0x29, {"ParCommandWriteA", 2, 0, "x"})
        .Add(0x2A, {"ParCommandWriteB", 2, 0, "x"})
        .Add(0x2B, {"ParStrobePin35"})
        .Add(0x2C, {"ParStrobePin33"})
        .Add(0x2D, {"ParStrobePin5"})
        .Add(0x2E, {"ParStrobePin7"})
        .Add(0x53, {"ParPageByte", 2, 0, "x"});
    return design;
  }();
  return table;
}

const OpcodeTable& FlashBusOpcodes() {
  static const OpcodeTable table = [] {
    OpcodeTable design;
    // Counts and set-up values print in decimal, data in hexadecimal. The word commands are three
    // bytes long and need two format letters, low byte first.
    design.Add(0x41, {"FbusReadBlock", 2, 0, "d"})
        .Add(0x42, {"FbusProgramWord", 3, 0, "xx"})
        .Add(0x43, {"FbusProgramByte", 2, 0, "x"})
        .Add(0x44, {"FbusSetup", 2, 0, "d"})
        .Add(0x45, {"FbusDriveWord", 3, 0, "xx"})
        .Add(0x46, {"FbusNextAddress"})
        .Add(0x47, {"FbusProgramWord28F", 3, 0, "xx"})
        .Add(0x48, {"FbusProgramByte28F", 2, 0, "x"});
    return design;
  }();
  return table;
}

const OpcodeTable& FirmwareHubOpcodes() {
  static const OpcodeTable table = [] {
    OpcodeTable design;
    design.Add(0x37, {"FwhReadBlock"})
        .Add(0x3C, {"FwhProgramByteLpc", 2, 0, "x"})
        .Add(0x3D, {"FwhProgramByte", 2, 0, "x"})
        .Add(0x4C, {"FwhWriteAt", 2, 0, "x"});
    return design;
  }();
  return table;
}

const OpcodeTable& SerialSetupOpcodes() {
  static const OpcodeTable table = [] {
    OpcodeTable design;
    // Kept apart so that the serial designs share one definition of these pairs.
    design.Add(0x4A, {"SerialSetupA", 2}).Add(0x4B, {"SerialSetupB", 2});
    return design;
  }();
  return table;
}

const OpcodeTable& I2cOpcodes() {
  static const OpcodeTable table = [] {
    OpcodeTable design;
    design.Add(0x1E, {"I2cStart"})
        .Add(0x1F, {"I2cAckClock"})
        .Add(0x3A, {"I2cSendByte", 2, 0, "x"})
        .Add(0x3B, {"I2cReceiveByte"})
        .Merge(SerialSetupOpcodes());
    return design;
  }();
  return table;
}

const OpcodeTable& SpiOpcodes() {
  static const OpcodeTable table = [] {
    OpcodeTable design;
    // 0x38 and 0x39 also appear in ThreeWireOpcodes under other names, so a trace must be decoded
    // with the table of its own design.
    design.Add(0x38, {"SpiSend", 2, 0, "x"}).Add(0x39, {"SpiReceive"}).Merge(SerialSetupOpcodes());
    return design;
  }();
  return table;
}

const OpcodeTable& MicrowireOpcodes() {
  // Stays empty, yet gives the design a valid table, so callers need no special case.
  static const OpcodeTable table;
  return table;
}

const OpcodeTable& ThreeWireOpcodes() {
  static const OpcodeTable table = [] {
    OpcodeTable design;
    design.Add(0x38, {"ThreeWireSend", 2, 0, "x"}).Add(0x39, {"ThreeWireReceive"}).Merge(SerialSetupOpcodes());
    return design;
  }();
  return table;
}

const OpcodeTable& LineDrivenOpcodes() {
  static const OpcodeTable table;
  return table;
}

const std::vector<MemoryDesign>& MemoryDesigns() {
  // A row stores the table function itself, to be called when the table is wanted. Two rows may
  // share one function, as the X5045 and M6M80021 rows do.
  static const std::vector<MemoryDesign> designs = {
      {"universal parallel", UniversalParallelOpcodes, {"qel6620.bit"}},
      {"flash-bus",
       FlashBusOpcodes,
       {"at27c2048dip40.bit", "at27c2048p44.bit", "at27c4096dip40.bit", "at27c4096p44.bit", "m27c160dip42.bit",
        "m27c322dip42.bit", "m27v320sop44.bit", "x28c010dip32.bit", "x28c020dip32.bit", "x28hc256p28.bit",
        "x28hc256p32.bit", "intel40ts08.bit", "intel44sop.bit", "intel48tsop16.bit", "p28f001bxdip32.bit",
        "mbm44sop08.bit", "mx44sop02.bit", "tsop29cmd2aa.bit", "tsop29cmd2aaa.bit", "Am29lv160sop44.bit",
        "MBM29f016tsop48.bit", "MBM29f080tsop40.bit", "at29c040dip32.bit", "mbm29f008dip34.bit",
        "mbm29f008tsop40.bit", "mbm29f008tsop48.bit", "mbm29f080sop44.bit", "mx1611sop44.bit", "mx1615dip42.bit",
        "sop44p29.bit", "sst39xx040dip32.bit", "tsop48at49f321.bit", "tsop48p29.bit", "tsop48s29gl.bit"}},
      {"firmware hub", FirmwareHubOpcodes, {"i82802.bit"}},
      {"I2C", I2cOpcodes, {"i2c24c.bit", "i2c24isp.bit"}},
      {"SPI", SpiOpcodes, {"at25spi.bit", "at25isp.bit", "ac25dip8.bit"}},
      {"Microwire", MicrowireOpcodes, {"p93cxxx.bit"}},
      {"three-wire", ThreeWireOpcodes, {"ak6420std.bit", "ak6420af.bit", "ak6420af7720.bit"}},
      {"X5045", LineDrivenOpcodes, {"x5045dip08.bit", "x5045dip14.bit"}},
      {"M6M80021", LineDrivenOpcodes, {"m6m80021_8pin.bit", "m6m80021_10pin.bit"}},
  };
  return designs;
}

}  // namespace qeltest
