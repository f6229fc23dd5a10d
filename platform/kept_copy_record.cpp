// The record beside a kept copy: its format, as the program writes it and as
// an editor may have saved it again, and the records that name a file.
#include "platform/kept_copy_parts.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <map>
#include <system_error>

#include "platform/paths.h"
#include "platform/state_reset.h"

namespace platform::kept {
namespace {

// What a record's rewriting does before it puts the record written anew under
// the record's name (see SetRecordRewritePause).
std::function<void(const std::string&)>& RecordRewritePause() {
  static std::function<void(const std::string&)> pause;
  return pause;
}

const bool rewritePauseResetRegistered =
    RegisterStateReset("kept copy record rewrite", [] { RecordRewritePause() = nullptr; });

// The longest record: three lines of lengths, hashes and the identity, a line
// for each earlier save (a length, a hash and a copy's name), and a path.
// With the lines it is told in place (the mark, the done and pending lines).
constexpr size_t kLongestRecord = 3 * 64 + kEarlierSaves * (64 + NAME_MAX) + 4 * 160 + 3 * 256 + PATH_MAX;

std::string PrintLine(const char* label, const ContentPrint& print) {
  char line[96];
  std::snprintf(line, sizeof line, "%s %llu %016llx%016llx\n", label, static_cast<unsigned long long>(print.length),
                static_cast<unsigned long long>(print.high), static_cast<unsigned long long>(print.low));
  return line;
}

std::string IdentityWords(const FileIdentity& identity) {
  char words[96];
  std::snprintf(words, sizeof words, "%llu %llu %lld %u", static_cast<unsigned long long>(identity.device),
                static_cast<unsigned long long>(identity.inode), static_cast<long long>(identity.born),
                static_cast<unsigned>(identity.bornNanoseconds));
  return words;
}

std::string IdentityLine(const FileIdentity& identity) {
  std::string line = "file ";
  return line.append(IdentityWords(identity)).append("\n");
}

// The kind of a save or Restore as a record tells it: "save", "restore", and
// "-unfinished" after it where it did not finish.
std::string KindWord(const Done& done) {
  std::string word = done.kind == SaveKind::kRestore ? "restore" : "save";
  return done.finished ? word : word + "-unfinished";
}

// "from <kind> <stamp>"
std::string FromLine(const Done& from) {
  std::string line = "from ";
  return line.append(KindWord(from)).append(" ").append(from.stamp).append("\n");
}

// The told lines' width, their line end counted: the longest done line with
// the longest label ("pending"), and room to spare.
constexpr size_t kSlotWidth = 224;
constexpr std::string_view kNone = "none";

// "<label> <kind> <stamp> <length> <hash> <identity>", or "<label> none",
// filled with blanks to the slot's width.
std::string SlotLine(std::string_view label, const std::optional<Done>& done) {
  std::string line(label);
  line.append(" ");
  if (!done) {
    line.append(kNone);
  } else {
    line.append(KindWord(*done)).append(" ").append(done->stamp).append(" ");
    std::string print = PrintLine("done", done->print);  // "done <length> <hash>\n"
    print.pop_back();
    line.append(print.substr(5)).append(" ").append(IdentityWords(done->identity));
  }
  line.resize(kSlotWidth - 1, ' ');
  return line.append("\n");
}

// "mark <change time, twenty digits> <writing|written>"
std::string MarkLine(const ChangeMark& mark) {
  char line[64];
  std::snprintf(line, sizeof line, "mark %020lld %s\n", static_cast<long long>(mark.changed),
                mark.changing ? "writing" : "written");
  return line;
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

// A content's length, a blank and its hash.
bool ReadPrintWords(std::string_view& text, ContentPrint& print) {
  return ReadNumber(text, print.length) && ReadAfter(text, false) && ReadNumber(text, print.high, 16, 16) &&
         ReadNumber(text, print.low, 16, 16);
}

bool ReadPrint(std::string_view& text, std::string_view label, ContentPrint& print) {
  return ReadWord(text, label) && ReadPrintWords(text, print);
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

bool ReadIdentity(std::string_view& text, FileIdentity& identity) {
  return ReadNumber(text, identity.device) && ReadAfter(text, false) && ReadNumber(text, identity.inode) &&
         ReadAfter(text, false) && ReadNumber(text, identity.born) && ReadAfter(text, false) &&
         ReadNumber(text, identity.bornNanoseconds);
}

bool ReadIdentityLine(std::string_view& text, FileIdentity& identity) {
  return ReadWord(text, "file") && ReadIdentity(text, identity) && ReadAfter(text, true);
}

// A kind as KindWord gives it, the stamp, and the blank or line end after it.
bool ReadKindAndStamp(std::string_view& text, Done& done, bool last) {
  done.kind = text.starts_with("restore") ? SaveKind::kRestore : SaveKind::kSave;
  done.finished = true;
  if (!ReadWord(text, KindWord(done))) {
    done.finished = false;
    if (!ReadWord(text, KindWord(done))) return false;
  }
  const size_t end = text.find_first_of(" \r\n");
  done.stamp = std::string(text.substr(0, end));
  text.remove_prefix(done.stamp.size());
  return StampTime(done.stamp).has_value() && ReadAfter(text, last);
}

bool ReadFromLine(std::string_view& text, Done& from) {
  return ReadWord(text, "from") && ReadKindAndStamp(text, from, true);
}

// The blanks that fill a told line to its width, then its end.
bool ReadFilling(std::string_view& text) {
  while (text.starts_with(' ')) text.remove_prefix(1);
  return ReadAfter(text, true);
}

// A done or pending line: of the program's older form (its fields, then the
// line's end), or a told line (`label none`, or the fields, filled with
// blanks). `place` is set where it is a told line: its length is the slot's.
bool ReadDoneLine(std::string_view& text, std::string_view label, std::optional<Done>& done, bool& told) {
  const size_t before = text.size();
  if (!ReadWord(text, label)) return false;
  if (text.starts_with(kNone) && text.size() > kNone.size() && text[kNone.size()] == ' ') {
    text.remove_prefix(kNone.size());
    done.reset();
  } else {
    Done& read = done.emplace();
    if (!ReadKindAndStamp(text, read, false) || !ReadPrintWords(text, read.print) || !ReadAfter(text, false) ||
        !ReadIdentity(text, read.identity)) {
      return false;
    }
  }
  if (!ReadFilling(text)) return false;
  told = before - text.size() == kSlotWidth;
  return true;
}

bool ReadMarkLine(std::string_view& text, ChangeMark& mark) {
  if (!ReadWord(text, "mark") || text.size() < 20 || !ReadNumber(text, mark.changed, 10, 20) || !ReadAfter(text, false)) {
    return false;
  }
  mark.changing = text.starts_with("writing");
  if (!mark.changing && !text.starts_with("written")) return false;
  text.remove_prefix(7);
  return ReadAfter(text, true);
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

// A record's text, read from the open record `fd`; none when it cannot be read
// or is longer than any record.
// A lock of the whole record, as fcntl gives it to an open file, waited for:
// the lines told in place are written under the lock for writing, and a
// record is read under the lock for reading, so that no reader sees half a
// line. Each holds it for one read or write. Where the system keeps no such
// lock, nothing is held.
class RecordLock {
 public:
  RecordLock(int fd, bool write) : fd_(fd) {
    struct flock lock {};
    lock.l_type = write ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    while (::fcntl(fd_, F_OFD_SETLKW, &lock) != 0 && errno == EINTR) {
    }
  }
  ~RecordLock() {
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(fd_, F_OFD_SETLK, &lock);
  }
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;

 private:
  int fd_;
};

std::optional<std::string> ReadRecordText(int fd) {
  const RecordLock lock(fd, false);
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

}  // namespace

std::string RecordText(const Record& record, SlotPlaces* places) {
  std::string text = PrintLine("old", record.old) + PrintLine("new", record.saved) + IdentityLine(record.identity);
  if (record.byRestore) text += "by restore\n";
  for (const EarlierPair& pair : record.earlier) {
    // "after <length> <hash> <copy's name>": a line end in the name would end
    // the line, and is written as '?' (the name is then only told, not found).
    std::string name = pair.copy;
    std::replace_if(name.begin(), name.end(), [](char c) { return c == '\n' || c == '\r'; }, '?');
    std::string line = PrintLine("after", pair.old);
    line.insert(line.size() - 1, " " + name);
    text += line;
  }
  if (record.moreEarlier != 0) text.append("more ").append(std::to_string(record.moreEarlier)).append("\n");
  if (record.from) text += FromLine(*record.from);
  SlotPlaces placed;
  placed.mark = static_cast<off_t>(text.size());
  text += MarkLine(record.mark.value_or(ChangeMark{}));
  placed.done = static_cast<off_t>(text.size());
  text += SlotLine("done", record.done);
  placed.pending = static_cast<off_t>(text.size());
  text += SlotLine("pending", record.pending);
  if (places) *places = placed;
  return text + record.file;
}

// A record as the program writes it; or as an editor saved it again: CR LF
// line ends, blanks or line ends after the path, a note on a line after it.
// Where the text has more than one reading (PathReadings), the path is the one
// reading that names an entry; where several do, which is meant cannot be
// told, and the record is not read.
std::optional<Record> ParseRecord(std::string_view text) {
  const size_t whole = text.size();
  const auto here = [&] { return static_cast<off_t>(whole - text.size()); };
  Record record;
  if (!ReadPrintLine(text, "old", record.old) || !ReadPrintLine(text, "new", record.saved) ||
      !ReadIdentityLine(text, record.identity)) {
    return std::nullopt;
  }
  if (text.starts_with("by ")) {
    if (!ReadWord(text, "by") || !text.starts_with("restore") || (text.remove_prefix(7), !ReadAfter(text, true))) {
      return std::nullopt;
    }
    record.byRestore = true;
  }
  while (text.starts_with("after ")) {
    EarlierPair pair;
    if (!ReadEarlierLine(text, pair)) return std::nullopt;
    record.earlier.push_back(std::move(pair));
  }
  if (text.starts_with("more ") &&
      !(ReadWord(text, "more") && ReadNumber(text, record.moreEarlier) && ReadAfter(text, true))) {
    return std::nullopt;
  }
  if (text.starts_with("from ") && !ReadFromLine(text, record.from.emplace())) return std::nullopt;
  // What the first judgement after a save stopped found, as an older form of
  // the record noted it: read, and no longer used.
  ContentPrint seen;
  if (text.starts_with("seen ") && !ReadPrintLine(text, "seen", seen)) return std::nullopt;
  const off_t mark = here();
  if (text.starts_with("mark ") && !ReadMarkLine(text, record.mark.emplace())) return std::nullopt;
  bool toldDone = false;
  bool toldPending = false;
  const off_t done = here();
  if (text.starts_with("done ") && !ReadDoneLine(text, "done", record.done, toldDone)) return std::nullopt;
  const off_t pending = here();
  if (text.starts_with("pending ") && !ReadDoneLine(text, "pending", record.pending, toldPending)) return std::nullopt;
  if (record.mark && toldDone && toldPending) record.places = {mark, done, pending};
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
  // Where none does (the file was moved, or is gone), the first line is the
  // path: an editor's line ends or note are not taken for part of it. Which
  // file the record was kept for is known by its identity all the same.
  record.file = named ? *named : readings.back();
  return record;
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

namespace {

// Writes `line` at `at` of the open record, under the record's lock.
bool WriteInPlace(int fd, off_t at, const std::string& line) {
  const RecordLock lock(fd, true);
  return WriteAll(fd, line.data(), line.size(), at, ::pwrite);
}

}  // namespace

bool WriteTold(int fd, const Record& record, Told which, const std::optional<Done>& done) {
  const off_t at = which == Told::kDone ? record.places.done : record.places.pending;
  return at >= 0 && WriteInPlace(fd, at, SlotLine(which == Told::kDone ? "done" : "pending", done));
}

bool WriteMark(int fd, off_t at, const ChangeMark& mark) { return at >= 0 && WriteInPlace(fd, at, MarkLine(mark)); }

bool NamesFile(const Record& record, const std::string& path) {
  if (record.file == AbsolutePath(path)) return true;
  const std::optional<FileIdentity> now = IdentityOf(path);
  return now && KeptFor(record, *now);
}

KeptRecords::KeptRecords(int folder) : folder_(folder) {
  names_ = EntryNames(folder);
  for (const std::string& name : names_) {
    if (!IsRecord(name)) continue;
    std::optional<Record> record = ReadRecord(folder, name);
    if (record) records_.emplace(name, std::move(*record));
  }
  OrderBySaves(names_);
}

const Record* KeptRecords::Find(const std::string& record) const {
  const auto found = records_.find(record);
  return found == records_.end() ? nullptr : &found->second;
}

void KeptRecords::OrderBySaves(std::vector<std::string>& names) const {
  std::stable_sort(names.begin(), names.end(), SavedEarlier);
  // The copies of the saves each record says had not finished when its own
  // save began, by the copy's name.
  std::map<std::string, std::vector<std::string>> earlier;
  for (const std::string& name : names) {
    const Record* record = IsRecord(name) ? Find(name) : nullptr;
    if (!record) continue;
    for (const EarlierPair& pair : record->earlier) earlier[CopyOf(name)].push_back(pair.copy);
  }
  if (earlier.empty()) return;
  const auto copyOf = [](const std::string& name) { return IsRecord(name) ? CopyOf(name) : name; };
  // Each name moves after the last name of a save its record names (not its
  // own); each moves at most once a pass, so that records that name each
  // other (edited by hand) end in some order.
  for (size_t pass = 0; pass < names.size(); ++pass) {
    std::vector<std::string> moved;
    for (size_t i = 0; i < names.size();) {
      const std::string key = copyOf(names[i]);
      const auto found = earlier.find(key);
      size_t last = i;
      if (found != earlier.end() && std::find(moved.begin(), moved.end(), names[i]) == moved.end()) {
        const std::vector<std::string>& before = found->second;
        for (size_t j = i + 1; j < names.size(); ++j) {
          const std::string other = copyOf(names[j]);
          if (other != key && std::find(before.begin(), before.end(), other) != before.end()) last = j;
        }
      }
      if (last == i) {
        ++i;
        continue;
      }
      moved.push_back(names[i]);
      std::rotate(names.begin() + static_cast<std::ptrdiff_t>(i), names.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                  names.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    }
    if (moved.empty()) break;
  }
}

std::vector<std::string> KeptRecords::Naming(const std::string& path) const {
  std::vector<std::string> records;
  for (const std::string& name : names_) {
    const Record* record = IsRecord(name) ? Find(name) : nullptr;
    if (record && NamesFile(*record, path)) records.push_back(name);
  }
  return records;
}

std::vector<std::string> KeptRecords::KeptForFile(const FileIdentity& identity) const {
  std::vector<std::string> records;
  for (const std::string& name : names_) {
    const Record* record = IsRecord(name) ? Find(name) : nullptr;
    if (record && KeptFor(*record, identity)) records.push_back(name);
  }
  return records;
}

std::vector<EarlierPair> KeptRecords::EarlierPairsOf(const FileIdentity& identity, size_t& more) const {
  std::vector<EarlierPair> pairs;
  for (const std::string& name : KeptForFile(identity)) {
    const Record& record = *Find(name);
    pairs.push_back({CopyOf(name), record.old, record.done});
  }
  more = pairs.size() > kEarlierSaves ? pairs.size() - kEarlierSaves : 0;
  if (more != 0) {
    pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(kEarlierSaves / 2),
                pairs.end() - static_cast<std::ptrdiff_t>(kEarlierSaves - kEarlierSaves / 2));
  }
  return pairs;
}

bool RewriteRecord(int folder, const std::string& name, const Record& record, int& fd) {
  std::string temporary;
  const int made = MakeTemporaryEntry(folder, temporary);
  if (made < 0) return false;
  const std::string text = RecordText(record);
  const bool written = WriteAll(made, text.data(), text.size(), 0, ::pwrite) && ::fsync(made) == 0;
  if (RecordRewritePause()) RecordRewritePause()(name);
  if (!written || !NameHolds(folder, name.c_str(), fd) || ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
    RemoveIfStill(folder, temporary, made);
    ::close(made);
    return false;
  }
  ::fsync(folder);
  ::close(fd);
  fd = made;
  return true;
}

}  // namespace platform::kept

namespace platform {

void SetRecordRewritePause(std::function<void(const std::string& record)> pause) {
  kept::RecordRewritePause() = std::move(pause);
}

}  // namespace platform
