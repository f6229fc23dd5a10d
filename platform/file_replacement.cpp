#include "platform/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <utility>
#include <vector>

#include "platform/state_reset.h"

namespace platform {
namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Links followed before a chain of them is taken for a loop (as the system does).
constexpr int kLinkHops = 40;

// The file a save replaces: symbolic links are followed to the file they name,
// also when it does not exist yet. Empty for a loop of links.
std::string ReplacedFile(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < kLinkHops; ++hop) {
    struct stat info;
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t length = ::readlink(current.c_str(), target.data(), PATH_MAX);
    if (length <= 0) return {};
    const std::string named(target.data(), static_cast<size_t>(length));
    current = named.front() == '/' ? named : FolderOf(current) + "/" + named;
  }
  return {};
}

std::function<bool(const std::string&)>& WriteAccessCheck() {
  static std::function<bool(const std::string&)> check;
  return check;
}

const bool registered = RegisterStateReset("file replacement", [] { WriteAccessCheck() = nullptr; });

// Whether the process may write the existing file in place.
bool MayWrite(const std::string& path) {
  if (WriteAccessCheck()) return WriteAccessCheck()(path);
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t CreationMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A rename is made durable by syncing the folder that holds the name; a folder
// that cannot be synced does not undo the save.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

FileReplacement::FileReplacement(const std::string& path) : target_(ReplacedFile(path)) {
  if (target_.empty() || target_.back() == '/') return;
  mode_t mode = CreationMode();
  struct stat existing;
  if (::stat(target_.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) return;  // never a folder or a device
    // The rename below needs only the folder's permission: a file the user may
    // not write is not replaced either.
    if (!MayWrite(target_)) return;
    mode = existing.st_mode & 07777;
  }
  const std::string pattern = FolderOf(target_) + "/." + NameOf(target_) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return;
  temporary_ = name.data();
  if (::fchmod(fd, mode) != 0) failed_ = true;
  stream_ = ::fdopen(fd, "wb");
  if (!stream_) {
    ::close(fd);
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

FileReplacement::~FileReplacement() { Abandon(); }

void FileReplacement::Abandon() {
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

bool FileReplacement::Write(const void* data, size_t size) {
  if (!stream_ || failed_) return false;
  if (size != 0 && std::fwrite(data, 1, size, stream_) != size) failed_ = true;
  return !failed_;
}

bool FileReplacement::Commit() {
  if (!stream_) return false;
  bool good = !failed_ && std::fflush(stream_) == 0 && !std::ferror(stream_);
  good = good && ::fsync(::fileno(stream_)) == 0;
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  good = good && closed;
  if (good && ::rename(temporary_.c_str(), target_.c_str()) == 0) {
    temporary_.clear();
    SyncFolder(FolderOf(target_));
    return true;
  }
  failed_ = true;
  Abandon();
  return false;
}

void SetWriteAccessCheck(std::function<bool(const std::string& path)> check) {
  WriteAccessCheck() = std::move(check);
}

bool ReplaceFileContent(const std::string& path, std::string_view bytes) {
  FileReplacement file(path);
  file.Write(bytes);
  return file.Commit();
}

}  // namespace platform
