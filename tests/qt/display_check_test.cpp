// The program without a screen: it asks before it makes the application
// object, which would end it with an abort, and says why it cannot start in
// one line, ending with a failure status. The program itself is run here as a
// user runs it over ssh: with no display named, or one no X server answers for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform_test_support.h"
#include "ui/qt/qt_program.h"

namespace {

using platform_test::ScopedEnv;

// A display number no X server of this machine serves: no socket of that
// number in the X servers' folder.
std::string UnservedDisplay() {
  int number = 4242;
  for (; number < 4342; ++number) {
    std::string socket = "/tmp/.X11-unix/X";
    socket += std::to_string(number);
    if (!std::filesystem::exists(socket)) break;
  }
  std::string display = ":";
  display += std::to_string(number);
  return display;
}

// The variables that choose where the windows go, all unset: set again by the
// test as it needs.
struct NoScreenVariables {
  ScopedEnv platform{"QT_QPA_PLATFORM", std::nullopt};
  ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
  ScopedEnv display{"DISPLAY", std::nullopt};
};

// A command line: the program's name, then `arguments`.
class CommandLine {
 public:
  explicit CommandLine(const std::vector<std::string>& arguments) : line_{"qelmar6"} {
    line_.insert(line_.end(), arguments.begin(), arguments.end());
    for (std::string& argument : line_) argv_.push_back(argument.data());
    argv_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(line_.size()); }
  char** argv() { return argv_.data(); }

 private:
  std::vector<std::string> line_;
  std::vector<char*> argv_;
};

// The check with that command line, its connection let go at once.
bool Reachable(const std::vector<std::string>& arguments = {}) {
  CommandLine line(arguments);
  return uiqt::DisplayCheck(line.argc(), line.argv()).Reachable();
}

TEST(DisplayCheckTest, WithoutADisplayNamedThereIsNone) {
  NoScreenVariables none;
  EXPECT_FALSE(Reachable());
  ScopedEnv empty("DISPLAY", "");
  EXPECT_FALSE(Reachable());
  ScopedEnv emptyPlatform("QT_QPA_PLATFORM", "");
  EXPECT_FALSE(Reachable());
}

TEST(DisplayCheckTest, ADisplayNoServerAnswersForIsNone) {
  NoScreenVariables none;
  EXPECT_FALSE(Reachable({"-display", UnservedDisplay()}));
  EXPECT_FALSE(Reachable({"image.hex", "--display", UnservedDisplay()}));
  ScopedEnv display("DISPLAY", UnservedDisplay());
  EXPECT_FALSE(Reachable());
  // An option without its value is no option; a file of that name is opened.
  EXPECT_FALSE(Reachable({"-platform"}));
  ScopedEnv malformed("DISPLAY", "no display at all");
  EXPECT_FALSE(Reachable());
}

// A platform given, or a Wayland display, is the toolkit's to judge.
TEST(DisplayCheckTest, APlatformGivenOrAWaylandDisplayIsLeftToTheToolkit) {
  NoScreenVariables none;
  {
    ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    EXPECT_TRUE(Reachable());
  }
  {
    ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_TRUE(Reachable());
  }
  EXPECT_TRUE(Reachable({"-platform", "offscreen"}));
  EXPECT_TRUE(Reachable({"image.hex", "--platform", "xcb"}));
}

// Run on an X screen of its own (scripts/on-xvfb.sh), without a window
// manager: the display it names is reached, by its variable or by the command
// line. The check holds the server until it is released: a server whose last
// client left starts afresh and refuses the toolkit's connection meanwhile,
// and here the checks are its only clients.
TEST(X11DisplayCheckTest, TheScreenThisRunsOnIsReachedAndHeldUntilReleased) {
  const char* variable = std::getenv("DISPLAY");
  ASSERT_TRUE(variable != nullptr && *variable != '\0') << "not run on an X screen";
  const std::string served = variable;
  ScopedEnv platform("QT_QPA_PLATFORM", std::nullopt);
  ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
  CommandLine plain({});
  uiqt::DisplayCheck byVariable(plain.argc(), plain.argv());
  EXPECT_TRUE(byVariable.Reachable());
  // Named on the command line alone, while the first check holds the server.
  ScopedEnv none("DISPLAY", std::nullopt);
  CommandLine named({"-display", served});
  uiqt::DisplayCheck byArgument(named.argc(), named.argv());
  EXPECT_TRUE(byArgument.Reachable());
  byVariable.Release();
  // What the toolkit does next: its own connection, made while the check's is
  // still open.
  xcb_connection_t* toolkit = xcb_connect(served.c_str(), nullptr);
  EXPECT_EQ(xcb_connection_has_error(toolkit), 0) << "the server did not take the next connection";
  byArgument.Release();
  xcb_disconnect(toolkit);
}

// ---------------------------------------------------------------- the program

// The program beside this test program in the build folder.
std::string ProgramPath() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return {};
  return std::filesystem::path(std::string(self, static_cast<size_t>(length))).parent_path() / "qelmar6";
}

struct ProgramRun {
  int status = -1;  // the exit status, or -1 when it did not exit (a signal)
  int signal = 0;
  std::string out;
  std::string err;
};

std::string ReadAll(int fd) {
  std::string text;
  char block[4096];
  ssize_t got;
  while ((got = read(fd, block, sizeof block)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    text.append(block, static_cast<size_t>(got));
  }
  return text;
}

// Runs the program with exactly `environment`, no input, its two outputs caught.
ProgramRun RunProgram(const std::vector<std::string>& environment) {
  ProgramRun run;
  const std::string program = ProgramPath();
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return run;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
  std::vector<char*> envp;
  for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (spawned == 0) {
    // The outputs are small: the error output is read after the standard one.
    run.out = ReadAll(out[0]);
    run.err = ReadAll(err[0]);
    int status = 0;
    if (waitpid(child, &status, 0) == child) {
      if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    }
  }
  close(out[0]);
  close(err[0]);
  return run;
}

class ProgramWithoutAScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat info;
    ASSERT_EQ(stat(ProgramPath().c_str(), &info), 0) << "the program is not built beside the tests: " << ProgramPath();
  }
};

// Started with nothing in its environment, as over ssh without a display:
// one line on the error output, nothing else, and the failure status 1, not
// the toolkit's abort.
TEST_F(ProgramWithoutAScreenTest, SaysSoInOneLineAndEndsWithAFailure) {
  const ProgramRun run = RunProgram({});
  EXPECT_EQ(run.signal, 0) << "the program ended by a signal";
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "qelmar6: could not connect to display\n");
  EXPECT_EQ(run.out, "");
}

// A display named that no X server answers for is no screen either.
TEST_F(ProgramWithoutAScreenTest, ADisplayNoServerAnswersForEndsItTheSameWay) {
  const ProgramRun run = RunProgram({"DISPLAY=" + UnservedDisplay()});
  EXPECT_EQ(run.signal, 0) << "the program ended by a signal";
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "qelmar6: could not connect to display\n");
  EXPECT_EQ(run.out, "");
}

// In the system's language.
TEST_F(ProgramWithoutAScreenTest, SaysItInChineseOnAChineseSystem) {
  const ProgramRun run = RunProgram({"LANG=zh_CN.UTF-8"});
  EXPECT_EQ(run.signal, 0) << "the program ended by a signal";
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "qelmar6: 无法连接到显示服务器\n");
}

}  // namespace
