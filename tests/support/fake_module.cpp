/*
 * Serves module calls from scripted data. Entry is static and has no object of its own, so it
 * reaches its instance through one file-level pointer that the constructor sets and the destructor
 * clears. A call is recorded, answered with the scripted description, given its scripted outcome
 * and then passed to onCall.
 */
#include "support/fake_module.h"

#include <algorithm>
#include <stdexcept>

#include "app/main_form.h"
#include "app/module_binding.h"
#include "app/shell_globals.h"

namespace qeltest {

namespace {
FakeModule* current = nullptr;
}

FakeModule::FakeModule() { current = this; }

FakeModule::~FakeModule() {
  if (current == this) current = nullptr;
  if (moduleEntry == &Entry) moduleEntry = nullptr;
}

int32_t FakeModule::Entry(int32_t code, uint8_t*, uint32_t* record, ScriptLines* script) {
  if (!current) throw std::logic_error("FakeModule::Entry called without a fake module");
  FakeModule& self = *current;
  // Recorded before an outcome is applied, so the entry holds errorFlag as the caller left it.
  self.calls.push_back({code, errorFlag, record, script != nullptr});
  if (code == OpInit || code == OpDescribe) {
    std::copy_n(self.deviceOutWords, kDeviceOutWords, record);
    if (code == OpDescribe && script) *script = self.script;
  }
  auto outcome = self.outcomes.find(code);
  if (outcome != self.outcomes.end()) {
    errorFlag = outcome->second.flag;
    // A success outcome clears only the flag; errorAddress and errorData keep their earlier
    // values.
    if (outcome->second.flag) {
      errorAddress = outcome->second.address;
      errorData = outcome->second.data;
    }
  }
  if (self.onCall) self.onCall(code);
  // Read after the hook, so onCall can still change the result.
  return errorFlag;
}

void FakeModule::Bind() {
  moduleEntry = &Entry;
  selectedSubType = 1;
  if (MainForm) ApplyModule(*MainForm);
}

void FakeModule::Succeed(int32_t code) { outcomes[code] = {0, 0, 0}; }

void FakeModule::Fail(int32_t code, int32_t address, int32_t data) { outcomes[code] = {1, address, data}; }

std::vector<int32_t> FakeModule::Codes() const {
  std::vector<int32_t> codes;
  for (const Call& call : calls) codes.push_back(call.code);
  return codes;
}

std::vector<int32_t> FakeModule::OperationCodes() const {
  std::vector<int32_t> codes;
  for (const Call& call : calls) {
    if (call.code >= OpUnprotect) codes.push_back(call.code);
  }
  return codes;
}

}  // namespace qeltest
