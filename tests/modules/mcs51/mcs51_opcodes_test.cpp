// The decoder's tables of the 8051 designs name the product's opcodes: a value
// wrong on either side shows here.
#include <gtest/gtest.h>

#include <string>

#include "modules/mcs51/at89s_isp.h"
#include "modules/mcs51/mcs51_frame.h"
#include "support/mcs51_design_opcodes.h"

namespace {

struct Named {
  uint8_t opcode;
  const char* decoderName;
};

void ExpectNames(const qeltest::OpcodeTable& table, std::initializer_list<Named> names) {
  EXPECT_EQ(table.Entries().size(), names.size());
  for (const Named& named : names) {
    const qeltest::OpcodeInfo* info = table.Find(named.opcode);
    ASSERT_NE(info, nullptr) << named.decoderName;
    EXPECT_EQ(info->name, named.decoderName);
  }
}

TEST(Mcs51DesignOpcodes, TheDecoderNamesTheProductsOpcodes) {
  ExpectNames(qeltest::Mcs51ParallelOpcodes(), {{mcs51::CmdBusPut, "BusPut"},
                                                {mcs51::CmdBusSample, "BusSample"},
                                                {mcs51::CmdPin20Sample, "Pin20Sample"},
                                                {mcs51::CmdPin20Put, "Pin20Put"}});
  // The serial designs' commands, shared with the AVR serial modules.
  ExpectNames(qeltest::At89sSerialOpcodes(), {{CmdIspClockLow, "IspSckLow"},
                                              {CmdIspClockHigh, "IspSckHigh"},
                                              {CmdIspDataLow, "IspMosiLow"},
                                              {CmdIspDataHigh, "IspMosiHigh"},
                                              {CmdIspShiftByte, "IspShift"}});
}

}  // namespace
