#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>
#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/paths.h"
#include "platform/state_reset.h"

namespace platform {
namespace {

// The program's file: a name with a '/' as given (relative to the current
// folder, not the child's working folder), else the first executable in PATH.
std::string FindProgram(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) {
    return program[0] == '/' ? program : CurrentDirectory() + "/" + program;
  }
  const char* pathVariable = std::getenv("PATH");
  const std::string_view folders = pathVariable != nullptr && *pathVariable != '\0'
                                       ? std::string_view(pathVariable)
                                       : std::string_view("/usr/local/bin:/usr/bin:/bin");
  size_t position = 0;
  while (position <= folders.size()) {
    size_t next = folders.find(':', position);
    if (next == std::string_view::npos) next = folders.size();
    const std::string_view folder = folders.substr(position, next - position);
    const std::string candidate =
        (folder.empty() ? std::string(".") : std::string(folder)) + "/" + program;
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    position = next + 1;
  }
  return {};
}

// Moves a descriptor above the standard ones, so that redirecting those in the
// child cannot overwrite it (the program may run without a standard input).
int AboveStandard(int fd) {
  if (fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  ::close(fd);
  return moved;
}

[[noreturn]] void ReportAndExit(int reportFd) {
  const int error = errno;
  [[maybe_unused]] const ssize_t written = ::write(reportFd, &error, sizeof error);
  ::_exit(127);
}

// Runs in the forked child: only calls that are safe after fork.
[[noreturn]] void ExecChild(const char* path, char* const* argv, const char* workingDir,
                            int reportFd) {
  if (*workingDir != '\0' && ::chdir(workingDir) != 0) ReportAndExit(reportFd);
  const int null = ::open("/dev/null", O_RDWR);
  if (null < 0) ReportAndExit(reportFd);
  ::dup2(null, STDIN_FILENO);
  ::dup2(null, STDOUT_FILENO);
  ::dup2(null, STDERR_FILENO);
  if (null > STDERR_FILENO) ::close(null);
  ::execve(path, argv, environ);
  ReportAndExit(reportFd);
}

pid_t WaitFor(pid_t pid, int* status, int options) {
  pid_t result;
  do {
    result = ::waitpid(pid, status, options);
  } while (result < 0 && errno == EINTR);
  return result;
}

// Starts the program. A waited-for child leads its own process group, so a
// time-out kills whatever it started too; a detached one is handed to init
// through an intermediate child, so it leaves no zombie behind. Returns the
// child's id, or -1 when the program could not be started.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args,
            const std::string& workingDir, bool detach) {
  const std::string path = FindProgram(program);
  if (path.empty()) return -1;
  std::vector<std::string> strings;
  strings.reserve(args.size() + 1);
  strings.push_back(program);
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& text : strings) argv.push_back(text.data());
  argv.push_back(nullptr);

  // The child reports a failed exec through this pipe; a successful exec
  // closes it without a word.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  const int readFd = AboveStandard(fds[0]);
  const int writeFd = AboveStandard(fds[1]);
  if (readFd < 0 || writeFd < 0) {
    if (readFd >= 0) ::close(readFd);
    if (writeFd >= 0) ::close(writeFd);
    return -1;
  }

  const pid_t child = ::fork();
  if (child == 0) {
    ::close(readFd);
    if (detach) {
      ::setsid();
      const pid_t grandchild = ::fork();
      if (grandchild < 0) ReportAndExit(writeFd);
      if (grandchild > 0) ::_exit(0);
    } else {
      ::setpgid(0, 0);
    }
    ExecChild(path.c_str(), argv.data(), workingDir.c_str(), writeFd);
  }
  ::close(writeFd);
  if (child < 0) {
    ::close(readFd);
    return -1;
  }
  int status = 0;
  if (detach) WaitFor(child, &status, 0);

  int childError = 0;
  ssize_t got;
  do {
    got = ::read(readFd, &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  ::close(readFd);
  if (got != 0) {
    if (!detach) WaitFor(child, &status, 0);
    return -1;
  }
  return child;
}

ProcessLauncher& RealLauncher() {
  static ProcessLauncher real;
  return real;
}

std::unique_ptr<ProcessLauncher>& Replacement() {
  static std::unique_ptr<ProcessLauncher> replacement;
  return replacement;
}

ProcessLauncher& Current() { return Replacement() ? *Replacement() : RealLauncher(); }

const bool registered = RegisterStateReset("process launcher", [] { Replacement().reset(); });

}  // namespace

ProcessResult ProcessLauncher::RunProcess(const std::string& program,
                                          const std::vector<std::string>& args,
                                          const std::string& workingDir, int timeoutMs) {
  ProcessResult result;
  const pid_t pid = Spawn(program, args, workingDir, false);
  if (pid < 0) return result;
  result.started = true;

  // Real time, not the program clock: a fake clock in a test must not stop a
  // time-out from ever coming.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    const pid_t done = WaitFor(pid, &status, WNOHANG);
    if (done == pid) {
      result.finished = true;
      result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return result;
    }
    if (done < 0) return result;  // reaped elsewhere: the outcome is unknown
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      WaitFor(pid, &status, 0);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool ProcessLauncher::StartProcessDetached(const std::string& program,
                                           const std::vector<std::string>& args,
                                           const std::string& workingDir) {
  return Spawn(program, args, workingDir, true) >= 0;
}

int ProcessLauncher::OpenWithDesktop(const std::string& path) {
  const std::string mapped = MapPath(path);
  struct stat info;
  if (mapped.empty() || ::stat(mapped.c_str(), &info) != 0) return kOpenFileNotFound;
  return StartProcessDetached("xdg-open", {mapped}, "") ? kOpenStarted : kOpenNoOpener;
}

void SetProcessLauncher(std::unique_ptr<ProcessLauncher> launcher) {
  Replacement() = std::move(launcher);
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workingDir, int timeoutMs) {
  return Current().RunProcess(program, args, workingDir, timeoutMs);
}

bool StartProcessDetached(const std::string& program, const std::vector<std::string>& args,
                          const std::string& workingDir) {
  return Current().StartProcessDetached(program, args, workingDir);
}

int OpenWithDesktop(const std::string& path) { return Current().OpenWithDesktop(path); }

}  // namespace platform
