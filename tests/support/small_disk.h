#pragma once
// A real full disk: a file system of a given size (tmpfs) mounted over
// folders, in a mount namespace of the calling process alone (a child process
// of the test, which ends with it). The super-user makes the namespace; anyone
// else a user namespace that maps them to it.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstddef>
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

}  // namespace qeltest
