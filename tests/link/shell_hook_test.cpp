#include "link/shell_hook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell_globals.h"
#include "app/shell_hook.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "support/fake_module.h"
#include "support/fake_programmer.h"
#include "support/fixture.h"

namespace {

using Lines = std::vector<std::string>;

using ShellHookTest = qeltest::ProgramFixture;

// Through the shell's hook the link reaches the shell's log and message boxes
// and reads and writes the shell's own state.
TEST_F(ShellHookTest, TheShellsHookReachesTheShell) {
  SetShellHook(nullptr);
  InstallShellHook();
  ShellHook& shell = Shell();
  EXPECT_EQ(&shell.ErrorFlag(), &errorFlag);
  workDir = "c:\\work\\";
  EXPECT_EQ(shell.WorkDir(), "c:\\work\\");
  EXPECT_FALSE(shell.ChipSelected());
  moduleEntry = &qeltest::FakeModule::Entry;
  EXPECT_TRUE(shell.ChipSelected());
  autoMode = 1;
  pinCheckEnabled = 0;
  EXPECT_TRUE(shell.AutoMode());
  EXPECT_FALSE(shell.PinCheckEnabled());

  shell.LogLine("Power weakly! *电源供电不足！");
  shell.LogBadPin(17);
  EXPECT_EQ(LogLines(), (Lines{"Power weakly! ", "Bad pin: 17"}));
  shell.ShowTextMessage("No chip selected! *还没有选择器件！");
  EXPECT_EQ(MessageTexts(), Lines{"No chip selected! "});
}

// Without the shell's hook the link still runs: its reports go nowhere and the
// shell's state is left alone.
TEST_F(ShellHookTest, WithoutTheShellReportsGoNowhere) {
  ShellHook& shell = Shell();
  SetShellHook(nullptr);
  ShellHook& silent = Shell();
  EXPECT_NE(&silent, &shell);
  EXPECT_EQ(silent.AskAboutBadPins(nullptr), 0);
  EXPECT_FALSE(silent.ChipSelected());
  EXPECT_FALSE(silent.AutoMode());
  EXPECT_TRUE(silent.PinCheckEnabled());
  EXPECT_EQ(silent.WorkDir(), "");

  modelCode = ModelQel6640;
  errorFlag = 0;
  silent.ErrorFlag() = 0;
  programmer.QueueReply(qeltest::FakeProgrammer::Reply(64, {0}));
  EXPECT_FALSE(CheckPowerGood());
  EXPECT_EQ(errorFlag, 0);
  EXPECT_EQ(silent.ErrorFlag(), 1);
  EXPECT_EQ(LogLines(), Lines{});
}

}  // namespace
