#pragma once
// A real full disk: a file system of a given size (tmpfs) mounted over
// folders, in a mount namespace of the calling process alone (a child process
// of the test, which ends with it). The super-user makes the namespace; anyone
// else a user namespace that maps them to it.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace qeltest {

// What a child process that could mount no small disk ends with.
inline constexpr int kNoSmallDisk = 99;

inline bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written;
}

// Mounts a disk of `bytes` over each of `folders` (`options`, as "mode=0700",
// added to its size); false when none can be mounted here.
inline bool MountSmallDisk(const std::vector<std::string>& folders, size_t bytes, const std::string& options = {}) {
  const uid_t user = ::geteuid();
  const gid_t group = ::getegid();
  if (user == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return false;
  } else if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !WriteProcFile("/proc/self/setgroups", "deny") ||
             !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(user) + " 1") ||
             !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(group) + " 1")) {
    return false;
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string size = "size=" + std::to_string(bytes) + (options.empty() ? "" : "," + options);
  for (const std::string& folder : folders) {
    if (::mount("qeltest", folder.c_str(), "tmpfs", 0, size.c_str()) != 0) return false;
  }
  return true;
}

// A disk of `bytes` (`options` added to its size) over each of `folders`.
struct SmallDisk {
  std::vector<std::string> folders;
  size_t bytes = 0;
  std::string options;
};

// What a child process whose work threw ends with.
inline constexpr int kWorkThrew = 97;

// Runs `work` in a child process of the test with `disks` mounted, and gives
// how the child ended: the code `work` gave, kNoSmallDisk where a disk could
// not be mounted, kWorkThrew where `work` threw (the child ends there: it never
// goes on into the rest of the suite), or 128 and the signal that ended it.
inline int OnSmallDisks(const std::vector<SmallDisk>& disks, const std::function<int()>& work) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    int code = kNoSmallDisk;
    try {
      bool mounted = true;
      for (const SmallDisk& disk : disks) mounted = mounted && MountSmallDisk(disk.folders, disk.bytes, disk.options);
      if (mounted) code = work();
    } catch (...) {
      code = kWorkThrew;
    }
    ::_exit(code);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace qeltest
