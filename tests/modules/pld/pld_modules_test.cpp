// What holds for every programmable-logic module: its script, its DeviceOut, the
// codes of its operation list, its refusal of a chip it has no row for, the stop
// at a failed power check, the fuse-map geometry it gives the shell; and the JTAG
// designs' scans that both JTAG engines build.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/dispatcher.h"
#include "app/main_form.h"
#include "link/protocol/command_stream.h"
#include "modules/common/module_runner.h"
#include "modules/pld/pld_entries.h"
#include "modules/pld/pld_family.h"
#include "jtag_test_kit.h"
#include "support/jtag_chips.h"

namespace {

using namespace pldtest;

// One row per module, which the tests below walk through. The chip in line has to be one the
// module accepts, because each test selects it first and takes its state as the starting point.
struct ModuleCase {
  const char* entryName;
  ModuleEntry entry;
  const char* line;  // a chip of the module
  const char* name;
  std::vector<const char*> refusedLines;  // device lines the module cannot serve
  BufferMode mode;
  int32_t powerCheckedCode;  // an operation that ends at a failed power check; 0 none
};

// A refused line need not have an unknown number: "PALCE22V10 1" is served at vp1=12000 but
// refused at vp1=12500, and "XC95X 1" is refused with jbs=4000. The ATF22V10 row has code 0, so
// the weak-power test passes it over.
const ModuleCase kModules[] = {
    {"GalV8Command", GalV8Command, "GAL3M 1", "GAL16V8", {"GAL3M 0", "GAL3M 7", "GAL3M 11"}, BufferFuseMap, OpBlank},
    {"Atf22V10Command", Atf22V10Command, "P22V10 1", "ATF22V10", {"P22V10 4"}, BufferFuseMap, 0},
    {"Palce16V8Command", Palce16V8Command, "PALCE16V8 1", "PALCE16V8", {"PALCE16V8 0", "PALCE16V8 3"}, BufferFuseMap, OpRead},
    {"Palce20V8Command", Palce20V8Command, "PALCE20V8 1", "PALCE20V8", {"PALCE20V8 2"}, BufferFuseMap, OpRead},
    {"Palce22V10Command", Palce22V10Command, "PALCE22V10 1 vp1=12000 vp2=12000", "PALCE22V10",
     {"PALCE22V10 1 vp1=12500 vp2=12000", "PALCE22V10 3"}, BufferFuseMap, OpRead},
    {"Peel22Cv10Command", Peel22Cv10Command, "PEEL22CV10 1", "PEEL22CV10A", {"PEEL22CV10 2"}, BufferFuseMap, OpRead},
    {"Peel20Cg10Command", Peel20Cg10Command, "PEEL20GC10 1", "PEEL20CG10A", {"PEEL20GC10 2"}, BufferFuseMap, OpRead},
    {"Peel18Cv8Command", Peel18Cv8Command, "PEEL18CV8 1", "PEEL18CV8", {"PEEL18CV8 2"}, BufferFuseMap, OpRead},
    {"Xc95xxJtagCommand", Xc95xxJtagCommand, "XC95X 2 vcc=5000", "XC9572*PLCC44", {"XC95X 1 jbs=4000", "XC95X 5"}, BufferJedecText,
     OpRead},
    {"C8051JtagCommand", C8051JtagCommand, "C8051JTAG 2 vcc=3300", "C8051F012", {"C8051JTAG 3"}, BufferJedecText, OpReadId},
    {"M4a5JtagCommand", M4a5JtagCommand, "LATTICEJTAG 2 vcc=5000", "M4A5-32/32*PLCC44", {"LATTICEJTAG 3", "LATTICEJTAG 5"},
     BufferJedecText, OpRead},
};

// Collects the two-digit codes between "$Fonc:" and the next "$" heading: "21 Erase" gives 21. The
// numbers under "$DisTool:" are left out because that heading ends the list. An entry that does
// not start with a digit would make std::stoi throw.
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

class PldModulesTest : public PldModuleTest {};

TEST_F(PldModulesTest, EveryListedOperationIsHandled) {
  for (const ModuleCase& m : kModules) {
    SCOPED_TRACE(m.entryName);
    // The module is looked up by its function, while the check after Select goes the other way,
    // from the chosen entry to its name. A row with a mismatched pair fails one of them.
    EXPECT_NE(FindRegisteredModule(m.entry), nullptr);
    Select(m.line, m.name);
    EXPECT_EQ(DispatchEntryName(moduleEntry), m.entryName);
    const ScriptLines script = Describe();
    ASSERT_FALSE(script.empty());
    EXPECT_EQ(script.back(), "$end");
    EXPECT_EQ(DeviceOutWords()[DeviceOutBufferMode], static_cast<uint32_t>(m.mode));
    EXPECT_EQ(DeviceOutWords()[DeviceOutDataLength], 0u);
    const std::vector<int32_t> codes = OperationCodes(script);
    // All modules must list the same five operations in this order, so a new module with another
    // list needs a change here.
    EXPECT_EQ(codes, (std::vector<int32_t>{OpErase, OpBlank, OpWrite, OpVerify, OpLock}));
    MainForm->RichEdit4->Clear();
    // Gives the modules that work from JEDEC text one fuse line to find in the pane.
    MainForm->RichEdit4->AddLine("L0000000 00000000*");
    for (int32_t code : codes) {
      SCOPED_TRACE(code);
      Run(code);
      // The M4A5 refuses a pane of other than 378 fuse lines before it sends anything.
      if (std::string(m.entryName) != "M4a5JtagCommand" || (code != OpWrite && code != OpVerify)) {
        // Traffic is the proof that the code is handled. The result is not checked, since no
        // replies are prepared and a compare may well fail.
        EXPECT_FALSE(programmer.Writes().empty());
      }
    }
  }
}

TEST_F(PldModulesTest, AChipTheModuleCannotServeIsRefusedAndItsOperationsSendNothing) {
  for (const ModuleCase& m : kModules) {
    for (const char* refused : m.refusedLines) {
      SCOPED_TRACE(refused);
      // A served chip is selected first, so the refusal has to replace a valid state. If anything
      // of it stayed, the DeviceOut words or the writes below would show it.
      Select(m.line, m.name);
      // Leaves only the refused line's message to be compared.
      ui.ClearMessages();
      Select(refused, m.name);
      EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Not suport this chip! "});
      EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0, 0, 0, 8, 0, 0, 0, 0}));
      const ScriptLines script = Describe();
      ASSERT_FALSE(script.empty());
      EXPECT_EQ(script.back(), "$end");
      // Walks the whole code range, so codes the module does not list are tried as well.
      for (int32_t code = OpUnprotect; code <= OpEraseIsp; ++code) {
        SCOPED_TRACE(code);
        errorFlag = 0;
        const int32_t flag = Run(code);
        EXPECT_TRUE(programmer.Writes().empty());
        // Nothing may stay queued either, or it would go out with the next operation's commands.
        EXPECT_EQ(commandLength, 0);
        // A code the module does not know may leave the flag at 0; for the listed ones the next
        // loop demands 1.
        EXPECT_TRUE(flag == 0 || flag == 1);
      }
      for (int32_t code : OperationCodes(script)) {
        errorFlag = 0;
        EXPECT_EQ(Run(code), 1) << code;
      }
    }
  }
}

TEST_F(PldModulesTest, AConfigurationGroupTheModuleDoesNotHaveGivesAnEmptyGrid) {
  for (const ModuleCase& m : kModules) {
    SCOPED_TRACE(m.entryName);
    Select(std::string(m.line) + " cfg=7", m.name);
    const ScriptLines script = Describe();
    if (std::find(script.begin(), script.end(), "$Grid1:") == script.end()) continue;  // no grid at all
    // Keeps script.end() - 2 valid; the search above proves only one line.
    ASSERT_GE(script.size(), 2u);
    // The grid heading must be the last thing before "$end", so no row may follow it.
    EXPECT_EQ(ScriptLines(script.end() - 2, script.end()), (ScriptLines{"$Grid1:", "$end"}));
    EXPECT_EQ(gridRowCount, 0);
  }
}

// A power check that fails ends the operation right there, and the log says why:
// the check routes VPP and VCC off; a fuse-map module sends nothing more; a JTAG
// module closes and routes VCC off again.
TEST_F(PldModulesTest, WeakPowerEndsTheOperationAtTheCheck) {
  for (const ModuleCase& m : kModules) {
    if (m.powerCheckedCode == 0) continue;
    SCOPED_TRACE(m.entryName);
    Select(m.line, m.name);
    // Set only after Select, so the weak supply is met by the operation alone.
    model.SetPowerGood(false);
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(Run(m.powerCheckedCode), 1);
    // The common end of a failed check. Each JTAG module's own closing steps are appended to it,
    // so the comparison covers the last commands sent.
    Lines end = WeakPowerCheckEnd();
    if (m.entry == M4a5JtagCommand) {
      Append(end, Join({ThenNextWrite(), {LineHigh(3), "--- flush", "CmdSetting SettingVccPin 0"}}));
    }
    if (m.entry == Xc95xxJtagCommand || m.entry == C8051JtagCommand) {
      Append(end, Join({ThenNextWrite(), {LineHigh(3), LineHigh(2), "--- flush", "CmdSetting SettingVccPin 0"}}));
    }
    EXPECT_EQ(Tail(Trace(), end.size()), end);
    EXPECT_EQ(LogLines(), Lines{"Power weakly! "});
    // Beyond the trace, the modelled socket itself must have no pin left on VCC.
    if (m.mode == BufferJedecText) {
      EXPECT_TRUE(model.VccPins().empty());
    }
    // The same model serves the next row, which must start with good power.
    model.SetPowerGood(true);
  }
}

TEST_F(PldModulesTest, TheFuseMapGeometryOfEveryFuseMapModule) {
  struct Case {
    const char* line;
    int32_t fuseCount, rowLength, rowCount;
  };
  const Case cases[] = {
      {"GAL3M 1", 2194, 32, 69},     {"GAL3M 4", 2706, 40, 69},     {"P22V10 1", 5828, 44, 133},
      {"PALCE16V8 1", 2194, 32, 64}, {"PALCE20V8 1", 2706, 40, 64}, {"PALCE22V10 1", 5828, 44, 132},
      {"PEEL22CV10 1", 5828, 44, 134}, {"PEEL20GC10 1", 4088, 44, 93}, {"PEEL18CV8 1", 2696, 36, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Cleared so that a module which sets no geometry cannot pass with the previous case's
    // numbers.
    fuseMapInfo = FuseMapInfo{};
    Select(c.line, "PLD");
    EXPECT_EQ(fuseMapInfo.fuseCount, c.fuseCount);
    EXPECT_EQ(fuseMapInfo.rowLength, c.rowLength);
    EXPECT_EQ(fuseMapInfo.rowCount, c.rowCount);
    // The shell's fuse view draws rowCount + 5 rows of at most 173 fuses.
    EXPECT_GE((fuseMapInfo.rowCount + 5) * fuseMapInfo.rowLength, fuseMapInfo.fuseCount);
    EXPECT_LE(fuseMapInfo.rowLength, 173);
    // The code area covers the fuse characters.
    Describe();
    // Describe has to run first, as the word is read from deviceOut directly.
    EXPECT_GE(static_cast<int32_t>(deviceOut[DeviceOutLastCodeIndex]), fuseMapInfo.fuseCount);
  }
}

// ---------------------------------------------------------------- the JTAG scan

// A chip whose every capture reads 1, 2, 3, ...
class CountingChip : public qeltest::JtagChip {
 public:
  using JtagChip::JtagChip;

 protected:
  // Starts again at 1 for each capture, so a byte's value tells its position in the scan. The
  // 256th byte wraps to 0, far beyond the 52 used here.
  Bytes Capture(bool, const Bytes&) override {
    Bytes bytes(256);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    return bytes;
  }
  void Update(bool, const Bytes&, int) override {}
};

TEST_F(PldModulesTest, ScansJustBelowAndAboveOneBatch) {
  Select("XC95X 1", "XC9572");  // the JTAG design
  CountingChip chip(model);
  struct Case {
    int bits;
    pld::JtagScanRule rule;
    std::vector<uint8_t> captured;  // jtagCaptureBuffer[0 .. 51]
  };
  std::vector<uint8_t> inOrder(52);
  for (size_t i = 0; i < inOrder.size(); ++i) inOrder[i] = static_cast<uint8_t>(i + 1);
  std::vector<uint8_t> oneBatch = inOrder;
  // The zero has to come from the scan: the buffer is filled with 0xEE beforehand, so index 51
  // must be cleared although no reply byte lands there.
  oneBatch[51] = 0;  // a reply of 51 bytes
  std::vector<uint8_t> lastAtZero(52, 0);
  // With 416 bits the 52nd byte comes in a reply of its own. Stored at index 0 it replaces the
  // first batch, of which nothing may remain.
  lastAtZero[0] = 52;  // each reply at index 0: the last byte's
  const Case cases[] = {
      {408, {12, pld::JtagCapture::Running}, oneBatch},
      {408, {1, pld::JtagCapture::FromZero}, oneBatch},
      {416, {12, pld::JtagCapture::Running}, inOrder},
      {416, {1, pld::JtagCapture::FromZero}, lastAtZero},
  };
  std::vector<uint8_t> bytes(52);
  // The bytes sent run from 0xA0 to 0xD3, all different and apart from the captured 1 to 52, so
  // the two directions cannot be confused.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0xA0 + i);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " " + std::to_string(c.rule.endParameter));
    for (bool capture : {false, true}) {
      // Sends off what is still queued before the writes are cleared, so the trace starts with the
      // scan itself.
      FlushCommands();
      programmer.ClearWrites();
      std::fill_n(pld::jtagCaptureBuffer, pld::kJtagCaptureSize, 0xEE);
      pld::JtagScan(c.rule, capture ? pld::JtagDataCapture : pld::JtagData, c.bits, bytes.data());
      EXPECT_TRACE(DataTrace(), Tidy(ScanLines(false, c.bits, bytes, capture, c.rule.endParameter)));
      if (capture) {
        EXPECT_EQ(std::vector<uint8_t>(pld::jtagCaptureBuffer, pld::jtagCaptureBuffer + 52), c.captured);
      }
      // A reply byte left unread would be taken by the next scan as its own first byte.
      EXPECT_EQ(model.PendingReplyBytes(), 0u);
    }
  }
}

// The decoder's tables of the PLD designs name the product's opcodes: a value
// wrong on either side shows here.
TEST(PldDesignOpcodes, TheDecoderNamesTheProductsOpcodes) {
  struct Named {
    // Holds a command opcode in the first loop and a subcode of CmdExtended in the last one.
    uint8_t opcode;
    const char* decoderName;
  };
  const qeltest::OpcodeTable& atf = qeltest::Atf22V10DesignOpcodes();
  for (const Named& n : {Named{pld::CmdShiftOut6, "ShiftOut6"}, Named{pld::CmdShiftIn6, "ShiftIn6"},
                         Named{pld::CmdShiftWidthOut, "ShiftWidthOut"}, Named{pld::CmdShiftWidthIn, "ShiftWidthIn"}}) {
    // ASSERT rather than EXPECT, because the next line dereferences the result.
    ASSERT_NE(atf.Find(n.opcode), nullptr) << n.decoderName;
    EXPECT_EQ(atf.Find(n.opcode)->name, n.decoderName);
  }
  // With the four names found above, the size shows that the table holds no further opcode.
  EXPECT_EQ(atf.Entries().size(), 4u);
  const qeltest::OpcodeTable& jtag = qeltest::JtagDesignOpcodes();
  ASSERT_NE(jtag.Find(pld::CmdScanDrop), nullptr);
  EXPECT_EQ(jtag.Find(pld::CmdScanDrop)->name, "ScanDrop");
  for (const Named& n : {Named{ExtJtagInstructionScan, "ScanIr"}, Named{ExtJtagDataScan, "ScanDr"},
                         Named{ExtJtagFullBytes, "ScanBytes"}, Named{ExtJtagLastBits, "ScanLast"},
                         Named{ExtJtagEndScan, "ScanEnd"}}) {
    ASSERT_NE(jtag.FindSubcode(CmdExtended, n.opcode), nullptr) << n.decoderName;
    EXPECT_EQ(jtag.FindSubcode(CmdExtended, n.opcode)->name, n.decoderName);
  }
}

}  // namespace
