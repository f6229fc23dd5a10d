// libFuzzer target for the record beside a copy of a file's old content that a
// save in place keeps in the user folder, as the start-up judges it.
//
// Input: the record. The start names the file the record names, with the copy
// and what it found (a record of the old and the new content's lengths and
// hashes, perhaps the file's identity, then the path; or a record of the path
// alone), or says nothing: the file lost nothing, or the record is empty (the
// copy and its record are gone), or the record is none the start can read
// (both stay as they were).
#include <cstdint>
#include <filesystem>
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

// The path a record names, as far as the fuzzer knows it: what follows two
// lines (three when the third is the file's identity) when it begins as a
// record of hashes does, else all of it.
std::string NamedPath(const std::string& record) {
  if (!record.starts_with("old ")) return record;
  size_t at = 0;
  for (int line = 0; line < 2 || (line == 2 && record.compare(at, 5, "file ") == 0); ++line) {
    const size_t end = record.find('\n', at);
    if (end == std::string::npos) return std::string();
    at = end + 1;
  }
  return record.substr(at);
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
  const bool kept = std::filesystem::exists(session.Path(copy)) && std::filesystem::exists(session.Path(copy + ".path"));
  if (log.empty()) {
    // Nothing lost, and both gone; or nothing read, and both left.
    Check(kept || (!std::filesystem::exists(session.Path(copy)) && !std::filesystem::exists(session.Path(copy + ".path"))));
  } else {
    platform::LeftCopy left;
    left.file = NamedPath(record);
    left.copy = session.Path(copy);
    left.savedAt = "2024-05-06 07:08:09";
    bool named = false;
    using State = platform::LeftCopy::State;
    for (const State state : {State::kChanged, State::kNotOld, State::kGone, State::kUnreadable, State::kCopyChanged,
                              State::kReplaced}) {
      for (const bool checked : {false, true}) {
        left.state = state;
        left.copyChecked = checked;
        named = named || log == Lines(KeptCopyText(left));
      }
    }
    Check(kept && named);
  }
  return 0;
}
