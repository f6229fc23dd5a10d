// What holds for every built AVR module: its script and DeviceOut, the codes of
// its operation list, its refusal of a chip it has no row for, the empty grid of
// a group it lacks, and the power check that ends an operation where it stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/main_form.h"
#include "app/sel_type.h"
#include "avr_module_test.h"
#include "modules/avr/avr_entries.h"
#include "modules/common/module_runner.h"

namespace {

using namespace avrtest;

struct ModuleCase {
  const char* entryName;
  ModuleEntry entry;
  const char* line;  // a chip of the module
  const char* name;
  const char* refusedLine;   // a device line the module cannot serve
  int32_t powerCheckedCode;  // an operation with a power check
  int readsBefore;           // replies its entry reads before the power check
  // The chip that answers it, and the programmer it runs on.
  enum class Chip { HighVoltage, Serial, HighVoltageSerial } chip = Chip::HighVoltage;
  ModelCode model = ModelQel7720;
};

const ModuleCase kModules[] = {
    {"AvrHvCommand", AvrHvCommand, "ATMEGA_ALL 0 pkg=28 len=512 fps=64 ee=128 eps=4", "ATmega8", "ATMEGA48 4",
     OpLock, 0},
    {"AtMegaHvCommand", AtMegaHvCommand, "ATMEGAX 1 pkg=28 vcc=5000 len=512 ee=128", "ATmega8", "ATMEGAX 8 vcc=5000",
     OpLock, 0},
    {"AtMega163HvCommand", AtMega163HvCommand, "ATMEGA163 3", "ATmega163", "ATMEGA163 1", OpLock, 0},
    {"AtTiny2313HvCommand", AtTiny2313HvCommand, "ATTINY2313 1", "ATtiny2313", "ATTINY2313 2", OpLock, 0},
    {"AtMega162HvCommand", AtMega162HvCommand, "ATMEGA162 2", "ATmega162", "ATMEGA162 4", OpLock, 0},
    {"AtMega161HvCommand", AtMega161HvCommand, "ATMEGA161 1", "ATmega161", "ATMEGA161 0", OpLock, 0},
    {"AtTiny28HvCommand", AtTiny28HvCommand, "ATTINY28 1", "ATtiny28", "ATTINY28 2", OpLock, 0},
    {"At90S8515HvCommand", At90S8515HvCommand, "AT90S8515 1", "AT90S4414", "AT90S8515 3", OpLock, 1},
    {"At90S8535HvCommand", At90S8535HvCommand, "AT90S8535 3", "AT90S4434", "AT90S8535 5", OpLock, 0},
    {"At90S2333HvCommand", At90S2333HvCommand, "AT90S2333 1", "AT90S2333", "AT90S2333 4", OpLock, 1},
    {"At90S1200HvCommand", At90S1200HvCommand, "AT90S 1", "AT90S1200", "AT90S 5", OpLock, 0},
    {"At90S8515AdapterCommand", At90S8515AdapterCommand, "AT90S8515S 1", "AT90S4414@ADP", "AT90S8515S 5", OpLock, 0},
    // The serial modules read the enable's answer before the power check.
    {"AvrIspCommand", AvrIspCommand, "ATMEGA_ALL_ISP 1 len=512 fps=64 ee=64 eps=4 vcc=5000", "ATmega8",
     "ATMEGA_ALL_ISP 4 len=512", OpRead, 1, ModuleCase::Chip::Serial},
    {"At90IspCommand", At90IspCommand, "AT90ISP 1 len=512 ee=64 vcc=5000", "AT90S8515", "AT90ISP 5 len=512", OpRead,
     1, ModuleCase::Chip::Serial},
    {"AtMegaIspCommand", AtMegaIspCommand, "ATMEGAISP 1 len=512 fps=64 ee=64 vcc=5000", "ATmega8L",
     "ATMEGAISP 0 len=512 fps=64", OpRead, 1, ModuleCase::Chip::Serial},
    {"AtMega163IspCommand", AtMega163IspCommand, "ATMEGA163ISP 4 len=512 fps=64 ee=64 vcc=5000", "ATmega163",
     "ATMEGA163ISP 5 len=512 fps=64", OpRead, 1, ModuleCase::Chip::Serial},
    {"AtTiny26SpiCommand", AtTiny26SpiCommand, "ATTINY2 1 pkg=20", "ATtiny26@SPI", "ATTINY2 2", OpRead, 1,
     ModuleCase::Chip::Serial},
    {"AtTiny1xHvCommand", AtTiny1xHvCommand, "ATTINY1 2", "ATtiny12", "ATTINY1 0", OpRead, 0,
     ModuleCase::Chip::HighVoltageSerial},
    {"At90S2323HvCommand", At90S2323HvCommand, "AT90S2323HI 1", "AT90S2323", "AT90S2323HI 3", OpRead, 0,
     ModuleCase::Chip::HighVoltageSerial},
    {"AtTiny25HvCommand", AtTiny25HvCommand, "ATTINY25 1", "ATtiny25", "ATTINY25 2", OpRead, 0,
     ModuleCase::Chip::HighVoltageSerial, ModelQel7710},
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

class AvrModulesTest : public AvrModuleTest {};

TEST_F(AvrModulesTest, EveryListedOperationIsHandled) {
  for (const ModuleCase& m : kModules) {
    SCOPED_TRACE(m.entryName);
    modelCode = m.model;
    EXPECT_NE(FindRegisteredModule(m.entry), nullptr);
    Select(m.line, m.name);
    EXPECT_EQ(DispatchEntryName(moduleEntry), m.entryName);
    const ScriptLines script = Describe();
    ASSERT_FALSE(script.empty());
    EXPECT_EQ(script.back(), "$end");
    EXPECT_EQ(std::count(script.begin(), script.end(), "$end"), 1);
    const std::vector<uint32_t> words = DeviceOutWords();
    EXPECT_EQ(words[DeviceOutBufferMode], 8u);
    // The data window follows the code area.
    EXPECT_EQ(words[DeviceOutDataStart], words[DeviceOutLastCodeIndex] + 1);
    const std::vector<int32_t> codes = OperationCodes(script);
    EXPECT_FALSE(codes.empty());
    EXPECT_EQ(operationList.count, static_cast<int32_t>(codes.size()));
    for (int32_t code : codes) {
      SCOPED_TRACE(code);
      Run(code);
      EXPECT_FALSE(programmer.Writes().empty());
    }
  }
}

TEST_F(AvrModulesTest, AChipWithoutARowIsRefusedAndItsOperationsSendNothing) {
  for (const ModuleCase& m : kModules) {
    SCOPED_TRACE(m.entryName);
    modelCode = m.model;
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
      EXPECT_TRUE(flag == 0 || flag == 1);
    }
    for (int32_t code : OperationCodes(script)) {
      errorFlag = 0;
      EXPECT_EQ(Run(code), 1) << code;
    }
  }
}

TEST_F(AvrModulesTest, AConfigurationGroupTheModuleDoesNotHaveGivesAnEmptyGrid) {
  for (const ModuleCase& m : kModules) {
    SCOPED_TRACE(m.entryName);
    modelCode = m.model;
    Select(std::string(m.line) + " cfg=99", m.name);
    const ScriptLines script = Describe();
    ASSERT_GE(script.size(), 2u);
    EXPECT_EQ(ScriptLines(script.end() - 2, script.end()), (ScriptLines{"$Grid1:", "$end"}));
    EXPECT_EQ(gridRowCount, 0);
  }
}

// A power check that fails ends the operation right there: nothing is sent after
// the status reply, and the log says why.
TEST_F(AvrModulesTest, WeakPowerEndsTheOperationAtTheCheck) {
  for (const ModuleCase& m : kModules) {
    SCOPED_TRACE(m.entryName);
    modelCode = m.model;
    Select(m.line, m.name);
    switch (m.chip) {
      case ModuleCase::Chip::HighVoltage: SeatHvChip(0x400, 0x40); break;  // a chip that follows the clock line
      case ModuleCase::Chip::Serial: SeatSerialChip(0x400, 0x40); break;
      case ModuleCase::Chip::HighVoltageSerial: SeatHvsChip(0x400, 0x40); break;
    }
    model.SetPowerGood(false);
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    EXPECT_EQ(Run(m.powerCheckedCode), 1);
    const Lines trace = Trace();
    ASSERT_GE(trace.size(), 4u);
    EXPECT_EQ(Tail(trace, 4), (Lines{"CmdSetting SettingPowerStatus 0", "--- flush", "CmdReply64", "--- read 64"}));
    EXPECT_EQ(Count(trace, "--- read 64"), m.readsBefore + 1);
    EXPECT_EQ(LogLines(), Lines{"Power weakly! "});
    model.SetPowerGood(true);
  }
}

// Every chip the device lists offer for these modules binds a row of its module.
TEST_F(AvrModulesTest, EveryListedChipOfTheseModulesBinds) {
  int chips = 0;
  for (const char* file : {"device7720.lst", "device6640.lst"}) {
    modelCode = std::string(file) == "device7720.lst" ? ModelQel7720 : ModelQel7710;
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
        for (const DispatchRow& row : DispatchTable()) {
          const bool named = keyword == row.keyword || (row.otherKeyword != nullptr && keyword == row.otherKeyword);
          ours = ours || (named && row.entry == m.entry);
        }
      }
      if (!ours) continue;
      SCOPED_TRACE(line);
      const std::string name = line.substr(line.rfind(' ', comma) + 1, comma - line.rfind(' ', comma) - 1);
      ui.ClearMessages();
      Select(device, name);
      EXPECT_TRUE(MessageTexts().empty());
      EXPECT_GT(DeviceOutWords()[0], 0u);
      ++chips;
    }
  }
  EXPECT_GE(chips, 30);
}

}  // namespace
