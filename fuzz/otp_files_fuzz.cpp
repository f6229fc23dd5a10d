// libFuzzer target for the file checks the one-time-programmable modules make
// before a write: the ".CDS" warning, the short-name check, and the preparation
// that takes ".BIN" and ".MHX" files, refuses others, and for ".OBJ" and ".HEX"
// files asks, runs the converters and loads the ".BIN" they made (here a
// converter that writes the input's image).
//
// Input: byte 0 picks whether a project is open (bit 0), the answer to the
// question (bit 1) and the language (bit 2); byte 1 the length of the data-file
// name that follows; the rest is the image the converter writes.
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/data_file_loading.h"
#include "app/disp_run.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/otp_files.h"
#include "app/shell_globals.h"
#include "fuzz/fuzz_support.h"
#include "platform/clock.h"
#include "platform/process.h"

using fuzzsupport::Check;

namespace {

std::string image;

// The converters: each writes the image into its last argument's file.
class ImageConverter : public platform::ProcessLauncher {
 public:
  platform::ProcessResult RunProcess(const std::string&, const std::vector<std::string>& args, const std::string&,
                                     int) override {
    if (!args.empty()) std::ofstream(args.back(), std::ios::binary) << image;
    return {true, 0, true};
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Session::Get();
  platform::SetProcessLauncher(std::make_unique<ImageConverter>());
  platform::SetSleepHook([](uint32_t) {});
  CreateForm(DispRun1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Session& session = fuzzsupport::Session::Get();
  fuzzsupport::Input input(data, size);
  const uint8_t choices = input.Byte();
  // A name inside the scratch folder: the converter writes where it points.
  std::string name = input.Text(input.Byte());
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == '\0' || c == ':') c = '_';
  }
  image = input.Rest();
  languageFlag = (choices >> 2) & 1;
  MainForm->projectPath = (choices & 1) ? "work.qel" : "";
  MainForm->dataFilePath = session.Path(name);
  session.NextInput();

  Check(CheckCdsFile() == 1);
  const int32_t refused = CheckShortFileName(MainForm->dataFilePath);
  Check(refused == 0 || refused == 1);
  const std::string extension = UpperFileExtension(MainForm->dataFilePath);
  if (!(choices & 1) && (extension == ".OBJ" || extension == ".HEX")) {
    session.ui.AnswerMessage((choices & 2) ? ui::mrYes : ui::mrNo);
  }
  int32_t ready = -1;
  fuzzsupport::Guarded([&] { ready = PrepareMiconFile(); });
  Check(ready == -1 || ready == 0 || ready == 1);
  return 0;
}
