// What holds for every built module of this family: its script ends once with
// "$end", its operations act, a chip it cannot serve is refused and then gets
// nothing sent, a "cfg=" without a group gives an empty grid, and the OTP
// families' file checks come before anything is sent.
#include <gtest/gtest.h>

#include "app/dispatcher.h"
#include "app/main_form.h"
#include "mcu_module_test.h"
#include "modules/common/family_checks.h"
#include "modules/common/module_runner.h"
#include "modules/mcu/holtek.h"
#include "modules/mcu/mcu_entries.h"
#include "support/module_operation_codes.h"

namespace {

using namespace mcutest;

struct ModuleCase {
  const char* entryName;
  ModuleEntry entry;
  const char* line;  // a chip of the module
  std::vector<const char*> refusedLines;  // device lines the module cannot serve
  bool transfersEverything;  // every listed operation sends something
  void (*prepareBuffer)() = nullptr;  // what the buffer must hold for Write and Verify
};

// The image a Holtek Read builds of a chip of 1024 bytes.
void PutHoltekImage() {
  std::fill_n(codeBuffer, mcu::ReadImageLength(1024), 0);
  mcu::PutReadImageCodeHead({codeBuffer, kCodeBufferSize}, 1024);
  mcu::PutReadImageOptionHead({codeBuffer, kCodeBufferSize}, 1024);
}

const ModuleCase kModules[] = {
    {"Em78P458Command", Em78P458Command, "EMC78P458 1 len=64", {"EMC78P458 3", "EMC78P458 1 len=9000000"}, true},
    {"Em78P153Command", Em78P153Command, "EMC78P153 1", {}, true},  // every sub-type is row 2 on the qel7720
    {"Em78P447Command", Em78P447Command, "EMC78P447 1", {"EMC78P447 5"}, true},
    {"Em78P156Command", Em78P156Command, "EMC78P156E 1", {"EMC78P156E 8", "EMC78P156E 99"}, true},
    {"Em78P451Command", Em78P451Command, "EMC78P451 1", {"EMC78P451 3"}, true},
    {"Mdt2000Command", Mdt2000Command, "MDT2000 1", {"MDT2000 6"}, true},
    {"Mdt2051Command", Mdt2051Command, "MDT2051 1", {"MDT2051 2"}, true},
    {"Mdt10P7xCommand",
     Mdt10P7xCommand,
     "MDT10P7X 7 len=64",
     {"MDT10P7X 8", "MDT10P7X 9", "MDT10P7X 18", "MDT10P7X 19", "MDT10P7X 20", "MDT10P7X 7 len=9000000"},
     true},
    {"Mdt10P53Command", Mdt10P53Command, "MDT10P8PIN 1 len=64", {"MDT10P8PIN 2"}, true},
    {"Stc12C2052IspCommand",
     Stc12C2052IspCommand,
     "STC12C2052ISP 1 pkg=20",
     {"STC12C2052ISP 6 pkg=20", "STC12C2052ISP 1 pkg=24", "STC12C2052ISP 1 pkg=20 len=65537"},
     false},
    {"Stm32IspCommand", Stm32IspCommand, "STM32ISP 0 pkg=48 len=1024", {"STM32ISP 1 pkg=48", "STM32ISP 0 isp=1 len=70000"}, false},
    {"Sn8P2602Command",
     Sn8P2602Command,
     "SN8P2602 3 len=64",
     // Without words Write and Lock would change the byte before the buffer.
     {"SN8P2602 3", "SN8P2602 3 len=0", "SN8P2602 12 len=64", "SN8P2602 13 len=64", "SN8P2602 15 len=64",
      "SN8P2602 27 len=64", "SN8P2602 3 len=9000000"},
     true},
    {"Sn8P1602Command", Sn8P1602Command, "SN8P1602 1 len=64", {"SN8P1602 0 len=64", "SN8P1602 1", "SN8P1602 1 len=0", "SN8P1602 6 len=64"}, true},
    {"Cr80Px00Command", Cr80Px00Command, "CR80PX00 1", {"CR80PX00 0", "CR80PX00 4"}, true},
    {"Samsung3xCommand",
     Samsung3xCommand,
     "SAMSUNG3X 1 pkg=20 len=128",
     {"SAMSUNG3X 16 pkg=20 len=128", "SAMSUNG3X 1 pkg=20", "SAMSUNG3X 1 pkg=20 len=0", "SAMSUNG3X 1 pkg=20 len=16777217",
      "SAMSUNG3X 1 pkg=20 len=2147483647"},
     true},
    {"Msp430JtagCommand",
     Msp430JtagCommand,
     "MSP430JTAG 0 len=2048",
     {"MSP430JTAG 2 len=2048", "MSP430JTAG 3 len=2048", "MSP430JTAG 0 len=99999999"},
     true},
    {"Stk6000Command",
     Stk6000Command,
     "STK6000 2 len=1024",
     {"STK6000 0 len=1024", "STK6000 6 len=1024", "STK6000 2 len=131073", "STK6000 2 len=1024 ee=16777216"},
     true},
    {"HoltekOtpCommand",
     HoltekOtpCommand,
     "HTOTP 1 fla=512",
     {"HTOTP 0 fla=512", "HTOTP 3 fla=512", "HTOTP 1", "HTOTP 1 fla=100", "HTOTP 1 fla=40000"},
     true,
     PutHoltekImage},
};

// The modules that check the supply, each with an operation that checks it
// before it reads or writes the chip.
const FamilyModuleCase kPowerChecked[] = {
    {"Em78P447Command", Em78P447Command, "EMC78P447 1", "CHIP", nullptr, OpWrite},
    {"Em78P156Command", Em78P156Command, "EMC78P156E 1", "CHIP", nullptr, OpWrite},
    {"Em78P451Command", Em78P451Command, "EMC78P451 1", "CHIP", nullptr, OpWrite},
    {"Mdt10P7xCommand", Mdt10P7xCommand, "MDT10P7X 7 len=64", "CHIP", nullptr, OpBlank},
    {"Mdt10P53Command", Mdt10P53Command, "MDT10P8PIN 1 len=64", "CHIP", nullptr, OpBlank},
    {"Sn8P1602Command", Sn8P1602Command, "SN8P1602 1 len=64", "CHIP", nullptr, OpWrite},
    {"Cr80Px00Command", Cr80Px00Command, "CR80PX00 1", "CHIP", nullptr, OpWrite},
    {"Samsung3xCommand", Samsung3xCommand, "SAMSUNG3X 1 pkg=20 len=128", "CHIP", nullptr, OpBlank},
    {"HoltekOtpCommand", HoltekOtpCommand, "HTOTP 1 fla=512", "CHIP", nullptr, OpBlank},
};

class McuModulesTest : public FamilyChecks<McuModuleTest> {
 protected:
  void SetUp() override {
    FamilyChecks<McuModuleTest>::SetUp();
    MainForm->dataFilePath = "c:\\code.BIN";
  }
};

TEST_F(McuModulesTest, EveryListedOperationActs) {
  for (const ModuleCase& m : kModules) {
    SCOPED_TRACE(m.entryName);
    EXPECT_NE(FindRegisteredModule(m.entry), nullptr);
    Select(m.line, "CHIP");
    EXPECT_EQ(DispatchEntryName(moduleEntry), m.entryName);
    const ScriptLines script = Describe();
    ASSERT_FALSE(script.empty());
    EXPECT_EQ(script.back(), "$end");
    EXPECT_EQ(std::count(script.begin(), script.end(), "$end"), 1);
    EXPECT_EQ(DeviceOutWords()[DeviceOutBufferMode], 8u);
    EXPECT_EQ(DeviceOutWords()[DeviceOutDataLength], 0u);
    const std::vector<int32_t> codes = ListedOperationCodes(script);
    EXPECT_EQ(operationList.count, static_cast<int32_t>(codes.size()));
    if (m.prepareBuffer) m.prepareBuffer();
    for (int32_t code : codes) {
      SCOPED_TRACE(code);
      Run(code);
      // The bootloader's Verify and Config steps transfer nothing.
      if (m.transfersEverything || code == OpErase || code == OpWrite) {
        EXPECT_FALSE(programmer.Writes().empty());
      }
    }
  }
}

TEST_F(McuModulesTest, AChipTheModuleCannotServeIsRefusedAndGetsNothing) {
  for (const ModuleCase& m : kModules) {
    for (const char* refused : m.refusedLines) {
      SCOPED_TRACE(refused);
      Select(m.line, "CHIP");  // the module's design is loaded
      ui.ClearMessages();
      Select(refused, "CHIP");
      ASSERT_EQ(MessageTexts().size(), 1u);
      EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0, 0, 0, 8, 0, 0, 0, 0}));
      const ScriptLines script = Describe();
      ASSERT_FALSE(script.empty());
      EXPECT_EQ(script.back(), "$end");
      for (int32_t code = OpUnprotect; code <= OpEraseIsp; ++code) {
        SCOPED_TRACE(code);
        Run(code);
        EXPECT_TRUE(programmer.Writes().empty());
        EXPECT_EQ(commandLength, 0);
      }
      // Every listed code fails, but a step the script offers without a handler
      // (the bootloaders' "26 Config"), which does nothing.
      const qeltest::ModuleOperationCodes* described = qeltest::FindModuleOperationCodes(m.entryName);
      ASSERT_NE(described, nullptr);
      const std::vector<int32_t>& unhandled = described->offeredWithoutHandler;
      for (int32_t code : ListedOperationCodes(script)) {
        errorFlag = 0;
        EXPECT_EQ(Run(code), std::count(unhandled.begin(), unhandled.end(), code) ? 0 : 1) << code;
      }
    }
  }
}

TEST_F(McuModulesTest, AConfigurationGroupTheModuleDoesNotHaveGivesAnEmptyGrid) {
  for (const ModuleCase& m : kModules) {
    SCOPED_TRACE(m.entryName);
    Select(std::string(m.line) + " cfg=7", "CHIP");
    const ScriptLines script = Describe();
    if (std::find(script.begin(), script.end(), "$Grid1:") == script.end()) continue;  // no grid at all
    ASSERT_GE(script.size(), 2u);
    EXPECT_EQ(ScriptLines(script.end() - 2, script.end()), (ScriptLines{"$Grid1:", "$end"}));
    EXPECT_EQ(gridRowCount, 0);
  }
}

// A weak supply ends the operation at the check: nothing is read or written after it.
TEST_F(McuModulesTest, AWeakSupplyEndsTheOperationAtTheCheck) {
  MainForm->dataFilePath = "c:\\code.cds";  // no warning before the check
  ExpectWeakPowerEndsAtTheCheck(kPowerChecked);
}

// Every EM78 write warns about a file other than ".CDS" and goes on; every MDT
// write refuses a file it cannot take before anything is sent.
TEST_F(McuModulesTest, TheOtpFileChecksComeFirst) {
  for (const char* line : {"EMC78P458 1 len=64", "EMC78P153 1", "EMC78P447 1", "EMC78P156E 1", "EMC78P451 1"}) {
    SCOPED_TRACE(line);
    Select(line, "CHIP");
    MainForm->dataFilePath = "c:\\code.hex";
    MainForm->RichEdit2->Clear();
    EXPECT_EQ(Run(OpWrite), 0);
    EXPECT_EQ(LogLines().front(), "Warning: The file is not .CDS format!");
    EXPECT_FALSE(programmer.Writes().empty());
  }
  for (const char* line : {"MDT2000 1", "MDT2051 1", "MDT10P7X 7 len=64", "MDT10P8PIN 1 len=64"}) {
    SCOPED_TRACE(line);
    Select(line, "CHIP");
    MainForm->dataFilePath = "c:\\code.txt";
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(Run(OpWrite), 1);
    EXPECT_TRUE(programmer.Writes().empty());
    EXPECT_EQ(LogLines(), std::vector<std::string>{"File format error!"});
  }
}

}  // namespace
