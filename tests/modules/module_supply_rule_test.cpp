// A failed operation leaves no supply on the chip: over every chip of the device
// lists, selected as the module self-check selects them (each line of
// data/devices.master on every programmer model whose lists hold it), and every
// operation its module handles, an operation that ends with errorFlag 1 leaves
// no supply source routed on the programmer: neither VCC nor VPP, nor the second
// VPP source, nor the VPP test pin (qeltest::SupplyRouting). One test per failure
// and model, so that the walk is shared out among the test processes.
//
// The programmer is an empty socket (EmptySocket): nothing answers but the
// programmer itself, so the operations meet the failures a module meets without a
// set-up of its own. Each operation starts with every source off, so that what is
// routed at its end is what it routed itself, and meets them one kind at a time:
//  - another chip: the device line's identification is a made-up one, and the
//    socket answers another;
//  - no chip: no identification to compare (the '#' bytes 0), and the socket
//    answers what a missing chip answers: bytes that differ from the buffer and
//    from a blank chip, raw blocks cut short, no echo of a programming enable
//    (in the other kinds raw blocks come whole, so that an operation gets past
//    its block reads);
//  - no chip with the lines pulled high: every byte read is 0xFF, what a blank
//    chip and a chip that is not there both answer on some buses;
//  - an odd Chip Start (and Buffer Start): a write that needs even or whole-page
//    starts refuses it;
//  - weak power: the power status says the supply is weak.
// Routed means routed on the programmer (qeltest::SupplyRouting): commands still
// queued at the end of an operation are not on it. QEL_WALK_SAMPLE=n walks only
// every n-th line of the master file (the sanitizer build walks a sample).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/shell_globals.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_models.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "link/usb/bulk_transport.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/listed_chips.h"
#include "platform/exit.h"
#include "support/master_devices.h"
#include "support/supply_routing.h"

namespace {

enum class Failure { AnotherChip, NoChip, FloatingLines, OddStart, WeakPower };
constexpr Failure kFailures[] = {Failure::AnotherChip, Failure::NoChip, Failure::FloatingLines, Failure::OddStart,
                                 Failure::WeakPower};

const char* FailureName(Failure failure) {
  switch (failure) {
    case Failure::AnotherChip: return "another chip";
    case Failure::NoChip: return "no chip";
    case Failure::FloatingLines: return "no chip, the lines pulled high";
    case Failure::OddStart: return "odd Chip Start";
    case Failure::WeakPower: return "weak power";
  }
  return "";
}

const char* TestName(Failure failure) {
  switch (failure) {
    case Failure::AnotherChip: return "AnotherChip";
    case Failure::NoChip: return "NoChip";
    case Failure::FloatingLines: return "FloatingLines";
    case Failure::OddStart: return "OddChipStart";
    case Failure::WeakPower: return "WeakPower";
  }
  return "";
}

// An identification no chip answers and the empty socket does not give.
constexpr uint8_t kMadeUpId[4] = {0x5A, 0xC3, 0x3C, 0xA5};

// The buffer bytes an operation compares first: neither blank (0xFF) nor what the
// empty socket reads (0x00).
constexpr int32_t kPatternBytes = 0x10000;

// A programmer with an empty socket. It answers the power status (good, or weak
// in both forms) and the FPGA's begin and status (a design loads); every other
// 64- or 256-byte reply is zeros (or 0xFF, the lines pulled high), and a raw
// block read (after a design's block opcode) gets the same, or nothing (a short
// block). It follows the supplies'
// routing, and it bounds what an operation writes: past 1 MiB the program ends as
// on a fatal failure and the operation is not judged, so that no large chip is
// walked whole (the failures the rule drives come long before).
class EmptySocket : public BulkTransport {
 public:
  void Start(bool powerGood, bool wholeBlocks, uint8_t lines = 0x00) {
    powerGood_ = powerGood;
    wholeBlocks_ = wholeBlocks;
    lines_ = lines;
    answer_ = Answer::Nothing;
    left_ = kBudget;
  }
  const qeltest::SupplyRouting& Routing() const { return routing_; }

  int32_t WriteBulk(const uint8_t* data, int32_t size) override {
    routing_.Watch(data, size);
    const bool setting = size == 4 && data[0] == CmdSetting;
    const bool request = size > 0 && (data[size - 1] == CmdReply64 || data[size - 1] == CmdReply256);
    if (setting && data[1] == SettingPowerStatus) {
      answer_ = Answer::PowerStatus;
    } else if (setting && (data[1] == SettingFpgaBegin || data[1] == SettingFpgaStatus)) {
      answer_ = Answer::One;
    } else if (request && size == 1 && answer_ != Answer::Nothing) {
      // The reply request that follows a status setting: the status.
    } else {
      answer_ = request || wholeBlocks_ ? Answer::Zeros : Answer::Nothing;
    }
    left_ -= size;
    if (left_ < 0) platform::ExitProgram(1);
    return size;
  }
  int32_t ReadBulk(uint8_t* target, int32_t size) override {
    const Answer answer = answer_;
    answer_ = wholeBlocks_ ? Answer::Zeros : Answer::Nothing;
    if (answer == Answer::Nothing || size <= 0) return 0;
    std::memset(target, answer == Answer::Zeros ? lines_ : 0, static_cast<size_t>(size));
    if (answer == Answer::One) target[0] = 1;
    if (answer == Answer::PowerStatus && powerGood_) target[0] = target[1] = 1;
    return size;
  }

 private:
  enum class Answer { Nothing, Zeros, One, PowerStatus };
  static constexpr int64_t kBudget = int64_t{1} << 20;
  qeltest::SupplyRouting routing_;
  Answer answer_ = Answer::Nothing;
  bool powerGood_ = true;
  bool wholeBlocks_ = true;
  uint8_t lines_ = 0x00;
  int64_t left_ = kBudget;
};

class ModuleSupplyRule : public listedchips::ListedChipTest,
                         public ::testing::WithParamInterface<std::tuple<Failure, ModelCode>> {
 protected:
  void SetUp() override {
    ListedChipTest::SetUp();
    SetBulkTransport(&socket);
  }

  // Runs `code` from supplies off under the failure, with the option words and
  // identification the chip's selection gave; false when the program ended inside
  // it or it asked more than the test answers.
  bool RunFailing(int32_t code, Failure failure, const uint32_t (&options)[kOptionRecordWords],
                  const uint8_t (&id)[4]) {
    socket.Start(failure != Failure::WeakPower, failure != Failure::NoChip,
                 failure == Failure::FloatingLines ? 0xFF : 0x00);
    std::copy(std::begin(options), std::end(options), optionRecord);
    std::memcpy(expectedId, id, sizeof expectedId);
    moduletest::FillBuffer(codeBuffer, kPatternBytes);
    switch (failure) {
      case Failure::AnotherChip: std::memcpy(expectedId, kMadeUpId, sizeof expectedId); break;
      case Failure::NoChip:
      case Failure::FloatingLines: std::memset(expectedId, 0, sizeof expectedId); break;
      case Failure::OddStart:
        optionRecord[64] |= 1;
        optionRecord[66] |= 1;
        break;
      case Failure::WeakPower: break;
    }
    RouteVpp2ToPin(0);
    SendSetting(SettingVppTestPin, 0);
    vppTestPin = 0;
    RouteSuppliesOff();
    for (int i = 0; i < 4; ++i) ui.AnswerMessage(ui::mrYes);
    errorFlag = 0;
    try {
      Run(code);
    } catch (const platform::ProgramExit&) {
      commandLength = 0;  // what the ended operation queued goes nowhere
      return false;
    } catch (const ui::UnscriptedInteraction&) {
      return false;
    }
    return true;
  }

  EmptySocket socket;
};

// Every n-th line is walked, n from QEL_WALK_SAMPLE (1 when unset).
size_t WalkSample() {
  const char* text = std::getenv("QEL_WALK_SAMPLE");
  const int sample = text != nullptr ? std::atoi(text) : 1;
  return sample > 1 ? static_cast<size_t>(sample) : 1;
}

TEST_P(ModuleSupplyRule, AFailedOperationLeavesNoSupplyRouted) {
  const auto [failure, model] = GetParam();
  const size_t sample = WalkSample();
  size_t index = 0;
  // module, code -> the first chip it is seen with
  std::map<std::tuple<std::string, int32_t>, std::string> findings;
  int failed = 0;  // operations that ended with errorFlag 1
  int listed = 0;  // chips of the model's lists that bind
  for (const qeltest::MasterDevice& device : listedchips::MasterDevices()) {
    if (index++ % sample != 0) continue;
    const RegisteredModule* module = listedchips::ModuleOfLine(device.line);
    if (module == nullptr) continue;
    {
      const std::vector<ModelCode> models = qeltest::ModelsListing(device);
      if (std::find(models.begin(), models.end(), model) == models.end()) continue;
      modelCode = model;
      ui.ClearMessages();
      socket.Start(true, true);
      Select(device.line, device.name);
      if (!module->bound()) continue;
      ++listed;
      uint32_t options[kOptionRecordWords];
      std::copy(optionRecord, optionRecord + kOptionRecordWords, options);
      uint8_t id[4];
      std::memcpy(id, expectedId, sizeof id);
      for (const int32_t code : module->codes) {
        if (code == OpInit || code == OpDescribe || code == OpBindOptions) continue;
        if (!RunFailing(code, failure, options, id) || errorFlag != 1) continue;
        ++failed;
        if (!socket.Routing().Off()) {
          findings.emplace(std::make_tuple(module->name, code),
                           device.name + "," + device.line + ": " + socket.Routing().Left());
        }
      }
    }
  }
  if (listed == 0) GTEST_SKIP() << "the model's lists hold no chip of a built module";
  EXPECT_GT(failed, 0) << "no operation failed";
  std::string list;
  for (const auto& [key, chip] : findings) {
    list += "  " + std::get<0>(key) + " code " + std::to_string(std::get<1>(key)) + " (" + chip + ")\n";
  }
  EXPECT_TRUE(findings.empty()) << FailureName(failure) << ": " << findings.size()
                                << " failed operations leave a supply routed:\n"
                                << list;
}

std::vector<ModelCode> EveryModel() {
  std::vector<ModelCode> models;
  for (const ProgrammerModel& row : ProgrammerModels()) models.push_back(row.code);
  return models;
}

INSTANTIATE_TEST_SUITE_P(Failures, ModuleSupplyRule, ::testing::Combine(::testing::ValuesIn(kFailures),
                                                                        ::testing::ValuesIn(EveryModel())),
                         [](const ::testing::TestParamInfo<std::tuple<Failure, ModelCode>>& info) {
                           return std::string(TestName(std::get<0>(info.param))) + "OnModel" +
                                  std::to_string(static_cast<int>(std::get<1>(info.param)));
                         });

}  // namespace
