#pragma once
// Program-wide state lives in plain globals owned by the unit that defines them.
// Each such unit registers one reset function that puts its globals back to their
// start-up values; tests call ResetProgramState() before every case.
#include <functional>

namespace platform {

// Registers a reset; call it from a namespace-scope initialiser:
//   static const bool registered = platform::RegisterStateReset("command stream", [] {...});
bool RegisterStateReset(const char* owner, std::function<void()> reset);

// Runs every registered reset in registration order.
void ResetProgramState();

}  // namespace platform
