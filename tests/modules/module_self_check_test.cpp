// What holds for every built module, checked over its rows and over every chip
// the device lists offer for it, each chip selected on every programmer model
// whose lists hold it:
//  - its row names are unique;
//  - every chip of data/devices.master whose keyword binds the module is served
//    (no refusal) by a row that bears the chip's name (on a socket row, by a
//    package the module knows), with a code area and a data area inside the
//    16 MiB buffer;
//  - its data area is the chip's data memory: the bytes its line's "ee=" gives,
//    and never one byte, which no chip of the lists has;
//  - the operations its script lists are operations it handles (but for a step
//    its chips' description offers without a handler), and every code it
//    handles is reachable: listed by one of its chips' scripts, or an action the
//    main window sends on its own (21 to 29, 31) that the script leaves enabled,
//    or 31, which Read sends after 27 for a chip with a data area; a code the
//    module declares unscripted is handled and reachable by neither;
//  - every chip in the socket is powered: an operation routes a supply to a pin;
//  - every built entry of the dispatcher is a registered module that some chip of
//    the device lists reaches;
//  - every row of a built module other than "Exit" and the rows without a name is
//    the row some chip of the device lists binds, unless the module declares why
//    it serves none (a row declared to route no supply routes none);
//  - every package a module chooses its socket design by ("pkg=") is reached by a
//    chip of the device lists, unless the check says why none can be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/device_params.h"
#include "app/dispatcher.h"
#include "app/sel_type.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "link/protocol/programmer_models.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_test.h"
#include "modules/listed_chips.h"
#include "platform/exit.h"
#include "support/master_devices.h"
#include "support/module_operation_codes.h"
#include "ui/scripted_backend.h"

namespace {

using listedchips::ModuleOfLine;
using qeltest::MasterDevice;
using qeltest::masterdetail::Trimmed;

const std::vector<MasterDevice>& MasterDevices() {
  static const std::vector<MasterDevice> devices =
      qeltest::MasterDevices(std::string(QEL_SOURCE_DIR) + "/data/devices.master");
  return devices;
}

// Every programmer model whose device list (or in-system list) holds the chip: a
// module may choose its row, its design and its pins by the model (the QEL7720
// and later raise a sub-type below 10 into a second half of the rows), so each
// model may bind a row of its own.
std::vector<int32_t> ModelsOf(const MasterDevice& device) {
  std::vector<int32_t> models;
  for (const ModelCode model : qeltest::ModelsListing(device)) models.push_back(model);
  return models;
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

// ---------------------------------------------------------------- packages

// A package ("pkg=") a module knows, and why no chip of the device lists is
// seated in it (null: some chip is).
struct KnownPackage {
  int32_t pkg;
  const char* noChipBecause = nullptr;
};

struct ModulePackages {
  const char* module;
  std::vector<KnownPackage> packages;
};

// Why no chip sits in a package: the module's protocol description names no chip
// made in it (the chips it names are listed), or the package routes no supply.
constexpr const char* kHn29V256Only = "the module serves the HN29V25611 alone, a TSOP48 chip (4801)";
constexpr const char* kPic16F5xxChips =
    "it names no chip in this package (PIC16F505/506 in 14 pins, PIC12F508/509/510 and PIC10F200/204/206 in 8)";
constexpr const char* kPic12F629Chips = "it names only the PIC12F629 and PIC12F675, 8-pin chips";
constexpr const char* kPic16F630Chips =
    "it names only the PIC12F629/675 configuration layout, whose 14-pin chips are the PIC16F630 and PIC16F676";
constexpr const char* kPic16F628AChips =
    "it names no chip in this package (its chips, the PIC16F627A/628A/648A, are 18-pin)";
constexpr const char* kPic16FNewChips =
    "it names no chip in this package (PIC16F882 to 887 and PIC16F722/723/726 in 28 or 40 pins, PIC16F91x/946 in "
    "28, 40 or 64)";
constexpr const char* kPic18F2331 =
    "its design is the PIC18F2331's, for which the module is given no sizes, write buffer or identification";
constexpr const char* kPic18Dip18 = "it names no chip in 18 pins (PIC18Fxx2/xx8 and PIC18F2xxx/4xxx: 28, 40, 44)";
constexpr const char* kRoutesNoSupply = "routes no supply: its design gives no VCC pin";

// The modules whose init chooses the socket design, and with it the supply pins,
// by "pkg=", each with every package value its protocol description lists (0,
// the key left out, is no package). A module whose "pkg=" chooses only the
// picture shown (the placement or the in-system wiring) is in
// kModulesPickingAPictureByPackage instead.
const std::vector<ModulePackages>& ModulesPickingADesignByPackage() {
  static const std::vector<ModulePackages> modules = {
      {"AvrHv", {{20}, {21}, {28}, {32}, {40}, {41}, {44}, {45}}},
      {"AtMegaHv", {{28}, {32}, {40}, {41}, {44}, {50}}},
      {"AvrIsp", {{8}, {28}, {41}}},
      {"At90Isp", {{28}, {40}, {41}}},
      {"AtTiny26Spi", {{20}}},
      {"Stc12Cx", {{20}, {28}, {32}}},
      {"Stc12C2052Isp", {{20}, {28}, {32}}},
      {"Stm32Isp", {{36, kRoutesNoSupply}, {48}, {64, kRoutesNoSupply}}},
      {"FlashHn29V256",
       {{4801},
        {4802, kHn29V256Only},
        {4803, kHn29V256Only},
        {4401, kHn29V256Only},
        {4402, kHn29V256Only},
        {4408, kHn29V256Only},
        {4096, kHn29V256Only}}},
      {"Pic16Cxxx", {{44}, {45}, {40}, {28}, {20}, {18}, {8}}},
      {"Pic16F5x", {{29}, {18}}},
      {"Pic16F5xx",
       {{40, kPic16F5xxChips}, {28, kPic16F5xxChips}, {18, kPic16F5xxChips}, {14}, {20, kPic16F5xxChips}, {8}}},
      {"Pic16F87xA", {{18}, {28}, {40}, {44}, {45}}},
      {"Pic12F629",
       {{40, kPic12F629Chips}, {28, kPic12F629Chips}, {18, kPic12F629Chips}, {14, kPic12F629Chips},
        {20, kPic12F629Chips}, {8}}},
      {"Pic16F630",
       {{40, kPic16F630Chips}, {28, kPic16F630Chips}, {18, kPic16F630Chips}, {14}, {20, kPic16F630Chips}}},
      {"Pic16F628A", {{40, kPic16F628AChips}, {28, kPic16F628AChips}, {18}, {14, kPic16F628AChips}}},
      {"Pic16FNew",
       {{40}, {28}, {18, kPic16FNewChips}, {14, kPic16FNewChips}, {20, kPic16FNewChips}, {8, kPic16FNewChips}}},
      {"Pic12F6xxPkg",
       {{40},
        {28},
        {18, "it names no chip in 18 pins (PIC12F629/675, PIC12F635, PIC16F636/639, PIC16F68x, PIC16F91x/946, "
             "PIC16F722/723/726)"},
        {14},
        {20},
        {8}}},
      {"Pic18Fxx2", {{44}, {45}, {40}, {28}, {29, kPic18F2331}, {18, kPic18Dip18}}},
      {"Pic18F4xxx", {{44}, {45}, {40}, {28}, {29, kPic18F2331}, {18, kPic18Dip18}}},
      {"Pic18Cxxx",
       {{44},
        {45},
        {40},
        {28},
        {29, "its design is the PIC18F2331's, a flash chip"},
        {18, "it names no chip in 18 pins (PIC18Cxx2, PIC18Cxx8, PIC18C601)"}}},
      {"Pic17C4x", {{40}, {45}, {44}}},
      {"Pic30F",
       {{44, "it names no chip, and no dsPIC30F comes in a PLCC44"},
        {45},
        {40},
        {28},
        {18, "it names no chip, and no dsPIC30F of the lists comes in 18 pins"}}},
      {"Pic16F87x",
       {{44},
        {45},
        {40},
        {28},
        {18, "its rows name the PIC16F870 to PIC16F877, none in 18 pins; the 18-pin chips of its configuration "
             "groups have no row here (the PIC1687XA lines list them)"}}},
      {"Pic16F7x", {{44}, {45}, {40}, {28}, {18, "its rows name the PIC16F70 to PIC16F77, none in 18 pins"}}},
  };
  return modules;
}

// The modules whose "pkg=" chooses only the picture: the placement, or the
// in-system wiring when the key is left out.
constexpr const char* kModulesPickingAPictureByPackage[] = {
    "P89Lpc90x", "P87Lpc76x", "W79E82Icp", "Msp430Jtag", "Samsung3x", "At89S52Isp", "At89S8252Isp",
    "At89S8253Isp", "AtMegaIsp", "AtMega163Isp",
};

const ModulePackages* PackagesOf(const std::string& module) {
  for (const ModulePackages& known : ModulesPickingADesignByPackage()) {
    if (module == known.module) return &known;
  }
  return nullptr;
}

// ---------------------------------------------------------------- the walk

// A chip on the in-system cable sits in the user's circuit, which may supply it:
// the serial bootloader's cable carries no VCC. A chip is on the cable when its
// line says so ("isp=") or when only in-system lists hold it.
bool OnTheInSystemCable(const MasterDevice& device) {
  if (GetDeviceParam("isp=") != 0) return true;
  for (const std::string& list : device.lists) {
    bool inSystem = false;
    for (const ProgrammerModel& model : ProgrammerModels()) {
      if (model.ispDeviceList != nullptr && list == model.ispDeviceList) inSystem = true;
    }
    if (!inSystem) return false;
  }
  return true;
}

// One chip of the device lists selected on one programmer model, and what the
// selection showed.
struct Selection {
  size_t device = 0;  // its index in MasterDevices()
  const RegisteredModule* module = nullptr;
  int32_t model = 0;
  bool bound = false;
  bool endedTheProgram = false;       // selecting it ended the program
  bool refusedAsUnsupported = false;  // "Not suport this chip! "
  int32_t row = -1;                    // selectedSubType after binding
  int32_t pkg = 0;
  bool areasFit = true;
  std::set<int32_t> listed;    // "$Fonc:"
  std::set<int32_t> disabled;  // "$DisTool:"
  bool dataArea = false;
  uint32_t dataLength = 0;
  int32_t dataBytesOfLine = 0;  // "ee="
  bool inSystem = false;
  bool powered = false;
  std::string supplyNote;  // how the operations that were tried ended, when none powered the chip
};

// Thrown by the programmer model when a supply reaches a pin: the operation that
// routed it is stopped there.
struct SupplyRouted {};

// The operations tried, in this order, until one routes a supply: the short ones
// first (most stop at their first reply that differs from a blank chip).
constexpr int32_t kOperationsTried[] = {
    OpReadId, OpBlank, OpVerify, OpReadConfig, OpRead, OpErase, OpReadData, OpReadCalibration, OpWriteConfig,
    OpLock,   OpWrite, OpWriteData,
};

class ModuleSelfCheck : public listedchips::ListedChipTest {
 protected:
  // Whether the chip bound now gets a supply: VCC, or VPP, through which the
  // Microwire module of the QEL417 feeds its chip. The operations its script lets
  // the user start are run one by one, each from a programmer with no supply
  // routed, until one routes a supply to a pin of the programmer model, which
  // stops it there. This holds both ways: an operation that routes a supply
  // powers the chip, and a chip whose every operation ends without routing one is
  // never powered, whatever the user runs (its row gives the supply no pin, or
  // the module never routes it). `note` tells how the operations tried ended.
  bool RoutesSupply(const RegisteredModule& module, const std::set<int32_t>& sendable, std::string& note) {
    // The init powered it (SelectUnpowered routed the supplies off before).
    if (!model.VccPins().empty() || !model.VppPins().empty()) return true;
    bool routed = false;
    model.AfterCommand([](qeltest::ProgrammerModel& programmer, const qeltest::ProgrammerModel::Bytes&) {
      if (!programmer.VccPins().empty() || !programmer.VppPins().empty()) throw SupplyRouted{};
    });
    for (const int32_t code : kOperationsTried) {
      if (!sendable.count(code) || !std::count(module.codes.begin(), module.codes.end(), code)) continue;
      ReadAwayStaleReplies();
      try {
        Run(code);
        note.append(" ").append(std::to_string(code)).append(": ended");
      } catch (const SupplyRouted&) {
        routed = true;
      } catch (const platform::ProgramExit& exit) {
        note.append(" ").append(std::to_string(code)).append(": ended the program (").append(exit.what()).append(")");
      } catch (const ui::UnscriptedInteraction& question) {
        note.append(" ").append(std::to_string(code)).append(": asked \"").append(question.what()).append("\"");
      }
      FlushCommands();
      if (routed) break;
    }
    model.AfterCommand({});
    // An operation stopped where it routed a supply left it routed.
    SuppliesOff();
    return routed;
  }

  // VCC and VPP routed to no pin, as an operation that ends well leaves them.
  static void SuppliesOff() {
    RouteVppToPin(0);
    RouteVccToPin(0);
    FlushCommands();
  }

  // Selects the chip with the supplies routed off first, so that a supply pin the
  // programmer model holds afterwards is one the chip's init routed.
  void SelectUnpowered(const std::string& line, const std::string& name) {
    SuppliesOff();
    ReadAwayStaleReplies();
    Select(line, name);
  }

  // The programmer model here knows no design's own commands: one of them may
  // read as a reply request and leave a reply that no read takes, which the next
  // chip's power check would read. A marked reply is requested, and the replies
  // are read up to it.
  void ReadAwayStaleReplies() {
    FlushCommands();
    model.DropPendingReply();
    const qeltest::ProgrammerModel::Bytes marker = {0xA5, 0x5A, 0xC3, 0x3C, 0x96, 0x69};
    model.AppendReply(marker);
    PutCommandByte(CmdReply64);
    FlushCommands();
    uint8_t reply[64];
    for (int read = 0; read < 1000; ++read) {
      if (ReadUsbBlock(reply, 64) < 64 || std::equal(marker.begin(), marker.end(), reply)) break;
    }
    programmer.ClearWrites();
  }

  // Every chip of the device lists on every model whose lists hold it, once per
  // program: the checks below read it.
  const std::vector<Selection>& EverySelection() {
    static std::optional<std::vector<Selection>> walk;
    if (walk) return *walk;
    walk.emplace();
    for (size_t index = 0; index < MasterDevices().size(); ++index) {
      const MasterDevice& device = MasterDevices()[index];
      const RegisteredModule* module = ModuleOfLine(device.line);
      if (module == nullptr) continue;  // not built yet, or not a keyword (the device-list test sees to that)
      for (const int32_t code : ModelsOf(device)) {
        Selection seen;
        seen.device = index;
        seen.module = module;
        seen.model = code;
        modelCode = static_cast<ModelCode>(code);
        ui.ClearMessages();
        try {
          SelectUnpowered(device.line, device.name);
        } catch (const platform::ProgramExit&) {
          seen.endedTheProgram = true;
          FlushCommands();
          walk->push_back(std::move(seen));
          continue;
        }
        const std::vector<std::string> messages = MessageTexts();
        seen.refusedAsUnsupported = std::count(messages.begin(), messages.end(), "Not suport this chip! ") > 0;
        seen.bound = module->bound();
        seen.row = selectedSubType;
        seen.pkg = GetDeviceParam("pkg=");
        seen.inSystem = OnTheInSystemCable(device);
        if (seen.bound) {
          const ScriptLines script = Describe();
          if (deviceOut[DeviceOutBufferMode] == BufferBytes) {
            seen.areasFit = int64_t{deviceOut[DeviceOutLastCodeIndex]} < kCodeBufferSize &&
                            BufferWindowFits(deviceOut[DeviceOutDataStart], deviceOut[DeviceOutDataLength]);
          }
          seen.listed = ScriptCodes(script, "$Fonc:");
          seen.disabled = ScriptCodes(script, "$DisTool:");
          seen.dataArea = deviceOut[DeviceOutDataStart] > 0 && deviceOut[DeviceOutDataLength] > 0;
          seen.dataLength = deviceOut[DeviceOutDataLength];
          seen.dataBytesOfLine = GetDeviceParam("ee=");
          seen.powered = RoutesSupply(*module, SendableCodes(seen), seen.supplyNote);
        }
        walk->push_back(std::move(seen));
      }
    }
    return *walk;
  }

  // The codes a chip's script lets the main window send: those it lists, the
  // actions it leaves enabled, and 31 after 27 for a chip with a data area.
  static std::set<int32_t> SendableCodes(const Selection& seen) {
    std::set<int32_t> codes = seen.listed;
    for (int32_t action : {21, 22, 23, 24, 25, 26, 27, 28, 29, 31}) {
      if (!seen.disabled.count(action)) codes.insert(action);
    }
    if (!seen.disabled.count(OpRead) && seen.dataArea) codes.insert(OpReadData);
    return codes;
  }

  static std::string Where(const Selection& seen) {
    const MasterDevice& device = MasterDevices()[seen.device];
    return "devices.master line " + std::to_string(device.lineNumber) + ": " + device.name + "," + device.line +
           " on " + ModelName(static_cast<ModelCode>(seen.model));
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

// A chip's data area is its data memory: as many bytes as its device line gives
// ("ee="), where the line gives them, and none for a chip without data memory.
// No chip of the lists has a data memory of one byte (no line gives "ee=1"): a
// data area of one byte is that of a chip without data memory, whose module
// counts a last index of 0 as one location; LoadData and the Data button would
// take it for a data area.
TEST_F(ModuleSelfCheck, EveryDataAreaIsTheChipsDataMemory) {
  for (const Selection& seen : EverySelection()) {
    if (!seen.bound) continue;
    SCOPED_TRACE(Where(seen) + ": " + seen.module->name + " row " + std::to_string(seen.row));
    if (seen.dataBytesOfLine > 0) {
      EXPECT_TRUE(seen.dataArea);
      EXPECT_EQ(seen.dataLength, static_cast<uint32_t>(seen.dataBytesOfLine));
    } else if (seen.dataArea) {
      EXPECT_GT(seen.dataLength, 1u) << "a data area of one byte";
    }
  }
}

// A row a module declares a socket row serves any chip of the module that "pkg="
// seats in a package the module knows.
bool SeatedInAKnownPackage(const RegisteredModule& module, int32_t pkg) {
  const ModulePackages* known = PackagesOf(module.name);
  if (known == nullptr || pkg == 0) return false;
  return std::any_of(known->packages.begin(), known->packages.end(),
                     [pkg](const KnownPackage& package) { return package.pkg == pkg; });
}

TEST_F(ModuleSelfCheck, EveryChipOfTheListsIsServedByItsModule) {
  std::map<ModuleEntry, std::set<int32_t>> reachable;  // codes the module's chips can send
  std::set<ModuleEntry> reached;
  for (const Selection& seen : EverySelection()) {
    const RegisteredModule& module = *seen.module;
    SCOPED_TRACE(Where(seen));
    reached.insert(module.entry);
    EXPECT_FALSE(seen.endedTheProgram) << "selecting it ended the program";
    EXPECT_TRUE(seen.bound) << module.name << " refused it";
    EXPECT_FALSE(seen.refusedAsUnsupported);
    if (!seen.bound) continue;

    ASSERT_GE(seen.row, 0);
    ASSERT_LT(static_cast<size_t>(seen.row), module.rowNames.size()) << module.name;
    const std::string& device = MasterDevices()[seen.device].name;
    if (std::count(module.socketRows.begin(), module.socketRows.end(), seen.row)) {
      EXPECT_TRUE(SeatedInAKnownPackage(module, seen.pkg))
          << module.name << " socket row " << seen.row << " with \"pkg=\" " << seen.pkg;
    } else {
      EXPECT_TRUE(RowBearsChip(module.rowNames[seen.row], device))
          << module.name << " row " << seen.row << " \"" << module.rowNames[seen.row] << "\"";
    }
    EXPECT_TRUE(seen.areasFit);
    const qeltest::ModuleOperationCodes* described = qeltest::FindModuleOperationCodes(DispatchEntryName(module.entry));
    for (int32_t code : seen.listed) {
      // A step the chips' description offers without a handler does nothing.
      if (described && std::count(described->offeredWithoutHandler.begin(), described->offeredWithoutHandler.end(), code)) {
        continue;
      }
      EXPECT_TRUE(std::count(module.codes.begin(), module.codes.end(), code)) << "listed code " << code << " not handled";
    }
    const std::set<int32_t> sendable = SendableCodes(seen);
    reachable[module.entry].insert(sendable.begin(), sendable.end());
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

// A chip in the socket is powered by the programmer: one of the operations its
// script offers routes a supply to a pin. A row that routes none leaves every
// chip picked there unpowered, whatever the operation, so no line may bind it. A
// chip on the in-system cable may take its supply from the user's circuit.
TEST_F(ModuleSelfCheck, EveryChipInTheSocketIsPowered) {
  for (const Selection& seen : EverySelection()) {
    if (!seen.bound || seen.inSystem) continue;
    EXPECT_TRUE(seen.powered) << Where(seen) << ": " << seen.module->name << " row " << seen.row
                              << " routes no supply (" << seen.supplyNote << " )";
  }
}

// Whether a row serves no chip by its name alone: "Exit", or a row without a name
// (after its label, if any, only blanks remain is not enough: a label such as
// "5: ???" may stand for a chip). A row of a second half is named with
// " (newer models)" added.
bool ServesNoChip(const std::string& rowName) {
  std::string name = rowName;
  if (name.ends_with(" (newer models)")) name.resize(name.size() - std::string(" (newer models)").size());
  name = Trimmed(name);
  return name.empty() || name == "Exit";
}

// A row serves a chip unless it is "Exit", has no name or is declared to serve
// none; each such row of a built module is the row a chip of the device lists
// binds, on one of the models that list the chip (a row reached through the
// sub-type a model raises counts), so a user can choose its chip. A row declared
// to serve no chip is bound by no chip of the lists. Row 0 is the tables'
// placeholder ("Exit", "???", "0: "); where it serves a chip (the tables whose
// sizes all come from the device line), its lines bind it, which the checks
// above hold.
TEST_F(ModuleSelfCheck, EveryRowIsReachedByADeviceLine) {
  std::map<ModuleEntry, std::set<int32_t>> reached;
  for (const Selection& seen : EverySelection()) {
    if (seen.bound && seen.row >= 0) reached[seen.module->entry].insert(seen.row);
  }

  std::string unreached;
  int count = 0;
  for (const RegisteredModule& module : RegisteredModules()) {
    if (DispatchEntryName(module.entry).empty()) continue;  // a test's own module
    const std::set<int32_t>& rows = reached[module.entry];
    std::set<int32_t> servingNoChip;
    for (const RowServingNoChip& declared : module.rowsServingNoChip) {
      servingNoChip.insert(declared.row);
      EXPECT_FALSE(rows.count(declared.row)) << module.name << " row " << declared.row << " "
                                             << NoChipReasonText(declared.reason) << ", yet a device line binds it";
    }
    for (size_t row = 1; row < module.rowNames.size(); ++row) {
      const int32_t index = static_cast<int32_t>(row);
      if (ServesNoChip(module.rowNames[row]) || rows.count(index) || servingNoChip.count(index)) continue;
      unreached += "  " + module.name + " row " + std::to_string(row) + " \"" + module.rowNames[row] + "\"\n";
      ++count;
    }
  }
  EXPECT_EQ(count, 0) << "rows no device line reaches:\n" << unreached;
}

// A row declared to route no supply routes none: a line of its module put on that
// row (the sub-type a newer model raises included) binds it, in the socket (the
// line gives no "isp="), and powers no chip there, whatever operation runs.
TEST_F(ModuleSelfCheck, RowsDeclaredToRouteNoSupplyRouteNone) {
  int checked = 0;
  for (const RegisteredModule& module : RegisteredModules()) {
    for (const RowServingNoChip& declared : module.rowsServingNoChip) {
      if (declared.reason != NoChipReason::RoutesNoSupply) continue;
      SCOPED_TRACE(module.name + " row " + std::to_string(declared.row));
      bool bound = false;
      for (const MasterDevice& device : MasterDevices()) {
        if (ModuleOfLine(device.line) != &module) continue;
        const size_t number = device.line.find(' ') + 1;
        const size_t rest = device.line.find_first_not_of("0123456789", number);
        for (const int32_t code : ModelsOf(device)) {
          for (const int32_t subType : {declared.row, declared.row - 10}) {
            if (subType < 0 || bound) continue;
            const std::string line = device.line.substr(0, number) + std::to_string(subType) +
                                     (rest == std::string::npos ? "" : device.line.substr(rest));
            modelCode = static_cast<ModelCode>(code);
            SelectUnpowered(line, device.name);
            if (!module.bound() || selectedSubType != declared.row || GetDeviceParam("isp=") != 0) continue;
            bound = true;
            const ScriptLines script = Describe();
            Selection seen;
            seen.listed = ScriptCodes(script, "$Fonc:");
            seen.disabled = ScriptCodes(script, "$DisTool:");
            std::string note;
            EXPECT_FALSE(RoutesSupply(module, SendableCodes(seen), note))
                << line << " on " << ModelName(static_cast<ModelCode>(code));
          }
        }
      }
      EXPECT_TRUE(bound) << "no line of the module binds it";
      ++checked;
    }
  }
  EXPECT_GT(checked, 0);
}

// Where a module chooses its socket design by "pkg=", every package it knows
// seats a chip of the device lists (bound on a model whose lists hold it), or
// the check says why none can be, and then none does.
TEST_F(ModuleSelfCheck, EveryPackageIsReachedByADeviceLine) {
  std::map<std::string, std::set<int32_t>> seated;  // module -> packages of bound chips
  std::set<std::string> keyed;                      // modules with a line that gives "pkg="
  for (const Selection& seen : EverySelection()) {
    if (seen.pkg != 0) keyed.insert(seen.module->name);
    if (seen.bound && seen.pkg != 0) seated[seen.module->name].insert(seen.pkg);
  }
  for (const ModulePackages& known : ModulesPickingADesignByPackage()) {
    SCOPED_TRACE(known.module);
    bool registered = false;
    for (const RegisteredModule& module : RegisteredModules()) registered |= module.name == known.module;
    EXPECT_TRUE(registered) << "no such module";
    for (const KnownPackage& package : known.packages) {
      if (package.noChipBecause == nullptr) {
        EXPECT_TRUE(seated[known.module].count(package.pkg))
            << "no chip of the device lists in \"pkg=\" " << package.pkg;
      } else {
        EXPECT_FALSE(seated[known.module].count(package.pkg))
            << "a chip sits in \"pkg=\" " << package.pkg << ", which is said to seat none: " << package.noChipBecause;
      }
    }
    for (const int32_t pkg : seated[known.module]) {
      EXPECT_TRUE(std::any_of(known.packages.begin(), known.packages.end(),
                              [pkg](const KnownPackage& package) { return package.pkg == pkg; }))
          << "a chip sits in \"pkg=\" " << pkg << ", which the module does not know";
    }
  }
  // A module whose lines give "pkg=" is one of the two kinds.
  for (const std::string& module : keyed) {
    const bool picture = std::count(std::begin(kModulesPickingAPictureByPackage),
                                    std::end(kModulesPickingAPictureByPackage), module) > 0;
    EXPECT_TRUE(PackagesOf(module) != nullptr || picture) << module << " reads \"pkg=\": which does it choose by it?";
  }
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

TEST_F(ModuleSelfCheck, ExitAndRowsWithoutANameServeNoChip) {
  for (const char* name : {"Exit", "Exit (newer models)", "", " ", "   "}) {
    EXPECT_TRUE(ServesNoChip(name)) << name;
  }
  for (const char* name : {"1: ISP", "for testing", "6: PIC16F875 ???", "4: DIP8 (newer models)", "Exit2", "No256",
                           "5: ???", "0:   ", "???", "-----"}) {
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
