/*
 * Keeps the one installed hook and hands out a silent default while none is installed, so callers
 * can use Shell() without a null check.
 */
#include "link/shell_hook.h"

namespace {

ShellHook* installed = nullptr;

ShellHook& SilentHook() {
  static ShellHook hook;
  return hook;
}

}  // namespace

void ShellHook::ShowTextMessage(const std::string&) {}
void ShellHook::LogLine(const std::string&) {}
void ShellHook::LogBadPin(int32_t) {}
void ShellHook::ShowPlacementTab() {}
int32_t ShellHook::AskAboutBadPins(const int32_t*) { return 0; }
void ShellHook::ShowProgressWindow(int32_t) {}
void ShellHook::HideProgressWindow() {}
void ShellHook::TraceText(const std::string&) {}

int32_t& ShellHook::ErrorFlag() {
  // Static because callers write through the returned reference, so the flag must outlive the
  // call.
  static int32_t flag = 0;
  return flag;
}

std::string ShellHook::WorkDir() { return {}; }
bool ShellHook::ChipSelected() { return false; }
bool ShellHook::AutoMode() { return false; }
bool ShellHook::PinCheckEnabled() { return true; }

void SetShellHook(ShellHook* hook) { installed = hook; }

ShellHook& Shell() { return installed ? *installed : SilentHook(); }
