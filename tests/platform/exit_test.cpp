/*
 * Checks how ending the program passes through a replaceable hook: standard output is flushed, the
 * hook runs with the exit code, and the process ends if the hook is absent or returns. A hook that
 * throws lets a test survive the call and inspect the code.
 */
#include "platform/exit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "platform/platform_test_support.h"

namespace {

class ExitProgramTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::SetExitHook({}); }
};

TEST_F(ExitProgramTest, HookTurnsExitIntoExceptionWithTheCode) {
  platform::SetExitHook([](int code) { throw platform::ProgramExit(code); });
  try {
    platform::ExitProgram(1);
    FAIL() << "ExitProgram returned";
  } catch (const platform::ProgramExit& exit) {
    EXPECT_EQ(exit.code, 1);
  }
}

TEST_F(ExitProgramTest, StandardOutputIsFlushedBeforeTheHookRuns) {
  platform_test::TempDir dir;
  const std::string capture = dir / "stdout.txt";
  // Empties the buffer before descriptor 1 is redirected, so earlier output does not land in the
  // capture file.
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int file = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  dup2(file, STDOUT_FILENO);
  close(file);

  std::string seenByHook;
  platform::SetExitHook([&](int code) {
    seenByHook = platform_test::ReadFile(capture);
    throw platform::ProgramExit(code);
  });
  std::printf("Connectting");  // no line end: still in the stdio buffer
  EXPECT_THROW(platform::ExitProgram(1), platform::ProgramExit);

  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(seenByHook, "Connectting");
}

using ExitProgramDeathTest = ExitProgramTest;

TEST_F(ExitProgramDeathTest, ExitsWithTheCodeWithoutHookOrWhenTheHookReturns) {
  // The threadsafe style runs each death test in a freshly executed child, so the hook set there
  // never reaches this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(platform::ExitProgram(3), ::testing::ExitedWithCode(3), "");
  EXPECT_EXIT(
      {
        platform::SetExitHook([](int) {});
        platform::ExitProgram(4);
      },
      ::testing::ExitedWithCode(4), "");
}

}  // namespace
