/*
 * Builds and removes the program's surroundings for a test. SetUp installs the substitutes before
 * it creates the forms, so code run by the forms already meets them; TearDown destroys the forms
 * first, while the substitutes are still in place. StartAgain destroys the forms, resets the
 * state, creates them anew and runs the main window's start-up.
 */
#include "support/fixture.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "app/disp_run.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/program_start.h"
#include "app/shell_hook.h"
#include "link/shell_hook.h"
#include "link/usb/bulk_transport.h"
#include "platform/exit.h"
#include "platform/file_types.h"
#include "platform/state_reset.h"

namespace qeltest {

void ProgramFixture::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qel-user-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real folder name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  userFolder = pattern + "/";
  // Stays empty if the variable was not set, which tells TearDown to unset it rather than restore
  // a value.
  if (const char* old = std::getenv("QELMAR6_HOME")) savedUserFolderVariable_ = old;
  ::setenv("QELMAR6_HOME", userFolder.c_str(), 1);
  ui::SetBackend(&ui);
  platform::ResetProgramState();
  platform::SetExitHook([](int code) { throw platform::ProgramExit(code); });
  platform::SetBeepSink([this](const platform::BeepEvent& beep) { beeps.push_back(beep); });
  SetBulkTransport(&programmer);
  platform::SetFileTypeWriter(&fileTypes);
  InstallShellHook();
  CreateForm(MainForm);
  CreateForm(DispRun1);
}

void ProgramFixture::TearDown() {
  DestroyAllForms();
  SetShellHook(nullptr);
  SetBulkTransport(nullptr);
  platform::SetFileTypeWriter(nullptr);
  platform::SetBeepSink({});
  platform::SetExitHook({});
  platform::ResetProgramState();
  ui::SetBackend(nullptr);
  if (savedUserFolderVariable_) {
    ::setenv("QELMAR6_HOME", savedUserFolderVariable_->c_str(), 1);
  } else {
    ::unsetenv("QELMAR6_HOME");
  }
  // With an error_code, a failed removal does not throw out of TearDown.
  std::error_code error;
  std::filesystem::remove_all(userFolder, error);
}

std::vector<std::string> ProgramFixture::LogLines() const {
  return MainForm ? MainForm->RichEdit2->LineTexts() : std::vector<std::string>{};
}

std::vector<std::string> ProgramFixture::StartAgain(const std::string& folder, uint32_t language,
                                                    const std::function<void()>& before) {
  DestroyAllForms();
  platform::ResetProgramState();
  // Runs after the reset, which would otherwise undo what it sets, and before the forms exist.
  if (before) before();
  CreateForm(MainForm);
  CreateForm(DispRun1);
  ProgramStart start;
  start.currentDirectory = folder;
  start.languageId = language;
  MainForm->StartUp(start);
  return LogLines();
}

uint32_t ProgramFixture::LogLineColor(int line) const { return MainForm->RichEdit2->ColorAt(line, 0); }

void BareProgramFixture::SetUp() {
  ProgramFixture::SetUp();
  // The base class has just built the windows; only they are taken away again.
  DestroyAllForms();
}

}  // namespace qeltest
