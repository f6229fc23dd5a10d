#include "platform/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <new>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/paths.h"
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

// The system's rule for links in shared folders (fs.protected_symlinks), kept
// whatever the machine's setting: in a sticky folder anyone may write (as /tmp)
// a link is followed only when it is the saver's own or the folder owner's.
// Another user could otherwise plant there a link that leads a save to one of
// the saver's files, or makes it create the file the link names.
bool MayFollow(const std::string& link, const struct stat& info) {
  struct stat folder;
  if (::stat(FolderOf(link).c_str(), &folder) != 0) return false;
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;
  return (folder.st_mode & kShared) != kShared || info.st_uid == ::geteuid() || info.st_uid == folder.st_uid;
}

// Whether each folder of the path that is a link may be followed. A folder
// that is not there ends the check: the save fails where it needs the folder.
bool FoldersMayBeFollowed(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    if (path[slash - 1] == '/') continue;
    const std::string folder = path.substr(0, slash);
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0) return true;
    if (S_ISLNK(info.st_mode) && !MayFollow(folder, info)) return false;
  }
  return true;
}

// The file a save replaces: symbolic links are followed to the file they name,
// also when it does not exist yet. Empty for a loop of links, and for a link,
// at any hop or as a folder on the way, that the rule above does not follow.
std::string ReplacedFile(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < kLinkHops; ++hop) {
    if (!FoldersMayBeFollowed(current)) return {};
    struct stat info;
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    if (!MayFollow(current, info)) return {};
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

InPlaceFileCalls& InPlaceCalls() {
  static InPlaceFileCalls calls;
  return calls;
}

const bool registered = RegisterStateReset("file replacement", [] {
  WriteAccessCheck() = nullptr;
  FileSystemReservation() = true;
  InPlaceCalls() = {};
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

// The calls on the file a save overwrites in place: the system's, or a test's.
ssize_t WriteTarget(int fd, const void* data, size_t size, off_t offset) {
  return InPlaceCalls().write ? InPlaceCalls().write(fd, data, size, offset) : ::pwrite(fd, data, size, offset);
}
int CutTarget(int fd, off_t length) {
  return InPlaceCalls().cut ? InPlaceCalls().cut(fd, length) : ::ftruncate(fd, length);
}
int SyncTarget(int fd) { return InPlaceCalls().sync ? InPlaceCalls().sync(fd) : ::fsync(fd); }

using WriteCall = ssize_t (*)(int fd, const void* data, size_t size, off_t offset);

// Writes the bytes at `offset`, by default to the file a save overwrites; the
// number written, which is `size` unless a write failed.
size_t WriteAt(int fd, const char* data, size_t size, off_t offset, WriteCall write = WriteTarget) {
  size_t done = 0;
  while (done < size) {
    const ssize_t written = write(fd, data + done, size - done, offset + static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<size_t>(written);
  }
  return done;
}

bool WriteAllAt(int fd, const char* data, size_t size, off_t offset, WriteCall write = WriteTarget) {
  return WriteAt(fd, data, size, offset, write) == size;
}

// The whole content of the open file; false when it cannot be read whole (no
// read permission, a read error, a file that grows meanwhile, no memory for it).
bool ReadWhole(int fd, std::string& content) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return false;
  try {
    content.resize(static_cast<size_t>(info.st_size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  size_t got = 0;
  for (;;) {
    // Past the size the file had, the read must find its end.
    char beyond;
    char* into = got < content.size() ? content.data() + got : &beyond;
    const size_t wanted = got < content.size() ? content.size() - got : 1;
    const ssize_t read = ::pread(fd, into, wanted, static_cast<off_t>(got));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return false;
    if (read == 0 || got == content.size()) return read == 0 && got == content.size();
    got += static_cast<size_t>(read);
  }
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

// The system clears the set-id bits of a file an ordinary user writes; its
// owner may set them again (for anyone else they stay cleared, as by any write
// of the file).
bool KeepSetIdBits(int fd, mode_t mode) {
  struct stat after;
  if (::fstat(fd, &after) != 0) return false;
  const mode_t cleared = mode & kSetIdBits & ~after.st_mode;
  return cleared == 0 || after.st_uid != ::geteuid() || ::fchmod(fd, (after.st_mode & 07777) | cleared) == 0;
}

// Names of the copies of one file kept within one second.
constexpr int kCopyNames = 100;
// The longest start of a file's name a copy's name takes, which leaves room
// for the rest of it within the longest name a folder holds.
constexpr size_t kCopyNameStart = NAME_MAX - 32;

// Writes `content` to a new file of the user folder named after the file it
// was the content of and the time: "<name>.before-save-<date>-<time>", with
// "-2", "-3", ... after it where that name is taken (an existing file there is
// never overwritten). Only the saver may read it. The copy's path, or empty
// when none could be written whole.
std::string KeepCopy(const std::string& name, const std::string& content) {
  if (!EnsureUserFolder()) return {};
  const std::tm now = LocalTimeNow();
  char stamp[32];
  if (std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &now) == 0) return {};
  size_t kept = std::min(name.size(), kCopyNameStart);
  while (kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;  // whole characters
  const std::string first = UserFolder() + name.substr(0, kept) + ".before-save-" + stamp;
  for (int number = 1; number <= kCopyNames; ++number) {
    const std::string copy = number == 1 ? first : first + "-" + std::to_string(number);
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return {};
    const bool written = WriteAllAt(fd, content.data(), content.size(), 0, ::pwrite) && ::fsync(fd) == 0;
    if (::close(fd) == 0 && written) return copy;
    ::unlink(copy.c_str());
    return {};
  }
  return {};
}

// Puts the old content back into the file a save in place changed before it
// failed: the old bytes again (when the save had written any; else at most the
// length changed), the old length, the set-id bits, then the sync.
// Where that fails too, the old content is kept in a copy and `result` names
// the file and the copy.
void PutBack(int fd, const std::string& path, const std::string& old, mode_t mode, bool overwritten,
             SaveResult& result) {
  const bool back = (!overwritten || WriteAllAt(fd, old.data(), old.size(), 0)) &&
                    CutTarget(fd, static_cast<off_t>(old.size())) == 0 && KeepSetIdBits(fd, mode) &&
                    SyncTarget(fd) == 0;
  if (back) return;
  result.damagedFile = path;
  result.keptCopy = KeepCopy(NameOf(path), old);
}

// Writes the content over the open file `path`: first its old content is read,
// then the room for the new content is reserved, then the bytes are written,
// cut to their length and synced. When the disk has no room, the file is cut
// back to its old length and stays as it was; any failure after the first byte
// was written puts the old content back.
SaveResult WriteInPlace(int fd, const std::string& path, const char* data, size_t size, mode_t mode) {
  SaveResult result;
  std::string old;
  if (!ReadWhole(fd, old)) return result;
  const off_t oldSize = static_cast<off_t>(old.size());
  if (!ReserveSpace(fd, oldSize, static_cast<off_t>(size))) {
    // The reservation writes nothing below the old end: at most the length changed.
    struct stat now;
    if (::fstat(fd, &now) != 0 || now.st_size != oldSize) PutBack(fd, path, old, mode, false, result);
    return result;
  }
  const size_t written = WriteAt(fd, data, size, 0);
  result.saved = written == size && CutTarget(fd, static_cast<off_t>(size)) == 0 && KeepSetIdBits(fd, mode) &&
                 SyncTarget(fd) == 0;
  if (!result.saved) PutBack(fd, path, old, mode, written > 0, result);
  return result;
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

// The target itself, opened for reading its old content and writing the new;
// the new content is gathered in memory until Commit.
void FileReplacement::OpenInPlace(const struct stat& existing) {
  const int fd = ::open(target_.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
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

SaveResult FileReplacement::Commit() {
  if (!stream_) return {};
  SaveResult result;
  if (inPlace_ >= 0) {
    result = CommitInPlace();
  } else {
    result.saved = CommitBeside();
  }
  if (!result.saved) failed_ = true;
  Abandon();
  return result;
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

SaveResult FileReplacement::CommitInPlace() {
  const bool good = !failed_ && std::fflush(stream_) == 0 && !std::ferror(stream_);
  const bool closed = std::fclose(stream_) == 0;  // content_ holds all of it now
  stream_ = nullptr;
  SaveResult result;
  if (good && closed) result = WriteInPlace(inPlace_, target_, content_, contentSize_, mode_);
  // The sync decided: closing the synced file changes nothing on the disk, and
  // a failed save has put back what it could.
  ::close(inPlace_);
  inPlace_ = -1;
  return result;
}

void SetWriteAccessCheck(std::function<bool(const std::string& path)> check) {
  WriteAccessCheck() = std::move(check);
}

void SetFileSystemReservation(bool used) { FileSystemReservation() = used; }

void SetInPlaceFileCalls(InPlaceFileCalls calls) { InPlaceCalls() = std::move(calls); }

SaveResult ReplaceFileContent(const std::string& path, std::string_view bytes) {
  FileReplacement file(path);
  file.Write(bytes);
  return file.Commit();
}

}  // namespace platform
