/*
 * Checks how programs are started, waited for, timed out and detached, and how a document reaches
 * the desktop's opener. Most tests run real shell scripts, which report through files because
 * their output is discarded. The opener test installs a recording launcher instead, which answers
 * every start until ResetProgramState or a null launcher brings real processes back.
 */
#include "platform/process.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform_test_support.h"
#include "platform/state_reset.h"

namespace {

using platform_test::ReadFile;
using platform_test::TempDir;
using platform_test::WriteFile;

class ProcessTest : public ::testing::Test {
 protected:
  // Runs after each test body, so a launcher installed by one test cannot answer the calls of the
  // next.
  void TearDown() override { platform::ResetProgramState(); }

  // A script in a folder with a blank in its name.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = folder() + "/" + name;
    WriteFile(path, "#!/bin/sh\n" + body);
    // WriteFile creates the file without execute permission, and the script could not be started
    // by its path without it.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }
  std::string folder() const { return temp / "folder with blank"; }

  TempDir temp;
};

// Writes its working folder and its arguments, one per line, to the file named
// by the first argument; chatters on both outputs; exits with 7.
constexpr const char* kShowArguments =
    "out=\"$1\"; shift\n"
    "{ pwd -P; echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done; } > \"$out\"\n"
    "echo noise; echo noise >&2\n"
    "exit 7\n";

TEST_F(ProcessTest, ArgumentsArriveWholeAndOutputIsDiscarded) {
  const std::string script = Script("show args.sh", kShowArguments);
  const std::string out = folder() + "/out file.txt";
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Five arguments go in, but the script shifts the first away as its report file, so it counts 4.
  // A shell parsing these would split at the blank, expand $HOME and * and lose the empty one;
  // each has to come back unchanged in its own brackets.
  const platform::ProcessResult result = platform::RunProcess(
      script, {out, "hello world", "it's \"quoted\"", "$HOME;ls *", ""}, folder(), 10000);
  const std::string stdoutText = ::testing::internal::GetCapturedStdout();
  const std::string stderrText = ::testing::internal::GetCapturedStderr();

  EXPECT_TRUE(result.started);
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(result.exitCode, 7);
  // The script's pwd -P prints the folder with links resolved, so the expected path is made
  // canonical too.
  EXPECT_EQ(ReadFile(out), std::filesystem::canonical(folder()).string() +
                               "\n4\n[hello world]\n[it's \"quoted\"]\n[$HOME;ls *]\n[]\n");
  EXPECT_EQ(stdoutText, "");
  EXPECT_EQ(stderrText, "");
}

TEST_F(ProcessTest, ProgramNameIsLookedUpInPath) {
  const platform::ProcessResult result = platform::RunProcess("sh", {"-c", "exit 3"}, "", 10000);
  EXPECT_TRUE(result.started);
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(result.exitCode, 3);
}

TEST_F(ProcessTest, ProgramsThatCannotStartAreReportedNotStarted) {
  Script("plain.txt", "exit 0\n");
  // Takes away the execute bit that Script gave; with no such bit at all, even the super-user
  // cannot run the file.
  std::filesystem::permissions(folder() + "/plain.txt", std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_write);
  const std::string good = Script("good.sh", "exit 0\n");
  const struct {
    std::string program;
    std::string workingDir;
  } cases[] = {
      {"/nonexistent/qel-helper", ""},
      {"qel-no-such-program-in-path", ""},
      {"", ""},
      {folder() + "/plain.txt", ""},         // not executable
      {good, temp / "no such folder"},     // working folder missing
  };
  for (const auto& c : cases) {
    const platform::ProcessResult result = platform::RunProcess(c.program, {}, c.workingDir, 5000);
    EXPECT_FALSE(result.started) << c.program << " in " << c.workingDir;
    EXPECT_FALSE(result.finished) << c.program;
    EXPECT_FALSE(platform::StartProcessDetached(c.program, {}, c.workingDir)) << c.program;
  }
  // The script refused above for its missing working folder runs here, so the folder was the
  // reason and not the script.
  EXPECT_TRUE(platform::RunProcess(good, {}, "", 5000).finished);
}

bool ProcessGone(pid_t pid) {
  // Signal 0 delivers nothing and only asks whether the process exists. Failure for lack of
  // permission still means it exists, so only ESRCH counts as gone.
  if (kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // The line reads like "12 (sleep) Z 1", and the name may itself contain ')', so the last one is
  // sought. Here it is at index 9 and the state at 11. Z is a process that has died but is not yet
  // reaped, which counts as gone; an unreadable file gives false, and the caller tries again.
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

TEST_F(ProcessTest, TimeOutKillsTheProgramAndWhatItStarted) {
  const std::string pidFile = folder() + "/sleeper.pid";
  const std::string script =
      Script("hang.sh", "sleep 30 &\necho $! > \"" + pidFile + "\"\nwait\n");
  const auto start = std::chrono::steady_clock::now();
  const platform::ProcessResult result = platform::RunProcess(script, {}, "", 300);
  const auto elapsed = std::chrono::steady_clock::now() - start;

  EXPECT_TRUE(result.started);
  EXPECT_FALSE(result.finished);
  EXPECT_GE(elapsed, std::chrono::milliseconds(300));
  EXPECT_LT(elapsed, std::chrono::seconds(5));

  const pid_t sleeper = std::stoi(ReadFile(pidFile));
  bool gone = false;
  // The orphaned sleeper may take a moment to die after RunProcess returns, so it is polled 200
  // times at 10 ms, about two seconds.
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = ProcessGone(sleeper);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the program's own child survived the time-out";
  if (!gone) kill(sleeper, SIGKILL);
}

TEST_F(ProcessTest, DetachedProgramRunsWithoutBeingWaitedForAndLeavesNoChild) {
  const std::string script = Script("show args.sh", kShowArguments);
  const std::string out = folder() + "/detached out.txt";
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(platform::StartProcessDetached(script, {out, "a b"}, folder()));

  std::string text;
  // Nothing tells when a detached program ends, so the report is polled for up to about five
  // seconds. The loop waits for the last line, not for the file, because the shell creates the
  // file empty before writing to it.
  for (int i = 0; i < 500 && text.find("[a b]\n") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    text = ReadFile(out);
  }
  EXPECT_EQ(text, std::filesystem::canonical(folder()).string() + "\n1\n[a b]\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  // The started program is not our child: nothing is left for us to reap.
  int status = 0;
  errno = 0;
  // With WNOHANG a running child would give 0 and a dead one its pid; only a process without
  // children gets -1 and ECHILD.
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(ProcessTest, OpenWithDesktopOfMissingFileGivesFileNotFound) {
  EXPECT_EQ(platform::OpenWithDesktop(temp / "no such file.pdf"), platform::kOpenFileNotFound);
  EXPECT_EQ(platform::OpenWithDesktop(""), platform::kOpenFileNotFound);
}

// Records the opener call instead of starting it.
class RecordingLauncher : public platform::ProcessLauncher {
 public:
  // The vector stays the caller's and must outlive the launcher, which keeps only the pointer.
  RecordingLauncher(std::vector<std::string>* calls, bool starts) : calls_(calls), starts_(starts) {}

  bool StartProcessDetached(const std::string& program, const std::vector<std::string>& args,
                            const std::string& workingDir) override {
    std::string call = program;
    // The angle brackets show where each argument starts and ends, so a path with blanks is seen
    // to arrive as one.
    for (const auto& arg : args) call += " <" + arg + ">";
    calls_->push_back(call + " in <" + workingDir + ">");
    return starts_;
  }
  platform::ProcessResult RunProcess(const std::string& program, const std::vector<std::string>&,
                                     const std::string&, int timeoutMs) override {
    calls_->push_back("run " + program + " " + std::to_string(timeoutMs));
    return {true, 0, true};
  }

 private:
  std::vector<std::string>* calls_;
  bool starts_;
};

TEST_F(ProcessTest, OpenWithDesktopHandsTheFileToTheOpener) {
  const std::string document = folder() + "/Read Me.TXT";
  WriteFile(document, "text");
  std::vector<std::string> calls;

  platform::SetProcessLauncher(std::make_unique<RecordingLauncher>(&calls, true));
  // Backslash and letter case differ from the file on disk, yet the recorded call is expected to
  // name document exactly: the path is mapped before the opener gets it.
  const int code = platform::OpenWithDesktop(folder() + "\\read me.txt");
  EXPECT_GE(code, 33);
  // This launcher records the call but says the start failed, which has to come back as
  // kOpenNoOpener.
  platform::SetProcessLauncher(std::make_unique<RecordingLauncher>(&calls, false));
  EXPECT_EQ(platform::OpenWithDesktop(document), platform::kOpenNoOpener);
  EXPECT_EQ(platform::RunProcess("wdreg", {}, "", 1500).exitCode, 0);

  const std::vector<std::string> expected = {
      "xdg-open <" + document + "> in <>",
      "xdg-open <" + document + "> in <>",
      "run wdreg 1500",
  };
  EXPECT_EQ(calls, expected);

  platform::ResetProgramState();
  // The recorder would answer 0, so exit code 5 and an unchanged count of three calls show that a
  // real shell ran.
  EXPECT_EQ(platform::RunProcess("sh", {"-c", "exit 5"}, "", 10000).exitCode, 5);
  EXPECT_EQ(calls.size(), 3u);
  platform::SetProcessLauncher(std::make_unique<RecordingLauncher>(&calls, false));
  platform::SetProcessLauncher(nullptr);
  EXPECT_EQ(platform::RunProcess("sh", {"-c", "exit 6"}, "", 10000).exitCode, 6);
  EXPECT_EQ(calls.size(), 3u);
}

}  // namespace
