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
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "modules/common/module_test.h"
#include "support/pic_chips.h"
#include "support/pic_design_opcodes.h"

namespace pictest {

// Every design of the family's modules, with the opcodes it is decoded by.
inline void AddDesigns(const std::function<void(const std::string&, const qeltest::OpcodeTable&)>& add) {
  for (const std::string& file : qeltest::PicSerialDesignFiles()) add(file, qeltest::PicSerialOpcodes());
  for (const std::string& file : qeltest::PicParallelDesignFiles()) add(file, qeltest::PicParallelOpcodes());
  for (const std::string& file : qeltest::Pic18DesignFiles()) add(file, qeltest::Pic18Opcodes());
  for (const std::string& file : qeltest::DsPicDesignFiles()) add(file, qeltest::DsPicOpcodes());
}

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

// A package line of a module that tells the shell its ground pin and contact
// test: the design it loads, those two and the levels it sets (in 0.1 V).
struct PackageCase {
  const char* line;
  const char* design;  // null: refused
  uint32_t gnd;
  uint64_t mask;
  int vcc = 50;
  int vpp = 120;
};

class PicModuleTest : public ModuleTest {
 protected:
  // Each case selected for `chip`: a refused line shows "Not suport this chip! ";
  // a bound one loads its design, tells the shell `lastAddress`, dataStart(case),
  // no data length, buffer mode 8, its ground pin and contact mask, and sets its
  // levels.
  void ExpectPackages(std::span<const PackageCase> cases, const std::string& chip, uint32_t lastAddress,
                      const std::function<uint32_t(const PackageCase&)>& dataStart) {
    for (const PackageCase& c : cases) {
      SCOPED_TRACE(c.line);
      ui.ClearMessages();
      Select(c.line, chip);
      if (c.design == nullptr) {
        EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
        continue;
      }
      EXPECT_EQ(LoadedDesign(), c.design);
      EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{lastAddress, dataStart(c), 0, 8, 0, c.gnd,
                                                         static_cast<uint32_t>(c.mask),
                                                         static_cast<uint32_t>(c.mask >> 31)}));
      EXPECT_EQ(model.VccLevel(), c.vcc);
      EXPECT_EQ(model.VppLevel(), c.vpp);
    }
  }

  // An erase mode outside its list (choice word `word`): the Erase fails before it
  // sends anything, no supply reaches the chip, and its one line names the mode.
  void ExpectEraseModeRefused(uint32_t mode, int32_t word = 128) {
    SCOPED_TRACE("erase mode " + std::to_string(mode));
    optionRecord[word] = mode;
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(Run(OpErase), 1);
    EXPECT_TRUE(programmer.Writes().empty());
    EXPECT_TRUE(model.VppPins().empty());
    EXPECT_TRUE(model.VccPins().empty());
    EXPECT_EQ(LogLines(),
              std::vector<std::string>{"Erase mode " + std::to_string(static_cast<int32_t>(mode)) + " not in the list!"});
  }

  void SetUp() override {
    ModuleTest::SetUp();
    AddDesigns([this](const std::string& file, const qeltest::OpcodeTable& opcodes) { AddDesignFile(file, opcodes); });
  }
};

}  // namespace pictest
