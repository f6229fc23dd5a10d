// libFuzzer target for the record beside a copy of a file's old content that a
// save in place keeps in the user folder, as the start-up judges it.
//
// Input: the record. The start removes the copy and its record only where the
// record proves that its file lost nothing; otherwise both stay, and the start
// names them in one line: the file the record names with what it found, or,
// for a record it cannot read, the copy and that its record cannot be read.
#include <cstdint>
#include <cstring>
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

// The paths a record may name, as far as the fuzzer knows it: what follows its
// three lines as written, or without a line end after it; none (a record that
// cannot be read names no file).
std::vector<std::string> NamedPaths(const std::string& record) {
  std::vector<std::string> paths = {std::string()};
  size_t at = 0;
  for (int line = 0; line < 3; ++line) {
    const size_t end = record.find('\n', at);
    if (end == std::string::npos) return paths;
    at = end + 1;
  }
  const std::string path = record.substr(at);
  paths.push_back(path);
  for (const char* ending : {"\r\n", "\n"}) {
    if (path.ends_with(ending)) paths.push_back(path.substr(0, path.size() - std::strlen(ending)));
  }
  return paths;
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
    for (const std::string& path : NamedPaths(record)) {
      left.file = path;
      for (const State state : {State::kChanged, State::kGone, State::kUnreadable, State::kCopyChanged,
                                State::kCopyUnreadable, State::kReplaced, State::kRecordUnreadable}) {
        left.state = state;
        named = named || log == Lines(KeptCopyText(left));
      }
    }
    Check(named);
  }
  return 0;
}
