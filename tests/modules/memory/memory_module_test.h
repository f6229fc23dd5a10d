#pragma once
// The fixture of the memory module tests: the common module fixture with every
// memory design in the working folder (the universal parallel design, the
// flash-bus designs, the firmware-hub, I2C, SPI and Microwire designs), each with
// its own opcodes, and the memory trace pieces.
//
//   class Eprom27xxTest : public memorytest::MemoryModuleTest {};
//   TEST_F(Eprom27xxTest, Read) {
//     Select("P27 13", "27C256");
//     qeltest::ParallelMemoryChip chip(model, 0x8000, qeltest::ParallelMemoryChip::EpromAddressPins());
//     EXPECT_EQ(Run(OpRead), 0);
//     EXPECT_TRACE(Trace(), Join({...}));
//   }
//
// The chips (tests/support/memory_chips.h) answer the reads; ImageReplies serves a
// chip image to scripted reads without a chip.
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "modules/common/module_test.h"
#include "support/memory_chips.h"
#include "support/memory_design_opcodes.h"

namespace memorytest {

using namespace moduletest;

// An address on the universal parallel design: the low byte bit-reversed on port 1
// (A0 in bit 7), then A8, A9 ... each on its socket pin, in bit order.
inline Lines ParallelAddressLines(uint32_t address, std::initializer_list<int> pins) {
  uint8_t reversed = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (address >> bit & 1) reversed = static_cast<uint8_t>(reversed | 0x80 >> bit);
  }
  Lines lines = {"CmdPort1 " + Hex(reversed)};
  int bit = 8;
  for (int pin : pins) {
    lines.push_back(std::string(address >> bit & 1 ? "CmdPinHigh " : "CmdPinLow ") + std::to_string(pin));
    ++bit;
  }
  return lines;
}

// A control line (RegControlLines) low or high.
inline std::string LineLow(int line) { return "CmdWriteRegister 18 " + std::to_string(line); }
inline std::string LineHigh(int line) { return "CmdWriteRegister 18 " + std::to_string(line | 0x80); }

// Every design of the family's modules, each file with the opcodes it is decoded
// by; the file name empty: opcodes that hold whatever design is loaded (the SPI and
// two-wire modules queue the serial set-up pairs before their design loads, so the
// pairs keep their length whatever is loaded).
inline void AddDesigns(const std::function<void(const std::string&, const qeltest::OpcodeTable&)>& add) {
  add("", qeltest::SerialSetupOpcodes());
  for (const qeltest::MemoryDesign& design : qeltest::MemoryDesigns()) {
    for (const std::string& file : design.files) add(file, design.opcodes());
  }
}

class MemoryModuleTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    AddDesigns([this](const std::string& file, const qeltest::OpcodeTable& opcodes) {
      if (file.empty()) {
        model.AddDesign(opcodes);
      } else {
        AddDesignFile(file, opcodes);
      }
    });
  }

  // Chooses a chip the module refuses: the message says so, and `code` then
  // fails without a write.
  void ExpectRefused(const std::string& line, const std::string& name, int32_t code) {
    SCOPED_TRACE(line);
    ui.ClearMessages();
    Select(line, name);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
    errorFlag = 0;
    EXPECT_EQ(Run(code), 1);
    EXPECT_TRUE(programmer.Writes().empty());
  }
};

}  // namespace memorytest
