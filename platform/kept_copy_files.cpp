// The file calls of the kept copy: locks without waiting, entries, streams,
// prints of open files, kernel copies and what statx tells.
#include "platform/kept_copy_parts.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <memory>
#include <new>
#include <random>

#include "platform/paths.h"
#include "platform/unheld_entry.h"

namespace platform::kept {

int OpenEntry(int folder, const std::string& name, int access) {
  // O_NOFOLLOW makes a link at the name fail to open, and O_NONBLOCK keeps the open of a pipe from
  // waiting for its other end. The check after it lets through regular files only, so a caller
  // gets either such a file, which it must close, or a negative number.
  const int fd = ::openat(folder, name.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat info;
  if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int MakeTemporaryEntry(int folder, std::string& name) {
  std::random_device random;
  return MakeHeldFile(folder, [&](std::string& made) {
    std::string candidate(1 + kTemporaryLetters, '.');
    // Starts at 1, so the dot at index 0 stays and the name is a hidden one.
    for (size_t i = 1; i < candidate.size(); ++i) candidate[i] = kLetters[random() % (sizeof kLetters - 1)];
    made = candidate.append(kTemporaryEnding);
    // O_EXCL makes a name already taken fail instead of opening the entry that has it.
    return ::openat(folder, made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  }, name);
}

// Looks at the entry itself, so a link whose target is gone still exists. A failure of any kind
// reads as false, not only a missing name.
bool EntryExists(int folder, const std::string& name) {
  struct stat info;
  return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

ssize_t SystemRead(int fd, void* data, size_t size, off_t offset) { return ::pread(fd, data, size, offset); }

ssize_t ReadSome(const ReadCall& read, int fd, char* data, size_t size, off_t offset) {
  for (;;) {
    const ssize_t got = read(fd, data, size, offset);
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Goes on after short writes: with 10 bytes for offset 100, a first write of 4 is followed by one
// of 6 at 104. A size of 0 succeeds without a call.
bool WriteAll(int fd, const char* data, size_t size, off_t offset, const WriteCall& write) {
  size_t done = 0;
  while (done < size) {
    const ssize_t written = write(fd, data + done, size - done, offset + static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure, else the loop could turn forever.
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

// Returns the number of bytes handed to `each`, which is 0 for an empty file, or -1 when the block
// cannot be allocated, a read fails or `each` returns false. A short read is not the end; only a
// read of 0 is.
off_t StreamFile(int fd, const ReadCall& read, const std::function<bool(const char*, size_t, off_t)>& each) {
  const std::unique_ptr<char[]> block(new (std::nothrow) char[kBlock]);
  if (!block) return -1;
  off_t at = 0;
  for (;;) {
    const ssize_t got = ReadSome(read, fd, block.get(), kBlock, at);
    if (got < 0) return -1;
    if (got == 0) return at;
    if (!each(block.get(), static_cast<size_t>(got), at)) return -1;
    at += got;
  }
}

std::optional<ContentPrint> PrintOfFile(int fd) {
  PrintMaker print;
  if (!print.Ready()) return std::nullopt;
  const off_t length = StreamFile(fd, SystemRead, [&](const char* data, size_t size, off_t) {
    print.Add(data, size);
    return true;
  });
  if (length < 0) return std::nullopt;
  return print.Print();
}

// Tries to share the whole content by a clone, then copies within the kernel. Returns the length,
// -1 when nothing was copied because the kernel cannot copy between these files, or -2 for any
// other failure.
off_t KernelCopy(int from, int to) {
  if (::ioctl(to, FICLONE, from) == 0) {
    struct stat info;
    return ::fstat(to, &info) == 0 ? info.st_size : -2;
  }
  // With offsets passed by pointer the kernel advances these two and leaves the positions of both
  // descriptors alone.
  loff_t in = 0;
  loff_t out = 0;
  for (;;) {
    const ssize_t copied = ::copy_file_range(from, &in, to, &out, size_t{1} << 30, 0);
    if (copied > 0) continue;
    if (copied == 0) return out;
    if (errno == EINTR) continue;
    const bool unable = errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
    // EXDEV with `out` at 0 gives -1; the same error after 4096 bytes gives -2, as the target
    // already holds a part.
    return out == 0 && unable ? -1 : -2;
  }
}

namespace {

int64_t Nanoseconds(const statx_timestamp& time) { return time.tv_sec * int64_t{1000000000} + time.tv_nsec; }

}  // namespace

std::optional<Facts> FactsOf(int dirfd, const char* path, int flags) {
  struct statx info {};
  if (::statx(dirfd, path, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
    return std::nullopt;
  }
  Facts facts;
  facts.identity = {makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino, 0, 0};
  // Not every file system tells a birth time. Both birth fields then stay 0, which SameFile takes
  // as unknown.
  const bool born = (info.stx_mask & STATX_BTIME) != 0;
  if (born) {
    facts.identity.born = info.stx_btime.tv_sec;
    facts.identity.bornNanoseconds = info.stx_btime.tv_nsec;
  }
  facts.changed = Nanoseconds(info.stx_ctime);
  // Without a birth time the stamp is the change time, so any later change of the inode makes
  // IsCopyKnown fail.
  facts.stamp = born ? Nanoseconds(info.stx_btime) : facts.changed;
  facts.regular = S_ISREG(info.stx_mode);
  facts.size = static_cast<off_t>(info.stx_size);
  return facts;
}
// The empty path with AT_EMPTY_PATH asks about the descriptor itself, whatever its name has
// become.
std::optional<Facts> FactsOf(int fd) { return FactsOf(fd, "", AT_EMPTY_PATH); }
std::optional<FileIdentity> IdentityOf(int fd) {
  const std::optional<Facts> facts = FactsOf(fd);
  return facts ? std::optional(facts->identity) : std::nullopt;
}
void KnowCopy(LeftCopy& left, const Facts& facts) {
  left.copyDevice = facts.identity.device;
  left.copyInode = facts.identity.inode;
  left.copyStamp = facts.stamp;
}
bool IsCopyKnown(const LeftCopy& left, const Facts& facts) {
  return facts.identity.device == left.copyDevice && facts.identity.inode == left.copyInode &&
         facts.stamp == left.copyStamp;
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  // No flag against links here: the identity is that of the file a link leads to.
  const std::optional<Facts> facts = FactsOf(AT_FDCWD, path.c_str(), 0);
  return facts ? std::optional(facts->identity) : std::nullopt;
}

Closer::~Closer() {
  if (fd >= 0) ::close(fd);
}

OpenedUserFolder::OpenedUserFolder() : fd_(OpenUserFolder(false)) {}

OpenedUserFolder::~OpenedUserFolder() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform::kept

namespace platform {

using namespace kept;

bool SameFile(const FileIdentity& known, const FileIdentity& now) {
  if (known.device != now.device || known.inode != now.inode) return false;
  // Birth times count only when both sides have one. An inode number can be used again after a
  // deletion, and a differing birth time then tells the two files apart.
  const bool bothBorn = (known.born != 0 || known.bornNanoseconds != 0) && (now.born != 0 || now.bornNanoseconds != 0);
  return !bothBorn || (known.born == now.born && known.bornNanoseconds == now.bornNanoseconds);
}

bool StillAsSeen(int fd, const SeenFile& seen) {
  if (!seen.there) return false;
  const std::optional<Facts> facts = FactsOf(fd);
  if (!facts || !SameFile(seen.identity, facts->identity)) return false;
  // A file whose content was never read is compared by change time, so even a change of mode fails
  // it. One that was read is read whole again and compared by print, whatever its change time.
  if (!seen.read) return facts->changed == seen.changed;
  const std::optional<ContentPrint> print = PrintOfFile(fd);
  return print && *print == seen.print;
}

ContentPrint PrintOf(std::string_view bytes) {
  // Gives the same print as a PrintMaker fed these bytes in pieces, so prints from either way can
  // be compared.
  const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
  return {bytes.size(), hash.high64, hash.low64};
}

PrintMaker::PrintMaker() : state_(XXH3_createState()) {
  if (state_ != nullptr) XXH3_128bits_reset(static_cast<XXH3_state_t*>(state_));
}

PrintMaker::~PrintMaker() { XXH3_freeState(static_cast<XXH3_state_t*>(state_)); }

void PrintMaker::Add(const char* data, size_t size) {
  if (state_ == nullptr) return;
  XXH3_128bits_update(static_cast<XXH3_state_t*>(state_), data, size);
  length_ += size;
}

ContentPrint PrintMaker::Print() const {
  if (state_ == nullptr) return {};
  // The digest leaves the state as it is, so more bytes can be added afterwards.
  const XXH128_hash_t hash = XXH3_128bits_digest(static_cast<XXH3_state_t*>(state_));
  return {length_, hash.high64, hash.low64};
}

std::optional<FileIdentity> IdentityOfPath(const std::string& path) { return IdentityOf(path); }

std::optional<FileIdentity> IdentityOfOpenFile(int fd) { return IdentityOf(fd); }

// A link at `name` is compared as itself, so it does not count as holding the file it leads to.
// The answer is true only of the moment of the calls.
bool NameHolds(int folder, const char* name, int fd) {
  struct stat named;
  struct stat opened;
  return fd >= 0 && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &opened) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}


bool RenameWithoutReplacing(int folder, const std::string& from, const std::string& to) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two errors mean the kernel or file system lacks the call or its flag. Any other, such as
  // EEXIST for a taken name, is the final answer.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A hard link also fails when `to` exists, so nothing is replaced. Until the old name is
  // removed, the file has both names.
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return false;
  ::unlinkat(folder, from.c_str(), 0);
  return true;
}

}  // namespace platform
