/*
 * Connects the link to the shell. One static object forwards the link's reports to the shell's
 * message, log and progress functions and answers its questions from the shell's globals, read
 * afresh at each call. InstallShellHook hands that object over and sets the callbacks for saves
 * that have to wait.
 */
#include "app/shell_hook.h"

#include "app/data_file_saving.h"
#include "app/disp_timer.h"
#include "app/main_actions.h"
#include "app/messages.h"
#include "app/shell_globals.h"
#include "app/show_bad_pin.h"
#include "link/shell_hook.h"
#include "platform/file_replacement.h"
#include "ui/backend.h"

namespace {

constexpr int32_t kPlacementTab = 3;

class ApplicationHook final : public ShellHook {
 public:
  // The leading "::" picks the shell's global function; without it the method would call itself
  // without end.
  void ShowTextMessage(const std::string& text) override { ::ShowTextMessage(text); }
  void LogLine(const std::string& text) override { ::LogLine(text); }
  void LogBadPin(int32_t pin) override { ::LogBadPin("", pin); }
  void ShowPlacementTab() override { ShowMainTab(kPlacementTab); }
  int32_t AskAboutBadPins(const int32_t* badPins) override {
    // A missing dialog answers 0, the same as Cancel.
    if (!ShowBadPin) return 0;
    DrawBadPins(*ShowBadPin, badPins);
    return ShowBadPin->ShowModal();
  }

  void ShowProgressWindow(int32_t count) override { ::ShowProgressWindow(count); }
  void HideProgressWindow() override { ::HideProgressWindow(); }
  void TraceText(const std::string& text) override { ::TraceText(text); }

  // Returned by reference, so the link can set the shell's flag as well as read it.
  int32_t& ErrorFlag() override { return errorFlag; }
  std::string WorkDir() override { return workDir; }
  bool ChipSelected() override { return moduleEntry != nullptr; }
  bool AutoMode() override { return autoMode != 0; }
  bool PinCheckEnabled() override { return pinCheckEnabled != 0; }
};

}  // namespace

void InstallShellHook() {
  // Static, because the link is given its address and uses it after this function returns.
  static ApplicationHook hook;
  SetShellHook(&hook);
  // A save, or a restore, that waits for another program holding its file
  // says so at once (which of the two waits), and keeps the windows painted.
  platform::SetSaveWaitHooks({[](const std::string& path, std::chrono::milliseconds longest, platform::SaveKind kind) {
                                // Rounds up to whole seconds: 1500 ms is logged as 2, 1000 ms as
                                // 1.
                                LogSaveWaitsForFile(path, static_cast<int>((longest.count() + 999) / 1000), kind);
                                ui::ProcessPaintEvents();
                              },
                              [] { ui::ProcessPaintEvents(); }});
}
