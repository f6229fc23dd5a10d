// libFuzzer target for the record beside a copy of a file's old content that a
// save in place keeps in the user folder, as the start-up judges it.
//
// Input: the record. The start removes the copy and its record only where the
// record proves that its file lost nothing; otherwise both stay, and the start
// names them in one line: the file the record names with what it found, or,
// for a record it cannot read, the copy and that its record cannot be read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/data_file_saving.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/program_start.h"
#include "fuzz/fuzz_support.h"
#include "ui/controls.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Session::Get();
  return 0;
}

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  ui::ForEachTextLine(text, [&](std::string_view part) { lines.emplace_back(part); });
  return lines;
}

// What a record may say after its three lines, as far as the fuzzer knows it:
// the earlier saves its "after" lines name (each line "after", a length, a
// hash, a copy's name), and the path: as written, without the blanks and line
// ends after it, or its first line alone (without a final CR); none (a record
// that cannot be read names no file).
// After them, what later saves did: a "from" line (the copy holds what a save
// of the program wrote: its kind and stamp), a "seen" line (of an older form),
// the "mark" line, the "done" and "pending" lines (a save or Restore of the
// program: its kind and stamp, or "none", filled with blanks).
struct Said {
  std::vector<platform::LeftCopy::EarlierSave> earlier;
  std::vector<std::string> earlierNames;  // as the lines give them
  size_t more = 0;                        // "more <n>"
  bool byRestore = false;
  std::optional<platform::LeftCopy::Done> from;
  std::optional<platform::LeftCopy::Done> done;
  std::optional<platform::LeftCopy::Done> pending;
  std::vector<std::string> paths = {std::string()};
};

// "YYYY-MM-DD HH:MM:SS" and the number after it, of a copy's name of the form
// "<name>.before-save-YYYYMMDD-HHMMSS[-n]" (the time empty where the name has none).
platform::LeftCopy::EarlierSave EarlierOf(fuzzsupport::Session& session, const std::string& name) {
  platform::LeftCopy::EarlierSave earlier;
  earlier.copy = session.Path(name);
  earlier.kept = std::filesystem::exists(earlier.copy);
  const size_t mark = name.rfind(".before-save-");
  if (mark == std::string::npos) return earlier;
  const std::string stamp = name.substr(mark + 13);
  if (stamp.size() < 15) return earlier;
  earlier.savedAt = stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + " " +
                    stamp.substr(9, 2) + ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2);
  if (stamp.size() > 16) earlier.savedNumber = std::atoi(stamp.c_str() + 16);
  return earlier;
}

Said WhatItSays(fuzzsupport::Session& session, const std::string& record) {
  Said said;
  size_t at = 0;
  for (int line = 0; line < 3; ++line) {
    const size_t end = record.find('\n', at);
    if (end == std::string::npos) return said;
    at = end + 1;
  }
  std::string path = record.substr(at);
  // "by restore": the save was a Restore the user chose.
  for (const char* line : {"by restore\n", "by restore\r\n"}) {
    if (!path.starts_with(line)) continue;
    said.byRestore = true;
    path = path.substr(std::strlen(line));
  }
  while (path.starts_with("after ")) {
    const size_t end = path.find('\n');
    if (end == std::string::npos) break;
    std::string line = path.substr(0, end);
    if (line.ends_with('\r')) line.pop_back();
    const size_t length = line.find(' ', 6);
    const size_t hash = length == std::string::npos ? length : line.find(' ', length + 1);
    if (hash == std::string::npos) break;
    said.earlier.push_back(EarlierOf(session, line.substr(hash + 1)));
    said.earlierNames.push_back(line.substr(hash + 1));
    path = path.substr(end + 1);
  }
  if (path.starts_with("more ")) {
    const size_t end = path.find('\n');
    if (end != std::string::npos) {
      said.more = std::strtoull(path.c_str() + 5, nullptr, 10);
      path = path.substr(end + 1);
    }
  }
  for (const std::string word : {"from ", "seen ", "mark ", "done ", "pending "}) {
    const size_t end = path.find('\n');
    if (!path.starts_with(word) || end == std::string::npos) continue;
    std::string line = path.substr(0, end);
    if (line.ends_with('\r')) line.pop_back();
    // "<label> <kind> <stamp> ...": the kind ("save", "restore", either with
    // "-unfinished"), the stamp as a copy's name gives it.
    const size_t kind = line.find(' ', word.size());
    const size_t stamp = kind == std::string::npos ? kind : line.find(' ', kind + 1);
    if (word != "seen " && word != "mark " && kind != std::string::npos) {
      const std::string kindWord = line.substr(word.size(), kind - word.size());
      const platform::LeftCopy::EarlierSave at = EarlierOf(
          session, ".before-save-" + line.substr(kind + 1, stamp == std::string::npos ? stamp : stamp - kind - 1));
      const platform::LeftCopy::Done done{kindWord.starts_with("restore") ? platform::SaveKind::kRestore
                                                                          : platform::SaveKind::kSave,
                                          at.savedAt, at.savedNumber, !kindWord.ends_with("-unfinished")};
      (word == "from " ? said.from : word == "done " ? said.done : said.pending) = done;
    }
    path = path.substr(end + 1);
  }
  said.paths.push_back(path);
  const size_t last = path.find_last_not_of(" \t\r\n");
  if (last != std::string::npos) said.paths.push_back(path.substr(0, last + 1));
  std::string first = path.substr(0, path.find('\n'));
  if (first.ends_with('\r')) first.pop_back();
  said.paths.push_back(first);
  return said;
}

// A line without the sentence, at its end, that counts the lines of a record
// that cannot be placed.
std::string WithoutUnplacedSentence(const std::string& line) {
  static const std::string kBegins = " Its record also names ";
  static const std::string kEnds =
      " earlier saves that cannot be placed (not copies kept for this file); they are left out.";
  if (!line.ends_with(kEnds)) return line;
  const size_t at = line.rfind(kBegins);
  if (at == std::string::npos) return line;
  const size_t digits = at + kBegins.size();
  const size_t end = line.size() - kEnds.size();
  if (digits >= end) return line;
  for (size_t i = digits; i < end; ++i) {
    if (line[i] < '0' || line[i] > '9') return line;
  }
  return line.substr(0, at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Session& session = fuzzsupport::Session::Get();
  const std::string copy = "image.bin.before-save-20240506-070809";
  const std::string record(reinterpret_cast<const char*>(data), size);
  session.Write(copy, "old content");
  session.Write(copy + ".path", record);
  session.NextInput();
  languageFlag = 0;
  LogCopiesLeftBySaves();
  const std::vector<std::string> log = MainForm->RichEdit2->LineTexts();
  const bool copyKept = std::filesystem::exists(session.Path(copy));
  const bool recordKept = std::filesystem::exists(session.Path(copy + ".path"));
  if (log.empty()) {
    // Proven to have lost nothing: both gone.
    Check(!copyKept && !recordKept);
  } else {
    // Both stay, named in one line.
    Check(copyKept && recordKept);
    platform::LeftCopy left;
    left.copy = session.Path(copy);
    left.record = session.Path(copy + ".path");
    left.savedAt = "2024-05-06 07:08:09";
    bool named = false;
    using State = platform::LeftCopy::State;
    const Said said = WhatItSays(session, record);
    left.copyHoldsFinished = said.from.has_value();
    left.moreEarlier = said.more;
    left.byRestore = said.byRestore;
    // The earlier saves the judgement places: no name outside the user folder,
    // none named twice, none that is there but not a pair's copy (here: the
    // copy itself, its record, a link or a folder may be placed or not).
    std::vector<platform::LeftCopy::EarlierSave> placed;
    std::vector<platform::LeftCopy::EarlierSave> placedOrNot;
    std::vector<std::string> seen;
    for (size_t i = 0; i < said.earlier.size(); ++i) {
      const std::string& name = said.earlierNames[i];
      const bool unplaced = name.find('/') != std::string::npos || name == "." || name == ".." ||
                            std::find(seen.begin(), seen.end(), name) != seen.end();
      seen.push_back(name);
      if (unplaced) continue;
      std::error_code error;
      const bool there = std::filesystem::exists(std::filesystem::symlink_status(session.Path(name), error));
      placedOrNot.push_back(said.earlier[i]);
      if (!there) placed.push_back(said.earlier[i]);
    }
    // The sentence that counts the lines that cannot be placed is told after
    // what was found, once.
    std::vector<std::string> lines = log;
    for (std::string& line : lines) line = WithoutUnplacedSentence(line);
    // What the file holds, or what became of it since, as the judgement may
    // find it: each of the writes of the program the record was told of
    // (put at the path, a pending one counts as unfinished), where the file
    // holds it or has changed since it.
    std::vector<std::optional<platform::LeftCopy::Done>> writes = {std::nullopt, said.done};
    if (said.pending) {
      platform::LeftCopy::Done pending = *said.pending;
      pending.finished = false;
      writes.push_back(pending);
    }
    for (const std::optional<platform::LeftCopy::Done>& copyFrom : {std::optional<platform::LeftCopy::Done>(), said.from})
    for (const std::optional<platform::LeftCopy::Done>& done : writes)
    for (const int withEarlier : {0, 1, 2}) {
      left.copyFrom = copyFrom;
      left.done = done;
      left.earlier = withEarlier == 0   ? std::vector<platform::LeftCopy::EarlierSave>{}
                     : withEarlier == 1 ? placed
                                        : placedOrNot;
      for (const std::string& path : said.paths) {
        left.file = path;
        using Since = platform::LeftCopy::Since;
        for (const State state : {State::kChanged, State::kGone, State::kUnreadable, State::kCopyChanged,
                                  State::kCopyUnreadable, State::kReplaced, State::kRecordUnreadable,
                                  State::kHoldsDone}) {
          left.state = state;
          for (const Since since : {Since::kNothing, Since::kStoppedInChange, Since::kChanged, Since::kUnknown,
                                    Since::kChangedAfterDone}) {
            left.since = since;
            named = named || lines == Lines(KeptCopyText(left));
          }
        }
      }
    }
    Check(named);
  }
  return 0;
}
