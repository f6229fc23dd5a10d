#include "platform/kept_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <random>
#include <system_error>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>

#include "platform/paths.h"
#include "platform/state_reset.h"

namespace platform {
namespace {

// What a copy's name is followed by in the name of its record.
constexpr std::string_view kRecordEnding = ".path";
constexpr std::string_view kCopyNameMark = ".before-save-";
// The end of a temporary name, after a dot and kTemporaryLetters letters.
constexpr std::string_view kTemporaryEnding = ".before-save-unfinished";
constexpr size_t kTemporaryLetters = 12;
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
// Names of the copies of one file kept within one second.
constexpr int kCopyNames = 100;
// The longest start of a file's name a copy's name takes, which leaves room
// for the rest of it and the record's ending within the longest name a folder
// holds.
constexpr size_t kCopyNameStart = NAME_MAX - 40;
// The earlier unfinished saves of a file a record names at most (the earliest).
constexpr size_t kEarlierSaves = 16;
// The longest record: three lines of lengths, hashes and the identity, a line
// for each earlier save (a length, a hash and a copy's name), and a path.
constexpr size_t kLongestRecord = 3 * 64 + kEarlierSaves * (64 + NAME_MAX) + PATH_MAX;
constexpr size_t kBlock = 1 << 20;

bool IsDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A temporary name as a save gives it: a dot, the letters, the ending.
bool IsTemporary(std::string_view name) {
  if (name.size() != 1 + kTemporaryLetters + kTemporaryEnding.size() || name.front() != '.' ||
      !name.ends_with(kTemporaryEnding)) {
    return false;
  }
  const std::string_view letters = name.substr(1, kTemporaryLetters);
  return letters.find_first_not_of(kLetters) == letters.npos;
}

// The date and time in a copy's name as a save gives it, "<file's
// name>.before-save-YYYYMMDD-HHMMSS" and an optional "-<n>" (2 to kCopyNames),
// as "YYYY-MM-DD HH:MM:SS"; none for any other name.
std::optional<std::string> CopyNameTime(std::string_view name) {
  const size_t mark = name.rfind(kCopyNameMark);
  if (mark == name.npos || mark == 0) return std::nullopt;
  std::string_view stamp = name.substr(mark + kCopyNameMark.size());
  if (stamp.size() > 15) {
    const std::string_view number = stamp.substr(15);
    int value = 0;
    if (number.size() < 2 || number.front() != '-' || number[1] == '0' || !IsDigits(number.substr(1)) ||
        std::from_chars(number.data() + 1, number.data() + number.size(), value).ec != std::errc() || value < 2 ||
        value > kCopyNames) {
      return std::nullopt;
    }
    stamp = stamp.substr(0, 15);
  }
  if (stamp.size() != 15 || !IsDigits(stamp.substr(0, 8)) || stamp[8] != '-' || !IsDigits(stamp.substr(9))) {
    return std::nullopt;
  }
  std::string text;
  text.append(stamp.substr(0, 4)).append("-").append(stamp.substr(4, 2)).append("-").append(stamp.substr(6, 2));
  text.append(" ").append(stamp.substr(9, 2)).append(":").append(stamp.substr(11, 2)).append(":");
  text.append(stamp.substr(13, 2));
  return text;
}

bool IsCopy(std::string_view name) { return CopyNameTime(name).has_value(); }

// A copy's (or its record's) place among the copies named in its second: 1,
// or the number after the time.
int CopyNameNumber(std::string_view name) {
  if (name.ends_with(kRecordEnding)) name.remove_suffix(kRecordEnding.size());
  const size_t mark = name.rfind(kCopyNameMark);
  if (mark == name.npos) return 1;
  const std::string_view stamp = name.substr(mark + kCopyNameMark.size());
  int number = 1;
  if (stamp.size() > 16) std::from_chars(stamp.data() + 16, stamp.data() + stamp.size(), number);
  return number;
}

// The order in which saves named their copies: by the time the save began,
// then by the number after it (none before "-2"), then by the file's name.
// Names of no copy's form come first, in their own order.
bool SavedEarlier(const std::string& a, const std::string& b) {
  const auto key = [](std::string_view name) {
    if (name.ends_with(kRecordEnding)) name.remove_suffix(kRecordEnding.size());
    const size_t mark = name.rfind(kCopyNameMark);
    if (mark == name.npos || !IsCopy(name)) return std::tuple(std::string(), 0, std::string(name));
    const std::string_view stamp = name.substr(mark + kCopyNameMark.size());
    return std::tuple(std::string(stamp.substr(0, 15)), CopyNameNumber(name), std::string(name.substr(0, mark)));
  };
  return key(a) < key(b);
}
bool IsRecord(std::string_view name) {
  return name.ends_with(kRecordEnding) && IsCopy(name.substr(0, name.size() - kRecordEnding.size()));
}

// The name of the copy a record is beside.
std::string CopyOf(const std::string& record) { return record.substr(0, record.size() - kRecordEnding.size()); }

// A lock taken without waiting; false only when another holds it (a file
// system without locks has none to hold).
bool TryLock(int fd, int kind) {
  for (;;) {
    if (::flock(fd, kind | LOCK_NB) == 0) return true;
    if (errno != EINTR) return errno != EWOULDBLOCK;
  }
}

// A shared lock of the whole file as fcntl gives it, owned by the open file
// (so that no other descriptor's close in this process ends it), which a lock
// of fcntl or lockf another process holds for writing keeps out; false only
// when one is held.
bool TryRecordLock(int fd) {
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return errno != EAGAIN && errno != EACCES;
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

// Removes the entry `name` where it is still the open file `fd` (a save may
// have removed it meanwhile, and another have taken the name since); whether
// it was removed.
bool RemoveIfStill(int folder, const std::string& name, int fd) {
  return NameHolds(folder, name.c_str(), fd) && ::unlinkat(folder, name.c_str(), 0) == 0;
}

// The copy goes, then its record, each where its name still holds the entry
// opened: a named copy is never without its record by the program's own hand
// (where the copy's name holds another file, the record stays). Whether the
// copy went.
bool RemovePair(int folder, const std::string& record, int copy, int recordFd) {
  if (!RemoveIfStill(folder, CopyOf(record), copy)) return false;
  RemoveIfStill(folder, record, recordFd);
  return true;
}

// Removes an entry that no save holds.
void RemoveUnheld(int folder, const std::string& name) {
  const int fd = OpenEntry(folder, name);
  if (fd < 0) return;
  if (TryLock(fd, LOCK_EX)) {
    PauseLeftoverRemoval(name);
    RemoveIfStill(folder, name, fd);
  }
  ::close(fd);
}

// The names in a folder that hold the mark of a copy, sorted.
std::vector<std::string> EntryNames(DIR* entries) {
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(entries)) {
    if (std::string_view(entry->d_name).find(kCopyNameMark) != std::string_view::npos) names.emplace_back(entry->d_name);
  }
  ::closedir(entries);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> EntryNames(int folder) {
  const int listed = ::dup(folder);
  DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
  if (entries == nullptr) {
    if (listed >= 0) ::close(listed);
    return {};
  }
  return EntryNames(entries);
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
  PrintMaker print;
  if (!print.Ready()) return std::nullopt;
  const off_t length = StreamFile(fd, SystemRead, [&](const char* data, size_t size, off_t) {
    print.Add(data, size);
    return true;
  });
  if (length < 0) return std::nullopt;
  return print.Print();
}

// Copies the open file `from` into the empty file `to` by the kernel: a clone
// sharing its blocks, else copy_file_range. The length copied; -1 when the
// kernel copies nothing between these files (the caller streams the content
// instead), -2 when the copy failed.
off_t KernelCopy(int from, int to) {
  if (::ioctl(to, FICLONE, from) == 0) {
    struct stat info;
    return ::fstat(to, &info) == 0 ? info.st_size : -2;
  }
  loff_t in = 0;
  loff_t out = 0;
  for (;;) {
    const ssize_t copied = ::copy_file_range(from, &in, to, &out, size_t{1} << 30, 0);
    if (copied > 0) continue;
    if (copied == 0) return out;
    if (errno == EINTR) continue;
    const bool unable = errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
    return out == 0 && unable ? -1 : -2;
  }
}

// What statx tells of a file: its identity, the last change of its inode, and
// what a copy is known by (LeftCopy: its birth time, or where the file system
// keeps none the last change of its inode, in nanoseconds).
struct Facts {
  FileIdentity identity;
  int64_t changed = 0;
  int64_t stamp = 0;
  bool regular = false;
  off_t size = 0;
};

int64_t Nanoseconds(const statx_timestamp& time) { return time.tv_sec * int64_t{1000000000} + time.tv_nsec; }

std::optional<Facts> FactsOf(int dirfd, const char* path, int flags) {
  struct statx info {};
  if (::statx(dirfd, path, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
    return std::nullopt;
  }
  Facts facts;
  facts.identity = {makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino, 0, 0};
  const bool born = (info.stx_mask & STATX_BTIME) != 0;
  if (born) {
    facts.identity.born = info.stx_btime.tv_sec;
    facts.identity.bornNanoseconds = info.stx_btime.tv_nsec;
  }
  facts.changed = Nanoseconds(info.stx_ctime);
  facts.stamp = born ? Nanoseconds(info.stx_btime) : facts.changed;
  facts.regular = S_ISREG(info.stx_mode);
  facts.size = static_cast<off_t>(info.stx_size);
  return facts;
}
std::optional<Facts> FactsOf(int fd) { return FactsOf(fd, "", AT_EMPTY_PATH); }
std::optional<FileIdentity> IdentityOf(int fd) {
  const std::optional<Facts> facts = FactsOf(fd);
  return facts ? std::optional(facts->identity) : std::nullopt;
}
// The copy a judgement names is known by its identity and stamp (LeftCopy).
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
  const std::optional<Facts> facts = FactsOf(AT_FDCWD, path.c_str(), 0);
  return facts ? std::optional(facts->identity) : std::nullopt;
}

std::string PrintLine(const char* label, const ContentPrint& print) {
  char line[96];
  std::snprintf(line, sizeof line, "%s %llu %016llx%016llx\n", label, static_cast<unsigned long long>(print.length),
                static_cast<unsigned long long>(print.high), static_cast<unsigned long long>(print.low));
  return line;
}

std::string IdentityLine(const FileIdentity& identity) {
  char line[96];
  std::snprintf(line, sizeof line, "file %llu %llu %lld %u\n", static_cast<unsigned long long>(identity.device),
                static_cast<unsigned long long>(identity.inode), static_cast<long long>(identity.born),
                static_cast<unsigned>(identity.bornNanoseconds));
  return line;
}

// An earlier save of the file, unfinished when the record's save began: its
// copy's name and the old content it kept.
struct EarlierPair {
  std::string copy;
  ContentPrint old;
};

// A record's content: the old and the new content's prints, the file's
// identity, the earlier unfinished saves of the file and its path.
struct Record {
  ContentPrint old;
  ContentPrint saved;
  FileIdentity identity;
  std::vector<EarlierPair> earlier;
  std::string file;
};

std::string RecordText(const Record& record) {
  std::string text = PrintLine("old", record.old) + PrintLine("new", record.saved) + IdentityLine(record.identity);
  for (const EarlierPair& pair : record.earlier) {
    // "after <length> <hash> <copy's name>": a line end in the name would end
    // the line, and is written as '?' (the name is then only told, not found).
    std::string name = pair.copy;
    std::replace_if(name.begin(), name.end(), [](char c) { return c == '\n' || c == '\r'; }, '?');
    std::string line = PrintLine("after", pair.old);
    line.insert(line.size() - 1, " " + name);
    text += line;
  }
  return text + record.file;
}

template <class Number>
bool ReadNumber(std::string_view& text, Number& value, int base = 10, size_t digits = 0) {
  const char* end = text.data() + (digits != 0 ? std::min(digits, text.size()) : text.size());
  const auto [stop, error] = std::from_chars(text.data(), end, value, base);
  if (error != std::errc() || stop == text.data() || (digits != 0 && stop != text.data() + digits)) return false;
  text.remove_prefix(static_cast<size_t>(stop - text.data()));
  return true;
}

// Takes `word` and one blank off the text's start.
bool ReadWord(std::string_view& text, std::string_view word) {
  if (!text.starts_with(word) || text.size() <= word.size() || text[word.size()] != ' ') return false;
  text.remove_prefix(word.size() + 1);
  return true;
}

// Takes one blank, or (`last`) the line's end, off the text's start: LF as the
// program writes it, or CR LF as an editor may save it again.
bool ReadAfter(std::string_view& text, bool last) {
  if (last && text.starts_with("\r\n")) text.remove_prefix(1);
  if (text.empty() || text.front() != (last ? '\n' : ' ')) return false;
  text.remove_prefix(1);
  return true;
}

bool ReadPrint(std::string_view& text, std::string_view label, ContentPrint& print) {
  return ReadWord(text, label) && ReadNumber(text, print.length) && ReadAfter(text, false) &&
         ReadNumber(text, print.high, 16, 16) && ReadNumber(text, print.low, 16, 16);
}

bool ReadPrintLine(std::string_view& text, std::string_view label, ContentPrint& print) {
  return ReadPrint(text, label, print) && ReadAfter(text, true);
}

// An earlier save's line: its print, a blank, its copy's name (of a copy's
// form), the line's end.
bool ReadEarlierLine(std::string_view& text, EarlierPair& pair) {
  if (!ReadPrint(text, "after", pair.old) || !ReadAfter(text, false)) return false;
  const size_t end = text.find('\n');
  if (end == text.npos) return false;
  std::string_view name = text.substr(0, end);
  if (name.ends_with('\r')) name.remove_suffix(1);
  if (!IsCopy(name)) return false;
  pair.copy = std::string(name);
  text.remove_prefix(end + 1);
  return true;
}

bool ReadIdentityLine(std::string_view& text, FileIdentity& identity) {
  return ReadWord(text, "file") && ReadNumber(text, identity.device) && ReadAfter(text, false) &&
         ReadNumber(text, identity.inode) && ReadAfter(text, false) && ReadNumber(text, identity.born) &&
         ReadAfter(text, false) && ReadNumber(text, identity.bornNanoseconds) && ReadAfter(text, true);
}

// A path has 1 to PATH_MAX bytes, none of them 0.
bool IsPath(std::string_view text) { return !text.empty() && text.size() <= PATH_MAX && text.find('\0') == text.npos; }

// The paths an editor may have left of the path the program wrote: the text
// as written, without the blanks and line ends after it (line ends, CR, blanks,
// tabs), and its first line alone (a note written on a line after it).
std::vector<std::string> PathReadings(std::string_view text) {
  std::vector<std::string> readings = {std::string(text)};
  const auto add = [&readings](std::string_view reading) {
    if (IsPath(reading) && std::find(readings.begin(), readings.end(), reading) == readings.end()) {
      readings.emplace_back(reading);
    }
  };
  const size_t last = text.find_last_not_of(" \t\r\n");
  if (last != text.npos) add(text.substr(0, last + 1));
  std::string_view first = text.substr(0, text.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  add(first);
  return readings;
}

// A record as the program writes it; or as an editor saved it again: CR LF
// line ends, blanks or line ends after the path, a note on a line after it.
// Where the text has more than one reading (PathReadings), the path is the one
// reading that names an entry; where several do, which is meant cannot be
// told, and where none does, the text as written is the path only if it is
// the only reading (else whether its file is gone cannot be told): the record
// is not read.
std::optional<Record> ParseRecord(std::string_view text) {
  Record record;
  if (!ReadPrintLine(text, "old", record.old) || !ReadPrintLine(text, "new", record.saved) ||
      !ReadIdentityLine(text, record.identity)) {
    return std::nullopt;
  }
  while (text.starts_with("after ")) {
    EarlierPair pair;
    if (!ReadEarlierLine(text, pair)) return std::nullopt;
    record.earlier.push_back(std::move(pair));
  }
  if (!IsPath(text)) return std::nullopt;
  const std::vector<std::string> readings = PathReadings(text);
  if (readings.size() == 1) {
    record.file = readings.front();
    return record;
  }
  const std::string* named = nullptr;
  for (const std::string& reading : readings) {
    if (!EntryExists(AT_FDCWD, reading)) continue;
    if (named) return std::nullopt;
    named = &reading;
  }
  if (!named) return std::nullopt;
  record.file = *named;
  return record;
}

// A record's text, read from the open record `fd`; none when it cannot be read
// or is longer than any record.
std::optional<std::string> ReadRecordText(int fd) {
  std::string text(kLongestRecord + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t read = ReadSome(SystemRead, fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (read < 0) return std::nullopt;
    if (read == 0) break;
    got += static_cast<size_t>(read);
  }
  if (got > kLongestRecord) return std::nullopt;
  text.resize(got);
  return text;
}

std::optional<Record> ReadRecord(int fd) {
  const std::optional<std::string> text = ReadRecordText(fd);
  return text ? ParseRecord(*text) : std::nullopt;
}

std::optional<Record> ReadRecord(int folder, const std::string& name) {
  const int fd = OpenEntry(folder, name);
  if (fd < 0) return std::nullopt;
  std::optional<Record> record = ReadRecord(fd);
  ::close(fd);
  return record;
}

// Whether the record names the file at `path`: by the same path, or by the
// identity it recorded.
bool NamesFile(const Record& record, const std::string& path) {
  if (record.file == AbsolutePath(path)) return true;
  const std::optional<FileIdentity> now = IdentityOf(path);
  return now && SameFile(record.identity, *now);
}

// Closes a descriptor when it goes.
struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) ::close(fd);
  }
};

std::function<void()>& JudgementPause() {
  static std::function<void()> pause;
  return pause;
}

std::function<void(const std::string&)>& LeftoverRemovalPause() {
  static std::function<void(const std::string&)> pause;
  return pause;
}

const bool registered = RegisterStateReset("kept copy", [] {
  JudgementPause() = nullptr;
  LeftoverRemovalPause() = nullptr;
});

// The file a judgement reads, open and held against saves (flock and a lock of
// fcntl); `busy` when a save holds it. What it saw of the file is kept (Seen).
class JudgedFile {
 public:
  explicit JudgedFile(const std::string& path) {
    const std::optional<Facts> named = FactsOf(AT_FDCWD, path.c_str(), 0);
    if (!named) {
      state_ = errno == ENOENT || errno == ENOTDIR ? LeftCopy::State::kGone : LeftCopy::State::kUnreadable;
      seen_.there = state_ != LeftCopy::State::kGone;
      return;
    }
    seen_.there = true;
    seen_.identity = named->identity;
    seen_.changed = named->changed;
    state_ = LeftCopy::State::kUnreadable;
    // Only a regular file is opened: a device or a pipe is neither content.
    if (!named->regular) return;
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
      if (errno == ENOENT) {
        state_ = LeftCopy::State::kGone;
        seen_.there = false;
      }
      return;
    }
    busy_ = !TryLock(fd_, LOCK_SH) || !TryRecordLock(fd_);
    // What is held is the file opened, which is what the judgement sees.
    const std::optional<Facts> opened = FactsOf(fd_);
    if (opened && opened->regular) {
      seen_.identity = opened->identity;
      seen_.changed = opened->changed;
      regular_ = true;
    }
  }
  ~JudgedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  JudgedFile(const JudgedFile&) = delete;
  JudgedFile& operator=(const JudgedFile&) = delete;

  bool Busy() const { return busy_; }
  const SeenFile& Seen() const { return seen_; }
  // The file's print, read whole (so that a choice acts on this very content);
  // none when it cannot be read (`state` then says why it is not known).
  std::optional<ContentPrint> Print(LeftCopy::State& state) {
    state = state_;
    if (fd_ < 0 || !regular_) return std::nullopt;
    std::optional<ContentPrint> print = PrintOfFile(fd_);
    if (!print) return std::nullopt;
    state = LeftCopy::State::kChanged;
    seen_.read = true;
    seen_.print = *print;
    return print;
  }

 private:
  int fd_ = -1;
  bool regular_ = false;
  bool busy_ = false;
  LeftCopy::State state_ = LeftCopy::State::kGone;
  SeenFile seen_;
};

// How the judgement of one record, or of a copy without one, ended.
enum class Verdict {
  kLeft,     // not the program's to judge (not a record it reads): left, unnamed
  kHeld,     // a save, or another judgement or restore, holds it: left
  kRemoved,  // nothing was lost: it is gone
  kNamed,    // left, and named (`left`)
};
struct Judgement {
  Verdict verdict = Verdict::kLeft;
  LeftCopy left;
};

// Judges the record `record` and its copy (or, where the copy is missing or no
// file that can be read, the record alone), read under the copy's lock (the
// record's), with the file at `opened` (the recorded path when empty): see the
// top of kept_copy.h. Without `mayRemove`, a file that lost nothing is named.
Judgement Judge(int folder, const std::string& record, const std::string& opened = {}, bool mayRemove = true) {
  Judgement judgement;
  if (!EntryExists(folder, record)) return judgement;
  const std::string copyName = CopyOf(record);
  LeftCopy& left = judgement.left;
  left.copy = UserFolder() + copyName;
  left.record = UserFolder() + record;
  left.judged = record;
  left.savedAt = CopyNameTime(copyName).value_or(std::string());
  left.savedNumber = CopyNameNumber(copyName);
  const Closer copy{OpenEntry(folder, copyName)};
  left.copyMissing = copy.fd < 0 && !EntryExists(folder, copyName);
  // Saves and other judgements are kept out by the copy's lock, or where the
  // copy cannot be opened by the record's, which a save holds from its making on.
  const Closer recordFile{OpenEntry(folder, record)};
  // A record a save removed meanwhile is no longer there to judge.
  if (recordFile.fd < 0 && !EntryExists(folder, record)) return judgement;
  const int held = copy.fd >= 0 ? copy.fd : recordFile.fd;
  if (held >= 0 && !TryLock(held, LOCK_EX)) {
    left.state = LeftCopy::State::kHeld;
    left.held = copy.fd >= 0 ? LeftCopy::Held::kCopy : LeftCopy::Held::kRecord;
    judgement.verdict = Verdict::kHeld;
    return judgement;
  }
  judgement.verdict = Verdict::kNamed;
  // A record that cannot be read proves nothing, and names no file.
  const std::optional<Record> parsed = recordFile.fd >= 0 ? ReadRecord(recordFile.fd) : std::nullopt;
  if (!parsed) {
    left.state = LeftCopy::State::kRecordUnreadable;
    return judgement;
  }
  left.file = opened.empty() ? parsed->file : opened;
  for (const EarlierPair& pair : parsed->earlier) {
    left.earlier.push_back({UserFolder() + pair.copy, CopyNameTime(pair.copy).value_or(std::string()),
                            CopyNameNumber(pair.copy), EntryExists(folder, pair.copy)});
  }
  JudgedFile file(left.file);
  if (file.Busy()) {
    left.state = LeftCopy::State::kHeld;
    left.held = LeftCopy::Held::kFile;
    judgement.verdict = Verdict::kHeld;
    return judgement;
  }
  if (JudgementPause()) JudgementPause()();

  std::optional<ContentPrint> copyPrint;
  if (!left.copyMissing) {
    const std::optional<Facts> facts = copy.fd >= 0 ? FactsOf(copy.fd) : std::nullopt;
    if (facts) copyPrint = PrintOfFile(copy.fd);
    if (!copyPrint) {
      left.state = LeftCopy::State::kCopyUnreadable;
      left.seen = file.Seen();
      return judgement;
    }
    KnowCopy(left, *facts);
    left.copyPrint = *copyPrint;
  }
  // Only the file the record names proves anything: another file at its path
  // (a new inode, as a save by rename makes) says nothing of the one the save
  // wrote, which may live on under another name.
  std::optional<ContentPrint> print;
  if (file.Seen().there && SameFile(parsed->identity, file.Seen().identity)) {
    print = file.Print(left.state);
  } else {
    left.state = file.Seen().there ? LeftCopy::State::kReplaced : LeftCopy::State::kGone;
  }
  left.seen = file.Seen();
  // The copy must hold what its record says: else it is no longer the
  // program's alone to remove, nor the content to restore.
  if (copyPrint && *copyPrint != parsed->old) {
    left.state = LeftCopy::State::kCopyChanged;
  } else if (print && (*print == parsed->old || *print == parsed->saved)) {
    if (!mayRemove) {
      left.state = *print == parsed->old ? LeftCopy::State::kHoldsOld : LeftCopy::State::kHoldsNew;
      return judgement;
    }
    if (RemoveIfStill(folder, copyName, copy.fd) || copy.fd < 0) RemoveIfStill(folder, record, recordFile.fd);
    judgement.verdict = Verdict::kRemoved;
  } else if (print && left.state == LeftCopy::State::kChanged) {
    for (size_t i = 0; i < parsed->earlier.size(); ++i) {
      if (parsed->earlier[i].old != *print) continue;
      left.earlier[i].fileHoldsIt = true;
      left.state = LeftCopy::State::kHoldsEarlier;
      break;
    }
  }
  return judgement;
}

// A copy of the program's form without its record: named, as its file is not
// known; left alone where another holds it, or where its record has come.
Judgement JudgeCopyWithoutRecord(int folder, const std::string& name) {
  Judgement judgement;
  LeftCopy& left = judgement.left;
  left.copy = UserFolder() + name;
  left.judged = name;
  left.savedAt = CopyNameTime(name).value_or(std::string());
  const Closer copy{OpenEntry(folder, name)};
  if (copy.fd >= 0 && !TryLock(copy.fd, LOCK_EX)) {
    left.state = LeftCopy::State::kHeld;
    judgement.verdict = Verdict::kHeld;
    return judgement;
  }
  // A name that holds no file the program can open (a link, a folder) is named too.
  if (EntryExists(folder, name + std::string(kRecordEnding)) || (copy.fd < 0 && !EntryExists(folder, name))) {
    return judgement;
  }
  const std::optional<Facts> facts = copy.fd >= 0 ? FactsOf(copy.fd) : std::nullopt;
  if (facts) KnowCopy(left, *facts);
  left.state = LeftCopy::State::kNoRecord;
  judgement.verdict = Verdict::kNamed;
  return judgement;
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

// The records of the user folder that name the file `path` (NamesFile), by
// name, with their copy or without it.
std::vector<std::string> RecordsOf(int folder, const std::string& path) {
  std::vector<std::string> records;
  for (const std::string& name : EntryNames(folder)) {
    if (!IsRecord(name)) continue;
    const std::optional<Record> record = ReadRecord(folder, name);
    if (record && NamesFile(*record, path)) records.push_back(name);
  }
  std::stable_sort(records.begin(), records.end(), SavedEarlier);
  return records;
}

// The pairs of the user folder whose record names the file `identity` by its
// identity (saves of it that had not finished), in the order of their saves:
// the earliest kEarlierSaves.
std::vector<EarlierPair> EarlierPairsOf(int folder, const FileIdentity& identity) {
  std::vector<std::string> names;
  for (const std::string& name : EntryNames(folder)) {
    if (IsRecord(name)) names.push_back(name);
  }
  std::stable_sort(names.begin(), names.end(), SavedEarlier);
  std::vector<EarlierPair> pairs;
  for (const std::string& name : names) {
    if (pairs.size() == kEarlierSaves) break;
    const std::optional<Record> record = ReadRecord(folder, name);
    if (record && SameFile(record->identity, identity)) pairs.push_back({CopyOf(name), record->old});
  }
  return pairs;
}

}  // namespace

bool SameFile(const FileIdentity& known, const FileIdentity& now) {
  if (known.device != now.device || known.inode != now.inode) return false;
  const bool bothBorn = (known.born != 0 || known.bornNanoseconds != 0) && (now.born != 0 || now.bornNanoseconds != 0);
  return !bothBorn || (known.born == now.born && known.bornNanoseconds == now.bornNanoseconds);
}

bool StillAsSeen(int fd, const SeenFile& seen) {
  if (!seen.there) return false;
  const std::optional<Facts> facts = FactsOf(fd);
  if (!facts || !SameFile(seen.identity, facts->identity)) return false;
  if (!seen.read) return facts->changed == seen.changed;
  const std::optional<ContentPrint> print = PrintOfFile(fd);
  return print && *print == seen.print;
}

ContentPrint PrintOf(std::string_view bytes) {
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
  const XXH128_hash_t hash = XXH3_128bits_digest(static_cast<XXH3_state_t*>(state_));
  return {length_, hash.high64, hash.low64};
}

KeptCopy::~KeptCopy() {
  if (!temporaryCopy_.empty()) RemoveIfStill(folder_, temporaryCopy_, copy_);
  if (!temporaryRecord_.empty()) RemoveIfStill(folder_, temporaryRecord_, record_);
  // A copy that is kept has a name; one that was removed has none.
  if (copy_ >= 0 && name_.empty()) {
    CloseRemovedFile(copy_);
  } else if (copy_ >= 0) {
    ::close(copy_);
  }
  for (int fd : {record_, folder_}) {
    if (fd >= 0) ::close(fd);
  }
}

namespace {

// The removed files being closed, by one thread of the process that closes
// them in turn. Once started it touches no memory of the heap (the files wait
// in a ring of fixed size), so that a child forked meanwhile never finds a
// lock of the allocator taken by it.
struct Closing {
  std::mutex mutex;
  std::condition_variable queued;  // a file waits to be closed
  std::condition_variable done;    // the closer started, or a file was closed
  std::array<int, 64> files{};
  size_t first = 0;
  size_t waiting = 0;
  size_t count = 0;  // files waiting or being closed
  bool running = false;
  std::function<void()> pause;  // SetRemovedFileClosingPause
};
Closing* const closingState = new Closing;  // outlives the closer

// A child forked while the closer held the lock would find its copy of the
// lock taken for ever, and has no closer nor its files to wait for: it starts
// with a state of its own.
const bool closingForked = [] {
  return ::pthread_atfork(nullptr, nullptr, [] { new (closingState) Closing; }) == 0;
}();

void* CloseInTurn(void*) {
  Closing& closing = *closingState;
  std::unique_lock lock(closing.mutex);
  closing.running = true;
  closing.done.notify_all();
  for (;;) {
    closing.queued.wait(lock, [&closing] { return closing.waiting != 0; });
    const int fd = closing.files[closing.first];
    closing.first = (closing.first + 1) % closing.files.size();
    --closing.waiting;
    lock.unlock();
    ::close(fd);
    lock.lock();
    if (closing.pause) closing.pause();
    --closing.count;
    closing.done.notify_all();
  }
}

// Starts the closer, and waits until it runs; false where no thread can be
// made. The lock is held.
bool StartCloser(Closing& closing, std::unique_lock<std::mutex>& lock) {
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  pthread_t thread;
  const bool made = ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                    ::pthread_create(&thread, &attributes, CloseInTurn, nullptr) == 0;
  ::pthread_attr_destroy(&attributes);
  if (made) closing.done.wait(lock, [&closing] { return closing.running; });
  return made;
}

}  // namespace

void CloseRemovedFile(int fd) {
  if (fd < 0) return;
  Closing& closing = *closingState;
  std::unique_lock lock(closing.mutex);
  if ((!closing.running && !StartCloser(closing, lock)) || closing.waiting == closing.files.size()) {
    lock.unlock();
    ::close(fd);
    return;
  }
  closing.files[(closing.first + closing.waiting) % closing.files.size()] = fd;
  ++closing.waiting;
  ++closing.count;
  closing.queued.notify_one();
}

void WaitForRemovedFiles() {
  Closing& closing = *closingState;
  std::unique_lock lock(closing.mutex);
  closing.done.wait(lock, [&closing] { return closing.count == 0; });
}

void SetRemovedFileClosingPause(std::function<void()> pause) {
  const std::lock_guard lock(closingState->mutex);
  closingState->pause = std::move(pause);
}

std::optional<FileIdentity> IdentityOfPath(const std::string& path) { return IdentityOf(path); }

// A new file of the user folder under a temporary name, held by the saver's
// lock from its making on, with its name; -1 when none can be made. A start's
// cleaning (in another instance) may take a new file before the saver locks it,
// and remove it: the saver then makes another.
int KeptCopy::MakeTemporary(std::string& name) const {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = ".";
    for (size_t i = 0; i < kTemporaryLetters; ++i) candidate += kLetters[random() % (sizeof kLetters - 1)];
    candidate += kTemporaryEnding;
    const int fd = ::openat(folder_, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    if (!TryLock(fd, LOCK_EX) || !NameHolds(folder_, candidate.c_str(), fd)) {
      ::close(fd);
      continue;
    }
    name = candidate;
    return fd;
  }
  return -1;
}

int KeptCopy::Sync(int fd) const { return calls_.sync ? calls_.sync(fd) : ::fsync(fd); }

void KeptCopy::Reached(InPlaceStage stage) const {
  if (calls_.reached) calls_.reached(stage);
}

bool KeptCopy::Fail(int error) {
  if (error_ == 0) error_ = error;
  return false;
}

bool KeptCopy::CopyOldContent(int folder, int file, off_t& oldSize) {
  folder_ = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (folder_ < 0) return Fail(errno);
  file_ = file;
  copy_ = MakeTemporary(temporaryCopy_);
  if (copy_ < 0) return Fail(errno);
  PrintMaker hash;
  if (!hash.Ready()) return Fail(ENOMEM);
  const auto hashed = [&](const char* data, size_t size, off_t) {
    hash.Add(data, size);
    return true;
  };
  // The kernel copies where it can; the hash is then taken in one read of the
  // copy, while the copy is synced. A test's read call streams the content
  // through it instead.
  off_t copied = calls_.read ? -1 : KernelCopy(file, copy_);
  if (copied == -2) Fail(errno);
  bool synced = false;
  if (copied >= 0) {
    off_t read = -1;
    std::thread hashing([&] { read = StreamFile(copy_, SystemRead, hashed); });
    synced = Sync(copy_) == 0;
    if (!synced) Fail(errno);
    hashing.join();
    if (read != copied) return Fail(EIO);
  } else if (copied == -1) {
    if (::ftruncate(copy_, 0) != 0) return Fail(errno);
    const ReadCall read = calls_.read ? calls_.read : ReadCall(SystemRead);
    copied = StreamFile(file, read, [&](const char* data, size_t size, off_t at) {
      if (WriteAll(copy_, data, size, at, ::pwrite)) return hashed(data, size, at);
      Fail(errno);
      return false;
    });
    if (copied < 0) Fail(EIO);
    synced = copied >= 0 && Sync(copy_) == 0;
    if (copied >= 0 && !synced) Fail(errno);
  }
  if (copied < 0 || !synced) return false;
  oldSize = copied;
  old_ = hash.Print();
  return true;
}

bool KeptCopy::Keep(const std::string& path, const ContentPrint& newContent) {
  if (copy_ < 0 || temporaryCopy_.empty()) return false;
  char stamp[32];
  if (std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &began_) == 0) return false;

  Record content;
  content.old = old_;
  content.saved = newContent;
  const std::optional<FileIdentity> identity = IdentityOf(file_);
  if (!identity) return false;
  content.identity = *identity;
  content.earlier = EarlierPairsOf(folder_, content.identity);
  content.file = AbsolutePath(path);
  const std::string text = RecordText(content);
  record_ = MakeTemporary(temporaryRecord_);
  if (record_ < 0 || !WriteAll(record_, text.data(), text.size(), 0, ::pwrite) || Sync(record_) != 0) {
    return Fail(errno);
  }
  Reached(InPlaceStage::kCopyWhole);

  // The record takes its name first, then the copy the same name without the
  // record's ending: never a name that is taken, as the copy's or as the
  // record's. Where the copy's name is taken meanwhile, the record gives its
  // name back and the next is tried.
  const std::string name = NameOf(path);
  size_t start = std::min(name.size(), kCopyNameStart);
  while (start < name.size() && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80) --start;  // whole characters
  const std::string first = name.substr(0, start) + std::string(kCopyNameMark) + stamp;
  for (int number = 1; number <= kCopyNames && name_.empty(); ++number) {
    const std::string candidate = number == 1 ? first : first + "-" + std::to_string(number);
    const std::string record = candidate + std::string(kRecordEnding);
    if (EntryExists(folder_, candidate)) continue;
    if (!RenameWithoutReplacing(folder_, temporaryRecord_, record)) {
      if (errno == EEXIST) continue;
      return Fail(errno);
    }
    Reached(InPlaceStage::kRecordNamed);
    if (RenameWithoutReplacing(folder_, temporaryCopy_, candidate)) {
      name_ = candidate;
      break;
    }
    const int error = errno;
    if (!RenameWithoutReplacing(folder_, record, temporaryRecord_)) {
      RemoveIfStill(folder_, record, record_);  // a record without its copy, the file untouched
      temporaryRecord_.clear();
      return Fail(error);
    }
    if (error != EEXIST) return Fail(error);
  }
  if (name_.empty()) return false;
  temporaryCopy_.clear();
  temporaryRecord_.clear();
  if (Sync(folder_) != 0) {
    Fail(errno);
    RemovePair(folder_, name_ + std::string(kRecordEnding), copy_, record_);
    name_.clear();
    return false;
  }
  Reached(InPlaceStage::kCopyKept);
  return true;
}

bool KeptCopy::ForgetRecord() {
  if (copy_ < 0 || temporaryCopy_.empty() || !name_.empty()) return false;
  if (!temporaryRecord_.empty()) RemoveIfStill(folder_, temporaryRecord_, record_);
  temporaryRecord_.clear();
  if (record_ >= 0) ::close(record_);
  record_ = -1;
  error_ = 0;
  return true;
}

off_t KeptCopy::CopyBack(int file, const std::function<ssize_t(int, const void*, size_t, off_t)>& write) const {
  return StreamFile(copy_, SystemRead,
                    [&](const char* data, size_t size, off_t at) { return WriteAll(file, data, size, at, write); });
}

void KeptCopy::Remove() {
  if (name_.empty()) return;
  const bool removed = RemoveIfStill(folder_, name_, copy_);
  Reached(InPlaceStage::kCopyRemoved);
  if (removed) RemoveIfStill(folder_, name_ + std::string(kRecordEnding), record_);
  name_.clear();
}

void KeptCopy::Discard() {
  if (!name_.empty()) return;
  if (!temporaryCopy_.empty()) RemoveIfStill(folder_, temporaryCopy_, copy_);
  if (!temporaryRecord_.empty()) RemoveIfStill(folder_, temporaryRecord_, record_);
  temporaryCopy_.clear();
  temporaryRecord_.clear();
  for (int* fd : {&copy_, &record_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

std::string KeptCopy::Path() const { return UserFolder() + name_; }

std::vector<LeftCopy> JudgeCopiesLeftBySaves(const std::vector<std::string>& entries) {
  std::vector<LeftCopy> left;
  const OpenedUserFolder folder;
  if (folder.fd() < 0) return left;
  std::vector<std::string> names = entries.empty() ? EntryNames(folder.fd()) : entries;
  std::stable_sort(names.begin(), names.end(), SavedEarlier);
  if (entries.empty()) {
    for (const std::string& name : names) {
      if (IsTemporary(name)) RemoveUnheld(folder.fd(), name);
    }
  }
  for (const std::string& name : names) {
    Judgement judged;
    const std::string record = name + std::string(kRecordEnding);
    if (IsRecord(name)) {
      judged = Judge(folder.fd(), name);
    } else if (IsCopy(name) && !EntryExists(folder.fd(), record)) {
      judged = JudgeCopyWithoutRecord(folder.fd(), name);
    } else if (IsCopy(name) && !entries.empty()) {
      judged = Judge(folder.fd(), record);  // its record came meanwhile
    }
    if (judged.verdict == Verdict::kNamed || judged.verdict == Verdict::kHeld) left.push_back(std::move(judged.left));
  }
  return left;
}

KeptCopyQuery CopyKeptBesideDamagedFile(const std::string& path, bool mayRemove) {
  KeptCopyQuery query;
  const OpenedUserFolder folder;
  if (folder.fd() < 0) return query;
  for (const std::string& record : RecordsOf(folder.fd(), path)) {
    Judgement judged = Judge(folder.fd(), record, path, mayRemove);
    if (judged.verdict == Verdict::kHeld) {
      query.held = true;
    } else if (judged.verdict == Verdict::kNamed && !query.left) {
      query.left = std::move(judged.left);
    }
  }
  // Until every record that names the file can be judged, nothing is known.
  if (query.held) query.left.reset();
  return query;
}

bool MayRestore(const LeftCopy& left) {
  using State = LeftCopy::State;
  return !left.copyMissing && left.seen.there && left.seen.read &&
         (left.state == State::kChanged || left.state == State::kHoldsNew || left.state == State::kHoldsEarlier);
}

ChosenCopy::ChosenCopy(const LeftCopy& left) {
  name_ = NameOf(left.copy);
  if (left.copyMissing || left.copy != UserFolder() + name_ || !IsCopy(name_)) return;
  folder_ = OpenUserFolder(false);
  if (folder_ < 0) return;
  const int copy = OpenEntry(folder_, name_);
  const std::optional<Facts> facts = copy >= 0 ? FactsOf(copy) : std::nullopt;
  const bool known = facts && IsCopyKnown(left, *facts);
  if (known && TryLock(copy, LOCK_EX)) {
    copy_ = copy;
    record_ = OpenEntry(folder_, name_ + std::string(kRecordEnding));
    return;
  }
  inUse_ = known;
  if (copy >= 0) ::close(copy);
}

ChosenCopy::~ChosenCopy() {
  for (int fd : {copy_, record_, folder_}) {
    if (fd >= 0) ::close(fd);
  }
}

bool ChosenCopy::Read(const std::function<bool(const char* data, size_t size)>& each) const {
  if (copy_ < 0) return false;
  return StreamFile(copy_, SystemRead, [&](const char* data, size_t size, off_t) { return each(data, size); }) >= 0;
}

bool ChosenCopy::StillNamed() const { return NameHolds(folder_, name_.c_str(), copy_); }

bool NameHolds(int folder, const char* name, int fd) {
  struct stat named;
  struct stat opened;
  return fd >= 0 && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &opened) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

void PauseChoice() {
  if (JudgementPause()) JudgementPause()();
}

bool ChosenCopy::Remove() {
  return copy_ >= 0 && RemovePair(folder_, name_ + std::string(kRecordEnding), copy_, record_);
}

ChoiceOutcome LetKeptCopyGo(const LeftCopy& left) {
  ChosenCopy copy(left);
  return LetKeptCopyGo(left, copy);
}

ChoiceOutcome LetKeptCopyGo(const LeftCopy& left, ChosenCopy& copy) {
  if (!copy.Held()) return copy.InUse() ? ChoiceOutcome::kCopyInUse : ChoiceOutcome::kCopyChanged;
  if (!copy.StillNamed()) return ChoiceOutcome::kCopyChanged;
  PauseChoice();
  PrintMaker print;
  if (!print.Ready() || !copy.Read([&print](const char* data, size_t size) {
        print.Add(data, size);
        return true;
      })) {
    return ChoiceOutcome::kCopyUnreadable;
  }
  if (print.Print() != left.copyPrint) return ChoiceOutcome::kCopyChanged;
  // The file as the user was shown it: there or not, the same file with the
  // same content, which no save holds now.
  const Closer file{::open(left.file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
  if (!left.seen.there) {
    struct stat info;
    if (file.fd >= 0 || ::stat(left.file.c_str(), &info) == 0) return ChoiceOutcome::kFileChanged;
  } else if (file.fd < 0) {
    // A file that cannot be read is known by its inode's last change.
    const std::optional<Facts> facts = FactsOf(AT_FDCWD, left.file.c_str(), 0);
    if (left.seen.read || !facts || !SameFile(left.seen.identity, facts->identity) ||
        facts->changed != left.seen.changed) {
      return ChoiceOutcome::kFileChanged;
    }
  } else {
    if (!TryLock(file.fd, LOCK_SH) || !TryRecordLock(file.fd)) return ChoiceOutcome::kFileInUse;
    if (!StillAsSeen(file.fd, left.seen)) return ChoiceOutcome::kFileChanged;
  }
  return copy.Remove() ? ChoiceOutcome::kDone : ChoiceOutcome::kDoneCopyStays;
}

size_t CountKeptCopies(const std::string& folder) {
  DIR* entries = ::opendir(folder.c_str());
  if (entries == nullptr) return 0;
  const std::vector<std::string> names = EntryNames(entries);
  return static_cast<size_t>(std::count_if(names.begin(), names.end(), [](const std::string& name) { return IsCopy(name); }));
}

bool RenameWithoutReplacing(int folder, const std::string& from, const std::string& to) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return false;
  ::unlinkat(folder, from.c_str(), 0);
  return true;
}

void SetJudgementPause(std::function<void()> pause) { JudgementPause() = std::move(pause); }

void SetLeftoverRemovalPause(std::function<void(const std::string& entry)> pause) {
  LeftoverRemovalPause() = std::move(pause);
}

void PauseLeftoverRemoval(const std::string& entry) {
  if (LeftoverRemovalPause()) LeftoverRemovalPause()(entry);
}

}  // namespace platform
