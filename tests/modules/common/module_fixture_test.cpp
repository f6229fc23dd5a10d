// The module fixture's programmer: the qel7720 with firmware 3.10 unless a test
// chooses another, and the model then identifies itself as that programmer.
#include <gtest/gtest.h>

#include <string>

#include "link/protocol/identification.h"
#include "modules/common/module_test.h"

namespace {

class ModuleFixtureTest : public moduletest::ModuleTest {};

TEST_F(ModuleFixtureTest, RunsOnTheQel7720WithFirmware310) {
  EXPECT_EQ(modelCode.load(), ModelQel7720);
  EXPECT_EQ(std::string(firmwareText), "3.10");
  EXPECT_EQ(model.Identification(), "qel7720 ver3.10");
}

// The identification the model answers connects as the model and firmware chosen
// (the qel6685, which no identification names, is chosen by its code alone).
TEST_F(ModuleFixtureTest, TheChosenProgrammerConnectsAsItself) {
  struct Case {
    ModelCode code;
    const char* firmware;
  };
  const Case cases[] = {
      {ModelQel0093, "1.05"}, {ModelQel417, "2.00"},  {ModelQel6630, "3.10"}, {ModelQel6640, "1.50"},
      {ModelQel6650, "3.10"}, {ModelQel6660, "3.10"}, {ModelQel6670, "3.10"}, {ModelQel6680, "3.10"},
      {ModelQel6690, "5.01"}, {ModelQel7710, "2.10"}, {ModelQel7720, "5.10"}, {ModelQel7730, "5.01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    UseProgrammer(c.code, c.firmware);
    EXPECT_EQ(modelCode.load(), c.code);
    EXPECT_EQ(FirmwareCharacter(), c.firmware[0]);
    EXPECT_EQ(model.FirmwareCharacter(), c.firmware[0]);
    modelCode = ModelNone;
    firmwareText[0] = '\0';
    ASSERT_TRUE(ConnectProgrammer());
    EXPECT_EQ(modelCode.load(), c.code);
    EXPECT_EQ(std::string(firmwareText), c.firmware);
  }
  UseProgrammer(ModelQel6685, "3.10");
  EXPECT_EQ(modelCode.load(), ModelQel6685);
  EXPECT_EQ(FirmwareCharacter(), '3');
}

}  // namespace
