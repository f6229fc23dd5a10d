// libFuzzer target for project files: a file read by ReadProject, which checks
// its device against the connected programmer's device list, binds the chip's
// module (on a programmer that answers every read) and restores the options, the
// option words, the settings and the buffer image or JEDEC text.
//
// Input: byte 0 picks the path (bit 0: the screen project, which reads without
// messages) and the language (bit 1); the rest is the file. The device list is
// the shipped one of the working folder. A project that is refused (cut short,
// no project, its device refused) changes nothing: the chip in use, its options,
// the settings, the whole buffer, the JEDEC text, the caption, the recent list
// and the modified mark. A JEDEC text read keeps every byte of its lines: the
// pane's lines written as file bytes are the project's lines (in a project
// whose text holds a line "0", each line of zeros alone with one zero more),
// and a project written from the pane reads back to the same pane.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/forms.h"
#include "app/main_form.h"
#include "app/project_files.h"
#include "app/sel_type_tree.h"
#include "app/setting.h"
#include "app/shell_globals.h"
#include "app/start_file.h"
#include "fuzz/fuzz_support.h"
#include "platform/gbk.h"

namespace {

using fuzzsupport::Check;

fuzzsupport::SteadyProgrammer programmer;

// The buffer as it was before the project was read.
std::vector<uint8_t>& Before() {
  static std::vector<uint8_t> before(kCodeBufferSize);
  return before;
}

// The pane after a project holding JEDEC text was read from `file`.
void CheckJedecTextKept(fuzzsupport::Session& session, const std::string& file) {
  const std::vector<std::string> pane = MainForm->RichEdit4->LineTexts();
  std::string image;
  std::string lengthened;  // each line of zeros alone with one zero more
  for (const std::string& line : pane) {
    const std::string bytes = platform::Utf8ToGbkKeepingBytes(line);
    image.append(bytes).append(1, '\n');
    const bool zeros = !bytes.empty() && bytes.find_first_not_of('0') == std::string::npos;
    lengthened.append(bytes).append(zeros ? "0\n" : "\n");
  }
  Check(file.size() >= static_cast<size_t>(kProjectImageOffset) &&
        (file.compare(static_cast<size_t>(kProjectImageOffset), image.size(), image) == 0 ||
         file.compare(static_cast<size_t>(kProjectImageOffset), lengthened.size(), lengthened) == 0));
  Check(ProjectJedecText(pane) == image);
  const std::string again = session.Path("again.qel");
  // A text part longer than the writer takes is refused there, said so.
  if (WriteProject(*MainForm, again) != ProjectWriteResult::Written) return;
  MainForm->RichEdit4->SetLines({"other"});
  Check(ReadProject(*MainForm, again) && MainForm->RichEdit4->LineTexts() == pane);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Session& session = fuzzsupport::Session::Get();
  std::ifstream list(std::string(QEL_SOURCE_DIR) + "/data/device7720.lst", std::ios::binary);
  session.Write("device7720.lst", std::string(std::istreambuf_iterator<char>(list), std::istreambuf_iterator<char>()));
  SetBulkTransport(&programmer);
  CreateForm(Setting1);
  CreateForm(SelTypeTree1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Session& session = fuzzsupport::Session::Get();
  fuzzsupport::Input input(data, size);
  const uint8_t choices = input.Byte();
  languageFlag = (choices >> 1) & 1;
  const bool screen = (choices & 1) != 0;
  // The screen project lives on drive c:, the user folder (the scratch folder).
  const std::string file = input.Rest();
  session.Write(screen ? "qelmar6screen.qel" : "work.qel", file);
  const std::string path = screen ? std::string(kScreenProjectPath) : session.Path("work.qel");
  session.NextInput();
  // What a refused project must leave as it was.
  MainForm->SetCaption("before");
  recentList[0] = "before";
  modifiedFlags = 7;
  Setting1->Edit1->SetText("before");
  Setting1->CheckBox1->SetChecked(false);
  const std::string line = deviceLine;
  const ModuleEntry entry = moduleEntry;
  const int32_t lastCode = codeLastAddress;
  const std::vector<uint32_t> options(optionRecord, optionRecord + kOptionRecordWords);
  std::vector<uint8_t>& buffer = Before();
  std::memcpy(buffer.data(), codeBuffer, kCodeBufferSize);
  const std::vector<std::string> jedec = MainForm->RichEdit4->LineTexts();
  bool read = false;
  bool ended = true;
  fuzzsupport::Guarded([&] {
    read = ReadProject(*MainForm, path);
    ended = false;
  });
  if (read) Check(modifiedFlags == 0 && viewStartAddress == 0);
  if (read && deviceOut[DeviceOutBufferMode] == BufferJedecText) CheckJedecTextKept(session, file);
  Check(MainForm->StringGridWord->RowCount() >= 0);
  if (!read && !ended) {
    Check(MainForm->Caption() == "before" && recentList[0] == "before" && modifiedFlags == 7);
    Check(Setting1->Edit1->Text() == "before" && !Setting1->CheckBox1->Checked());
    Check(deviceLine == line && moduleEntry == entry && codeLastAddress == lastCode);
    Check(std::equal(options.begin(), options.end(), optionRecord));
    Check(std::memcmp(buffer.data(), codeBuffer, kCodeBufferSize) == 0);
    Check(MainForm->RichEdit4->LineTexts() == jedec);
    // Refused with a word, but for the screen project's device, refused silently.
    if (!screen) Check(!session.ui.Messages().empty());
  }
  return 0;
}
