#include "platform/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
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

bool& FileSystemReservation() {
  static bool used = true;
  return used;
}

const bool registered = RegisterStateReset("file replacement", [] {
  WriteAccessCheck() = nullptr;
  FileSystemReservation() = true;
});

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

// A rename puts a new file in the old one's place: it keeps the old file only
// when that is the saver's own and has no other name.
bool RenameMayKeep(const struct stat& existing) { return existing.st_uid == ::geteuid() && existing.st_nlink == 1; }

constexpr mode_t kSetIdBits = S_ISUID | S_ISGID;

// Writes all the bytes at `offset`.
bool WriteAllAt(int fd, const char* data, size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd, data, size, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
    offset += written;
  }
  return true;
}

// Makes sure the disk holds `size` bytes for the file, without changing the
// bytes it has: the file system reserves them, or, where it reserves nothing,
// the file is lengthened with zero bytes. The file may be longer afterwards.
bool ReserveSpace(int fd, off_t oldSize, off_t size) {
  if (size == 0) return true;
  if (FileSystemReservation()) {
    int result;
    do {
      result = ::fallocate(fd, 0, 0, size);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
  }
  static const char kZeros[64 * 1024] = {};
  for (off_t at = oldSize; at < size;) {
    const size_t length = static_cast<size_t>(std::min<off_t>(size - at, static_cast<off_t>(sizeof kZeros)));
    if (!WriteAllAt(fd, kZeros, length, at)) return false;
    at += static_cast<off_t>(length);
  }
  return true;
}

// Writes the content over the open file: first the room for it, then the bytes,
// then the cut to their length, then the sync. When the disk has no room, the
// file is cut back to its old length and stays as it was.
bool WriteInPlace(int fd, const char* data, size_t size, mode_t mode) {
  struct stat before;
  if (::fstat(fd, &before) != 0) return false;
  const off_t newSize = static_cast<off_t>(size);
  if (!ReserveSpace(fd, before.st_size, newSize)) {
    struct stat now;
    if (::fstat(fd, &now) == 0 && now.st_size != before.st_size) {
      static_cast<void>(::ftruncate(fd, before.st_size));
    }
    return false;
  }
  if (!WriteAllAt(fd, data, size, 0) || ::ftruncate(fd, newSize) != 0) return false;
  // The system clears the set-id bits of a file an ordinary user writes; its
  // owner may set them again (for anyone else they stay cleared, as by any
  // write of the file).
  struct stat after;
  if (::fstat(fd, &after) != 0) return false;
  const mode_t cleared = mode & kSetIdBits & ~after.st_mode;
  if (cleared != 0 && after.st_uid == ::geteuid() && ::fchmod(fd, (after.st_mode & 07777) | cleared) != 0) {
    return false;
  }
  return ::fsync(fd) == 0;
}

}  // namespace

FileReplacement::FileReplacement(const std::string& path) : target_(ReplacedFile(path)) {
  if (target_.empty() || target_.back() == '/') return;
  struct stat existing;
  if (::stat(target_.c_str(), &existing) != 0) {
    mode_ = CreationMode();
    OpenBeside(nullptr);
    return;
  }
  if (!S_ISREG(existing.st_mode)) return;  // never a folder or a device
  // The rename needs only the folder's permission: a file the user may not
  // write is not replaced either.
  if (!MayWrite(target_)) return;
  mode_ = existing.st_mode & 07777;
  if (RenameMayKeep(existing) && OpenBeside(&existing)) return;
  OpenInPlace(existing);
}

FileReplacement::~FileReplacement() { Abandon(); }

// The temporary file beside the target, with the group and the mode of the
// file it is to replace; false (and nothing left) when it cannot be made or
// cannot take them: a folder the user may not write, a group the saver is not
// in, a set-group bit the system does not grant.
bool FileReplacement::OpenBeside(const struct stat* existing) {
  const std::string pattern = FolderOf(target_) + "/." + NameOf(target_) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  struct stat made;
  bool kept = true;
  if (existing) {
    kept = ::fstat(fd, &made) == 0 &&
           (made.st_gid == existing->st_gid || ::fchown(fd, static_cast<uid_t>(-1), existing->st_gid) == 0);
  }
  kept = kept && ::fchmod(fd, mode_) == 0;
  if (kept && existing) kept = ::fstat(fd, &made) == 0 && (made.st_mode & 07777) == mode_;
  if (kept) stream_ = ::fdopen(fd, "wb");
  if (!stream_) {
    ::close(fd);
    ::unlink(name.data());
    return false;
  }
  temporary_ = name.data();
  return true;
}

// The target itself, opened for writing; the content is gathered in memory
// until Commit.
void FileReplacement::OpenInPlace(const struct stat& existing) {
  const int fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return;
  struct stat opened;
  // Still the file the save was chosen for.
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != existing.st_dev ||
      opened.st_ino != existing.st_ino) {
    ::close(fd);
    return;
  }
  stream_ = ::open_memstream(&content_, &contentSize_);
  if (!stream_) {
    ::close(fd);
    return;
  }
  inPlace_ = fd;
}

void FileReplacement::Abandon() {
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
  if (inPlace_ >= 0) {
    ::close(inPlace_);
    inPlace_ = -1;
  }
  std::free(content_);
  content_ = nullptr;
  contentSize_ = 0;
}

bool FileReplacement::Write(const void* data, size_t size) {
  if (!stream_ || failed_) return false;
  if (size != 0 && std::fwrite(data, 1, size, stream_) != size) failed_ = true;
  return !failed_;
}

bool FileReplacement::Commit() {
  if (!stream_) return false;
  const bool good = inPlace_ >= 0 ? CommitInPlace() : CommitBeside();
  if (!good) failed_ = true;
  Abandon();
  return good;
}

bool FileReplacement::CommitBeside() {
  bool good = !failed_ && std::fflush(stream_) == 0 && !std::ferror(stream_);
  // The writes may have cleared set-id bits: the mode is given again.
  good = good && ::fchmod(::fileno(stream_), mode_) == 0 && ::fsync(::fileno(stream_)) == 0;
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (!good || !closed || ::rename(temporary_.c_str(), target_.c_str()) != 0) return false;
  temporary_.clear();
  SyncFolder(FolderOf(target_));
  return true;
}

bool FileReplacement::CommitInPlace() {
  bool good = !failed_ && std::fflush(stream_) == 0 && !std::ferror(stream_);
  const bool closed = std::fclose(stream_) == 0;  // content_ holds all of it now
  stream_ = nullptr;
  good = good && closed && WriteInPlace(inPlace_, content_, contentSize_, mode_);
  const bool fileClosed = ::close(inPlace_) == 0;
  inPlace_ = -1;
  return good && fileClosed;
}

void SetWriteAccessCheck(std::function<bool(const std::string& path)> check) {
  WriteAccessCheck() = std::move(check);
}

void SetFileSystemReservation(bool used) { FileSystemReservation() = used; }

bool ReplaceFileContent(const std::string& path, std::string_view bytes) {
  FileReplacement file(path);
  file.Write(bytes);
  return file.Commit();
}

}  // namespace platform
