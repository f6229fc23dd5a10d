// The decoder's tables of the AVR designs name the product's opcodes and control
// lines: a value wrong on either side shows here.
#include <gtest/gtest.h>

#include <string>

#include "link/protocol/command_stream.h"
#include "modules/avr/avr_hv.h"
#include "support/avr_design_opcodes.h"
#include "support/mcs51_design_opcodes.h"

namespace {

TEST(AvrDesignOpcodes, TheDecoderNamesTheStepCommandAndTheControlLines) {
  const qeltest::OpcodeTable& table = qeltest::AvrHvParallelOpcodes();
  // Fatal on a missing opcode, because the next line dereferences the pointer Find returns.
  ASSERT_NE(table.Find(avr::CmdHvStep), nullptr);
  EXPECT_EQ(table.Find(avr::CmdHvStep)->name, "HvStep");
  // The size check makes a second entry in this table fail here until the test covers it too.
  EXPECT_EQ(table.Entries().size(), 1u);

  const std::pair<avr::HvLine, const char*> lines[] = {
      {avr::HvLineBusRead, "BusRead"}, {avr::HvLineOe, "OE"},       {avr::HvLineWr, "WR"},
      {avr::HvLineBs1, "BS1"},         {avr::HvLineXa0, "XA0"},     {avr::HvLineXa1, "XA1"},
      {avr::HvLineXtal1, "XTAL1"},     {avr::HvLineResetLevel, "ResetLevel"},
      {avr::HvLinePagel, "PAGEL"},     {avr::HvLineBs2, "BS2"},
  };
  // The design's table holds only the step command, so the core commands are merged in for
  // CmdWriteRegister to decode.
  const qeltest::OpcodeTable decoder = qeltest::WithCore(table);
  for (const auto& [line, name] : lines) {
    const std::vector<uint8_t> write = {CmdWriteRegister, 18, line, CmdWriteRegister, 18,
                                        static_cast<uint8_t>(line | 0x80)};
    EXPECT_EQ(qeltest::DecodeWrite(write, decoder),
              (std::vector<std::string>{std::string(name) + " low", std::string(name) + " high"}));
  }
  // A number without a name falls back to its decimal form.
  EXPECT_EQ(qeltest::DecodeWrite({CmdWriteRegister, 18, 12}, decoder), std::vector<std::string>{"Line 12 low"});
}

// These two opcodes are looked up in the MCS-51 parallel table, not the AVR one.
TEST(AvrDesignOpcodes, ThePinMapModulesBusCommandsAreTheParallelDesignsOnes) {
  const qeltest::OpcodeTable& table = qeltest::Mcs51ParallelOpcodes();
  ASSERT_NE(table.Find(avr::CmdQel6620BusPut), nullptr);
  EXPECT_EQ(table.Find(avr::CmdQel6620BusPut)->name, "Pin20Put");
  EXPECT_EQ(table.Find(avr::CmdQel6620BusPut)->length, 2);
  ASSERT_NE(table.Find(avr::CmdQel6620BusSample), nullptr);
  EXPECT_EQ(table.Find(avr::CmdQel6620BusSample)->name, "Pin20Sample");
}

}  // namespace
