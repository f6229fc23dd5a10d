// libFuzzer target for the record beside a copy of a file's old content that a
// save in place left in the user folder, read by the start-up, which logs the
// file it names and the copy.
//
// Input: the record. A record of 1 to PATH_MAX bytes, none of them 0, is a
// path: it gives one log line (split at its line feeds) that names it and the
// copy; any other gives none.
#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Session& session = fuzzsupport::Session::Get();
  const std::string copy = "image.bin.before-save-20240506-070809";
  const std::string file(reinterpret_cast<const char*>(data), size);
  session.Write(copy, "old content");
  session.Write(copy + ".path", file);
  session.NextInput();
  languageFlag = 0;
  LogCopiesLeftBySaves();
  const std::vector<std::string> log = MainForm->RichEdit2->LineTexts();
  if (size == 0 || size > PATH_MAX || file.find('\0') != std::string::npos) {
    Check(log.empty());
  } else {
    std::vector<std::string> line;
    ui::ForEachTextLine(PickLanguageText(kCopyLeftBySave, {file, session.Path(copy)}),
                        [&](std::string_view part) { line.emplace_back(part); });
    Check(log == line);
  }
  return 0;
}
