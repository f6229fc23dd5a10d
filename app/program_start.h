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

// What the program says on its standard error output when there is no screen
// to show its windows on (uiqt::DisplayCheck) before it ends: the program's
// name and kNoDisplay, in the language of `languageId` (which the program's
// texts take from then on).
inline constexpr const char* kNoDisplay = "could not connect to display*无法连接到显示服务器";
std::string NoDisplayLine(uint32_t languageId);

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

// The start-up's removal of the temporary files that saves of the settings
// file (startFilePath) and of the screen project (kScreenProjectPath) left
// beside them in the user folder where they were ended before their rename
// (platform::RemoveUnfinishedSaves): those no save holds go, without a word.
// Nothing where the user folder may not be used.
void RemoveSavesLeftUnfinished();

// The start-up's judgement of the copies that saves in place keep in the user
// folder (platform::JudgeCopiesLeftBySaves): a line in the program's language
// for each file a save did not finish with that is not known to be whole, and
// for each copy or record that cannot be placed, naming the copy and how to
// restore the file or let the copy go (KeptCopyText); nothing for the others.
// A record whose file is not at its path is judged with the file of the
// recent list that is its file (by its identity), where one is (RecentFiles).
// What another program holds is waited for as an open waits (a line for each
// one held at once, naming it as what it is: the file, a copy, a copy another
// window asks about, a record; the window painted), as long as a save waits at
// most; what is held still is named as in use. While it waits, the splash
// (WaitForm), where there is one, shows that line too, then its own text again.
void LogCopiesLeftBySaves();

// The start-up's check beside the files a save or a Restore may have left a
// temporary file beside (TellLeftoversBeside): `files` (those the records of
// the user folder named before the judgement above, platform::
// FilesNamedByKeptRecords, and the files of the recent list), and the
// settings file and the screen project
// where the user folder may be used. Each file is checked once; a line is
// logged for each leftover whose content is kept nowhere else.
void LogSaveLeftovers(std::vector<std::string> files);
// The files of the recent list, as the system names them (the entries that
// hold a name).
std::vector<std::string> RecentFiles();

// The extension of a file name: from its last '.' on, empty when the name has
// none after its last folder separator.
std::string FileExtension(const std::string& path);
