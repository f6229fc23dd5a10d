// A failure at any step of an operation leaves no supply on the chip: every line
// of data/devices.master that the model's lists hold is selected as the device
// dialog does, its module's good chip is seated, and each operation the module
// handles runs once with that chip (in the order a user runs them on one chip),
// its replies kept; then the operation runs again for each reply position k, the
// replies before k the good chip's and reply k and those after it failing (zeros,
// 0xFF, the good reply with every bit turned). Every run that ends with errorFlag
// 1 must leave every supply source off: VCC, VPP, the second VPP source and the
// VPP test pin (qeltest::SupplyRouting). So must an operation that fails with the
// good chip (declared, or reported as without a good run).
//
// It runs on the newest model and on a model with the one-bit power status, both
// with firmware 3.10, and again on the newest model with firmware 5.10 over the
// modules whose steps branch on the firmware (kFirmwareModules). The walk is
// shared out among the test processes: a test per walk and part, part i walking
// the lines i, i + kParts, ... of the master file (those the model's lists hold,
// of a module of the walk). QEL_WALK_SAMPLE=n walks only every n-th of a part's
// lines (the sanitizer build walks a sample; the optimised build walks them
// all). QEL_STEP_WALK_MODULES=A,B walks only the lines of the modules named
// (their registered names), to work on a few.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/main_form.h"
#include "app/shell_globals.h"
#include "link/fpga/pin_map_scripts.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_models.h"
#include "link/protocol/programmer_state.h"
#include "link/usb/bulk_transport.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/listed_chips.h"
#include "modules/step_failure/firmware_branches.h"
#include "modules/step_failure/good_chips.h"
#include "modules/step_failure/step_walk.h"
#include "platform/exit.h"
#include "support/master_devices.h"

namespace {

constexpr int kParts = 16;

// The modules whose steps branch on the programmer's firmware, in their own unit
// or in an engine they include (stepwalk::ReadModuleSources; the test
// FirmwareWalk.ListsEveryModuleWhoseStepsBranchOnTheFirmware holds this list to
// the sources).
constexpr const char* kFirmwareModules[] = {
    "At90S2323Hv",    "AtTiny1xHv",     "AtTiny25Hv",    "Atf22V10",      "Flash29Ee",
    "Flash29F640",    "FlashAt29C256",  "FlashAt29Cx",   "FlashFwh82802", "FlashMx29F1615",
    "FlashMx29x161x", "Mdt10P53",       "Mdt10P7x",      "Mdt2000",       "Mdt2051",
    "MegawinIcp",     "Sm59D04",        "Stc89C52Rc2009", "Stk6000",
};

// A model, the firmware its programmer runs, and whether the walk goes over the
// lines of kFirmwareModules alone.
struct Walk {
  ModelCode model;
  const char* firmware;
  bool firmwareModulesOnly;
};

// Firmware 3.10 on the newest model and on the one-bit power-status model with
// the most lines; firmware 5.10, which carries its designs and takes pin-map
// scripts, on the newest model, over the modules that branch on the firmware.
// Firmware '5' is that of the 6680, 7720 and 7730; the 6685 takes its designs
// the older way, a chunk at a time from BLib.
constexpr Walk kWalks[] = {
    {ModelQel7730, "3.10", false},
    {ModelQel6685, "3.10", false},
    {ModelQel7730, "5.10", true},
};

// A user's order on one chip: protection off, erase, blank check, write, verify,
// the configuration, the reads, the lock last.
constexpr int32_t kOrder[] = {OpUnprotect, OpEraseIsp,   OpErase,       OpEraseConfig, OpBlank,   OpWrite,
                              OpWriteData, OpVerify,     OpWriteConfig, OpReadConfig,  OpReadId,  OpRead,
                              OpReadData,  OpReadCalibration, OpLock};

// Bytes past the good run's a failing run may write before it is cut short.
constexpr int64_t kRunawayBytes = int64_t{1} << 20;

int Sample() {
  const char* text = std::getenv("QEL_WALK_SAMPLE");
  const int sample = text != nullptr ? std::atoi(text) : 1;
  return sample > 1 ? sample : 1;
}

// The modules QEL_STEP_WALK_MODULES names; empty: every module.
std::vector<std::string> ModulesWalked() {
  std::vector<std::string> names;
  const char* text = std::getenv("QEL_STEP_WALK_MODULES");
  if (text == nullptr) return names;
  std::string list = text;
  for (size_t at = 0; at <= list.size();) {
    const size_t end = std::min(list.find(',', at), list.size());
    if (end > at) names.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

std::vector<int32_t> InUserOrder(const std::vector<int32_t>& codes) {
  std::vector<int32_t> ordered;
  for (const int32_t code : kOrder) {
    if (std::find(codes.begin(), codes.end(), code) != codes.end()) ordered.push_back(code);
  }
  return ordered;
}

// What an operation may change that the next run must find as it was.
struct ProgramState {
  std::vector<uint8_t> buffer;
  std::vector<uint32_t> options;
  uint8_t id[4];

  static ProgramState Take(size_t bytes) {
    ProgramState state;
    state.buffer.assign(codeBuffer, codeBuffer + bytes);
    state.options.assign(optionRecord, optionRecord + kOptionRecordWords);
    std::memcpy(state.id, expectedId, sizeof state.id);
    return state;
  }
  void Put() const {
    std::copy(buffer.begin(), buffer.end(), codeBuffer);
    std::copy(options.begin(), options.end(), optionRecord);
    std::memcpy(expectedId, id, sizeof id);
  }
};

// The code buffer bytes a chip's operations use: its code and data areas, at
// least the pattern the walk fills.
size_t ChipBytes() {
  const uint64_t code = uint64_t{deviceOut[DeviceOutLastCodeIndex]} + 1;
  const uint64_t data = uint64_t{deviceOut[DeviceOutDataStart]} + deviceOut[DeviceOutDataLength];
  const uint64_t fuses = fuseMapInfo.fuseCount > 0 ? static_cast<uint64_t>(fuseMapInfo.fuseCount) + 256 : 0;
  return static_cast<size_t>(std::min<uint64_t>(std::max({code, data, fuses, uint64_t{0x10000}}), kCodeBufferSize));
}

struct Finding {
  int count = 0;
  std::string example;
};

struct Totals {
  int lines = 0;
  int operations = 0;
  int goodRuns = 0;
  int declared = 0;  // operations without a good run, for a declared reason
  int64_t runs = 0;
  int64_t failed = 0;    // runs that ended with errorFlag 1
  int64_t diverged = 0;  // runs that left the good run's path before the failure
  int64_t cut = 0;       // runs the program ended (a fatal failure, or too much written)
};

// From firmware '5' on a design comes as a pin-map script: the blocks the
// program sends for each design that has a script of its own (a design without
// one gets the script of row 0, qel6620's), as the model receives them.
std::map<std::string, std::map<int, qeltest::ProgrammerModel::Bytes>> PinMapsOf(
    const std::set<std::string>& designs, qeltest::ProgrammerModel& model) {
  static std::map<std::string, std::map<int, qeltest::ProgrammerModel::Bytes>> known;
  std::map<std::string, std::map<int, qeltest::ProgrammerModel::Bytes>> maps;
  for (const std::string& design : designs) {
    if (known.find(design) == known.end()) {
      known[design] = LoadFpgaString(design) ? model.PinMapBlocks() : std::map<int, qeltest::ProgrammerModel::Bytes>{};
    }
    if (!known[design].empty()) maps[design] = known[design];
  }
  return maps;
}

class StepFailureWalk : public listedchips::ListedChipTest, public ::testing::WithParamInterface<std::tuple<int, int>> {
 protected:
  // One entry call from an empty command buffer; false when the program ended
  // inside it or it asked what the test does not answer. What it left queued goes
  // to the transport of its run.
  bool RunOnce(int32_t code) {
    errorFlag = 0;
    ui.ClearMessages();
    MainForm->RichEdit2->Clear();
    for (int i = 0; i < 2; ++i) ui.AnswerMessage(ui::mrYes);
    bool ended = true;
    try {
      entry(code, codeBuffer, optionRecord, nullptr);
    } catch (const platform::ProgramExit&) {
      ended = false;
    } catch (const ui::UnscriptedInteraction&) {
      ended = false;
    }
    if (ended) {
      FlushCommands();
    } else {
      commandLength = 0;
    }
    return ended;
  }

  // A run of the operation `key` that left a supply on; the first one is named.
  void Find(const std::string& key, const std::string& example) {
    Finding& finding = findings[key];
    if (finding.count++ == 0) finding.example = example;
  }

  std::map<std::string, Finding> findings;      // "module code" -> runs
  std::map<std::string, std::string> noGoodRun;  // "module code" -> the first chip
  std::map<std::string, std::string> goodThoughDeclared;  // "module code" -> the first chip
  std::map<std::string, int> noGoodChip;         // module -> lines
  Totals totals;
};

TEST_P(StepFailureWalk, AFailureAtAnyStepLeavesNoSupplyOn) {
  const auto [walkIndex, part] = GetParam();
  const Walk& walk = kWalks[walkIndex];
  const ModelCode model = walk.model;
  const auto started = std::chrono::steady_clock::now();
  const std::vector<qeltest::MasterDevice> devices = listedchips::MasterDevices();
  const int sample = Sample();
  const std::vector<std::string> walked = ModulesWalked();
  int partLines = 0;  // lines of the walk in this part so far
  for (size_t index = static_cast<size_t>(part); index < devices.size(); index += kParts) {
    const qeltest::MasterDevice& device = devices[index];
    const RegisteredModule* module = listedchips::ModuleOfLine(device.line);
    if (module == nullptr) continue;
    if (walk.firmwareModulesOnly && std::find(std::begin(kFirmwareModules), std::end(kFirmwareModules),
                                              module->name) == std::end(kFirmwareModules)) {
      continue;
    }
    const std::vector<ModelCode> models = qeltest::ModelsListing(device);
    if (std::find(models.begin(), models.end(), model) == models.end()) continue;
    if (!walked.empty() && std::find(walked.begin(), walked.end(), module->name) == walked.end()) continue;
    // Each part samples from a line of its own on, so that a walk of few lines
    // is sampled too.
    if (partLines++ % sample != part % sample) continue;
    const stepwalk::SeatChip* seat = stepwalk::FindGoodChip(module->name);
    if (seat == nullptr) {
      ++noGoodChip[module->name];
      continue;
    }

    // A programmer of its own for each line, which learns the line's design as it
    // loads.
    qeltest::ProgrammerModel chipModel(programmer, std::string(ModelName(model)) + " ver" + walk.firmware);
    chipModel.Install();
    UseProgrammer(model, walk.firmware);
    // A design several families load (qel6620.bit) decodes the opcodes each
    // family's tests know of it.
    std::map<std::string, qeltest::OpcodeTable> designs;
    stepwalk::AddEveryDesign([&](const std::string& file, const qeltest::OpcodeTable& opcodes) {
      designs[file].Merge(opcodes);
    });
    for (const auto& [file, opcodes] : designs) chipModel.AddDesign(file, opcodes);
    if (FirmwareCharacter() >= '5') {
      // Designs whose scripts are alike are one design of the programmer.
      std::set<std::string> files;
      for (const auto& entry : designs) files.insert(entry.first);
      std::map<std::map<int, qeltest::ProgrammerModel::Bytes>, std::pair<std::string, qeltest::OpcodeTable>> alike;
      for (const auto& [file, blocks] : PinMapsOf(files, chipModel)) {
        auto& [names, opcodes] = alike[blocks];
        names += (names.empty() ? "" : " ") + file;
        opcodes.Merge(designs[file]);
      }
      for (const auto& [blocks, design] : alike) chipModel.AddPinMapDesign(design.first, blocks, design.second);
    }
    loadedBitstreamPath = "no_part";
    ui.ClearMessages();
    Select(device.line, device.name);
    programmer.ClearWrites();
    if (::testing::Test::HasFatalFailure() || !module->bound()) {
      SetBulkTransport(&chipModel);
      continue;
    }
    ++totals.lines;
    moduletest::FillBuffer(codeBuffer, 0x10000);
    stepwalk::ChipSeat chipSeat{chipModel, device, model};
    std::shared_ptr<void> chip = (*seat)(chipSeat);
    const size_t chipBytes = ChipBytes();

    stepwalk::Recorder recorder(chipModel);
    SetBulkTransport(&recorder);
    for (const int32_t code : InUserOrder(module->codes)) {
      ++totals.operations;
      const std::string key = module->name + " " + std::to_string(code);
      const ProgramState before = ProgramState::Take(chipBytes);
      recorder.Begin();
      const bool ended = RunOnce(code);
      const bool good = ended && errorFlag == 0;
      programmer.ClearWrites();
      if (!good) {
        // An operation that fails with the good chip (one the programmer cannot
        // run, as a design its firmware does not hold) leaves no supply on either.
        if (ended && errorFlag == 1 && !recorder.Routing().Off()) {
          Find(key, device.name + "," + device.line + ": failed with the good chip, left " + recorder.Routing().Left());
        }
        if (stepwalk::NoGoodRunReason(module->name, code, model, FirmwareCharacter()) != nullptr) {
          ++totals.declared;
        } else {
          const std::vector<std::string> log = MainForm->RichEdit2->LineTexts();
          noGoodRun.emplace(key, device.name + "," + device.line + (log.empty() ? "" : ": \"" + log.back() + "\""));
        }
        continue;
      }
      ++totals.goodRuns;
      if (stepwalk::NoGoodRunReason(module->name, code, model, FirmwareCharacter()) != nullptr) {
        goodThoughDeclared.emplace(key, device.name + "," + device.line);
      }
      const std::vector<stepwalk::Read> reads = recorder.Reads();
      const ProgramState after = ProgramState::Take(chipBytes);
      const int64_t budget = recorder.Written() + kRunawayBytes;
      for (const size_t at : stepwalk::Positions(reads)) {
        for (const stepwalk::Fault fault : stepwalk::Faults(reads[at])) {
          before.Put();
          stepwalk::Replay replay(reads, {at, fault}, budget);
          SetBulkTransport(&replay);
          ++totals.runs;
          const bool ended = RunOnce(code);
          if (replay.Diverged()) ++totals.diverged;
          if (!ended) {
            ++totals.cut;
            continue;
          }
          if (errorFlag != 1) continue;
          ++totals.failed;
          if (replay.Routing().Off()) continue;
          Find(key, device.name + "," + device.line + ": reply " + std::to_string(at + 1) + " of " +
                        std::to_string(reads.size()) + " " + stepwalk::FaultName(fault) + ", left " +
                        replay.Routing().Left());
        }
      }
      after.Put();
      SetBulkTransport(&recorder);
    }
    chip.reset();
    SetBulkTransport(&chipModel);
  }

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("model %d firmware %s part %d: %d lines, %d operations, %d good runs, %d declared, %lld runs "
              "(%lld failed, %lld diverged, %lld cut short), %.1f s\n",
              static_cast<int>(model), walk.firmware, part, totals.lines, totals.operations, totals.goodRuns,
              totals.declared, static_cast<long long>(totals.runs), static_cast<long long>(totals.failed),
              static_cast<long long>(totals.diverged), static_cast<long long>(totals.cut), seconds);
  std::string list;
  for (const auto& [key, finding] : findings) {
    list += "  " + key + ": " + std::to_string(finding.count) + " runs, first " + finding.example + "\n";
  }
  EXPECT_TRUE(findings.empty()) << findings.size() << " operations leave a supply on after a failed step:\n" << list;
  std::string noRun;
  for (const auto& [key, chipText] : noGoodRun) noRun += "  " + key + " (" + chipText + ")\n";
  std::string noChip;
  for (const auto& [name, lines] : noGoodChip) noChip += "  " + name + " (" + std::to_string(lines) + " lines)\n";
  // A failure is driven only where a good chip showed the replies: every
  // operation of every line has its good run, or its declared reason.
  EXPECT_TRUE(noRun.empty()) << "operations without a good run:\n" << noRun;
  EXPECT_TRUE(noChip.empty()) << "modules without a good chip:\n" << noChip;
  // A reason holds while it is true: an operation declared without a good run
  // that has one is walked, and its declaration goes.
  std::string declared;
  for (const auto& [key, chipText] : goodThoughDeclared) declared += "  " + key + " (" + chipText + ")\n";
  EXPECT_TRUE(declared.empty()) << "operations declared without a good run that have one:\n" << declared;
}

INSTANTIATE_TEST_SUITE_P(Models, StepFailureWalk,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kWalks))),
                                            ::testing::Range(0, kParts)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                           const Walk& walk = kWalks[std::get<0>(info.param)];
                           return "Model" + std::to_string(static_cast<int>(walk.model)) + "Firmware" +
                                  walk.firmware[0] + "Part" + std::to_string(std::get<1>(info.param));
                         });

// The firmware walk goes over every module whose steps branch on the firmware,
// and over no other: a module that comes to branch on it (or stops) changes the
// list, and the walk's cost with it.
TEST(FirmwareWalk, ListsEveryModuleWhoseStepsBranchOnTheFirmware) {
  const stepwalk::ModuleSources sources = stepwalk::ReadModuleSources();
  // The sources are read whole: every module of the registry, and no other.
  std::set<std::string> registry;
  for (const RegisteredModule& module : RegisteredModules()) registry.insert(module.name);
  EXPECT_EQ(sources.registered, registry);
  EXPECT_EQ(std::set<std::string>(std::begin(kFirmwareModules), std::end(kFirmwareModules)),
            sources.branchOnFirmware);
}

}  // namespace
