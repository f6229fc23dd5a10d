// The family's fixture: every design the modules load is in the working folder
// of the newer and of the older programmers, and the model takes its opcodes
// once it is loaded.
#include <gtest/gtest.h>

#include "link/fpga/bitstream.h"
#include "link/protocol/supplies.h"
#include "mcu_module_test.h"

namespace {

class McuFixtureTest : public mcutest::McuModuleTest {};

TEST_F(McuFixtureTest, EveryDesignLoadsOnNewerAndOlderProgrammers) {
  for (const Design& design : kDesigns) {
    SCOPED_TRACE(design.name);
    for (ModelCode code : {ModelQel7720, ModelQel6640}) {
      modelCode = code;
      loadedBitstreamPath = "no_part";
      ui.ClearMessages();
      LoadFpgaBitstream(design.name);
      EXPECT_TRUE(MessageTexts().empty());
      EXPECT_EQ(model.LoadedDesign(), design.name);
      for (const auto& [opcode, info] : design.opcodes().Entries()) {
        ASSERT_NE(model.Table().Find(opcode), nullptr);
        EXPECT_EQ(model.Table().Find(opcode)->name, info.name);
      }
    }
  }
}

TEST_F(McuFixtureTest, LinePiecesReadAsTheRegisterWrites) {
  WriteBoardRegister(RegAuxLines, 0x85);
  WriteBoardRegister(RegAuxLines, 3);
  WriteBoardRegister(RegControlLines, 0x82);
  WriteBoardRegister(RegControlLines, 4);
  programmer.ClearWrites();
  FlushCommands();
  EXPECT_TRACE(Trace(), (mcutest::Lines{mcutest::AuxHigh(5), mcutest::AuxLow(3), mcutest::LineHigh(2), mcutest::LineLow(4)}));
  EXPECT_EQ(model.Line(RegAuxLines, 5), true);
  EXPECT_EQ(model.Line(RegControlLines, 4), false);
}

}  // namespace
