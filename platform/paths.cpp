#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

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
  std::error_code error;
  const std::string folder = UserFolder();
  std::filesystem::create_directories(folder, error);
  return std::filesystem::is_directory(folder, error);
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
