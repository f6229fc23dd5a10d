#pragma once
// The one way the program ends itself on a fatal failure. The program exits with
// the given code; tests install a hook that throws ProgramExit instead, so a fatal
// path becomes an ordinary test assertion.
#include <functional>
#include <stdexcept>
#include <string>

namespace platform {

struct ProgramExit : std::runtime_error {
  explicit ProgramExit(int exitCode)
      : std::runtime_error("program exit " + std::to_string(exitCode)), code(exitCode) {}
  int code;
};

using ExitHook = std::function<void(int code)>;

// Replaces the hook; an empty hook restores the real process exit.
void SetExitHook(ExitHook hook);

// Runs the hook (which may throw); when the hook returns, the process exits.
[[noreturn]] void ExitProgram(int code);

}  // namespace platform
