#pragma once
// The fixture of the PIC module tests: the common module fixture with the PIC
// designs in the working folder (the serial designs "pic16dip08.bit" ...
// "pic16isp.bit", the parallel "pic16c54dip18.bit" ..., the PIC18 and dsPIC
// designs), and the PIC trace pieces.
//
//   class Pic16F87xATest : public pictest::PicModuleTest {};
//   TEST_F(Pic16F87xATest, Read) {
//     Select("PIC1687XA 8 fla=0x2000 pkg=40", "PIC16F877A");
//     qeltest::PicFlashChip chip(model, 0x2000, 256);
//     EXPECT_EQ(Run(OpRead), 0);
//   }
#include <string>

#include "modules/common/module_test.h"
#include "support/pic_chips.h"
#include "support/pic_design_opcodes.h"

namespace pictest {

using namespace moduletest;

// The design commands as the trace shows them.
inline std::string PicCommand(int command) { return "PicCommand " + Hex(command); }
inline std::string PicReadWord(int command) { return "PicReadWord " + Hex(command); }
// The word travels as its frame, word << 1, low byte first.
inline std::string PicWriteWord(int command, int word) {
  const int frame = word << 1;
  return "PicWriteWord " + Hex(command) + " " + Hex(frame & 0xFF) + " " + Hex(frame >> 8 & 0xFF);
}
// What WriteRegister20Fixed queues.
inline std::string Register20() { return "CmdWriteRegister 20 132"; }

class PicModuleTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    for (const std::string& file : qeltest::PicSerialDesignFiles()) AddDesignFile(file, qeltest::PicSerialOpcodes());
    for (const std::string& file : qeltest::PicParallelDesignFiles()) {
      AddDesignFile(file, qeltest::PicParallelOpcodes());
    }
    for (const std::string& file : qeltest::Pic18DesignFiles()) AddDesignFile(file, qeltest::Pic18Opcodes());
    for (const std::string& file : qeltest::DsPicDesignFiles()) AddDesignFile(file, qeltest::DsPicOpcodes());
  }
};

}  // namespace pictest
