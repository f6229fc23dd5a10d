#include "platform/exit.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace platform {
namespace {

ExitHook& CurrentHook() {
  static ExitHook hook;
  return hook;
}

}  // namespace

void SetExitHook(ExitHook hook) { CurrentHook() = std::move(hook); }

void ExitProgram(int code) {
  // Log lines written so far must reach the terminal or the capture file even
  // when the hook turns the exit into an exception.
  std::cout.flush();
  std::fflush(stdout);
  if (CurrentHook()) {
    ExitHook hook = CurrentHook();  // a copy: the hook may replace itself
    hook(code);
  }
  std::exit(code);
}

}  // namespace platform
