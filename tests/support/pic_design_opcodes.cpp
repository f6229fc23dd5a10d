/*
 * Builds the opcode tables and design-file lists of the PIC designs, each on the first call of its
 * accessor. The objects are function-local statics, so later calls return a reference to the same
 * const object, which a caller may keep. The tables hold only what a design adds to the core
 * commands; they are meant to be merged into a fuller table, not to decode a stream alone.
 */
#include "support/pic_design_opcodes.h"

namespace qeltest {

const OpcodeTable& PicSerialOpcodes() {
  static const OpcodeTable table = [] {
    OpcodeTable design;
    // The number after a name is the command's length with its opcode: 0x33, chip command, low and
    // high byte make 4. The format string has one letter for each operand byte.
    design.Add(0x31, {"PicCommand", 2, 0, "x"})
        .Add(0x32, {"PicReadWord", 2, 0, "x"})
        .Add(0x33, {"PicWriteWord", 4, 0, "xxx"})
        .Add(0x34, {"PicBegin"});
    return design;
  }();
  return table;
}

const OpcodeTable& PicParallelOpcodes() {
  // Stays empty, so merging it adds no opcode; Pic16C54Chip and Pic17Chip work from register
  // writes and sample commands.
  static const OpcodeTable table;
  return table;
}

const OpcodeTable& Pic18Opcodes() {
  static const OpcodeTable table;
  return table;
}

const OpcodeTable& DsPicOpcodes() {
  static const OpcodeTable table = [] {
    OpcodeTable design;
    design.Add(0x04, {"DsSampleHigh"});
    return design;
  }();
  return table;
}

const std::vector<std::string>& PicSerialDesignFiles() {
  static const std::vector<std::string> files = {
      "pic16dip08.bit",  "pic16dip14.bit",  "pic16dip14std.bit", "pic16dip18.bit",   "pic16dip18c.bit",
      "pic16dip20.bit",  "pic16dip20std.bit", "pic16dip28.bit",  "pic16dip28c.bit",  "pic16dip29.bit",
      "pic16dip40.bit",  "pic16dip40c.bit", "pic16plcc44.bit",   "pic16qfp44.bit",   "pic18plcc44.bit",
      "pic18qfp44.bit",  "pic10f6pin.bit",  "pic10f8pin.bit",    "pic16isp.bit",
  };
  return files;
}

const std::vector<std::string>& PicParallelDesignFiles() {
  static const std::vector<std::string> files = {"pic16c54dip18.bit", "pic16c57dip28.bit", "pic17dip40.bit",
                                                  "pic17dip40std.bit", "pic17TQFP44.bit",   "pic17PLCC44.bit"};
  return files;
}

const std::vector<std::string>& Pic18DesignFiles() {
  static const std::vector<std::string> files = {"pic18isp.bit",        "pic18dip40.bit", "pic18dip28.bit",
                                                 "pic18f2331dip28.bit", "pic18dip18.bit", "pic18tqfp44.bit"};
  return files;
}

const std::vector<std::string>& DsPicDesignFiles() {
  static const std::vector<std::string> files = {"pic30isp.bit",   "pic30plcc44.bit", "pic30qfp44.bit",
                                                 "pic30dip40.bit", "pic30dip28.bit",  "pic30dip18.bit"};
  return files;
}

}  // namespace qeltest
