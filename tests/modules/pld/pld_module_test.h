#pragma once
// The fixture of the programmable-logic module tests: the common module fixture
// with the PLD designs in the working folder (the fuse-map designs, the ATF22V10
// design with its shift opcodes and the JTAG designs with their scan commands),
// and the trace pieces the PLD modules share (control lines, supplies, scans).
//
//   class GalV8Test : public pldtest::PldModuleTest {};
//   TEST_F(GalV8Test, Lock) {
//     Select("GAL3M 1", "GAL16V8");
//     Run(OpLock);
//     EXPECT_TRACE(Trace(), Join({PowerUp(), ...}));
//   }
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "modules/common/module_test.h"
#include "support/pld_design_opcodes.h"

namespace pldtest {

using namespace moduletest;

// A control line of the loaded design (register 18) set high or low.
inline std::string LineHigh(int line) { return "CmdWriteRegister 18 " + std::to_string(line | 0x80); }
inline std::string LineLow(int line) { return "CmdWriteRegister 18 " + std::to_string(line); }

// `count` 1 ms waits.
inline Lines WaitMs(int count) { return Lines(static_cast<size_t>(count), "CmdWait1ms"); }

// A setting in a write of its own, then the separator before the next write.
inline Lines Setting(const std::string& name, int value) {
  return {"CmdSetting " + name + " " + std::to_string(value), "--- flush"};
}

// RouteVccToPin: the setting, and its 10 ms wait, which goes out with the next write.
inline Lines VccTo(int pin) { return Join({Setting("SettingVccPin", pin), {"CmdWait10ms"}}); }
inline Lines VppTo(int pin) { return Setting("SettingVppPin", pin); }

// SetVccVoltage: the level, then its 10 ms wait in a write of its own.
inline Lines VccLevel(int millivolts) {
  return Join({Setting("SettingVccLevel", millivolts / 100), {"CmdWait10ms", "--- flush"}});
}
// SetVppVoltage: through 0 V to the level; the last 10 ms wait stays queued for
// the next write.
inline Lines VppLevel(int millivolts) {
  return Join({Setting("SettingVppLevel", 0), {"CmdWait10ms", "--- flush"},
               {"CmdSetting SettingVppLevel " + std::to_string(millivolts / 100)}});
}

// The fuse characters of a pattern: fuse n is '1' when pattern(n).
template <typename Pattern>
void FillFuses(uint8_t* buffer, int32_t count, Pattern pattern) {
  for (int32_t n = 0; n < count; ++n) buffer[n] = pattern(n) ? '1' : '0';
}

// A fuse pattern that tells fuses apart: no period of 2, 4 or 8.
inline bool Mixed(int32_t n) { return ((n * 7 + n / 5 + n / 13) % 3) == 0; }

// Every design of the family's modules, with the opcodes it is decoded by: the
// fuse-map designs (the core opcodes), the ATF22V10 design with its shift opcodes
// and the JTAG designs with their scan commands.
inline void AddDesigns(const std::function<void(const std::string&, const qeltest::OpcodeTable&)>& add) {
  const qeltest::OpcodeTable core;
  for (const char* name : {"qel6620.bit", "Palce16v8Qel7710.bit", "Palce16v8Qel6610.bit", "Palce22v10.bit",
                           "Peel22cv10.bit", "Peel_18cv8.bit"}) {
    add(name, core);
  }
  add("atf22v10b.bit", qeltest::Atf22V10DesignOpcodes());
  for (const char* name : {"jtag2.bit", "jtag95p44to44.bit", "jtag95p44to40.bit", "jtagC8051f32pin.bit",
                           "jtagM4a5P44to44.bit"}) {
    add(name, qeltest::JtagDesignOpcodes());
  }
}

class PldModuleTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    AddDesigns([this](const std::string& file, const qeltest::OpcodeTable& opcodes) { AddDesignFile(file, opcodes); });
  }

  // The trace with the data bytes of each command shown ("+5 data: 01 02 ...").
  Lines DataTrace() const {
    qeltest::DecodeOptions options;
    options.dropPacketFillers = true;
    options.showData = true;
    return qeltest::DecodeExchanges(programmer.Exchanges(), model.Table(), options);
  }

  // The ATF22V10 design's six-bit shifts in: each ShiftIn6 answers the next byte.
  void AnswerShiftIns(const std::vector<uint8_t>& bytes) {
    shiftIns.insert(shiftIns.end(), bytes.begin(), bytes.end());
    model.OnCommand(0x39, [this](qeltest::ProgrammerModel& m, const std::vector<uint8_t>&) {
      uint8_t byte = 0;
      if (!shiftIns.empty()) {
        byte = shiftIns.front();
        shiftIns.pop_front();
      }
      m.AppendReply({byte});
    });
  }

  std::deque<uint8_t> shiftIns;
};

}  // namespace pldtest
