#pragma once
// The fixture of the tests of the other microcontroller modules (EM78, MDT, the
// serial bootloaders, and whatever else modules/mcu holds): the common module
// fixture with this family's designs in the working folder, each with its own
// opcodes, in the folder of the newer models (BLib4) and in that of the older
// ones (BLib), and the trace pieces the family's sequences are written with.
//
//   class Em78P458Test : public mcutest::McuModuleTest {};
//   TEST_F(Em78P458Test, Init) {
//     Select("EMC78P458 1", "EM78P458");
//     EXPECT_EQ(Init(), 0);
//     EXPECT_TRACE(Trace(), Join({LoadBitstream(), ...}));
//   }
// A family's later designs go into AddDesigns with their opcode table.
#include <functional>
#include <string>

#include "modules/common/module_test.h"
#include "platform/platform_test_support.h"
#include "support/mcu_design_opcodes.h"

namespace mcutest {

using namespace moduletest;

// Lines of the line registers: (CmdWriteRegister, 29 or 18, line, | 0x80 for high).
inline std::string RegisterWrite(int reg, int value) {
  return "CmdWriteRegister " + std::to_string(reg) + " " + std::to_string(value);
}
inline std::string AuxHigh(int line) { return RegisterWrite(29, 0x80 | line); }
inline std::string AuxLow(int line) { return RegisterWrite(29, line); }
inline std::string LineHigh(int line) { return RegisterWrite(18, 0x80 | line); }
inline std::string LineLow(int line) { return RegisterWrite(18, line); }

// A setting as SendSetting sends it: the queue before it goes first, the
// setting travels alone.
inline Lines Setting(const std::string& setting) { return {"--- flush", "CmdSetting " + setting, "--- flush"}; }

// SetVccVoltage: the level in 0.1 V, 10 ms, a flush.
inline Lines VccLevel(int millivolts) {
  return {"CmdSetting SettingVccLevel " + std::to_string(millivolts / 100), "--- flush", "CmdWait10ms", "--- flush"};
}

// SetVppVoltage: 0 V, 10 ms, the level; its last 10 ms goes with the next write.
inline Lines VppLevel(int millivolts) {
  return {"CmdSetting SettingVppLevel 0", "--- flush", "CmdWait10ms", "--- flush",
          "CmdSetting SettingVppLevel " + std::to_string(millivolts / 100)};
}

// Every design of the family's modules, with the opcodes it is decoded by.
struct Design {
  const char* name;
  const qeltest::OpcodeTable& (*opcodes)();
};
inline constexpr Design kDesigns[] = {
    {"em78p458.bit", qeltest::SerialShiftOpcodes},
    {"em78p153.bit", qeltest::SerialShiftOpcodes},
    {"em78p153std.bit", qeltest::SerialShiftOpcodes},
    {"em78p447.bit", qeltest::SerialShiftOpcodes},
    {"em78p156.bit", qeltest::SerialShiftOpcodes},
    {"em78p451.bit", qeltest::PortDesignOpcodes},
    {"mdt2000.bit", qeltest::PortDesignOpcodes},
    {"mdt10p73.bit", qeltest::PortDesignOpcodes},
    {"mdt10p40pin.bit", qeltest::PortDesignOpcodes},
    {"mdt10p14_16_18fan.bit", qeltest::PortDesignOpcodes},
    {"mdt10p14_18std.bit", qeltest::PortDesignOpcodes},
    {"mdt10p16std.bit", qeltest::PortDesignOpcodes},
    {"mdt10p18pin.bit", qeltest::PortDesignOpcodes},
    {"mdt10p8pin.bit", qeltest::PortDesignOpcodes},
    {"Stc232isp.bit", qeltest::UartBridgeOpcodes},
    {"Stc232Dip20.bit", qeltest::UartBridgeOpcodes},
    {"stc12c5xdip28.bit", qeltest::UartBridgeOpcodes},
    {"stc12c5xPlcc32.bit", qeltest::UartBridgeOpcodes},
    {"stm32isp36.bit", qeltest::UartBridgeOpcodes},
    {"stm32isp48.bit", qeltest::UartBridgeOpcodes},
    {"stm32isp64.bit", qeltest::UartBridgeOpcodes},
    {"sn8p2000isp.bit", qeltest::SonixSerialOpcodes},
    {"sn8p25pin14_16.bit", qeltest::SonixSerialOpcodes},
    {"sn8p2602_12_ps.bit", qeltest::SonixSerialOpcodes},
    {"sn8p2612xpin20.bit", qeltest::SonixSerialOpcodes},
    {"sn8p2613psxPin20.bit", qeltest::SonixSerialOpcodes},
    {"sn8p2604pin28.bit", qeltest::SonixSerialOpcodes},
    {"sn8p2606pin40.bit", qeltest::SonixSerialOpcodes},
    {"sn8p2608pin48.bit", qeltest::SonixSerialOpcodes},
    {"sn8p2722psxPin20", qeltest::SonixSerialOpcodes},
    {"sn8p2711psPin14.bit", qeltest::SonixSerialOpcodes},
    {"sn8p2711xPin16.bit", qeltest::SonixSerialOpcodes},
    {"sn8p2704aksPin28.bit", qeltest::SonixSerialOpcodes},
    {"sn8p27142psPin18.bit", qeltest::SonixSerialOpcodes},
    {"sn8p27143psxPin20.bit", qeltest::SonixSerialOpcodes},
    {"sn8p2714kPin28.bit", qeltest::SonixSerialOpcodes},
    {"sn8p2715psPin32.bit", qeltest::SonixSerialOpcodes},
    {"sn8p2705apsPin32.bit", qeltest::SonixSerialOpcodes},
    {"sn8p2706apPin40.bit", qeltest::SonixSerialOpcodes},
    {"sn8p2708pin48.bit", qeltest::SonixSerialOpcodes},
    {"sn8p1602.bit", qeltest::PortDesignOpcodes},
    {"sn8p1702.bit", qeltest::PortDesignOpcodes},
    {"sn8p1702a.bit", qeltest::PortDesignOpcodes},
    {"sn8p1602pin20.bit", qeltest::PortDesignOpcodes},
    {"sn8p1604.bit", qeltest::PortDesignOpcodes},
    {"samsung3isp.bit", qeltest::SamsungSerialOpcodes},
    {"samsung3f20pin.bit", qeltest::SamsungSerialOpcodes},
    {"samsung3f44pin.bit", qeltest::SamsungSerialOpcodes},
    {"samsung3f8pin.bit", qeltest::SamsungSerialOpcodes},
    {"samsung3f14pin.bit", qeltest::SamsungSerialOpcodes},
    {"samsung3f16pin.bit", qeltest::SamsungSerialOpcodes},
    {"samsung3f18pin.bit", qeltest::SamsungSerialOpcodes},
    {"samsung3f24pin.bit", qeltest::SamsungSerialOpcodes},
    {"samsung3f28pin.bit", qeltest::SamsungSerialOpcodes},
    {"samsung3f30pin.bit", qeltest::SamsungSerialOpcodes},
    {"samsung3f32pin.bit", qeltest::SamsungSerialOpcodes},
    {"samsung3f42pin.bit", qeltest::SamsungSerialOpcodes},
    {"cr80px00.bit", qeltest::PortDesignOpcodes},
    {"Jtag430isp.bit", qeltest::Jtag430Opcodes},
    {"JtagMsp430Dip20.bit", qeltest::Jtag430Opcodes},
    {"stk6000_isp.bit", qeltest::Stk6000Opcodes},
    {"stk6000dip40.bit", qeltest::Stk6000Opcodes},
    {"stk6000_44pin.bit", qeltest::Stk6000Opcodes},
    {"stk6000_48pin.bit", qeltest::Stk6000Opcodes},
    {"stk6000_20pin.bit", qeltest::Stk6000Opcodes},
    {"HoltekStd.bit", qeltest::PortDesignOpcodes},
    {"Holtek2.bit", qeltest::PortDesignOpcodes},
};

// Adds every design of kDesigns, for the family fixture and the step walk alike.
inline void AddDesigns(const std::function<void(const std::string&, const qeltest::OpcodeTable&)>& add) {
  for (const Design& design : kDesigns) add(design.name, design.opcodes());
}

class McuModuleTest : public ModuleTest {
 protected:
  using Design = mcutest::Design;
  static constexpr const auto& kDesigns = mcutest::kDesigns;

  void SetUp() override {
    ModuleTest::SetUp();
    AddDesigns([this](const std::string& file, const qeltest::OpcodeTable& opcodes) {
      AddDesignFile(file, opcodes);
      platform_test::WriteFile(folder / ("BLib/" + file), qeltest::DesignFileBytes(file));
    });
  }
};

}  // namespace mcutest
