#include "platform/paths.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file_reading.h"
#include "platform/letter_case.h"

namespace platform {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string WithTrailingSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

bool IsDriveRoot(std::string_view path) {
  return path.size() >= 3 && IsAsciiLetter(path[0]) &&
         path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// The entry of `folder` whose name equals `name` but for letter case; the first
// in name order when there are several, so the choice does not depend on the
// order the file system lists them in. Empty when none.
std::string FindNoCase(const std::string& folder, std::string_view name) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder.empty() ? "." : folder, error);
  std::string best;
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (EqualIgnoringCase(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  return best;
}

// Appends `rest` to `base` (kept as it is) component by component. Components
// that exist are kept; a missing one is replaced by its case-insensitive match,
// and from the first component without a match on the rest stays as written.
std::string ResolveCase(std::string base, std::string_view rest) {
  std::string resolved = std::move(base);
  bool searching = true;
  size_t position = 0;
  while (position <= rest.size()) {
    size_t next = rest.find('/', position);
    if (next == std::string_view::npos) next = rest.size();
    const std::string component(rest.substr(position, next - position));
    if (searching && !component.empty() && component != "." && component != ".." &&
        !Exists(resolved + component)) {
      const std::string match = FindNoCase(resolved, component);
      if (match.empty()) {
        searching = false;
        resolved += component;
      } else {
        resolved += match;
      }
    } else {
      resolved += component;
    }
    if (next < rest.size()) resolved += '/';
    position = next + 1;
  }
  return resolved;
}

// The text of a small file of the system (under /proc); empty when unreadable.
std::string SystemFileText(const char* path) {
  std::string text;
  ReadBoundedFile(path, 4096, text);
  return text;
}

// Whether the process sees every user as the system does. In a user namespace
// that maps only some users, the owner of a file it does not map shows as the
// overflow user: someone outside the namespace, as the super-user is.
bool SeesEveryUser() {
  std::istringstream map(SystemFileText("/proc/self/uid_map"));
  unsigned long inside = 1, outside = 1, count = 0;
  std::string more;
  if (!(map >> inside >> outside >> count)) return true;
  return inside == 0 && outside == 0 && count == 4294967295UL && !(map >> more);
}

bool OverflowUser(uid_t owner) {
  std::istringstream text(SystemFileText("/proc/sys/kernel/overflowuid"));
  unsigned long overflow = 65534;
  text >> overflow;
  return owner == overflow && !SeesEveryUser();
}

// The saver's user entry: its name and primary group; false when it has none.
bool SaverEntry(std::string& name, gid_t& group) {
  passwd entry;
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  name = entry.pw_name;
  group = entry.pw_gid;
  return true;
}

// A group of the saver alone: its primary group, of its own name, with no
// other member (the group a system that gives each user a group of their own
// lets a user's folders be written by).
bool SaversOwnGroup(gid_t id) {
  std::string user;
  gid_t primary = 0;
  if (!SaverEntry(user, primary) || primary != id) return false;
  struct group entry;
  struct group* found = nullptr;
  std::vector<char> buffer(65536);
  if (::getgrgid_r(id, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  if (user != entry.gr_name) return false;
  for (char** member = entry.gr_mem; *member != nullptr; ++member) {
    if (user != *member) return false;
  }
  return true;
}

// No user but the saver may write the folder.
bool OthersMayNotWrite(const struct stat& folder) {
  return (folder.st_mode & S_IWOTH) == 0 && ((folder.st_mode & S_IWGRP) == 0 || SaversOwnGroup(folder.st_gid));
}

// A folder on the user folder's path: the super-user's or the saver's, and no
// other user may rename what it holds (where others may write it, it is sticky).
bool MayHoldUserFolder(const struct stat& folder) {
  const bool trusted = folder.st_uid == 0 || folder.st_uid == ::geteuid() || OverflowUser(folder.st_uid);
  return S_ISDIR(folder.st_mode) && trusted && ((folder.st_mode & S_ISVTX) != 0 || OthersMayNotWrite(folder));
}

bool UsableAsUserFolder(const struct stat& folder) {
  return S_ISDIR(folder.st_mode) && folder.st_uid == ::geteuid() && OthersMayNotWrite(folder);
}

// Puts the components of `path` on the stack, the first one last.
void PushComponents(std::vector<std::string>& pending, const std::string& path) {
  std::vector<std::string> components;
  std::istringstream parts(path);
  for (std::string part; std::getline(parts, part, '/');) {
    if (!part.empty() && part != ".") components.push_back(part);
  }
  pending.insert(pending.end(), components.rbegin(), components.rend());
}

// Walks the user folder's path from the root as the system resolves it: each
// link must pass the link rule, each folder reached must be fit to hold the
// user folder, and the last one must be fit to be it. When `create`, a missing
// folder is made (mode 0700) in a folder that passed. The user folder's path
// without links, or empty when it is missing or may not be used.
std::string CheckedUserFolder(bool create) {
  std::string path = UserFolder();
  if (path.front() != '/') path = CurrentDirectory() + "/" + path;
  std::vector<std::string> pending;
  PushComponents(pending, path);
  const std::string root = "/";
  std::string current = root;
  struct stat info;
  if (::stat(current.c_str(), &info) != 0 || !MayHoldUserFolder(info)) return {};
  int hops = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == "..") {
      current = FolderOf(current);
      continue;
    }
    const std::string next = (current == root ? current : current + "/") + name;
    if (::lstat(next.c_str(), &info) != 0) {
      if (errno != ENOENT || !create) return {};
      if (::mkdir(next.c_str(), 0700) != 0 && errno != EEXIST) return {};
      if (::lstat(next.c_str(), &info) != 0) return {};
    }
    if (S_ISLNK(info.st_mode)) {
      if (++hops > kLinkHops || !SharedFolderAllows(next, info.st_uid)) return {};
      const std::string target = LinkTarget(next);
      if (target.empty()) return {};
      if (target.front() == '/') current = root;
      PushComponents(pending, target);
      continue;
    }
    if (!MayHoldUserFolder(info)) return {};
    current = next;
  }
  if (::stat(current.c_str(), &info) != 0 || !UsableAsUserFolder(info)) return {};
  return current;
}

}  // namespace

std::string UserFolder() {
  const std::string own = Environment("QELMAR6_HOME");
  if (!own.empty()) return WithTrailingSlash(own);
  std::string config = Environment("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') {
    std::string home = Environment("HOME");
    if (home.empty()) {
      const passwd* user = ::getpwuid(::getuid());
      if (user != nullptr && user->pw_dir != nullptr) home = user->pw_dir;
    }
    if (home.empty()) home = "/tmp";
    config = WithTrailingSlash(home) + ".config";
  }
  return WithTrailingSlash(config) + "qelmar6/";
}

bool EnsureUserFolder() {
  const int folder = OpenUserFolder(true);
  if (folder < 0) return false;
  ::close(folder);
  return true;
}

int OpenUserFolder(bool create) {
  const std::string real = CheckedUserFolder(create);
  if (real.empty()) return -1;
  const int folder = ::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info;
  if (folder >= 0 && ::fstat(folder, &info) == 0 && UsableAsUserFolder(info)) return folder;
  if (folder >= 0) ::close(folder);
  return -1;
}

bool SharedFolderAllows(const std::string& entry, uid_t owner) {
  struct stat folder;
  if (::stat(FolderOf(entry).c_str(), &folder) != 0) return false;
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  return (folder.st_mode & kShared) != kShared || owner == ::geteuid() || owner == folder.st_uid;
}

std::string LinkTarget(const std::string& link) {
  std::vector<char> target(PATH_MAX + 1);
  const ssize_t length = ::readlink(link.c_str(), target.data(), PATH_MAX);
  return length > 0 ? std::string(target.data(), static_cast<size_t>(length)) : std::string();
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string MapPath(std::string_view windowsPath) {
  // The folder that is not looked up by letter case: the user folder for a
  // drive path, the root for an absolute one.
  std::string base;
  if (IsDriveRoot(windowsPath)) {
    base = UserFolder();
    windowsPath.remove_prefix(3);
    while (!windowsPath.empty() && (windowsPath[0] == '\\' || windowsPath[0] == '/'))
      windowsPath.remove_prefix(1);
  }
  std::string rest(windowsPath);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  if (base.empty() && !rest.empty() && rest[0] == '/') {
    base = '/';
    rest.erase(0, 1);
  }
  const std::string exact = base + rest;
  if (rest.empty() || Exists(exact)) return exact;
  return ResolveCase(base, rest);
}

std::string CurrentDirectory() {
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  return error ? std::string() : current.string();
}

bool FileExists(std::string_view windowsPath) {
  const std::string path = MapPath(windowsPath);
  struct stat info;
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

}  // namespace platform
