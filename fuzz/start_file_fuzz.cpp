// libFuzzer target for the start-up settings file: the recent files, the
// version text, the folder of the last run and the settings list's bytes, read
// by ReadStartFile as at start-up.
//
// Input: the file. No text read may pass the longest path, and the recent list
// keeps its four shown entries.
#include <cstdint>
#include <string>

#include "app/forms.h"
#include "app/main_form.h"
#include "app/shell_globals.h"
#include "app/start_file.h"
#include "fuzz/fuzz_support.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Session::Get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Session& session = fuzzsupport::Session::Get();
  session.Write("start.tab", std::string(reinterpret_cast<const char*>(data), size));
  session.NextInput();
  ReadStartFile(*MainForm, session.Path("start.tab"));
  for (int i = 0; i < 4; ++i) Check(recentList[i].size() <= kMaxStartFileText);
  Check(installDir.size() <= kMaxStartFileText);
  return 0;
}
