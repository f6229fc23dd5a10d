#pragma once
// Start-up: what the program entry does between the application object and the
// message loop (the wait window, the eighteen forms in their order) and the
// main window's start-up steps that follow its construction.
#include <cstdint>
#include <string>
#include <vector>

class TMainForm;

// What the platform tells the program at start.
struct ProgramStart {
  std::vector<std::string> arguments;  // the command line after the program's name
  std::string currentDirectory;        // the folder the program was started in
  uint32_t languageId = 1033;          // the system's default language identifier
};

// The program's own start: arguments, current folder and the system language.
ProgramStart SystemProgramStart(int argc, char** argv);

// The command line after the program's name, as the program was started.
extern std::vector<std::string> programArguments;

// Entry steps 2 to 5, after the shell's hook of the link is installed: the wait
// window when a usable USB driver is present, the eighteen forms in their order
// (the main window's start-up steps run right after it is built, before the next
// form exists; the continuous-run window, built last, completes the start), then
// the wait window closes. Returns the main window, or null when the program
// ended during start-up.
TMainForm* CreateProgramForms(const ProgramStart& start);

// The sixteen forms that follow the main window and the run window, in their
// order, from the file-format dialog to the continuous-run window (whose
// start-up completion the caller runs).
void CreateDialogForms();

// The start-up's judgement of the copies that saves in place keep in the user
// folder (platform::JudgeCopiesLeftBySaves): a line in the program's language
// for each file a save did not finish with that is not known to be whole, and
// for each copy or record that cannot be placed, naming the copy and how to
// restore the file or let the copy go (KeptCopyText); nothing for the others.
// What another program holds is waited for as an open waits (the line
// kStartWaitsForKeptCopies, the window painted), as long as a save waits at
// most; what is held still is named as in use.
void LogCopiesLeftBySaves();

// The extension of a file name: from its last '.' on, empty when the name has
// none after its last folder separator.
std::string FileExtension(const std::string& path);
