#include "platform/kept_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <random>
#include <utility>

#include "platform/clock.h"
#include "platform/paths.h"

namespace platform {
namespace {

// What a copy's name is followed by in the name of its record.
constexpr std::string_view kRecordEnding = ".path";
constexpr std::string_view kCopyNameMark = ".before-save-";
// The end of a temporary name: the names a copy and a record take end in a
// digit and in kRecordEnding.
constexpr std::string_view kTemporaryEnding = ".before-save-unfinished";
// Names of the copies of one file kept within one second.
constexpr int kCopyNames = 100;
// The longest start of a file's name a copy's name takes, which leaves room
// for the rest of it and the record's ending within the longest name a folder
// holds.
constexpr size_t kCopyNameStart = NAME_MAX - 40;
// The longest record: two lines of lengths and hashes, and a path.
constexpr size_t kLongestRecord = 2 * 64 + PATH_MAX;
constexpr size_t kBlock = 1 << 20;

bool IsTemporary(std::string_view name) { return name.size() > kTemporaryEnding.size() && name.ends_with(kTemporaryEnding); }
bool IsRecord(std::string_view name) {
  return name.size() > kRecordEnding.size() && name.ends_with(kRecordEnding) && name.find(kCopyNameMark) != name.npos;
}
bool IsCopy(std::string_view name) {
  return name.find(kCopyNameMark) != name.npos && !IsTemporary(name) && !IsRecord(name);
}

// The name of the copy a record is beside.
std::string CopyOf(const std::string& record) { return record.substr(0, record.size() - kRecordEnding.size()); }

// The lock of a save on an open file, taken without waiting; false only when
// another holds it (a file system without locks has none to hold).
bool TryLock(int fd, int kind) {
  for (;;) {
    if (::flock(fd, kind | LOCK_NB) == 0) return true;
    if (errno != EINTR) return errno != EWOULDBLOCK;
  }
}

int OpenEntry(int folder, const std::string& name) {
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat info;
  if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool EntryExists(int folder, const std::string& name) {
  struct stat info;
  return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// The record goes, then its copy: a copy without a record is never named.
void RemovePair(int folder, const std::string& record) {
  ::unlinkat(folder, record.c_str(), 0);
  ::unlinkat(folder, CopyOf(record).c_str(), 0);
}

// Removes an entry that no save holds.
void RemoveUnheld(int folder, const std::string& name) {
  const int fd = OpenEntry(folder, name);
  if (fd < 0) return;
  if (TryLock(fd, LOCK_EX)) ::unlinkat(folder, name.c_str(), 0);
  ::close(fd);
}

// Gives the entry `from` the name `to`, unless that name is taken (EEXIST); on
// a file system without the exclusive rename, by a second name, then the first
// goes.
bool Rename(int folder, const std::string& from, const std::string& to) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return false;
  ::unlinkat(folder, from.c_str(), 0);
  return true;
}

std::vector<std::string> EntryNames(int folder) {
  std::vector<std::string> names;
  const int listed = ::dup(folder);
  DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
  if (entries == nullptr) {
    if (listed >= 0) ::close(listed);
    return names;
  }
  while (const dirent* entry = ::readdir(entries)) {
    if (std::string_view(entry->d_name).find(kCopyNameMark) != std::string_view::npos) names.emplace_back(entry->d_name);
  }
  ::closedir(entries);
  std::sort(names.begin(), names.end());
  return names;
}

using ReadCall = std::function<ssize_t(int fd, void* data, size_t size, off_t offset)>;

ssize_t SystemRead(int fd, void* data, size_t size, off_t offset) { return ::pread(fd, data, size, offset); }

// Reads up to `size` bytes at `offset`, retrying an interrupted read.
ssize_t ReadSome(const ReadCall& read, int fd, char* data, size_t size, off_t offset) {
  for (;;) {
    const ssize_t got = read(fd, data, size, offset);
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool WriteAll(int fd, const char* data, size_t size, off_t offset,
              const std::function<ssize_t(int, const void*, size_t, off_t)>& write) {
  size_t done = 0;
  while (done < size) {
    const ssize_t written = write(fd, data + done, size - done, offset + static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

struct HashState {
  HashState() : state(XXH3_createState()) {
    if (state) XXH3_128bits_reset(state);
  }
  ~HashState() { XXH3_freeState(state); }
  HashState(const HashState&) = delete;
  HashState& operator=(const HashState&) = delete;
  ContentPrint Print(uint64_t length) const {
    const XXH128_hash_t hash = XXH3_128bits_digest(state);
    return {length, hash.high64, hash.low64};
  }
  XXH3_state_t* state;
};

// Streams the file from offset 0 to its end through `each` (a block at a
// time); the length, or -1 when a read failed or `each` said stop.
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

// The print of an open file's content; none when it cannot be read whole.
std::optional<ContentPrint> PrintOfFile(int fd) {
  HashState hash;
  if (!hash.state) return std::nullopt;
  const off_t length = StreamFile(fd, SystemRead, [&](const char* data, size_t size, off_t) {
    return XXH3_128bits_update(hash.state, data, size) == XXH_OK;
  });
  if (length < 0) return std::nullopt;
  return hash.Print(static_cast<uint64_t>(length));
}

std::string PrintLine(const char* label, const ContentPrint& print) {
  char line[96];
  std::snprintf(line, sizeof line, "%s %llu %016llx%016llx\n", label, static_cast<unsigned long long>(print.length),
                static_cast<unsigned long long>(print.high), static_cast<unsigned long long>(print.low));
  return line;
}

// A record's content. `known` when it holds the prints; a record of an earlier
// version holds the path alone.
struct Record {
  bool known = false;
  ContentPrint old;
  ContentPrint saved;
  std::string file;
};

std::string RecordText(const Record& record) {
  return PrintLine("old", record.old) + PrintLine("new", record.saved) + record.file;
}

bool ReadNumber(std::string_view& text, uint64_t& value, int base, size_t digits = 0) {
  const char* end = text.data() + (digits != 0 ? std::min(digits, text.size()) : text.size());
  const auto [stop, error] = std::from_chars(text.data(), end, value, base);
  if (error != std::errc() || stop == text.data() || (digits != 0 && stop != text.data() + digits)) return false;
  text.remove_prefix(static_cast<size_t>(stop - text.data()));
  return true;
}

bool ReadPrintLine(std::string_view& text, std::string_view label, ContentPrint& print) {
  if (!text.starts_with(label) || text.size() <= label.size() || text[label.size()] != ' ') return false;
  text.remove_prefix(label.size() + 1);
  if (!ReadNumber(text, print.length, 10) || text.empty() || text.front() != ' ') return false;
  text.remove_prefix(1);
  if (!ReadNumber(text, print.high, 16, 16) || !ReadNumber(text, print.low, 16, 16)) return false;
  if (text.empty() || text.front() != '\n') return false;
  text.remove_prefix(1);
  return true;
}

// A path has 1 to PATH_MAX bytes, none of them 0.
bool IsPath(std::string_view text) { return !text.empty() && text.size() <= PATH_MAX && text.find('\0') == text.npos; }

std::optional<Record> ParseRecord(std::string_view text) {
  Record record;
  if (text.starts_with("old ")) {
    record.known = true;
    if (!ReadPrintLine(text, "old", record.old) || !ReadPrintLine(text, "new", record.saved)) return std::nullopt;
  }
  if (!IsPath(text)) return std::nullopt;
  record.file = std::string(text);
  return record;
}

std::optional<Record> ReadRecord(int folder, const std::string& name) {
  const int fd = OpenEntry(folder, name);
  if (fd < 0) return std::nullopt;
  std::string text(kLongestRecord + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t read = ReadSome(SystemRead, fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (read <= 0) break;
    got += static_cast<size_t>(read);
  }
  ::close(fd);
  if (got > kLongestRecord) return std::nullopt;
  text.resize(got);
  return ParseRecord(text);
}

// Whether two paths name one file: the same text, or the same file now.
bool SameFile(const std::string& recorded, const std::string& path) {
  if (recorded == AbsolutePath(path)) return true;
  struct stat a;
  struct stat b;
  return ::stat(recorded.c_str(), &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

enum class Verdict { kInProgress, kLostNothing, kDamaged, kMayBeDamaged };

// Judges the record `record` and its copy, read under the copy's lock: both go
// when the file lost nothing. The copy of a damaged file, or one that may be.
std::optional<LeftCopy> Judge(int folder, const std::string& record) {
  const int copy = OpenEntry(folder, CopyOf(record));
  if (copy < 0) return std::nullopt;
  Verdict verdict = Verdict::kInProgress;
  const std::optional<Record> parsed = TryLock(copy, LOCK_EX) ? ReadRecord(folder, record) : std::nullopt;
  if (parsed) {
    // A file that is gone, or is not a file, may have been put away by the
    // user: it may be damaged.
    verdict = Verdict::kMayBeDamaged;
    struct stat info;
    int file = -1;
    // Only a regular file is opened: a device or a pipe is neither content.
    if (::stat(parsed->file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      file = ::open(parsed->file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      if (file >= 0 && !TryLock(file, LOCK_SH)) verdict = Verdict::kInProgress;
    }
    if (file >= 0 && verdict != Verdict::kInProgress) {
      const off_t length = ::fstat(file, &info) == 0 ? info.st_size : -1;
      const auto matches = [&](const ContentPrint& print) { return static_cast<uint64_t>(length) == print.length; };
      if (parsed->known) {
        verdict = Verdict::kDamaged;
        if (length >= 0 && (matches(parsed->old) || matches(parsed->saved))) {
          const std::optional<ContentPrint> print = PrintOfFile(file);
          if (print && (*print == parsed->old || *print == parsed->saved)) verdict = Verdict::kLostNothing;
        }
      } else {
        struct stat kept;
        if (::fstat(copy, &kept) == 0 && kept.st_size == length) {
          const std::optional<ContentPrint> print = PrintOfFile(file);
          if (print && print == PrintOfFile(copy)) verdict = Verdict::kLostNothing;
        }
      }
    }
    if (verdict == Verdict::kLostNothing) RemovePair(folder, record);
    if (file >= 0) ::close(file);
  }
  ::close(copy);
  if (verdict != Verdict::kDamaged && verdict != Verdict::kMayBeDamaged) return std::nullopt;
  return LeftCopy{parsed->file, UserFolder() + CopyOf(record), verdict == Verdict::kDamaged};
}

// The user folder, open while it lives; -1 when it may not be used.
class OpenedUserFolder {
 public:
  OpenedUserFolder() : fd_(OpenUserFolder(false)) {}
  ~OpenedUserFolder() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenedUserFolder(const OpenedUserFolder&) = delete;
  OpenedUserFolder& operator=(const OpenedUserFolder&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The records of the user folder that name the file `path`, by name.
std::vector<std::string> RecordsOf(int folder, const std::string& path) {
  std::vector<std::string> records;
  for (const std::string& name : EntryNames(folder)) {
    if (!IsRecord(name)) continue;
    const std::optional<Record> record = ReadRecord(folder, name);
    if (record && SameFile(record->file, path)) records.push_back(name);
  }
  return records;
}

}  // namespace

ContentPrint PrintOf(std::string_view bytes) {
  const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
  return {bytes.size(), hash.high64, hash.low64};
}

KeptCopy::~KeptCopy() {
  if (!temporaryCopy_.empty()) ::unlinkat(folder_, temporaryCopy_.c_str(), 0);
  if (!temporaryRecord_.empty()) ::unlinkat(folder_, temporaryRecord_.c_str(), 0);
  for (int fd : {copy_, record_, folder_}) {
    if (fd >= 0) ::close(fd);
  }
}

bool KeptCopy::Make(int file, const std::string& path, std::string_view newContent, off_t& oldSize) {
  folder_ = OpenUserFolder(true);
  if (folder_ < 0) return false;
  const std::tm now = LocalTimeNow();
  char stamp[32];
  if (std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &now) == 0) return false;
  auto syncOf = [this](int fd) { return calls_.sync ? calls_.sync(fd) : ::fsync(fd); };
  auto reached = [this](InPlaceStage stage) {
    if (calls_.reached) calls_.reached(stage);
  };

  // Under temporary names, each held by the saver's lock from its making on.
  std::random_device random;
  auto makeTemporary = [&](std::string& name) {
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string candidate = ".";
      for (int i = 0; i < 12; ++i) candidate += kLetters[random() % (sizeof kLetters - 1)];
      candidate += kTemporaryEnding;
      const int fd =
          ::openat(folder_, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) return -1;
      name = candidate;
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return -1;
      }
      return fd;
    }
    return -1;
  };

  copy_ = makeTemporary(temporaryCopy_);
  if (copy_ < 0) return false;
  HashState hash;
  if (!hash.state) return false;
  const ReadCall read = calls_.read ? calls_.read : ReadCall(SystemRead);
  const off_t copied = StreamFile(file, read, [&](const char* data, size_t size, off_t at) {
    return XXH3_128bits_update(hash.state, data, size) == XXH_OK && WriteAll(copy_, data, size, at, ::pwrite);
  });
  if (copied < 0 || syncOf(copy_) != 0) return false;
  oldSize = copied;

  Record content;
  content.known = true;
  content.old = hash.Print(static_cast<uint64_t>(copied));
  content.saved = PrintOf(newContent);
  content.file = AbsolutePath(path);
  const std::string text = RecordText(content);
  record_ = makeTemporary(temporaryRecord_);
  if (record_ < 0 || !WriteAll(record_, text.data(), text.size(), 0, ::pwrite) || syncOf(record_) != 0) return false;
  reached(InPlaceStage::kCopyWhole);

  // The copy takes its name, never one that is taken, nor one whose record's
  // name is.
  const std::string name = NameOf(path);
  size_t start = std::min(name.size(), kCopyNameStart);
  while (start < name.size() && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80) --start;  // whole characters
  const std::string first = name.substr(0, start) + std::string(kCopyNameMark) + stamp;
  for (int number = 1; number <= kCopyNames && name_.empty(); ++number) {
    const std::string candidate = number == 1 ? first : first + "-" + std::to_string(number);
    if (EntryExists(folder_, candidate + std::string(kRecordEnding))) continue;
    if (Rename(folder_, temporaryCopy_, candidate)) {
      name_ = candidate;
    } else if (errno != EEXIST) {
      return false;
    }
  }
  if (name_.empty()) return false;
  temporaryCopy_.clear();
  reached(InPlaceStage::kCopyNamed);

  const std::string record = name_ + std::string(kRecordEnding);
  if (!Rename(folder_, temporaryRecord_, record)) {
    ::unlinkat(folder_, name_.c_str(), 0);
    name_.clear();
    return false;
  }
  temporaryRecord_.clear();
  if (syncOf(folder_) != 0) {
    RemovePair(folder_, record);
    name_.clear();
    return false;
  }
  reached(InPlaceStage::kCopyKept);
  return true;
}

off_t KeptCopy::CopyBack(int file, const std::function<ssize_t(int, const void*, size_t, off_t)>& write) const {
  return StreamFile(copy_, SystemRead,
                    [&](const char* data, size_t size, off_t at) { return WriteAll(file, data, size, at, write); });
}

void KeptCopy::Remove() {
  if (name_.empty()) return;
  ::unlinkat(folder_, (name_ + std::string(kRecordEnding)).c_str(), 0);
  if (calls_.reached) calls_.reached(InPlaceStage::kRecordRemoved);
  ::unlinkat(folder_, name_.c_str(), 0);
  name_.clear();
}

std::string KeptCopy::Path() const { return UserFolder() + name_; }

std::vector<LeftCopy> JudgeCopiesLeftBySaves() {
  std::vector<LeftCopy> left;
  const OpenedUserFolder folder;
  if (folder.fd() < 0) return left;
  const std::vector<std::string> names = EntryNames(folder.fd());
  for (const std::string& name : names) {
    if (IsTemporary(name) || (IsCopy(name) && !EntryExists(folder.fd(), name + std::string(kRecordEnding)))) {
      RemoveUnheld(folder.fd(), name);
    }
  }
  for (const std::string& name : names) {
    if (!IsRecord(name)) continue;
    if (!EntryExists(folder.fd(), CopyOf(name))) {
      RemoveUnheld(folder.fd(), name);
    } else if (std::optional<LeftCopy> damaged = Judge(folder.fd(), name)) {
      left.push_back(std::move(*damaged));
    }
  }
  return left;
}

std::optional<LeftCopy> CopyKeptBesideDamagedFile(const std::string& path) {
  const OpenedUserFolder folder;
  if (folder.fd() < 0) return std::nullopt;
  for (const std::string& record : RecordsOf(folder.fd(), path)) {
    if (std::optional<LeftCopy> damaged = Judge(folder.fd(), record)) return damaged;
  }
  return std::nullopt;
}

void RemoveEarlierCopiesOf(const std::string& path) {
  const OpenedUserFolder folder;
  if (folder.fd() < 0) return;
  for (const std::string& record : RecordsOf(folder.fd(), path)) {
    const int copy = OpenEntry(folder.fd(), CopyOf(record));
    if (copy < 0) continue;
    if (TryLock(copy, LOCK_EX)) RemovePair(folder.fd(), record);
    ::close(copy);
  }
}

}  // namespace platform
