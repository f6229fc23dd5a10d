#include "platform/file_replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <new>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/state_reset.h"

namespace platform {
namespace {

// Whether each folder of the path that is a link may be followed (the link
// rule, SharedFolderAllows). A folder that is not there ends the check: the
// save fails where it needs the folder.
bool FoldersMayBeFollowed(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    if (path[slash - 1] == '/') continue;
    const std::string folder = path.substr(0, slash);
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0) return true;
    if (S_ISLNK(info.st_mode) && !SharedFolderAllows(folder, info.st_uid)) return false;
  }
  return true;
}

// The file a save replaces: symbolic links are followed to the file they name,
// also when it does not exist yet. Empty for a loop of links, and for a link,
// at any hop or as a folder on the way, that the link rule does not follow.
std::string ReplacedFile(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < kLinkHops; ++hop) {
    if (!FoldersMayBeFollowed(current)) return {};
    struct stat info;
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    if (!SharedFolderAllows(current, info.st_uid)) return {};
    const std::string named = LinkTarget(current);
    if (named.empty()) return {};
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

constexpr std::chrono::milliseconds kSaveLockWait{15000};

std::chrono::milliseconds& SaveLockWait() {
  static std::chrono::milliseconds wait = kSaveLockWait;
  return wait;
}

InPlaceFileCalls& InPlaceCalls() {
  static InPlaceFileCalls calls;
  return calls;
}

const bool registered = RegisterStateReset("file replacement", [] {
  WriteAccessCheck() = nullptr;
  FileSystemReservation() = true;
  SaveLockWait() = kSaveLockWait;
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

// The calls of a save in place: the system's, or a test's.
ssize_t WriteTarget(int fd, const void* data, size_t size, off_t offset) {
  return InPlaceCalls().write ? InPlaceCalls().write(fd, data, size, offset) : ::pwrite(fd, data, size, offset);
}
int CutTarget(int fd, off_t length) {
  return InPlaceCalls().cut ? InPlaceCalls().cut(fd, length) : ::ftruncate(fd, length);
}
int SyncTarget(int fd) { return InPlaceCalls().sync ? InPlaceCalls().sync(fd) : ::fsync(fd); }
ssize_t ReadTarget(int fd, void* data, size_t size, off_t offset) {
  return InPlaceCalls().read ? InPlaceCalls().read(fd, data, size, offset) : ::pread(fd, data, size, offset);
}
int SyncKept(int fd) { return InPlaceCalls().keepSync ? InPlaceCalls().keepSync(fd) : ::fsync(fd); }
void Reached(InPlaceStage stage) {
  if (InPlaceCalls().stage) InPlaceCalls().stage(stage);
}

using WriteCall = ssize_t (*)(int fd, const void* data, size_t size, off_t offset);
using ReadCall = ssize_t (*)(int fd, void* data, size_t size, off_t offset);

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

// Streams the whole content of one open file into another, from offset 0 to
// the end of the first; the bytes copied, or -1 when a read or a write failed.
// The block is small: a file of any size is copied in little memory.
off_t CopyContent(int from, ReadCall read, int to, WriteCall write) {
  constexpr size_t kBlock = 1 << 20;
  const std::unique_ptr<char[]> block(new (std::nothrow) char[kBlock]);
  if (!block) return -1;
  off_t at = 0;
  for (;;) {
    const ssize_t got = read(from, block.get(), kBlock, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) return at;
    if (!WriteAllAt(to, block.get(), static_cast<size_t>(got), at, write)) return -1;
    at += got;
  }
}

// Makes sure the disk holds `size` bytes for the file without changing its
// length or its bytes: the file system reserves them. Where it reserves
// nothing, the save goes on: the copy holds the old content should the disk
// fill meanwhile.
bool ReserveSpace(int fd, off_t size) {
  if (size == 0 || !FileSystemReservation()) return true;
  int result;
  do {
    result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size);
  } while (result != 0 && errno == EINTR);
  return result == 0 || errno == EOPNOTSUPP || errno == ENOSYS;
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
// What a copy's name is followed by in the name of its record.
constexpr std::string_view kRecordEnding = ".path";
constexpr std::string_view kCopyNameMark = ".before-save-";
// The longest start of a file's name a copy's name takes, which leaves room
// for the rest of it and the record's ending within the longest name a folder
// holds.
constexpr size_t kCopyNameStart = NAME_MAX - 40;

// The copy of a file's old content in the user folder that a save in place
// makes before it changes the file (see the header), with its record.
class OldContentCopy {
 public:
  OldContentCopy() = default;
  OldContentCopy(const OldContentCopy&) = delete;
  OldContentCopy& operator=(const OldContentCopy&) = delete;
  ~OldContentCopy() {
    if (copy_ >= 0) ::close(copy_);
    if (folder_ >= 0) ::close(folder_);
  }

  // Copies the whole content of the open file `path` and records the path; the
  // old length in `size`. False (and nothing left) when it cannot be kept.
  bool Make(int file, const std::string& path, off_t& size) {
    folder_ = OpenUserFolder(true);
    if (folder_ < 0) return false;
    const std::tm now = LocalTimeNow();
    char stamp[32];
    if (std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &now) == 0) return false;
    const std::string name = NameOf(path);
    size_t start = std::min(name.size(), kCopyNameStart);
    while (start < name.size() && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80) --start;  // whole characters
    const std::string first = name.substr(0, start) + std::string(kCopyNameMark) + stamp;
    int record = -1;
    for (int number = 1; number <= kCopyNames && copy_ < 0; ++number) {
      const std::string candidate = number == 1 ? first : first + "-" + std::to_string(number);
      // An existing file of either name is never overwritten.
      constexpr int kNew = O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
      const int copy = ::openat(folder_, candidate.c_str(), O_RDWR | kNew, 0600);
      if (copy < 0 && errno == EEXIST) continue;
      if (copy < 0) return false;
      record = ::openat(folder_, (candidate + std::string(kRecordEnding)).c_str(), O_WRONLY | kNew, 0600);
      const int error = errno;
      if (record < 0) {
        ::unlinkat(folder_, candidate.c_str(), 0);
        ::close(copy);
        if (error == EEXIST) continue;
        return false;
      }
      copy_ = copy;
      name_ = candidate;
    }
    if (copy_ < 0) return false;
    const std::string recorded = path.front() == '/' ? path : CurrentDirectory() + "/" + path;
    size = CopyContent(file, ReadTarget, copy_, ::pwrite);
    bool kept = size >= 0 && SyncKept(copy_) == 0 &&
                WriteAllAt(record, recorded.data(), recorded.size(), 0, ::pwrite) && SyncKept(record) == 0;
    kept = ::close(record) == 0 && kept && SyncKept(folder_) == 0;
    if (!kept) Remove();
    return kept;
  }

  // Writes the old content back into the file, cuts it to its old length and
  // syncs it, the set-id bits given again; `overwritten` when the save may have
  // changed bytes (else at most the length changed). False when that failed.
  bool PutBack(int file, off_t size, mode_t mode, bool overwritten) const {
    return (!overwritten || CopyContent(copy_, ::pread, file, WriteTarget) == size) && CutTarget(file, size) == 0 &&
           KeepSetIdBits(file, mode) && SyncTarget(file) == 0;
  }

  // The copy and its record go: the file is whole.
  void Remove() {
    ::unlinkat(folder_, name_.c_str(), 0);
    ::unlinkat(folder_, (name_ + std::string(kRecordEnding)).c_str(), 0);
  }

  // The copy's path, as the user folder names it.
  std::string Path() const { return UserFolder() + name_; }

 private:
  int folder_ = -1;
  int copy_ = -1;
  std::string name_;
};

// Writes the content over the open file `path`: first its old content is
// copied to the user folder, then the room for the new content is reserved,
// then the bytes are written, cut to their length and synced. When the disk has
// no room, the file stays as it was; any failure after the file was changed
// puts the old content back.
SaveResult WriteInPlace(int fd, const std::string& path, const char* data, size_t size, mode_t mode) {
  SaveResult result;
  OldContentCopy copy;
  off_t oldSize = 0;
  if (!copy.Make(fd, path, oldSize)) {
    result.oldContentNotKept = true;
    return result;
  }
  Reached(InPlaceStage::kCopyKept);
  if (!ReserveSpace(fd, static_cast<off_t>(size))) {
    copy.Remove();  // the reservation changes neither the length nor the bytes
    return result;
  }
  Reached(InPlaceStage::kReserved);
  const size_t written = WriteAt(fd, data, size, 0);
  bool good = written == size;
  // Bytes may have changed where any was written, and from the cut on (which
  // an empty content reaches writing none).
  const bool changed = written > 0 || good;
  if (good) Reached(InPlaceStage::kWritten);
  good = good && CutTarget(fd, static_cast<off_t>(size)) == 0 && KeepSetIdBits(fd, mode);
  if (good) Reached(InPlaceStage::kCut);
  result.saved = good && SyncTarget(fd) == 0;
  if (result.saved) {
    Reached(InPlaceStage::kSynced);
    copy.Remove();
  } else if (copy.PutBack(fd, oldSize, mode, changed)) {
    copy.Remove();
  } else {
    result.damagedFile = path;
    result.keptCopy = copy.Path();
  }
  return result;
}

// Takes the saver's lock on the open file, waiting for another saver until the
// deadline. A file system without locks lets the save go on as before (so does
// one that takes flock for a lock of the bytes, which a file open only for
// reading cannot have: a file the saver may write opens for writing too).
bool Lock(int fd, std::chrono::steady_clock::time_point deadline) {
  constexpr std::chrono::milliseconds kPoll{10};
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS || errno == EBADF) return true;
    if (errno != EWOULDBLOCK) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPoll, deadline - now));
  }
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

enum class Existing { kNone, kLocked, kRefused };

// Opens the existing regular file `path` (for reading and writing where the
// saver may) and locks it, until the path still names the file locked: a save
// that waited for another one's rename locks the file that took the old one's
// place. kNone when there is no file yet.
Existing LockExisting(const std::string& path, int& fd, struct stat& info) {
  const auto deadline = std::chrono::steady_clock::now() + SaveLockWait();
  for (;;) {
    struct stat named;
    if (::stat(path.c_str(), &named) != 0) return Existing::kNone;
    if (!S_ISREG(named.st_mode)) return Existing::kRefused;  // never a folder or a device
    constexpr int kOpen = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
    int opened = -1;
    for (int access : {O_RDWR, O_RDONLY, O_WRONLY}) {
      opened = ::open(path.c_str(), access | kOpen);
      if (opened >= 0) break;
    }
    if (opened < 0) return Existing::kRefused;
    if (!Lock(opened, deadline)) {
      ::close(opened);
      return Existing::kRefused;
    }
    if (::fstat(opened, &info) == 0 && ::stat(path.c_str(), &named) == 0 && SameFile(info, named) &&
        S_ISREG(info.st_mode)) {
      fd = opened;
      return Existing::kLocked;
    }
    ::close(opened);
    if (std::chrono::steady_clock::now() >= deadline) return Existing::kRefused;
  }
}

}  // namespace

FileReplacement::FileReplacement(const std::string& path) : target_(ReplacedFile(path)) {
  if (target_.empty() || target_.back() == '/') return;
  struct stat existing;
  switch (LockExisting(target_, existing_, existing)) {
    case Existing::kRefused:
      return;
    case Existing::kNone:
      mode_ = CreationMode();
      OpenBeside(nullptr);
      return;
    case Existing::kLocked:
      break;
  }
  // The rename needs only the folder's permission: a file the user may not
  // write is not replaced either; nor is another user's file in a shared folder.
  if (!MayWrite(target_) || !SharedFolderAllows(target_, existing.st_uid)) {
    Abandon();
    return;
  }
  mode_ = existing.st_mode & 07777;
  if (RenameMayKeep(existing) && OpenBeside(&existing)) return;
  OpenInPlace();
  if (!stream_) Abandon();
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

// The target itself, open for reading its old content and writing the new;
// the new content is gathered in memory until Commit.
void FileReplacement::OpenInPlace() {
  if ((::fcntl(existing_, F_GETFL) & O_ACCMODE) != O_RDWR) return;
  stream_ = ::open_memstream(&content_, &contentSize_);
  inPlace_ = stream_ != nullptr;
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
  // Closing the file ends the lock.
  if (existing_ >= 0) {
    ::close(existing_);
    existing_ = -1;
  }
  inPlace_ = false;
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
  if (inPlace_) {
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
  if (!good || !closed) return {};
  // The sync decided: closing the synced file (in Abandon) changes nothing on
  // the disk, and a failed save has put back what it could.
  return WriteInPlace(existing_, target_, content_, contentSize_, mode_);
}

void SetWriteAccessCheck(std::function<bool(const std::string& path)> check) {
  WriteAccessCheck() = std::move(check);
}

void SetFileSystemReservation(bool used) { FileSystemReservation() = used; }

void SetSaveLockWait(std::chrono::milliseconds wait) { SaveLockWait() = wait; }

void SetInPlaceFileCalls(InPlaceFileCalls calls) { InPlaceCalls() = std::move(calls); }

SaveResult ReplaceFileContent(const std::string& path, std::string_view bytes) {
  FileReplacement file(path);
  file.Write(bytes);
  return file.Commit();
}

std::vector<LeftCopy> CopiesLeftBySaves() {
  std::vector<LeftCopy> left;
  const int folder = OpenUserFolder(false);
  if (folder < 0) return left;
  const int listed = ::dup(folder);
  DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
  if (entries == nullptr && listed >= 0) ::close(listed);
  std::vector<std::string> records;
  while (entries != nullptr) {
    const dirent* entry = ::readdir(entries);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name.size() > kRecordEnding.size() && name.ends_with(kRecordEnding) && name.find(kCopyNameMark) != name.npos) {
      records.emplace_back(name);
    }
  }
  if (entries != nullptr) ::closedir(entries);
  std::sort(records.begin(), records.end());
  for (const std::string& record : records) {
    const std::string copy = record.substr(0, record.size() - kRecordEnding.size());
    struct stat info;
    // A record whose copy is gone names nothing.
    if (::fstatat(folder, copy.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    const int fd = ::openat(folder, record.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    std::string file(PATH_MAX + 1, '\0');
    size_t got = 0;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      for (;;) {
        const ssize_t read = ::pread(fd, file.data() + got, file.size() - got, static_cast<off_t>(got));
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) break;
        got += static_cast<size_t>(read);
      }
    }
    ::close(fd);
    file.resize(std::min<size_t>(got, PATH_MAX + 1));
    // A path has 1 to PATH_MAX bytes, none of them 0.
    if (got > 0 && got <= PATH_MAX && file.find('\0') == std::string::npos) left.push_back({file, UserFolder() + copy});
  }
  ::close(folder);
  return left;
}

}  // namespace platform
