/*
 * Turns init results into the bound flag and keeps the module list that static initialisers fill.
 */
#include "modules/common/module_runner.h"

namespace {

std::vector<RegisteredModule>& Registry() {
  // Built on first call, so registration works whatever order the source units initialise in.
  static std::vector<RegisteredModule> modules;
  return modules;
}

}  // namespace

void ApplyInitResult(ChipBinding& binding, InitResult result) {
  switch (result) {
    case InitResult::Bound:
      BindChip(binding);
      break;
    case InitResult::Refused:
      RefuseChip(binding);
      break;
    case InitResult::RefusedWithOwnMessage:
      // Skips RefuseChip, which would show a second message.
      binding.bound = false;
      break;
  }
}

bool AddRegisteredModule(RegisteredModule module) {
  Registry().push_back(std::move(module));
  return true;
}

std::span<const RegisteredModule> RegisteredModules() { return Registry(); }

// The pointer holds until the next registration, which may move the elements.
const RegisteredModule* FindRegisteredModule(ModuleEntry entry) {
  for (const RegisteredModule& module : Registry()) {
    if (module.entry == entry) return &module;
  }
  return nullptr;
}
