/*
 * Holds the tables the failure walk looks up by module, namely chip factories and the reasons why
 * an operation has no good run, beside a list of callbacks that add designs. Registration fills
 * them and the walk reads them later. For a repeated key the first entry stays and the call
 * returns false.
 */
#include "modules/step_failure/good_chips.h"

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "modules/common/module_services.h"

namespace stepwalk {

namespace {

// Built on first use, so an initialiser in another unit can register whatever order the units
// start in; the two tables below work alike.
std::map<std::string, SeatChip>& Chips() {
  static std::map<std::string, SeatChip> chips;
  return chips;
}

std::vector<std::function<void(const AddDesign&)>>& Designs() {
  static std::vector<std::function<void(const AddDesign&)>> designs;
  return designs;
}

// (module, code, model) -> (from firmware character, reason)
std::map<std::tuple<std::string, int32_t, int32_t>, std::map<char, std::string>>& NoGoodRuns() {
  static std::map<std::tuple<std::string, int32_t, int32_t>, std::map<char, std::string>> reasons;
  return reasons;
}

}  // namespace

bool DeclareNoGoodRun(const std::string& module, int32_t code, ModelCode model, const std::string& reason,
                      char fromFirmware) {
  return NoGoodRuns()[std::make_tuple(module, code, static_cast<int32_t>(model))].emplace(fromFirmware, reason).second;
}

const std::string* NoGoodRunReason(const std::string& module, int32_t code, ModelCode model, char firmware) {
  // The model's own reasons come first; those for every model (0) still apply when none of them
  // reaches down to this firmware.
  for (const int32_t key : {static_cast<int32_t>(model), 0}) {
    const auto found = NoGoodRuns().find(std::make_tuple(module, code, key));
    if (found == NoGoodRuns().end()) continue;
    for (const auto& [fromFirmware, reason] : found->second) {
      // Keys ascend, so the lowest start that fits wins: with starts 0 and '5', firmware '5' gets
      // the reason of 0.
      if (firmware >= fromFirmware) return &reason;
    }
  }
  return nullptr;
}

bool DeclareNoPinMapScript(const std::string& module, std::initializer_list<int32_t> codes) {
  bool declared = true;
  for (const int32_t code : codes) {
    // The call stands left of &&, so the remaining codes are declared even after one was a
    // duplicate.
    declared = DeclareNoGoodRun(module, code, ModelCode{},
                                "its designs have no pin-map script: from firmware 5 on the program maps qel6620's "
                                "(design 0, no pin) and no command of the design reaches the chip",
                                '5') &&
               declared;
  }
  return declared;
}

bool RegisterGoodChip(const std::string& module, SeatChip seat) {
  return Chips().emplace(module, std::move(seat)).second;
}

const SeatChip* FindGoodChip(const std::string& module) {
  const auto found = Chips().find(module);
  return found == Chips().end() ? nullptr : &found->second;
}

bool RegisterDesigns(std::function<void(const AddDesign&)> designs) {
  Designs().push_back(std::move(designs));
  return true;
}

int32_t LineCodeBytes() { return static_cast<int32_t>(deviceOut[DeviceOutLastCodeIndex]) + 1; }

void AddEveryDesign(const AddDesign& add) {
  for (const auto& designs : Designs()) designs(add);
}

}  // namespace stepwalk
