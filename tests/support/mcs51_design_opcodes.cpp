#include "support/mcs51_design_opcodes.h"

namespace qeltest {

const OpcodeTable& Mcs51ParallelOpcodes() {
  static const OpcodeTable table = [] {
    OpcodeTable design;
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

}  // namespace qeltest
