#pragma once
// The fixture of the 8051 module tests: the common module fixture with the 8051
// designs in the working folder (the 40-pin and 20-pin parallel designs, the
// serial designs of the AT89S chips, the in-circuit designs of the C2, LPC900,
// lp76x, Megawin and W79E chips, the W79E parallel designs), each with its own opcodes, and the 8051
// trace pieces (addresses on port 0 and pins 21.., mode-pin levels).
//
//   class At89C5xTest : public mcs51test::Mcs51ModuleTest {};
//   TEST_F(At89C5xTest, Erase) {
//     Select("P89C51 1", "AT89C51");          // as the device dialog does
//     qeltest::ParallelChip40 chip(model, qeltest::ParallelChip40::At89C5xLayout(), 4096);
//     EXPECT_EQ(Run(OpErase), 0);
//     EXPECT_TRACE(Trace(), Join({Entry(), ...}));
//   }
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "link/protocol/programmer_models.h"

#include "modules/common/module_test.h"
#include "modules/common/stream_trace.h"
#include "support/mcs51_chips.h"
#include "support/mcs51_design_opcodes.h"

namespace mcs51test {

using namespace moduletest;

// SetAddress of the 40-pin modules: the low byte on port 0, then bits 8, 9, ...
// each on its pin, in bit order.
inline Lines AddressLines(int32_t address, std::initializer_list<int> pins) {
  Lines lines = {"CmdPort0 " + Hex(address)};
  int bit = 8;
  for (int pin : pins) {
    lines.push_back(std::string((address >> bit) & 1 ? "CmdPinHigh " : "CmdPinLow ") + std::to_string(pin));
    ++bit;
  }
  return lines;
}

// A row of a module as the emitter describes it: the line chosen on a model, the
// row it selects, DeviceOut and the design the init loaded.
struct DescribedRow {
  ModelCode model;
  const char* line;
  int32_t row;
  std::vector<uint32_t> words;
  const char* design;
};

// Every design of the family's modules, with the opcodes it is decoded by.
inline void AddDesigns(const std::function<void(const std::string&, const qeltest::OpcodeTable&)>& add) {
  for (const char* name : {"qel6620.bit", "qel6620at51plcc44.bit", "p51dip40.bit", "p51plcc44.bit"}) {
    add(name, qeltest::Mcs51ParallelOpcodes());
  }
  for (const char* name : {"at89s52isp.bit", "at89s52dip40.bit"}) add(name, qeltest::At89sSerialOpcodes());
  for (const qeltest::Mcs51IcpDesign& design : qeltest::Mcs51IcpDesigns()) {
    for (const std::string& file : design.files) add(file, design.opcodes());
  }
  for (const char* name : {"qel6620sm59.bit", "tp2804.bit", "tp2804p44.bit"}) add(name, qeltest::Mcs51ParallelOpcodes());
  for (const char* name : {"sm59r16a2isp.bit", "sm59d04isp40.bit"}) add(name, qeltest::Sm59IspOpcodes());
  for (const char* name : {"w79e82x.bit", "w79e82xp20.bit", "w79e225p44.bit", "w79e2051dip20.bit", "w79e2051dip16.bit",
                           "w79e2051dip14.bit"}) {
    add(name, qeltest::W79eParallelOpcodes());
  }
  for (const char* name : {"stc2009dip40.bit", "stc2009p44.bit"}) add(name, qeltest::Stc2009Opcodes());
  for (const char* name : {"stc12c5xdip20.bit", "stc12c5xdip28.bit", "stc12c5xPlcc32.bit"}) {
    add(name, qeltest::Stc12CxOpcodes());
  }
}

class Mcs51ModuleTest : public ModuleTest {
 protected:
  // Each row chosen as the device dialog does, with the script every row emits.
  void ExpectDescribedRows(std::initializer_list<DescribedRow> rows, const std::string& name, const ScriptLines& script) {
    for (const DescribedRow& row : rows) {
      SCOPED_TRACE(row.line);
      modelCode = row.model;
      Select(row.line, name);
      EXPECT_EQ(selectedSubType, row.row);
      EXPECT_EQ(DeviceOutWords(), row.words);
      EXPECT_EQ(Describe(), script);
      EXPECT_EQ(LoadedDesign(), row.design);
    }
    modelCode = ModelQel7720;
  }
  // A device line the module refuses at its init, on `model`: the one message
  // shown, and an operation afterwards fails without sending anything.
  void ExpectRefused(ModelCode model, const std::string& line, const std::string& name, const std::string& message) {
    SCOPED_TRACE(line);
    modelCode = model;
    ui.ClearMessages();
    Select(line, name);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{message});
    errorFlag = 0;
    EXPECT_EQ(Run(OpRead), 1);
    EXPECT_TRUE(programmer.Writes().empty());
  }
  // A clean log pane and error flag before an operation whose log a test reads.
  void ClearLogAndFlag() {
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
  }

  void SetUp() override {
    ModuleTest::SetUp();
    AddDesigns([this](const std::string& file, const qeltest::OpcodeTable& opcodes) { AddDesignFile(file, opcodes); });
    WriteMadeUpChipKeys(folder);
  }
};

}  // namespace mcs51test
