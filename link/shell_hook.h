#pragma once
// The programmer link's one way up to the application shell. The link reports
// to the user (message boxes, log lines, the bad-pin dialog), moves the busy
// window, and reads the few states of the shell it acts on, all through the hook
// the shell installs when the program starts; no unit of link/ includes a
// header of the shell.
//
// Without an installed hook (a program built from the lower layers alone)
// reports go nowhere, the bad-pin dialog answers Cancel, and the shell's states
// read as at start-up: no chip selected, no continuous run, the pin-contact
// setting on, no working folder.
#include <cstdint>
#include <string>

class ShellHook {
 public:
  virtual ~ShellHook() = default;

  // ---------------------------------------------------------------- reports
  // Texts are bilingual ("English*中文"); the shell shows the half of its language.

  // A modal message box.
  virtual void ShowTextMessage(const std::string& text);
  // A black line in the main window's log.
  virtual void LogLine(const std::string& text);
  // "Bad pin: %d" in the log: a socket pin the self-test found broken.
  virtual void LogBadPin(int32_t pin);
  // Brings the main window's placement tab to the front.
  virtual void ShowPlacementTab();
  // The bad-pin dialog `ShowBadPin`, drawn with the pins of the list (ended by a 0
  // entry) marked red, shown modally: 3 Again, 2 Ignore, 0 Cancel.
  virtual int32_t AskAboutBadPins(const int32_t* badPins);

  // ---------------------------------------------------------------- the busy window
  // (`DispTimer1`, shown while a bitstream is sent and while the self-test runs)

  virtual void ShowProgressWindow(int32_t count);
  virtual void HideProgressWindow();
  // A step text of the self-test.
  virtual void TraceText(const std::string& text);

  // ---------------------------------------------------------------- shell state

  // errorFlag: 1 when the running operation failed. The link sets it in the
  // power check and the contact test; the self-test counts its failures in it.
  virtual int32_t& ErrorFlag();
  // workDir: the working folder, ending in "\\".
  virtual std::string WorkDir();
  // A chip is selected: a module entry is bound.
  virtual bool ChipSelected();
  // autoMode: a continuous run is going on.
  virtual bool AutoMode();
  // pinCheckEnabled: the "Pin-contact" setting.
  virtual bool PinCheckEnabled();
};

// Installs the shell's hook; null puts the silent one of the lower layers back.
void SetShellHook(ShellHook* hook);

// The installed hook.
ShellHook& Shell();
