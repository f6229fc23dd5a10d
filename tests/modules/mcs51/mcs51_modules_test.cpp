// What holds for every built 8051 module: its script, its DeviceOut, the codes of
// its operation list, and its refusal of a chip it has no row for.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/dispatcher.h"
#include "app/main_form.h"
#include "app/sel_type.h"
#include "mcs51_module_test.h"
#include "modules/common/module_runner.h"
#include "modules/mcs51/mcs51_entries.h"
#include "support/at89s_serial_chip.h"
#include "support/mcs51_icp_chips.h"

namespace {

// A module whose operations check no power (powerCheckedCode).
constexpr int32_t kNoPowerCheck = 0;

struct ModuleCase {
  const char* entryName;
  ModuleEntry entry;
  const char* line;  // a chip of the module
  const char* name;
  const char* refusedLine;   // a device line the module cannot serve
  int32_t powerCheckedCode;  // an operation that checks the power before its loop, or kNoPowerCheck
};

const ModuleCase kModules[] = {
    {"At89C5xCommand", At89C5xCommand, "P89C51 1", "AT89C51", "P89C51 10", OpRead},
    {"P89C5WdCommand", P89C5WdCommand, "P89C5WD 0 fla=4096", "AT89C51", "P89C5WD 0 fla=33554432", OpRead},
    {"At89S5xCommand", At89S5xCommand, "AT89S5X 1", "AT89S51", "AT89S5X 4", OpVerify},
    {"At89S8252Command", At89S8252Command, "AT89X8252 2", "AT89LS8252", "AT89X8252 4", OpRead},
    {"At89S8253Command", At89S8253Command, "AT89S8253 1", "AT89S8253", "AT89S8253 2", OpRead},
    {"At89C2051Command", At89C2051Command, "P2051 1", "AT89C1051", "P2051 4", OpRead},
    {"Is89C5xCommand", Is89C5xCommand, "IS89C52 1", "IS89C51A", "IS89C52 5", OpWrite},
    {"At89S52IspCommand", At89S52IspCommand, "AT89S52ISP 1 len=512", "AT89S52", "AT89S52ISP 3 len=512", OpRead},
    {"At89S8253IspCommand", At89S8253IspCommand, "AT89S8253ISP 1 len=512 vcc=5000", "AT89S8253",
     "AT89S8253ISP 0 len=512", OpRead},
    {"At89S8252IspCommand", At89S8252IspCommand, "AT89S8252ISP 2 len=512", "AT89S8252", "AT89S8252ISP 3 len=512",
     OpRead},
    {"At89C51Rd2Command", At89C51Rd2Command, "AT89C51RD2 1", "AT89C51RD2", "AT89C51RD2 5", OpRead},
    {"T89C51Rd2Command", T89C51Rd2Command, "T89C51RD2 1", "T89C51RD2", "T89C51RD2 5", OpRead},
    {"T89C51Rc2Command", T89C51Rc2Command, "T89C51RC2 1", "T89C51RC2", "T89C51RC2 4", OpRead},
    {"P87C5xCommand", P87C5xCommand, "PHI8758 2", "P87C51", "PHI8758 18", OpRead},
    {"Otp87C5xCommand", Otp87C5xCommand, "V87C58 1", "87C54-OTP", "V87C58 3", OpRead},
    {"P87C591Command", P87C591Command, "PHI87591 1", "P87C591", "PHI87591 2", OpRead},
    {"P89C51NewCommand", P89C51NewCommand, "PHI89NEW 1", "P89C51BP", "PHI89NEW 17", OpRead},
    {"P89C51UxxCommand", P89C51UxxCommand, "PHI89C51 5", "P89C51RA+", "PHI89C51 13", OpRead},
    {"P89C51Rx2Command", P89C51Rx2Command, "PHI89RX2 1", "P89C51RA2", "PHI89RX2 5", OpRead},
    {"P89C51Rx2XxCommand", P89C51Rx2XxCommand, "P89C51RX2XX 1", "P89C51RA2HBA", "P89C51RX2XX 5", OpRead},
    {"Sst89C5xCommand", Sst89C5xCommand, "SST89C5X 1", "SST89C54", "SST89C5X 3", OpErase},
    {"Sst89E554Command", Sst89E554Command, "SST89E554 0", "SST89E51RD", "SST89E554 7", OpLock},
    {"Sst89E564Command", Sst89E564Command, "SST89E564 1", "SST89C54(BOOT)", "SST89E564 7", OpErase},
    {"P97C2051Command", P97C2051Command, "P97C2051 1", "P97C1051", "P97C2051 3", OpRead},
    {"Sm59064Command", Sm59064Command, "SM59064 1", "SM59064", "SM59064 8", OpRead},
    {"Sm59128Command", Sm59128Command, "SM59128 1", "SM59128", "SM59128 8", OpRead},
    {"Msu295xCommand", Msu295xCommand, "MSU2958 1", "MSU2951", "MSU2958 9", OpRead},
    {"Sm8951Command", Sm8951Command, "SM8951 1", "SM8951A", "SM8951 6", OpRead},
    {"Sm89516Command", Sm89516Command, "SM89516 1", "SM89516A", "SM89516 7", OpRead},
    {"Sm894051Command", Sm894051Command, "SM894051 1", "SM89C1051", "SM894051 4", OpRead},
    {"Sm59IspCommand", Sm59IspCommand, "SM59ISP 1 len=512", "SM59R16A2", "SM59ISP 3 len=512", kNoPowerCheck},
    {"Msu2964Command", Msu2964Command, "MSU2964 5", "MSU2964", "MSU2964 6", OpRead},
    {"Sm59D04Command", Sm59D04Command, "SM59D04 2", "SM89D02G2", "SM59D04 4", OpRead},
    {"Pt2804Command", Pt2804Command, "TP2804 1 vcc=5000", "PT2804", "TP2804 6", OpRead},
    {"Pt2808Command", Pt2808Command, "TP2808 1 vcc=5000", "PT2808", "TP2808 7", OpRead},
    {"Ds89C4x0Command", Ds89C4x0Command, "DS89C4X0 1", "DS89C420", "DS89C4X0 5", OpRead},
    {"Ds87C520Command", Ds87C520Command, "DS87C520 1", "DS87C520", "DS87C520 2", OpVerify},
    {"Stc89Command", Stc89Command, "STC89 1", "STC89C51RC", "STC89 7", OpRead},
    {"Stc89Le5xAdCommand", Stc89Le5xAdCommand, "STC516X2 1", "STC89LE51AD/X2", "STC516X2 7", OpRead},
    {"Stc89C52Rc2009Command", Stc89C52Rc2009Command, "STC89_09 2 len=8192", "STC89C52RC-2009", "STC89_09 1 len=8192",
     OpRead},
    {"Stc12CxCommand", Stc12CxCommand, "STC12CX 1 pkg=20", "STC12C1052-DIP20", "STC12CX 6 pkg=20", OpRead},
    {"P89Lpc932Command", P89Lpc932Command, "P89LPC932 1 len=512 sec=64", "P89LPC932", "P89LPC932 4 len=512", OpErase},
    {"P89Lpc90xCommand", P89Lpc90xCommand, "LPC901 1 len=512 pkg=8", "P89LPC901", "LPC901 4 len=512", kNoPowerCheck},
    {"P87Lpc76xCommand", P87Lpc76xCommand, "PHI87LP 1 len=0x1FF pkg=14", "P87LPC760", "PHI87LP 4 len=0x1FF",
     OpWriteData},
    {"MegawinIcpCommand", MegawinIcpCommand, "MEGAWIN_ICP 1 len=512 ee=256", "MPC89E58A", "MEGAWIN_ICP 6 len=512", kNoPowerCheck},
    {"W79E82xCommand", W79E82xCommand, "W79E82X 2 len=64 ee=64 vcc=5000", "W79E822", "W79E82X 1 len=64", OpRead},
    {"W79E225Command", W79E225Command, "W79E225 1 len=256 ee=64 vcc=5000", "W79E225*P44", "W79E225 3 len=256", OpRead},
    {"W79E2051Command", W79E2051Command, "W79E2051 1 len=64 vcc=5000", "W79E2051", "W79E2051 5 len=64", OpRead},
    {"W79E82IcpCommand", W79E82IcpCommand, "W79E82ISP 2 len=64 ee=64 vcc=5000", "W79E825", "W79E82ISP 3 len=64",
     OpRead},
    {"W78E516LdCommand", W78E516LdCommand, "W78E516 0", "W78E51C", "W78E516 9", OpRead},
    {"W78E51xCommand", W78E51xCommand, "W7851 1", "W78E51", "W7851 13", OpRead},
    // Last: its chip answers the C2 design's strobes, which other designs give other meanings.
    {"C8051C2Command", C8051C2Command, "C8051C2 1 len=511", "C8051F320", "C8051C2 13 len=511", kNoPowerCheck},
};

std::vector<int32_t> OperationCodes(const ScriptLines& script) {
  std::vector<int32_t> codes;
  bool inList = false;
  for (const std::string& line : script) {
    if (line.rfind("$", 0) == 0) {
      inList = line == "$Fonc:";
      continue;
    }
    if (inList) codes.push_back(std::stoi(line.substr(0, 2)));
  }
  return codes;
}

// The serial modules keep the data area at 0xFC00, as does MegawinIcp ("ee="); the
// SST89 modules show their second flash block (the chips of kModules: SST89C54,
// SST89E51RD and, reached by bank switching, the boot block of an SST89C54) as a
// data window; P87Lpc76x shows its 32 user bytes at 0xFCE0.
uint32_t DataStartOf(const ModuleCase& m) {
  const std::string name = m.entryName;
  if (name == "MegawinIcpCommand") return 0xFC00;
  if (name == "P87Lpc76xCommand") return 0xFCE0;
  if (name == "Sst89C5xCommand") return 0xF000;
  if (name == "Sst89E554Command") return 0xE000;
  if (name == "Sst89E564Command") return 0x10000;
  if (name == "Sm59IspCommand") return 512;  // right after the code ("len=512")
  if (name == "W79E225Command") return 256 + 4096;  // after the code and the loader window
  if (name == "W79E82xCommand" || name == "W79E2051Command" || name == "W79E82IcpCommand") return 0xFC00;
  return name.ends_with("IspCommand") ? 0xFC00 : 0;
}
uint32_t DataLengthOf(const ModuleCase& m) {
  const std::string name = m.entryName;
  if (name == "MegawinIcpCommand") return 256;
  if (name == "P87Lpc76xCommand") return 32;
  if (name == "W79E82xCommand" || name == "W79E225Command" || name == "W79E82IcpCommand") return 64;
  if (name == "Sst89C5xCommand") return 4096;
  return name.starts_with("Sst89") ? 8192 : 0;
}

// Replies a module reads before its power check: the serial modules' answers to
// programming enable (and the signature check of At89S8253Isp), the wait for
// ready and the configuration bytes of P89Lpc932's identification check.
int ReadsBeforePowerCheck(const ModuleCase& m) {
  const std::string name = m.entryName;
  if (name == "P89Lpc932Command") return 2;
  if (name == "At89S52IspCommand") return 1;
  if (name == "At89S8253IspCommand") return 3;
  if (name == "W79E82IcpCommand") return 1;  // the company ID
  return 0;
}

// P87C5x writes its 6/12 clock bit only when the row is in state 0: as the grid
// starts (state 1), "25 Config" sends nothing.
// (The Dallas modules write the watchdog byte only when its grid row is set.)
bool SendsNothingAsTheGridStarts(const ModuleCase& m, int32_t code) {
  const std::string name = m.entryName;
  return (name == "P87C5xCommand" || name == "Ds89C4x0Command" || name == "Ds87C520Command") &&
         code == OpWriteConfig;
}

// Block reads before the power check: every operation of Sst89E564 reads the
// identification in its set-up.
int BlockReadsBeforePowerCheck(const ModuleCase& m) { return std::string(m.entryName) == "Sst89E564Command" ? 1 : 0; }

class Mcs51ModulesTest : public mcs51test::Mcs51ModuleTest {
 protected:
  // The serial modules talk to the chip before anything else: one answers them.
  // Sst89E564 reads the maker in every set-up and warns about another: an SST
  // chip answers it (and stays seated for the modules after it).
  void SeatChipFor(const ModuleCase& m) {
    using Kind = qeltest::At89sSerialChip::Kind;
    const std::string name = m.entryName;
    if (name == "Sst89E564Command" && !sstChip) {
      sstChip = std::make_unique<qeltest::ParallelChip40>(model, qeltest::ParallelChip40::Sst89Layout(), 0x10000);
      sstChip->signature = {{0x30, 0xBF}};
    }
    if (name == "W79E82IcpCommand") {
      // The samples go back to the model (an AT89S serial chip may have taken them),
      // which answers the maker's company ID.
      model.OnCommand(CmdSampleBus, {});
      model.OnCommand(CmdSampleLines, {});
      model.QueueSamples({0xDA, 0x00, 0x00});
    }
    if (!name.starts_with("At89S") || !name.ends_with("IspCommand")) return;
    const Kind kind = name == "At89S8253IspCommand" ? Kind::S8253
                      : name == "At89S8252IspCommand" ? Kind::S8252
                                                      : Kind::S52;
    serialChip = std::make_unique<qeltest::At89sSerialChip>(model, kind, 512);
    serialChip->signature = {{0, 0x1E}, {0x30, 0x1E}};
  }
  // A C2 chip ends the C2 module's status polls at once.
  void SeatC2ChipFor(const ModuleCase& m) {
    if (std::string(m.entryName) == "C8051C2Command" && !c2Chip) c2Chip = std::make_unique<qeltest::C2Chip>(model, 0x200);
  }
  std::unique_ptr<qeltest::At89sSerialChip> serialChip;
  std::unique_ptr<qeltest::C2Chip> c2Chip;
  std::unique_ptr<qeltest::ParallelChip40> sstChip;
};

TEST_F(Mcs51ModulesTest, EveryListedOperationIsHandled) {
  for (const ModuleCase& m : kModules) {
    SCOPED_TRACE(m.entryName);
    EXPECT_NE(FindRegisteredModule(m.entry), nullptr);
    SeatChipFor(m);
    SeatC2ChipFor(m);
    Select(m.line, m.name);
    EXPECT_EQ(DispatchEntryName(moduleEntry), m.entryName);
    const ScriptLines script = Describe();
    ASSERT_FALSE(script.empty());
    EXPECT_EQ(script.back(), "$end");
    EXPECT_EQ(std::count(script.begin(), script.end(), "$end"), 1);
    EXPECT_EQ(DeviceOutWords()[DeviceOutBufferMode], 8u);
    EXPECT_EQ(DeviceOutWords()[DeviceOutDataStart], DataStartOf(m));
    EXPECT_EQ(DeviceOutWords()[DeviceOutDataLength], DataLengthOf(m));
    const std::vector<int32_t> codes = OperationCodes(script);
    EXPECT_FALSE(codes.empty());
    EXPECT_EQ(operationList.count, static_cast<int32_t>(codes.size()));
    for (int32_t code : codes) {
      SCOPED_TRACE(code);
      Run(code);
      EXPECT_EQ(programmer.Writes().empty(), SendsNothingAsTheGridStarts(m, code));
    }
  }
}

TEST_F(Mcs51ModulesTest, AChipWithoutARowIsRefusedAndItsOperationsSendNothing) {
  for (const ModuleCase& m : kModules) {
    SCOPED_TRACE(m.entryName);
    Select(m.line, m.name);  // the module's design is loaded
    ui.ClearMessages();
    Select(m.refusedLine, m.name);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
    EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0, 0, 0, 8, 0, 0, 0, 0}));
    const ScriptLines script = Describe();
    ASSERT_FALSE(script.empty());
    EXPECT_EQ(script.back(), "$end");
    for (int32_t code = OpUnprotect; code <= OpEraseIsp; ++code) {
      SCOPED_TRACE(code);
      errorFlag = 0;
      const int32_t flag = Run(code);
      EXPECT_TRUE(programmer.Writes().empty());
      EXPECT_EQ(commandLength, 0);
      // The codes the module lists fail; the others do nothing.
      EXPECT_TRUE(flag == 0 || flag == 1);
    }
    for (int32_t code : OperationCodes(script)) {
      errorFlag = 0;
      EXPECT_EQ(Run(code), 1) << code;
    }
    // So do the codes the module answers although no script lists them.
    const RegisteredModule* module = FindRegisteredModule(m.entry);
    ASSERT_NE(module, nullptr);
    for (int32_t code : module->codes) {
      errorFlag = 0;
      EXPECT_EQ(Run(code), 1) << code;
      EXPECT_TRUE(programmer.Writes().empty());
    }
  }
}

// The codes a module lists although they do nothing for its chips (ReadId of the
// Megawin and STC89 chips): a bound chip gets nothing sent, nothing logged and its
// error flag kept; a refused chip answers 1, as for every listed code.
TEST_F(Mcs51ModulesTest, ACodeThatDoesNothingSendsNothingAndKeepsTheFlag) {
  struct Case {
    const char* line;
    const char* name;
    const char* refusedLine;
    int32_t code;
  };
  const Case cases[] = {
      {"MEGAWIN_ICP 1 len=512 ee=256", "MPC89E58A", "MEGAWIN_ICP 6 len=512", OpReadId},
      {"STC89 1", "STC89C51RC", "STC89 7", OpReadId},
      {"STC89_09 2 len=8192", "STC89C52RC-2009", "STC89_09 1 len=8192", OpReadId},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, c.name);
    for (int32_t flag : {0, 1}) {
      MainForm->RichEdit2->Clear();
      errorFlag = flag;
      EXPECT_EQ(Run(c.code), flag);
      EXPECT_TRUE(programmer.Writes().empty());
      EXPECT_EQ(commandLength, 0);
      EXPECT_TRUE(LogLines().empty());
    }
    ui.ClearMessages();
    Select(c.refusedLine, c.name);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
    errorFlag = 0;
    EXPECT_EQ(Run(c.code), 1);
    EXPECT_TRUE(programmer.Writes().empty());
  }
}

TEST_F(Mcs51ModulesTest, AConfigurationGroupTheModuleDoesNotHaveGivesAnEmptyGrid) {
  for (const ModuleCase& m : kModules) {
    SCOPED_TRACE(m.entryName);
    Select(std::string(m.line) + " cfg=7", m.name);
    const ScriptLines script = Describe();
    if (std::find(script.begin(), script.end(), "$Grid1:") == script.end()) continue;  // no grid at all
    if (std::string(m.entryName) == "At89S8253IspCommand") continue;                    // group 0 always
    if (std::string(m.entryName) == "P87C5xCommand") continue;                          // its group by "clk="
    if (std::string(m.entryName) == "W78E516LdCommand") continue;                       // groups 0 to 7
    if (std::string(m.entryName) == "Stc89Command") continue;                           // grid among its general lines
    if (std::string(m.entryName) == "Stc89C52Rc2009Command") continue;                  // likewise
    ASSERT_GE(script.size(), 2u);
    EXPECT_EQ(ScriptLines(script.end() - 2, script.end()), (ScriptLines{"$Grid1:", "$end"}));
    EXPECT_EQ(gridRowCount, 0);
  }
}

// A power check that fails ends the operation right there: nothing is read or
// written after the status reply but VPP and VCC routed off, and the log says why.
TEST_F(Mcs51ModulesTest, WeakPowerEndsTheOperationAtTheCheck) {
  for (const ModuleCase& m : kModules) {
    if (m.powerCheckedCode == kNoPowerCheck) continue;
    SCOPED_TRACE(m.entryName);
    SeatChipFor(m);
    Select(m.line, m.name);
    model.SetPowerGood(false);
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(Run(m.powerCheckedCode), 1);
    const mcs51test::Lines trace = Trace();
    ASSERT_GE(trace.size(), 7u);
    EXPECT_EQ(mcs51test::Tail(trace, 7), moduletest::WeakPowerCheckEnd());
    EXPECT_EQ(mcs51test::Count(trace, "--- read 64"), ReadsBeforePowerCheck(m) + 1);
    EXPECT_EQ(mcs51test::Count(trace, "--- read 256"), BlockReadsBeforePowerCheck(m));
    EXPECT_EQ(LogLines(), mcs51test::Lines{"Power weakly! "});
    model.SetPowerGood(true);
  }
}

// The modules without a power check never ask for the power status, whatever it is.
TEST_F(Mcs51ModulesTest, ModulesWithoutAPowerCheckNeverAskForIt) {
  int modules = 0;
  for (const ModuleCase& m : kModules) {
    if (m.powerCheckedCode != kNoPowerCheck) continue;
    SCOPED_TRACE(m.entryName);
    ++modules;
    SeatC2ChipFor(m);
    Select(m.line, m.name);
    const std::vector<int32_t> codes = OperationCodes(Describe());
    model.SetPowerGood(false);
    for (int32_t code = OpUnprotect; code <= OpEraseIsp; ++code) {
      SCOPED_TRACE(code);
      Run(code);
      if (std::count(codes.begin(), codes.end(), code)) {
        EXPECT_FALSE(programmer.Writes().empty());
      }
      EXPECT_EQ(mcs51test::Count(Trace(), "CmdSetting SettingPowerStatus 0"), 0);
      const mcs51test::Lines log = LogLines();
      EXPECT_EQ(std::count(log.begin(), log.end(), "Power weakly! "), 0);
    }
    model.SetPowerGood(true);
  }
  EXPECT_EQ(modules, 4);
}

// Every chip the device lists offer for these modules binds a row of its module.
TEST_F(Mcs51ModulesTest, EveryListedChipOfTheseModulesBinds) {
  int chips = 0;
  for (const char* file : {"device7720.lst", "device6640.lst"}) {
    // The chips of the models before the QEL7720 on such a model (the QEL7720 gives
    // some of them other rows).
    modelCode = std::string(file) == "device6640.lst" ? ModelQel7710 : ModelQel7720;
    std::ifstream stream(std::string(QEL_SOURCE_DIR) + "/data/" + file, std::ios::binary);
    ASSERT_TRUE(stream) << file;
    std::string raw;
    while (std::getline(stream, raw)) {
      const std::string line = CutListLine(raw);
      if (IsSkippedListLine(line) || line[0] == '#' || line[0] == '$') continue;
      const size_t comma = line.find(',');
      ASSERT_NE(comma, std::string::npos) << line;
      const std::string device = line.substr(comma + 1);
      const std::string keyword = device.substr(0, device.find(' '));
      bool ours = false;
      for (const ModuleCase& m : kModules) {
        const std::string line(m.line);
        ours = ours || keyword == line.substr(0, line.find(' '));
      }
      if (!ours) continue;
      SCOPED_TRACE(line);
      const std::string name = line.substr(line.rfind(' ', comma) + 1, comma - line.rfind(' ', comma) - 1);
      ui.ClearMessages();
      Select(device, name);
      for (const std::string& message : MessageTexts()) EXPECT_NE(message, "Not suport this chip! ");
      EXPECT_GT(DeviceOutWords()[0], 0u);
      ++chips;
    }
  }
  modelCode = ModelQel7720;
  EXPECT_GE(chips, 30);
}

}  // namespace
