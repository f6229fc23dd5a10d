// What holds for every built module, checked over its rows and over every chip
// the device lists offer for it:
//  - its row names are unique;
//  - every chip of data/devices.master whose keyword binds the module is served
//    (no refusal) by a row that bears the chip's name, with a code area and a data
//    area inside the 16 MiB buffer;
//  - the operations its script lists are operations it handles (but for a step
//    its chips' description offers without a handler), and every code it
//    handles is reachable: listed by one of its chips' scripts, or an action the
//    main window sends on its own (21 to 29, 31) that the script leaves enabled,
//    or 31, which Read sends after 27 for a chip with a data area; a code the
//    module declares unscripted is handled and reachable by neither;
//  - every built entry of the dispatcher is a registered module that some chip of
//    the device lists reaches;
//  - every row of a built module other than "Exit" and the empty rows is the row
//    some chip of the device lists binds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/sel_type.h"
#include "link/protocol/programmer_models.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_test.h"
#include "support/master_devices.h"
#include "support/module_operation_codes.h"

namespace {

using qeltest::MasterDevice;
using qeltest::ModelOf;
using qeltest::masterdetail::Trimmed;

std::vector<MasterDevice> MasterDevices() {
  return qeltest::MasterDevices(std::string(QEL_SOURCE_DIR) + "/data/devices.master");
}

// The models whose device lists offer the chip, the newest of each list: a
// module may choose its row by the model (the QEL7720 and later raise a sub-type
// below 10 into a second half of the rows), so each list reaches rows of its own.
// Models that load designs the older way are left out: the test programmer loads
// them the newer way.
std::vector<int32_t> ModelsOf(const MasterDevice& device) {
  std::vector<int32_t> models;
  std::set<std::string> lists;
  for (int32_t model = ModelQel7730; model >= ModelQel0093; --model) {
    const ProgrammerModel& row = ModelRow(static_cast<ModelCode>(model));
    if (row.bitstream == BitstreamLoading::Older) continue;
    for (const char* list : {row.deviceList, row.ispDeviceList}) {
      if (list == nullptr || !std::count(device.lists.begin(), device.lists.end(), list)) continue;
      if (lists.insert(list).second) models.push_back(model);
    }
  }
  return models;
}

// The keyword's module, null for a keyword of no built module.
const RegisteredModule* ModuleOfLine(const std::string& line) {
  const std::string keyword = line.substr(0, line.find(' '));
  for (const DispatchRow& row : DispatchTable()) {
    if (keyword == row.keyword || (row.otherKeyword && keyword == row.otherKeyword)) {
      return FindRegisteredModule(row.entry);
    }
  }
  return nullptr;
}

std::string Normalised(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// A part number without the maker's letters before its first digit ("AT89C51RD2"
// and "P89C51RD2" are both "89C51RD2").
std::string WithoutMakerPrefix(const std::string& part) {
  const size_t digit = part.find_first_of("0123456789");
  return digit == std::string::npos ? part : part.substr(digit);
}

bool PartBearsChip(const std::string& part, const std::string& chip) {
  if (chip.find(part) != std::string::npos || part.find(chip) != std::string::npos) return true;
  return WithoutMakerPrefix(part) == WithoutMakerPrefix(chip);
}

// Row names are the modules' own texts, misspellings included: a misspelt part
// number stands for the part it names.
std::string SpelledPart(const std::string& part) {
  static const std::map<std::string, std::string> misspelt = {
      {"PIC1C505", "PIC16C505"}, {"P87LP760", "P87LPC760"}, {"P87LP761", "P87LPC761"},
      {"P87LP762", "P87LPC762"}, {"P87LP76", "P87LPC76"},  // the family "P87LP76x"
      {"AT90S2312", "AT90S2313"}, {"ATMEG16L", "ATMEGA16L"},
  };
  const auto spelled = misspelt.find(part);
  return spelled == misspelt.end() ? part : spelled->second;
}

// Words with letters and digits that name no part: a package ("PLCC44",
// "LQFP32"), a pin count ("24pin") or a programmer model ("qel7710").
bool NamesNoPart(const std::string& word) {
  const std::string w = Normalised(word);
  for (const char* prefix : {"PLCC", "LQFP", "QFP", "DIP", "SOP", "QEL"}) {
    if (w.rfind(prefix, 0) == 0) return true;
  }
  return w.size() > 3 && w.ends_with("PIN") && std::isdigit(static_cast<unsigned char>(w[0]));
}

// A row bears a chip when one of the row's part numbers (words with letters and
// digits, after the row number) and the chip's name, up to its package marker,
// hold one another, or are the same part number of two makers; a part number
// followed by "/" and digits names a second one with those last digits
// ("AT89/87": AT89 and AT87); a part number ending in lower-case 'x's ("95xxx",
// "LPC90x") names a family: its chips hold what comes before them. A row that
// names no part number bears any chip.
bool RowBearsChip(const std::string& rowName, const std::string& deviceName) {
  std::string row = rowName;
  if (const size_t colon = row.find(':'); colon != std::string::npos && colon < 4) row = row.substr(colon + 1);
  const std::string chip = Normalised(deviceName.substr(0, deviceName.find_first_of("*@")));
  bool namesPart = false;
  std::string word;
  std::string lastPart;  // the part number just before a "/"
  for (size_t i = 0; i <= row.size(); ++i) {
    if (i < row.size() && std::isalnum(static_cast<unsigned char>(row[i]))) {
      word += row[i];
      continue;
    }
    const bool letters = std::any_of(word.begin(), word.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
    const bool digits = std::any_of(word.begin(), word.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    const size_t family = word.find_last_not_of('x') + 1;
    if (family > 0 && family < word.size() && digits) {
      namesPart = true;
      if (chip.find(SpelledPart(Normalised(word.substr(0, family)))) != std::string::npos) return true;
    } else if (letters && digits && !NamesNoPart(word)) {
      namesPart = true;
      const std::string part = SpelledPart(Normalised(word));
      if (PartBearsChip(part, chip)) return true;
      lastPart = i < row.size() && row[i] == '/' ? part : "";
    } else if (digits && !lastPart.empty()) {
      // The digits after "/" replace as many last digits ("X5045/43": X5043).
      const size_t digitsFrom = lastPart.find_last_not_of("0123456789") + 1;
      const size_t end = std::max(digitsFrom, lastPart.size() > word.size() ? lastPart.size() - word.size() : 0);
      if (PartBearsChip(lastPart.substr(0, end) + word, chip)) return true;
      lastPart.clear();
    } else {
      lastPart.clear();
    }
    word.clear();
  }
  return !namesPart;
}

// The codes of a script block ("$Fonc:" lines "21 Erase", "$DisTool:" "25,29,").
std::set<int32_t> ScriptCodes(const ScriptLines& script, const std::string& block) {
  std::set<int32_t> codes;
  bool inBlock = false;
  for (const std::string& line : script) {
    if (line.rfind("$", 0) == 0) {
      inBlock = line.rfind(block, 0) == 0;
      continue;
    }
    if (!inBlock) continue;
    std::istringstream items(line);
    for (std::string item; std::getline(items, item, block == "$Fonc:" ? ' ' : ',');) {
      if (!item.empty() && std::isdigit(static_cast<unsigned char>(item[0]))) codes.insert(std::stoi(item));
      if (block == "$Fonc:") break;
    }
  }
  return codes;
}

// The chips that need an entry key find one in the working folder.
class ModuleSelfCheck : public moduletest::ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    moduletest::WriteMadeUpChipKeys(folder);
  }
};

TEST_F(ModuleSelfCheck, RowNamesAreUnique) {
  for (const RegisteredModule& module : RegisteredModules()) {
    std::set<std::string> seen;
    for (const std::string& name : module.rowNames) {
      if (name.empty()) continue;
      EXPECT_TRUE(seen.insert(name).second) << module.name << ": row \"" << name << "\" twice";
    }
  }
}

TEST_F(ModuleSelfCheck, EveryChipOfTheListsIsServedByItsModule) {
  std::map<ModuleEntry, std::set<int32_t>> reachable;  // codes the module's chips can send
  std::set<ModuleEntry> reached;
  for (const MasterDevice& device : MasterDevices()) {
    const RegisteredModule* module = ModuleOfLine(device.line);
    if (module == nullptr) continue;  // not built yet, or not a keyword (the device-list test sees to that)
    const ModuleEntry entry = module->entry;
    SCOPED_TRACE("devices.master line " + std::to_string(device.lineNumber) + ": " + device.name + "," + device.line);
    reached.insert(entry);

    modelCode = static_cast<ModelCode>(ModelOf(device));
    ui.ClearMessages();
    Select(device.line, device.name);
    const std::vector<std::string> messages = MessageTexts();
    EXPECT_TRUE(module->bound()) << module->name << " refused it";
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Not suport this chip! "), 0);
    if (!module->bound()) continue;

    ASSERT_GE(selectedSubType, 0);
    ASSERT_LT(static_cast<size_t>(selectedSubType), module->rowNames.size()) << module->name;
    EXPECT_TRUE(RowBearsChip(module->rowNames[selectedSubType], device.name))
        << module->name << " row " << selectedSubType << " \"" << module->rowNames[selectedSubType] << "\"";

    const ScriptLines script = Describe();
    const int64_t last = deviceOut[DeviceOutLastCodeIndex];
    if (deviceOut[DeviceOutBufferMode] == BufferBytes) {
      EXPECT_LT(last, kCodeBufferSize);
      EXPECT_TRUE(BufferWindowFits(deviceOut[DeviceOutDataStart], deviceOut[DeviceOutDataLength]));
    }
    const std::set<int32_t> listed = ScriptCodes(script, "$Fonc:");
    const std::set<int32_t> disabled = ScriptCodes(script, "$DisTool:");
    const qeltest::ModuleOperationCodes* described = qeltest::FindModuleOperationCodes(DispatchEntryName(entry));
    for (int32_t code : listed) {
      // A step the chips' description offers without a handler does nothing.
      if (described && std::count(described->offeredWithoutHandler.begin(), described->offeredWithoutHandler.end(), code)) {
        continue;
      }
      EXPECT_TRUE(std::count(module->codes.begin(), module->codes.end(), code)) << "listed code " << code << " not handled";
    }
    std::set<int32_t>& codes = reachable[entry];
    codes.insert(listed.begin(), listed.end());
    for (int32_t action : {21, 22, 23, 24, 25, 26, 27, 28, 29, 31}) {
      if (!disabled.count(action)) codes.insert(action);
    }
    // Read sends 31 after 27 when the chip has a data area.
    if (!disabled.count(OpRead) && deviceOut[DeviceOutDataStart] > 0 && deviceOut[DeviceOutDataLength] > 0) {
      codes.insert(OpReadData);
    }
  }

  for (const RegisteredModule& module : RegisteredModules()) {
    if (DispatchEntryName(module.entry).empty()) continue;  // a test's own module
    SCOPED_TRACE(module.name);
    EXPECT_TRUE(reached.count(module.entry)) << "no chip of the device lists reaches it";
    const std::set<int32_t> unscripted(module.unscriptedCodes.begin(), module.unscriptedCodes.end());
    for (int32_t code : module.codes) {
      if (unscripted.count(code)) {
        EXPECT_FALSE(reachable[module.entry].count(code)) << "code " << code << " is declared unscripted but is sent";
      } else {
        EXPECT_TRUE(reachable[module.entry].count(code)) << "handled code " << code << " is never sent";
      }
    }
    for (int32_t code : unscripted) {
      EXPECT_TRUE(std::count(module.codes.begin(), module.codes.end(), code)) << "unscripted code " << code
                                                                               << " not handled";
    }
  }
}

// Whether a row serves no chip: "Exit", or an empty row: one whose name holds no
// letter or digit besides its label ("0:   ", the placeholders "???" and "-----").
// A row of a second half is named with " (newer models)" added.
bool ServesNoChip(const std::string& rowName) {
  std::string name = rowName;
  if (name.ends_with(" (newer models)")) name.resize(name.size() - std::string(" (newer models)").size());
  name = Trimmed(name);
  if (name == "Exit") return true;
  const size_t label = name.find_first_not_of("0123456789");
  if (label != std::string::npos && label > 0 && name[label] == ':') name = name.substr(label + 1);
  return std::none_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// A row serves a chip unless it is "Exit", empty or declared to serve none; each
// such row of a built module is the row a chip of the device lists binds, on one
// of the models that list the chip (a row reached through the sub-type a model
// raises counts), so a user can choose its chip. A row declared to serve no chip
// is bound by no chip of the lists.
TEST_F(ModuleSelfCheck, EveryRowIsReachedByADeviceLine) {
  std::map<ModuleEntry, std::set<int32_t>> reached;
  for (const MasterDevice& device : MasterDevices()) {
    const RegisteredModule* module = ModuleOfLine(device.line);
    if (module == nullptr) continue;
    for (const int32_t model : ModelsOf(device)) {
      modelCode = static_cast<ModelCode>(model);
      Select(device.line, device.name);
      if (module->bound() && selectedSubType >= 0) reached[module->entry].insert(selectedSubType);
    }
  }

  std::string unreached;
  int count = 0;
  for (const RegisteredModule& module : RegisteredModules()) {
    if (DispatchEntryName(module.entry).empty()) continue;  // a test's own module
    const std::set<int32_t>& rows = reached[module.entry];
    for (const int32_t row : module.rowsServingNoChip) {
      EXPECT_FALSE(rows.count(row)) << module.name << " row " << row << " serves no chip, yet a device line binds it";
    }
    for (size_t row = 0; row < module.rowNames.size(); ++row) {
      const int32_t index = static_cast<int32_t>(row);
      if (ServesNoChip(module.rowNames[row]) || rows.count(index) ||
          std::count(module.rowsServingNoChip.begin(), module.rowsServingNoChip.end(), index)) {
        continue;
      }
      unreached += "  " + module.name + " row " + std::to_string(row) + " \"" + module.rowNames[row] + "\"\n";
      ++count;
    }
  }
  EXPECT_EQ(count, 0) << "rows no device line reaches:\n" << unreached;
}

// A built module runs on the module runner: every entry of the dispatcher is a
// registered module, so the checks above cover it.
TEST_F(ModuleSelfCheck, EveryBuiltEntryIsARegisteredModule) {
  int built = 0;
  for (const DispatchRow& row : DispatchTable()) {
    if (row.entry == nullptr) continue;
    ++built;
    const RegisteredModule* module = FindRegisteredModule(row.entry);
    ASSERT_NE(module, nullptr) << row.entryName << " (\"" << row.keyword << "\") is built but not registered";
    EXPECT_EQ(module->name + "Command", row.entryName);
  }
  EXPECT_GT(built, 0);
}

TEST_F(ModuleSelfCheck, ExitAndEmptyRowsServeNoChip) {
  for (const char* name : {"Exit", "Exit (newer models)", "", "0:   ", "0: ", " ", "???", "-----"}) {
    EXPECT_TRUE(ServesNoChip(name)) << name;
  }
  for (const char* name : {"1: ISP", "for testing", "6: PIC16F875 ???", "4: DIP8 (newer models)", "Exit2", "No256"}) {
    EXPECT_FALSE(ServesNoChip(name)) << name;
  }
}

TEST_F(ModuleSelfCheck, TheRowNameCheckMatchesPartNumbers) {
  EXPECT_TRUE(RowBearsChip("1: AT89C51", "AT89C51"));
  EXPECT_TRUE(RowBearsChip("5: AT89C55", "AT89C55WD"));
  EXPECT_TRUE(RowBearsChip("SM8954C 16K", "SM8954"));
  EXPECT_TRUE(RowBearsChip("1: ISP", "AT89S52"));  // no part number
  EXPECT_TRUE(RowBearsChip("2: AT89S52DIP40", "AT89S52"));
  EXPECT_TRUE(RowBearsChip("1: AT89C51", "AT89C51*P44"));
  EXPECT_FALSE(RowBearsChip("1: AT89C51", "AT89C52"));
  // The same part of two makers.
  EXPECT_TRUE(RowBearsChip("4:P89C51RD2 64Kx8", "AT89C51RD2"));
  EXPECT_TRUE(RowBearsChip("3:P89C51RC2 32Kx8", "T89C51RC2"));
  EXPECT_FALSE(RowBearsChip("3:P89C51RC2 32Kx8", "AT89C51RD2"));
  EXPECT_FALSE(RowBearsChip("1: P89C51RA2 8Kx8", "AT89C51"));
  // Two part numbers in one.
  EXPECT_TRUE(RowBearsChip("0: AT89/87", "AT89C55WD"));
  EXPECT_TRUE(RowBearsChip("0: AT89/87", "AT87F55WD"));
  EXPECT_FALSE(RowBearsChip("0: AT89/87", "P89C51"));
  EXPECT_TRUE(RowBearsChip("1: X5045/43(8pin)", "X5043"));
  EXPECT_FALSE(RowBearsChip("1: X5045/43(8pin)", "X5041"));
  EXPECT_FALSE(RowBearsChip("Exit", "AT89C51") && RowBearsChip("3: AT89C52", "AT89C51"));
  EXPECT_TRUE(RowBearsChip("1: for qel7710", "PALCE16V8"));  // a programmer model
  EXPECT_TRUE(RowBearsChip("1: 24pin", "PEEL22CV10A"));       // a pin count
  EXPECT_TRUE(RowBearsChip("2: 95xxx(PLCC44)", "XC9572*PLCC44"));
  EXPECT_FALSE(RowBearsChip("2: 95xxx(PLCC44)", "M4A5-32/32"));
  EXPECT_TRUE(RowBearsChip("2: C8051F012(LQFP32)", "C8051F012"));
  EXPECT_FALSE(RowBearsChip("2: C8051F012(LQFP32)", "C8051F120"));
  // A part number the row misspells.
  EXPECT_TRUE(RowBearsChip(" PIC1C505 DIP14", "PIC16C505"));
  EXPECT_FALSE(RowBearsChip(" PIC1C505 DIP14", "PIC16C54"));
  // A family by one 'x'.
  EXPECT_TRUE(RowBearsChip("C8051F41x_pin28", "C8051F411*QFN28"));
  EXPECT_FALSE(RowBearsChip("C8051F41x_pin28", "C8051F320"));
  EXPECT_TRUE(RowBearsChip("LPC90x/91x 14PIN", "P89LPC912"));
  EXPECT_FALSE(RowBearsChip("LPC90x/91x 14PIN", "P89LPC932"));
  // A part number the row misspells, also as a family.
  EXPECT_TRUE(RowBearsChip("1: P87LP760  (1k)", "P87LPC760"));
  EXPECT_FALSE(RowBearsChip("1: P87LP760  (1k)", "P87LPC761"));
  EXPECT_TRUE(RowBearsChip("1: P87LP76x  (1k)", "P87LPC762"));
  EXPECT_FALSE(RowBearsChip("1: P87LP76x  (1k)", "P89LPC762"));
}

}  // namespace
