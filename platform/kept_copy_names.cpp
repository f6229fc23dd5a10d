// The forms of the names of kept copies, records and temporary files, and
// the order of the saves that gave them.
#include "platform/kept_copy_parts.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <system_error>

namespace platform::kept {
namespace {

// Empty text is refused here, since std::all_of alone would accept it.
bool IsDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool IsTemporary(std::string_view name) {
  // The exact length is tested first, so front() and the cut below never meet an empty or short
  // name.
  if (name.size() != 1 + kTemporaryLetters + kTemporaryEnding.size() || name.front() != '.' ||
      !name.ends_with(kTemporaryEnding)) {
    return false;
  }
  const std::string_view letters = name.substr(1, kTemporaryLetters);
  return letters.find_first_not_of(kLetters) == letters.npos;
}

std::optional<std::string> StampTime(std::string_view stamp) {
  if (stamp.size() > 15) {
    const std::string_view number = stamp.substr(15);
    int value = 0;
    // Each number has one spelling: "-2" to "-100" pass, while "-1", "-02" and "-101" are refused.
    // Digits too many for an int make from_chars fail, which refuses the name as well.
    if (number.size() < 2 || number.front() != '-' || number[1] == '0' || !IsDigits(number.substr(1)) ||
        std::from_chars(number.data() + 1, number.data() + number.size(), value).ec != std::errc() || value < 2 ||
        value > kCopyNames) {
      return std::nullopt;
    }
    stamp = stamp.substr(0, 15);
  }
  // The length test comes first because stamp[8] and substr(9) need all 15 characters: eight
  // digits, a dash, six digits.
  if (stamp.size() != 15 || !IsDigits(stamp.substr(0, 8)) || stamp[8] != '-' || !IsDigits(stamp.substr(9))) {
    return std::nullopt;
  }
  std::string text;
  // "20240131-235959" becomes "2024-01-31 23:59:59".
  text.append(stamp.substr(0, 4)).append("-").append(stamp.substr(4, 2)).append("-").append(stamp.substr(6, 2));
  text.append(" ").append(stamp.substr(9, 2)).append(":").append(stamp.substr(11, 2)).append(":");
  text.append(stamp.substr(13, 2));
  return text;
}

int StampNumber(std::string_view stamp) {
  int number = 1;
  // Offset 16 skips the time and the dash, so "20240131-235959-7" gives 7; where no number can be
  // read, the 1 stays.
  if (stamp.size() > 16) std::from_chars(stamp.data() + 16, stamp.data() + stamp.size(), number);
  return number;
}

std::string CopyNameStamp(std::string_view name) {
  if (name.ends_with(kRecordEnding)) name.remove_suffix(kRecordEnding.size());
  // The last mark counts, because the kept file's own name may contain the mark too.
  const size_t mark = name.rfind(kCopyNameMark);
  return mark == name.npos ? std::string() : std::string(name.substr(mark + kCopyNameMark.size()));
}

std::optional<std::string> CopyNameTime(std::string_view name) {
  const size_t mark = name.rfind(kCopyNameMark);
  // A mark at the very start leaves no file name before it, so that is no copy.
  if (mark == name.npos || mark == 0) return std::nullopt;
  return StampTime(name.substr(mark + kCopyNameMark.size()));
}

bool IsCopy(std::string_view name) { return CopyNameTime(name).has_value(); }

int CopyNameNumber(std::string_view name) { return StampNumber(CopyNameStamp(name)); }

bool SavedEarlier(const std::string& a, const std::string& b) {
  // The number is compared as an int, so "-10" sorts after "-2". A copy and its record get equal
  // keys, and the stable sort in OrderBySaves then leaves them in the order they had.
  const auto key = [](std::string_view name) {
    if (name.ends_with(kRecordEnding)) name.remove_suffix(kRecordEnding.size());
    const size_t mark = name.rfind(kCopyNameMark);
    // The empty time sorts before any digits, which puts these names first.
    if (mark == name.npos || !IsCopy(name)) return std::tuple(std::string(), 0, std::string(name));
    const std::string_view stamp = name.substr(mark + kCopyNameMark.size());
    return std::tuple(std::string(stamp.substr(0, 15)), CopyNameNumber(name), std::string(name.substr(0, mark)));
  };
  return key(a) < key(b);
}
bool IsRecord(std::string_view name) {
  return name.ends_with(kRecordEnding) && IsCopy(name.substr(0, name.size() - kRecordEnding.size()));
}

// Cuts without checking the ending, so callers test IsRecord first.
std::string CopyOf(const std::string& record) { return record.substr(0, record.size() - kRecordEnding.size()); }

// Takes over the stream and closes it. Records and temporary names hold the mark too, so they are
// listed with the copies.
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
  // Closing the stream closes its descriptor; the duplicate keeps the caller's folder open.
  const int listed = ::dup(folder);
  DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
  if (entries == nullptr) {
    // A failed fdopendir has not taken the descriptor over, so it is closed here.
    if (listed >= 0) ::close(listed);
    return {};
  }
  // The copy shares the folder's place in its listing with every other copy:
  // each listing begins at the start.
  ::rewinddir(entries);
  return EntryNames(entries);
}

}  // namespace platform::kept

namespace platform {

size_t CountKeptCopies(const std::string& folder) {
  DIR* entries = ::opendir(folder.c_str());
  if (entries == nullptr) return 0;
  const std::vector<std::string> names = kept::EntryNames(entries);
  // IsCopy drops records and temporary names, as ".path" or "unfinished" breaks the stamp's form.
  return static_cast<size_t>(std::count_if(names.begin(), names.end(), [](const std::string& name) { return kept::IsCopy(name); }));
}

}  // namespace platform
