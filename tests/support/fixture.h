#pragma once
// The fixture every test of program behaviour starts from: all program-wide
// state back at its start-up values, fatal exits turned into ProgramExit
// exceptions, a scripted ui backend, recorded beeps, a fake programmer on the
// transport, a recording file-type writer, the shell's hook of the link
// installed and the main window and run window built (headless).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/beep.h"
#include "support/fake_file_types.h"
#include "support/fake_programmer.h"
#include "ui/scripted_backend.h"

namespace qeltest {

class ProgramFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The texts of the log pane, one per line.
  std::vector<std::string> LogLines() const;
  // The colour of a log line's first character.
  uint32_t LogLineColor(int line) const;
  std::vector<std::string> MessageTexts() const { return ui.MessageTexts(); }
  // The program starts again, as it does after a crash, in `folder` and in
  // `language`; its log. `before` runs once the program's state is reset,
  // before the start.
  std::vector<std::string> StartAgain(const std::string& folder, uint32_t language,
                                      const std::function<void()>& before = nullptr);

  // A fresh folder standing for drive "c:" (QELMAR6_HOME) while the test runs,
  // so that no test reads or writes the user's own files; ends in '/'.
  std::string userFolder;

  ui::ScriptedBackend ui;
  FakeProgrammer programmer;
  std::vector<platform::BeepEvent> beeps;
  FakeFileTypes fileTypes;  // no test registers file types on the desktop

 private:
  std::optional<std::string> savedUserFolderVariable_;
};

// Same, but without the windows: for services that must work before they exist.
class BareProgramFixture : public ProgramFixture {
 protected:
  void SetUp() override;
};

}  // namespace qeltest
