#include "platform/file_replacement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/file_locks.h"
#include "platform/paths.h"
#include "platform/state_reset.h"
#include "platform/unheld_entry.h"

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

SaveWaitHooks& WaitHooks() {
  static SaveWaitHooks hooks;
  return hooks;
}

std::function<void()>& LockTryObserver() {
  static std::function<void()> observer;
  return observer;
}

std::function<void()>& RestoreRenamePause() {
  static std::function<void()> pause;
  return pause;
}

std::function<void()>& RestoreExchangedPause() {
  static std::function<void()> pause;
  return pause;
}

const bool registered = RegisterStateReset("file replacement", [] {
  WriteAccessCheck() = nullptr;
  FileSystemReservation() = true;
  SaveLockWait() = kSaveLockWait;
  InPlaceCalls() = {};
  WaitHooks() = {};
  LockTryObserver() = nullptr;
});

// Whether the process may write the existing file in place.
bool MayWrite(const std::string& path) {
  if (WriteAccessCheck()) return WriteAccessCheck()(path);
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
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

// Whether an error says that the disk, or the user's share of it, is full.
bool DiskFull(int error) { return error == ENOSPC || error == EDQUOT; }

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

// Makes a change (`change`, a call in the manner of the system's: -1 and
// errno on failure) to the file a save in place overwrites, noted in the
// record of its kept copy before and after (KeptCopy::NoteChange): a later
// judgement tells by the note whether anything changed the file after the
// save's last change. Without `noted`, only the change.
template <class Change>
auto Noted(const KeptCopy* noted, Change change) {
  if (noted) noted->NoteChange(true);
  const auto result = change();
  const int error = errno;
  if (noted) noted->NoteChange(false);
  errno = error;
  return result;
}

// Writes the bytes at `offset` to the file a save overwrites, each write
// noted where `noted` is given; the number written, which is `size` unless a
// write failed.
size_t WriteAt(int fd, const char* data, size_t size, off_t offset,
               ssize_t (*write)(int, const void*, size_t, off_t) = WriteTarget, const KeptCopy* noted = nullptr) {
  size_t done = 0;
  while (done < size) {
    const ssize_t written =
        Noted(noted, [&] { return write(fd, data + done, size - done, offset + static_cast<off_t>(done)); });
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<size_t>(written);
  }
  return done;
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

// Writes the kept old content back into the file, cuts it to its old length
// and syncs it, the set-id bits given again; `overwritten` when the save may
// have changed bytes (else at most the length changed). False when that failed.
// Each change noted in the copy's record.
bool PutBack(const KeptCopy& copy, int file, off_t size, mode_t mode, bool overwritten) {
  const auto write = [&copy](int fd, const void* data, size_t length, off_t at) {
    return Noted(&copy, [&] { return WriteTarget(fd, data, length, at); });
  };
  return (!overwritten || copy.CopyBack(file, write) == size) &&
         Noted(&copy, [&] { return CutTarget(file, size); }) == 0 &&
         Noted(&copy, [&] { return KeepSetIdBits(file, mode); }) && SyncTarget(file) == 0;
}

}  // namespace

// The new content of a save in place, gathered before the file is touched,
// with its print made as it comes: in an unnamed file of the user folder
// (O_TMPFILE: nothing is left after a crash), so that the memory a save takes
// does not grow with the content; in memory where no such file can be made or
// written (a full disk: the save then finds whether the old content can be
// kept, and says so).
class GatheredContent {
 public:
  // `folder`: the user folder, open; -1 where it may not be used.
  explicit GatheredContent(int folder) {
    if (!print_.Ready()) return;
    if (folder >= 0) file_ = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    usedFolder_ = file_ >= 0;
    stream_ = ::fopencookie(this, "w", {nullptr, &Append, nullptr, nullptr});
    if (stream_ && std::setvbuf(stream_, nullptr, _IOFBF, kBuffer) != 0) {
      std::fclose(stream_);
      stream_ = nullptr;
    }
  }
  ~GatheredContent() {
    if (stream_) std::fclose(stream_);
    CloseRemovedFile(file_);
  }
  GatheredContent(const GatheredContent&) = delete;
  GatheredContent& operator=(const GatheredContent&) = delete;

  std::FILE* Stream() const { return stream_; }
  // Ends the gathering: true when all of it was taken.
  bool Close() {
    bool good = std::fflush(stream_) == 0 && !std::ferror(stream_);
    good = std::fclose(stream_) == 0 && good;
    stream_ = nullptr;
    return good;
  }
  size_t Size() const { return size_; }
  ContentPrint Print() const { return print_.Print(); }
  // Whether the content was gathered, at least in part, on the user folder's disk.
  bool UsedFolder() const { return usedFolder_; }
  // Takes the content into memory and closes its file at once, so that its
  // blocks are free for the copy of the old content; false (and nothing
  // changed) where memory cannot hold it.
  bool MoveToMemory() {
    if (file_ < 0) return true;
    try {
      memory_.resize(size_);
    } catch (const std::bad_alloc&) {
      return false;
    }
    for (size_t done = 0; done < size_;) {
      const ssize_t got = ReadFrom(file_, memory_.data() + done, size_ - done, done);
      if (got <= 0) {
        std::string().swap(memory_);
        return false;
      }
      done += static_cast<size_t>(got);
    }
    ::close(file_);
    file_ = -1;
    return true;
  }
  // Writes the content over `target` from its start: through the test's write
  // call where there is one, else by the kernel, a part at a time, each noted
  // in the record of the save's kept copy (`noted`). The bytes written, which
  // are all of them unless a write failed.
  size_t WriteInto(int target, const KeptCopy& noted) const {
    if (file_ < 0) return WriteAt(target, memory_.data(), memory_.size(), 0, WriteTarget, &noted);
    loff_t in = 0;
    loff_t out = 0;
    while (!InPlaceCalls().write && static_cast<size_t>(out) < size_) {
      const size_t part = std::min(kKernelPart, size_ - static_cast<size_t>(out));
      const ssize_t copied = Noted(&noted, [&] { return ::copy_file_range(file_, &in, target, &out, part, 0); });
      if (copied > 0 || (copied < 0 && errno == EINTR)) continue;
      // Where the kernel copies nothing between these files, the bytes are streamed.
      const bool unable = copied < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP);
      if (!unable || out != 0) return static_cast<size_t>(out);
      break;
    }
    if (static_cast<size_t>(out) == size_) return size_;
    const std::unique_ptr<char[]> block(new (std::nothrow) char[kBuffer]);
    if (!block) return 0;
    size_t done = 0;
    while (done < size_) {
      const ssize_t got = ReadFrom(file_, block.get(), std::min(kBuffer, size_ - done), done);
      if (got <= 0) return done;
      const size_t written =
          WriteAt(target, block.get(), static_cast<size_t>(got), static_cast<off_t>(done), WriteTarget, &noted);
      done += written;
      if (written != static_cast<size_t>(got)) return done;
    }
    return done;
  }

 private:
  static constexpr size_t kBuffer = size_t{8} << 20;
  // What the kernel copies at a time.
  static constexpr size_t kKernelPart = size_t{64} << 20;

  static ssize_t ReadFrom(int fd, char* data, size_t size, size_t offset) {
    ssize_t got;
    do {
      got = ::pread(fd, data, size, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got;
  }

  // Takes the bytes into the unnamed file, or into memory from the first
  // write it refuses on (with what it holds so far).
  static ssize_t Append(void* cookie, const char* data, size_t size) {
    auto& self = *static_cast<GatheredContent*>(cookie);
    if (self.file_ >= 0 && WriteAt(self.file_, data, size, static_cast<off_t>(self.size_), ::pwrite) != size) {
      try {
        self.memory_.resize(self.size_);
        for (size_t done = 0; done < self.size_;) {
          const ssize_t got = ReadFrom(self.file_, self.memory_.data() + done, self.size_ - done, done);
          if (got <= 0) return -1;
          done += static_cast<size_t>(got);
        }
      } catch (const std::bad_alloc&) {
        return -1;
      }
      ::close(self.file_);
      self.file_ = -1;
    }
    if (self.file_ < 0) {
      try {
        self.memory_.append(data, size);
      } catch (const std::bad_alloc&) {
        return -1;
      }
    }
    self.print_.Add(data, size);
    self.size_ += size;
    return static_cast<ssize_t>(size);
  }

  int file_ = -1;
  bool usedFolder_ = false;
  std::FILE* stream_ = nullptr;
  PrintMaker print_;
  size_t size_ = 0;
  std::string memory_;
};

namespace {

// Writes the content over the open file `path`: once the copy of its old
// content is kept in the user folder with its record (`kept`: KeptCopy::Keep),
// the room for the new content is reserved, then the bytes are written, cut to
// their length and synced. When the disk has no room, the file stays as it
// was; any failure after the file was changed puts the old content back.
SaveResult WriteInPlace(int fd, const std::string& path, const GatheredContent& content, mode_t mode, KeptCopy& copy,
                        bool kept, off_t oldSize) {
  SaveResult result;
  const size_t size = content.Size();
  if (!kept) {
    result.oldContentNotKept = true;
    result.error = copy.Error();
    return result;
  }
  if (!Noted(&copy, [&] { return ReserveSpace(fd, static_cast<off_t>(size)); })) {
    result.error = errno;
    copy.Remove();  // the reservation changes neither the length nor the bytes
    return result;
  }
  Reached(InPlaceStage::kReserved);
  errno = 0;
  const size_t written = content.WriteInto(fd, copy);
  bool good = written == size;
  if (!good) result.error = errno != 0 ? errno : EIO;
  // Bytes may have changed where any was written, and from the cut on (which
  // an empty content reaches writing none).
  const bool changed = written > 0 || good;
  if (good) Reached(InPlaceStage::kWritten);
  good = good && Noted(&copy, [&] { return CutTarget(fd, static_cast<off_t>(size)); }) == 0 &&
         Noted(&copy, [&] { return KeepSetIdBits(fd, mode); });
  if (!good && result.error == 0) result.error = errno;
  if (good) Reached(InPlaceStage::kCut);
  result.saved = good && SyncTarget(fd) == 0;
  if (good && !result.saved) result.error = errno;
  if (result.saved) {
    Reached(InPlaceStage::kSynced);
    // The other pairs kept for the file are told, then this one goes (see
    // KeptCopy::Finish).
    copy.Finish(content.Print());
  } else if (PutBack(copy, fd, oldSize, mode, changed)) {
    copy.Remove();
  } else {
    result.damagedFile = path;
    result.keptCopy = copy.Path();
  }
  return result;
}

enum class Locked { kYes, kRefused, kInUse };

// One of the saver's locks tried once. A file system that keeps no such lock
// lets the save go on as before (so does one that takes flock for a lock of
// the bytes, which a file open only for reading cannot have).
enum class Try { kTaken, kHeld, kRefused };
Try TrySaverLock(int fd, LockKind kind) {
  switch (AttemptLock(fd, kind)) {
    case LockAttempt::kTaken:
    case LockAttempt::kNoLocksHere:
      return Try::kTaken;
    case LockAttempt::kHeldByAnother:
      return Try::kHeld;
    case LockAttempt::kRefused:
      break;
  }
  return Try::kRefused;
}

// A save's wait for another holder of its file's locks: the save's lock wait
// at most, from when it begins, on the program's clock (which wraps around:
// the time passed is the unsigned difference of two readings).
class LockWait {
 public:
  explicit LockWait(SaveKind kind)
      : kind_(kind),
        longest_(static_cast<uint32_t>(std::clamp<int64_t>(SaveLockWait().count(), 0, kLongest))),
        started_(MonotonicMilliseconds()) {}
  SaveKind Kind() const { return kind_; }
  uint32_t Longest() const { return longest_; }
  uint32_t Passed() const { return MonotonicMilliseconds() - started_; }

 private:
  // Half the clock's turn: a longer wait could not be told from a short one.
  static constexpr int64_t kLongest = int64_t{1} << 31;
  SaveKind kind_;
  uint32_t longest_;
  uint32_t started_;
};

// Takes both of the saver's locks on the open file `path`, waiting for another
// holder until the wait is over: the wait is told at once
// (SaveWaitHooks::begins), and the waiting hook is called every few
// milliseconds meanwhile.
Locked Lock(int fd, const std::string& path, const LockWait& wait) {
  constexpr uint32_t kPoll = 10;
  bool fileLock = false;
  bool recordLock = false;
  bool told = false;
  for (;;) {
    if (LockTryObserver()) LockTryObserver()();
    // Its flock, and the lock of the whole file that fcntl and lockf take,
    // which other programs use: for writing where the file is open for writing.
    const LockKind range = (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY ? LockKind::kReadRange : LockKind::kWriteRange;
    for (auto [taken, kind] : {std::pair{&fileLock, LockKind::kExclusiveFlock}, std::pair{&recordLock, range}}) {
      if (*taken) continue;
      const Try result = TrySaverLock(fd, kind);
      if (result == Try::kRefused) return Locked::kRefused;
      *taken = result == Try::kTaken;
    }
    if (fileLock && recordLock) return Locked::kYes;
    const uint32_t passed = wait.Passed();
    if (!told && WaitHooks().begins) {
      WaitHooks().begins(path, SaveLockWait(), wait.Kind());
    }
    told = true;
    if (WaitHooks().waiting) WaitHooks().waiting();
    if (passed >= wait.Longest()) return Locked::kInUse;
    SleepMilliseconds(std::min(kPoll, wait.Longest() - passed));
  }
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

enum class Existing { kNone, kLocked, kRefused, kInUse };

// Opens the existing regular file `path` (for reading and writing where the
// saver may) and locks it, until the path still names the file locked: a save
// that waited for another one's rename locks the file that took the old one's
// place. kNone when there is no file yet. `kind`: what waits, as the wait is
// told.
Existing LockExisting(const std::string& path, SaveKind kind, int& fd, struct stat& info) {
  const LockWait wait(kind);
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
    const Locked locked = Lock(opened, path, wait);
    if (locked != Locked::kYes) {
      ::close(opened);
      return locked == Locked::kInUse ? Existing::kInUse : Existing::kRefused;
    }
    if (::fstat(opened, &info) == 0 && ::stat(path.c_str(), &named) == 0 && SameFile(info, named) &&
        S_ISREG(info.st_mode)) {
      fd = opened;
      return Existing::kLocked;
    }
    ::close(opened);
    if (wait.Passed() >= wait.Longest()) return Existing::kInUse;
  }
}

}  // namespace

FileReplacement::FileReplacement(const std::string& path, SaveKind kind)
    : began_(LocalTimeNow()), kind_(kind), target_(ReplacedFile(path)) {
  if (target_.empty() || target_.back() == '/') return;
  // The blocks of the files an earlier save removed are free before this one
  // needs room.
  WaitForRemovedFiles();
  struct stat existing;
  switch (LockExisting(target_, kind, existing_, existing)) {
    case Existing::kInUse:
      inUse_ = true;
      existed_ = true;
      return;
    case Existing::kRefused:
      Failed(errno);
      existed_ = true;
      return;
    case Existing::kNone:
      mode_ = CreationMode();
      OpenBeside(nullptr);
      return;
    case Existing::kLocked:
      existed_ = true;
      break;
  }
  // The rename needs only the folder's permission: a file the user may not
  // write is not replaced either; nor is another user's file in a shared folder.
  if (!MayWrite(target_) || !SharedFolderAllows(target_, existing.st_uid)) {
    Failed(EACCES);
    Abandon();
    return;
  }
  mode_ = existing.st_mode & 07777;
  if (RenameMayKeep(existing) && OpenBeside(&existing)) return;
  OpenInPlace();
  if (!stream_) Abandon();
}

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::Failed(int error) {
  if (error_ == 0) error_ = error;
  return false;
}

// The temporary file beside the target, with the group and the mode of the
// file it is to replace; false (and nothing left) when it cannot be made or
// cannot take them: a folder the user may not write, a group the saver is not
// in, a set-group bit the system does not grant.
bool FileReplacement::OpenBeside(const struct stat* existing) {
  const std::string pattern = FolderOf(target_) + "/." + NameOf(target_) + ".XXXXXX";
  // The saver holds it from its making on: a start removes only such a file
  // that no one holds (one a killed save left).
  std::string madeName;
  const int fd = MakeHeldFile(AT_FDCWD, [&pattern](std::string& name) {
    std::vector<char> chosen(pattern.begin(), pattern.end());
    chosen.push_back('\0');
    const int opened = ::mkstemp(chosen.data());
    name = chosen.data();
    return opened;
  }, madeName);
  if (fd < 0) return Failed(errno);
  std::vector<char> name(madeName.begin(), madeName.end());
  name.push_back('\0');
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
    Failed(errno);
    RemoveLocked(AT_FDCWD, name.data(), fd);
    ::close(fd);
    return false;
  }
  temporary_ = name.data();
  return true;
}

// The target itself, open for reading its old content and writing the new;
// the new content is gathered until Commit.
void FileReplacement::OpenInPlace() {
  if ((::fcntl(existing_, F_GETFL) & O_ACCMODE) != O_RDWR) return;
  const int folder = OpenUserFolder(true);
  content_ = std::make_unique<GatheredContent>(folder);
  stream_ = content_->Stream();
  inPlace_ = stream_ != nullptr;
  keptCopy_ = MakeKeptCopy();
  if (inPlace_ && folder >= 0) {
    try {
      copying_ = std::thread([this, folder] {
        oldCopied_ = keptCopy_->CopyOldContent(folder, existing_, oldSize_);
        ::close(folder);
      });
      return;
    } catch (const std::system_error&) {
      oldCopied_ = keptCopy_->CopyOldContent(folder, existing_, oldSize_);
    }
  }
  if (folder >= 0) ::close(folder);
}

// The save's kept copy: a test's read call of the old content is the copy's
// (which then streams it).
std::unique_ptr<KeptCopy> FileReplacement::MakeKeptCopy() const {
  return std::make_unique<KeptCopy>(
      KeptCopyCalls{InPlaceCalls().read ? KeptCopyCalls::ReadCall(ReadTarget) : nullptr, SyncKept, Reached}, began_,
      kind_);
}

// Where the disk of the user folder had room for the copy of the old content
// but not for it and the gathered new content together, the new content gives
// way to it: it goes into memory (if it is not there yet: a gathering that
// found the disk full moved there by itself), its blocks are freed, and the
// copy is made again. False where it still cannot be made.
bool FileReplacement::CopyOldContentAgain() {
  if (!DiskFull(keptCopy_->Error()) || !content_->UsedFolder() || !content_->MoveToMemory()) return false;
  // The first copy's blocks are freed before the second begins.
  keptCopy_->Discard();
  keptCopy_ = MakeKeptCopy();
  const int folder = OpenUserFolder(false);
  if (folder < 0) return false;
  const bool copied = keptCopy_->CopyOldContent(folder, existing_, oldSize_);
  ::close(folder);
  return copied;
}

// The copy of the old content kept with its record (KeptCopy::Keep). Where
// the disk of the user folder had room for the copy beside the gathered new
// content but none for the record, the new content gives way to the record as
// it does to the copy (into memory, its blocks freed): the record that could
// not be written goes, and the record is made again. False where the copy
// still cannot be kept.
bool FileReplacement::KeepOldContent() {
  if (keptCopy_->Keep(target_, content_->Print())) return true;
  if (!DiskFull(keptCopy_->Error()) || !content_->UsedFolder() || !content_->MoveToMemory() ||
      !keptCopy_->ForgetRecord()) {
    return false;
  }
  return keptCopy_->Keep(target_, content_->Print());
}

void FileReplacement::Abandon() {
  // The temporary goes only while its name still holds the file this save
  // made: a file another program put under that name meanwhile stays.
  const int made = stream_ && !content_ ? ::fileno(stream_) : written_;
  if (!temporary_.empty()) RemoveLocked(AT_FDCWD, temporary_.c_str(), made);
  temporary_.clear();
  if (stream_ && !content_) std::fclose(stream_);
  stream_ = nullptr;
  content_.reset();
  if (copying_.joinable()) copying_.join();
  keptCopy_.reset();
  if (written_ >= 0) {
    ::close(written_);
    written_ = -1;
  }
  // Closing the file ends the lock.
  if (existing_ >= 0) {
    ::close(existing_);
    existing_ = -1;
  }
  inPlace_ = false;
}

bool FileReplacement::Write(const void* data, size_t size) {
  if (!stream_ || failed_) return false;
  if (size != 0 && std::fwrite(data, 1, size, stream_) != size) {
    Failed(errno);
    failed_ = true;
  }
  return !failed_;
}

bool FileReplacement::StillAsSeen(const SeenFile& seen) {
  if (!stream_) return false;
  if (!seen.read || existing_ < 0 || !platform::StillAsSeen(existing_, seen)) {
    fileChanged_ = true;
    Abandon();
    return false;
  }
  expected_ = seen.identity;
  return true;
}

// Puts the synced temporary file at the target's path. The pairs kept for the
// file it replaces are told first what is put there (ended after the rename,
// the next judgement knows the new file as what this save or Restore wrote),
// then whether it is there.
bool FileReplacement::RenameIntoPlace() {
  const std::optional<FileIdentity> before = existing_ >= 0 ? IdentityOfOpenFile(existing_) : std::nullopt;
  std::optional<ContentPrint> print;
  if (before) TellKeptPairsOfWrite(*before, kind_, began_, WriteNews::kPutting, written_, print);
  const bool put = PutAtPath();
  if (before) {
    const std::optional<FileIdentity> there = IdentityOfPath(target_);
    const std::optional<FileIdentity> written = IdentityOfOpenFile(written_);
    const bool isThere = there && written && platform::SameFile(*written, *there);
    TellKeptPairsOfWrite(*before, kind_, began_, isThere ? WriteNews::kPut : WriteNews::kNotPut, written_, print);
  }
  return put;
}

// The rename itself. A restore's goes there only in place of the file it
// expects: the two names are exchanged, and the file that came out is
// checked; where it is another (a program that takes no lock put it at the
// path meanwhile), they are exchanged back and that file stays. On a file
// system without the exchange, the path is checked just before the rename.
bool FileReplacement::PutAtPath() {
  if (!expected_) return ::rename(temporary_.c_str(), target_.c_str()) == 0 || Failed(errno);
  if (RestoreRenamePause()) RestoreRenamePause()();
  if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return Failed(errno);
    const std::optional<FileIdentity> there = IdentityOfPath(target_);
    if (!there || !platform::SameFile(*expected_, *there)) {
      fileChanged_ = true;
      return false;
    }
    return ::rename(temporary_.c_str(), target_.c_str()) == 0 || Failed(errno);
  }
  if (RestoreExchangedPause()) RestoreExchangedPause()();
  const std::optional<FileIdentity> out = IdentityOfPath(temporary_);
  if (out && platform::SameFile(*expected_, *out)) {
    ::unlink(temporary_.c_str());
    return true;
  }
  fileChanged_ = true;
  if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
    // The other file stays under the temporary name, and the restored content
    // at the path: nothing is removed.
    temporary_.clear();
  }
  return false;
}

SaveResult FileReplacement::Commit() {
  SaveResult result;
  if (stream_) {
    if (inPlace_) {
      result = CommitInPlace();
    } else {
      result.saved = CommitBeside();
    }
  }
  result.fileInUse = inUse_;
  result.fileChanged = fileChanged_;
  if (!result.saved) {
    failed_ = true;
    if (result.error == 0) result.error = error_;
    result.fileAsItWas = existed_ && !inUse_ && result.damagedFile.empty();
  }
  Abandon();
  return result;
}

bool FileReplacement::CommitBeside() {
  // A descriptor of the temporary outlives its stream, by which its name is
  // known to hold it still (Abandon).
  written_ = ::fcntl(::fileno(stream_), F_DUPFD_CLOEXEC, 0);
  bool good = !failed_ && std::fflush(stream_) == 0 && !std::ferror(stream_);
  if (!good) Failed(errno);
  // The writes may have cleared set-id bits: the mode is given again.
  good = good && ::fchmod(::fileno(stream_), mode_) == 0 && ::fsync(::fileno(stream_)) == 0;
  if (!good) Failed(errno);
  const bool closed = std::fclose(stream_) == 0;
  if (!closed) Failed(errno);
  stream_ = nullptr;
  if (!good || !closed) return false;
  if (!RenameIntoPlace()) return false;
  temporary_.clear();
  SyncFolder(FolderOf(target_));
  return true;
}

SaveResult FileReplacement::CommitInPlace() {
  stream_ = nullptr;
  const bool gathered = content_->Close();
  if (!gathered) Failed(errno);
  if (copying_.joinable()) copying_.join();
  // Where the content could not be gathered whole (a full disk), the save did
  // not begin.
  if (failed_ || !gathered) return {};
  if (!oldCopied_) oldCopied_ = CopyOldContentAgain();
  const bool kept = oldCopied_ && KeepOldContent();
  // The sync decided: closing the synced file (in Abandon) changes nothing on
  // the disk, and a failed save has put back what it could.
  return WriteInPlace(existing_, target_, *content_, mode_, *keptCopy_, kept, oldSize_);
}

void SetWriteAccessCheck(std::function<bool(const std::string& path)> check) {
  WriteAccessCheck() = std::move(check);
}

void SetFileSystemReservation(bool used) { FileSystemReservation() = used; }

void SetSaveLockWait(std::chrono::milliseconds wait) { SaveLockWait() = wait; }

std::chrono::milliseconds SaveLockWaitTime() { return SaveLockWait(); }

void SetInPlaceFileCalls(InPlaceFileCalls calls) { InPlaceCalls() = std::move(calls); }

void SetSaveWaitHooks(SaveWaitHooks hooks) { WaitHooks() = std::move(hooks); }

void SetLockTryObserver(std::function<void()> observer) { LockTryObserver() = std::move(observer); }

void SetRestoreRenamePause(std::function<void()> pause) { RestoreRenamePause() = std::move(pause); }

void SetRestoreExchangedPause(std::function<void()> pause) { RestoreExchangedPause() = std::move(pause); }

SaveResult ReplaceFileContent(const std::string& path, std::string_view bytes) {
  FileReplacement file(path);
  file.Write(bytes);
  return file.Commit();
}

RestoreResult RestoreKeptCopy(const LeftCopy& left) {
  ChosenCopy copy(left);
  return RestoreKeptCopy(left, copy);
}

RestoreResult RestoreKeptCopy(const LeftCopy& left, ChosenCopy& copy) {
  RestoreResult result;
  const auto ended = [&result](ChoiceOutcome outcome) {
    result.outcome = outcome;
    return result;
  };
  // A save that did not commit: another file at the path by then, else a
  // failed save.
  const auto failed = [&](SaveResult save) {
    result.save = std::move(save);
    return ended(result.save.fileChanged ? ChoiceOutcome::kFileChanged : ChoiceOutcome::kSaveFailed);
  };
  // Only the file the copy was kept for, as the box showed it.
  if (!MayRestore(left)) return ended(ChoiceOutcome::kFileChanged);
  // The copy is held (no one else acts on it) from before the file is locked
  // until after the pair is gone.
  if (!copy.Held() || !copy.StillNamed()) {
    return ended(copy.InUse() ? ChoiceOutcome::kCopyInUse : ChoiceOutcome::kCopyChanged);
  }
  PauseChoice();
  FileReplacement file(left.file, SaveKind::kRestore);
  if (!file.Opened() || !file.StillAsSeen(left.seen)) return failed(file.Commit());
  PrintMaker print;
  if (!print.Ready()) return failed(SaveResult{});
  bool written = true;
  const bool read = copy.Read([&](const char* data, size_t size) {
    print.Add(data, size);
    written = file.Write(data, size);
    return written;
  });
  // A write that failed (a full disk) abandons the save: its commit says why,
  // and that the file is as it was.
  if (!written) return failed(file.Commit());
  if (!read) return ended(ChoiceOutcome::kCopyUnreadable);
  if (print.Print() != left.copyPrint) return ended(ChoiceOutcome::kCopyChanged);
  result.save = file.Commit();
  if (!result.save.saved) return failed(std::move(result.save));
  return ended(copy.Remove() ? ChoiceOutcome::kDone : ChoiceOutcome::kDoneCopyStays);
}

}  // namespace platform
