#pragma once
// What the module fuzz targets share: the chips of the device lists, a fresh
// program for every input, a programmer whose replies come from the input, and
// one call of the bound module's entry followed by the rules that always hold.
//
// The chips are the rows of data/devices.master, which the list files are made
// from, each with the programmer models whose lists hold it. The working folder
// holds every design file a module names (a short file in each design folder)
// and made-up chip keys, so every chip binds as it would on a real programmer.
//
// The code buffer and the option record are the program's global arrays: the
// address sanitizer's red zones around them catch a module that writes outside
// them (no copy with guard zones stands in, so the modules see the very arrays
// the shell passes).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/disp_run.h"
#include "app/dispatcher.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/shell_globals.h"
#include "fuzz/fuzz_support.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/usb/bulk_transport.h"
#include "modules/common/module_runner.h"
#include "platform/clock.h"
#include "support/made_up_chip_keys.h"
#include "support/master_devices.h"
#include "support/supply_routing.h"
#include "ui/scripted_backend.h"

namespace modulefuzz {

using fuzzsupport::Check;

// The rows of data/devices.master, read once.
inline const std::vector<qeltest::MasterDevice>& MasterDevices() {
  static const std::vector<qeltest::MasterDevice> devices =
      qeltest::MasterDevices(std::string(QEL_SOURCE_DIR) + "/data/devices.master");
  return devices;
}

struct Chip {
  std::string name;
  std::string line;
  std::vector<ModelCode> models;
};

// The chips of the device lists, in the master file's order, each with its
// models newest first.
inline const std::vector<Chip>& Chips() {
  static const std::vector<Chip> chips = [] {
    std::vector<Chip> all;
    for (const qeltest::MasterDevice& device : MasterDevices()) {
      std::vector<ModelCode> models = qeltest::ModelsListing(device);
      std::reverse(models.begin(), models.end());
      all.push_back({device.name, device.line, models});
    }
    Check(!all.empty());
    return all;
  }();
  return chips;
}

// The chip an input's text names ("NAME,DEVICE LINE", qeltest::ChipTexts): the
// chip of that text, or the one beside it in the texts' order.
inline const Chip& ChipNamed(std::string_view text) {
  static const qeltest::ChipTexts texts(MasterDevices());
  return Chips()[texts.Find(text)];
}

// The firmware a programmer reports, picked by the input: the design folders
// ("BLib2" to "BLib4") and the string designs of firmware 5 follow from it.
inline constexpr const char* kFirmware[] = {"3.10", "5.10", "2.10", "1.10"};

// Every string literal of the modules' sources that is a name of letters,
// digits and '_' followed by `tail` ("p51dip40.bit" for ".bit", "len=" for "="),
// sorted; at most `longest` characters before the tail.
inline std::vector<std::string> ModuleLiterals(const std::string& tail, size_t longest) {
  std::set<std::string> names;
  const std::string ending = tail + "\"";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(QEL_SOURCE_DIR) + "/modules")) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (size_t end = text.find(ending); end != std::string::npos; end = text.find(ending, end + 1)) {
      size_t start = end;
      while (start > 0 && (std::isalnum(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '_')) {
        --start;
      }
      if (start > 0 && start < end && end - start <= longest && text[start - 1] == '"') {
        names.insert(text.substr(start, end - start + tail.size()));
      }
    }
  }
  return {names.begin(), names.end()};
}

// The working folder: every design in every design folder, and the chip keys.
inline void PrepareWorkingFolder() {
  fuzzsupport::Session& session = fuzzsupport::Session::Get();
  const std::vector<std::string> names = ModuleLiterals(".bit", 64);
  Check(names.size() > 50);
  for (const char* folder : {"BLib/", "BLib2/", "BLib3/", "BLib4/"}) {
    for (const std::string& name : names) session.Write(folder + name, std::string("head\xFF", 5) + name);
  }
  session.Write("chipkeys.txt", qeltest::kMadeUpChipKeys);
}

// The program as it starts for each input: every registered reset, the hooks
// again, a backend with no answers left over, the windows built anew. The
// answers to the first questions a module asks come from `answers` (bit i set:
// question i is answered Yes, else Cancel).
inline ui::ScriptedBackend& RestartProgram(uint8_t answers) {
  static std::optional<ui::ScriptedBackend> backend;
  platform::ResetProgramState();  // the windows go while their backend is still there
  backend.emplace();
  ui::SetBackend(&*backend);
  for (int i = 0; i < 8; ++i) backend->AnswerMessage((answers >> i & 1) ? ui::mrYes : ui::mrCancel);
  platform::SetExitHook([](int code) { throw platform::ProgramExit(code); });
  platform::SetBeepSink([](const platform::BeepEvent&) {});
  platform::SetSleepHook([](uint32_t) {});
  workDir = fuzzsupport::Session::Get().Folder();
  CreateForm(MainForm);
  CreateForm(DispRun1);
  return *backend;
}

// A programmer whose every read is answered from the input: a control byte per
// read, then
//   bit 7 set: a short read of the low six bits' count, that many bytes;
//   bit 6 set: the whole read, every byte the next input byte;
//   else:      the whole read, its bytes (zeros once the input is used up).
// With the input used up it answers nothing, as an unplugged programmer. The
// bytes it takes are bounded: past `budget` bytes written it is unplugged and
// the program ends as on a fatal failure, so that an input never writes a whole
// 16 MiB chip. It follows the routing of every supply source as the programmer
// has it (qeltest::SupplyRouting).
class ChipReplies : public BulkTransport {
 public:
  ChipReplies(fuzzsupport::Input& input, int64_t budget) : input_(input), budget_(budget) {}

  int32_t WriteBulk(const uint8_t* data, int32_t size) override {
    ++writes_;
    written_ += size;
    routing_.Watch(data, size);
    if (written_ > budget_) platform::ExitProgram(1);
    return size;
  }
  int32_t ReadBulk(uint8_t* target, int32_t size) override {
    if (input_.Left() == 0 || size <= 0) return 0;
    const uint8_t control = input_.Byte();
    if (control & 0x80) {
      const int32_t count = std::min<int32_t>(control & 0x3F, size);
      for (int32_t i = 0; i < count; ++i) target[i] = input_.Byte();
      return count;
    }
    if (control & 0x40) {
      std::memset(target, input_.Byte(), static_cast<size_t>(size));
      return size;
    }
    for (int32_t i = 0; i < size; ++i) target[i] = input_.Byte();
    return size;
  }

  int64_t Writes() const { return writes_; }
  const qeltest::SupplyRouting& Routing() const { return routing_; }

 private:
  fuzzsupport::Input& input_;
  int64_t budget_;
  int64_t written_ = 0;
  int64_t writes_ = 0;
  qeltest::SupplyRouting routing_;
};

// The write budget an input picks: 16 KiB to 4 MiB.
inline int64_t WriteBudget(uint8_t choice) { return int64_t{16384} << (choice % 9); }

// The programmer model and firmware for a chip, picked by one input byte: the
// low four bits choose among the models whose lists hold the chip, the next two
// the firmware.
inline void ConnectModel(const Chip& chip, uint8_t choice) {
  modelCode = chip.models.empty() ? ModelQel7720 : chip.models[(choice & 0x0F) % chip.models.size()];
  std::memset(firmwareText, 0, sizeof firmwareText);
  std::memcpy(firmwareText, kFirmware[(choice >> 4) & 3], 4);
  loadedBitstreamPath = "no_part";
}

// Chooses the chip as the device dialog does and returns its registered module;
// null when the dispatcher binds none (an unknown keyword, a module not built)
// or the program ended.
inline const RegisteredModule* SelectChip(const std::string& name, const std::string& line) {
  deviceName = name;
  deviceLine = line;
  int32_t bound = 0;
  bool ended = true;
  fuzzsupport::Guarded([&] {
    bound = DispatchDevice(line);
    ended = false;
  });
  Check(errorFlag == 0 || errorFlag == 1);
  Check(commandLength >= 0 && commandLength <= kCommandBufferSize);
  return ended || bound != 1 ? nullptr : FindRegisteredModule(moduleEntry);
}

// The operation code an input byte picks for the bound module: the byte itself
// when the module handles that code or it is OpInit, else one of the codes it
// handles (none: OpInit).
inline int32_t PickCode(const RegisteredModule& module, uint8_t choice) {
  if (choice == OpInit || std::count(module.codes.begin(), module.codes.end(), choice)) return choice;
  if (module.codes.empty()) return OpInit;
  return module.codes[choice % module.codes.size()];
}

// One entry call as the shell makes it (a clean error flag, the code buffer and
// the option record; OpInit with DeviceOut and the script, as the binding does),
// then what always holds:
//  - the error flag the user is shown is 0 or 1, and the entry returns it;
//  - the command buffer holds no more than its size;
//  - a chip its module refuses gets nothing sent: its init refuses before it
//    sends, and every operation it lists fails with the flag set;
//  - a call that fails (errorFlag 1) leaves no supply on the chip: when it routed
//    a supply source (VCC, VPP, the second VPP source, the VPP test pin), none
//    is routed at its end (the message names the sources left on). A call that
//    routed nothing leaves the routing as it found it (a good operation before it
//    may leave VCC on for the next, and a refusal before anything is sent changes
//    nothing).
// False when the program ended inside the call.
inline bool CallModule(const RegisteredModule& module, int32_t code, const ChipReplies& programmer) {
  const bool refusedBefore = !module.bound();
  const int64_t writesBefore = programmer.Writes();
  const int64_t routingsBefore = programmer.Routing().Routings();
  const int32_t queuedBefore = commandLength;
  errorFlag = 0;
  int32_t returned = -1;
  bool ended = true;
  fuzzsupport::Guarded([&] {
    if (code == OpInit) {
      returned = moduleEntry(OpInit, codeBuffer, deviceOut, &scriptLines);
    } else {
      returned = moduleEntry(code, codeBuffer, optionRecord, nullptr);
    }
    ended = false;
  });
  Check(errorFlag == 0 || errorFlag == 1);
  Check(commandLength >= 0 && commandLength <= kCommandBufferSize);
  if (ended) return false;
  Check(returned == errorFlag);
  const bool sentNothing = programmer.Writes() == writesBefore && commandLength == queuedBefore;
  if (code == OpInit && !module.bound()) Check(sentNothing);
  if (code != OpInit && refusedBefore) {
    Check(sentNothing);
    Check(errorFlag == 1);
  }
  if (errorFlag == 1 && programmer.Routing().Routings() != routingsBefore && !programmer.Routing().Off()) {
    std::fprintf(stderr, "operation %d of %s failed and leaves %s\n", static_cast<int>(code), module.name.c_str(),
                 programmer.Routing().Left().c_str());
    Check(false);
  }
  return true;
}

// The fields at an input's front: the chip (its text up to '\n', ChipNamed),
// the identification the chip is expected to give (four bytes as expectedId
// holds them, the device line's '#' bytes; byte 0 = 0: none to compare), the
// model and firmware (ConnectModel), the answers (RestartProgram) and the write
// budget (WriteBudget).
struct Head {
  const Chip* chip;
  uint8_t id[4];
  uint8_t model;
  uint8_t answers;
  uint8_t budget;
};

inline Head ReadHead(fuzzsupport::Input& input) {
  std::string text;
  while (input.Left() > 0) {
    const char c = static_cast<char>(input.Byte());
    if (c == qeltest::kChipTextEnd) break;
    text += c;
  }
  Head head{&ChipNamed(text), {}, 0, 0, 0};
  for (uint8_t& byte : head.id) byte = input.Byte();
  head.model = input.Byte();
  head.answers = input.Byte();
  head.budget = input.Byte();
  return head;
}

// What a module target's LLVMFuzzerInitialize does: the session, the working
// folder and the chips, once.
inline void Prepare() {
  fuzzsupport::Session::Get();
  PrepareWorkingFolder();
  ChipNamed("");
}

// The run of one input once its fields are read: the program restarted, the
// programmer answering from the rest of the input, the chip selected with
// `line` and given the input's identification in place of its line's (so that
// the identification checks of chips whose lines give none are reached too),
// `afterBind` called on its module, then the operation codes that are not 0
// called one by one until the program ends.
template <typename AfterBind>
void RunChip(const Head& head, const std::string& line, const uint8_t (&codes)[3], fuzzsupport::Input& input,
             AfterBind afterBind) {
  RestartProgram(head.answers);
  ChipReplies programmer(input, WriteBudget(head.budget));
  SetBulkTransport(&programmer);
  ConnectModel(*head.chip, head.model);
  if (const RegisteredModule* module = SelectChip(head.chip->name, line)) {
    std::memcpy(expectedId, head.id, sizeof expectedId);
    afterBind(*module);
    for (uint8_t code : codes) {
      if (code != 0 && !CallModule(*module, PickCode(*module, code), programmer)) break;
    }
  }
  SetBulkTransport(nullptr);
}

}  // namespace modulefuzz
