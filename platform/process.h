#pragma once
// Starting other programs: hidden helper commands (driver installer, file
// converters) and the desktop's opener for documents. Programs are started with
// an argument vector, never through a shell, so folders with blanks and
// arguments with quotes arrive as they are.
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct ProcessResult {
  bool started = false;   // the program was found and began to run
  int exitCode = -1;      // its exit code (128 + signal when killed by one) once finished
  bool finished = false;  // it ended within the time allowed
};

// The launcher behind the functions below. Its methods start real processes;
// tests derive from it and override what they need (OpenWithDesktop calls
// StartProcessDetached through the object, so a fake sees the opener call).
class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;

  // Runs the program (a name without '/' is looked up in PATH) in workingDir
  // (empty: the current folder) with its output discarded, waits up to
  // timeoutMs (negative: without limit) and kills it and its children on time-out.
  virtual ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& workingDir, int timeoutMs);

  // Starts the program like RunProcess but does not wait for it.
  virtual bool StartProcessDetached(const std::string& program,
                                    const std::vector<std::string>& args,
                                    const std::string& workingDir);

  // Opens the file with the desktop's opener; the result follows the Windows
  // shell: 33 or more when started, kOpenFileNotFound, kOpenNoOpener.
  virtual int OpenWithDesktop(const std::string& path);
};

inline constexpr int kOpenStarted = 42;
inline constexpr int kOpenFileNotFound = 2;
inline constexpr int kOpenNoOpener = 31;

// Replaces the launcher; null restores the real one.
void SetProcessLauncher(std::unique_ptr<ProcessLauncher> launcher);

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workingDir, int timeoutMs);
bool StartProcessDetached(const std::string& program, const std::vector<std::string>& args,
                          const std::string& workingDir);
int OpenWithDesktop(const std::string& path);

}  // namespace platform
