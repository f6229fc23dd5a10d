// libFuzzer target for data files as the Open action loads them: the file goes
// through LoadFileByExtension, which routes it by its extension, shows the
// file-format dialog (answered with a type, byte split, pre-fill and buffer
// start from the input) and runs the Intel HEX, S-record, binary, ".CDS" or
// JEDEC reader; then the hex view is redrawn and edited somewhere in the buffer.
//
// Input: byte 0 picks the extension (low four bits), the pre-fill (bits 4-5),
// whether a chip is bound (bit 6) and the word view (bit 7); byte 1 the byte split (bits 0-2), the chip bounds
// (bits 3-5) and the type chosen in the dialog (bits 6-7: the proposed one,
// S-records, Intel HEX, binary); bytes 2-4 the buffer start typed into the
// dialog; bytes 5-7 the view start; the rest is the file. Every store must stay
// inside the code buffer (the sanitizers watch) and lastLoadedIndex must name a
// buffer index. A file counts as loaded (caption, recent list, modified mark)
// only when nothing was said against it; a file through the dialog that does
// not count has said why; and a load that does not count changes nothing: the
// whole buffer, lastLoadedIndex, the fuse-map record and the JEDEC text are as
// they were. A data file (not ".JED") says at most one log line, only while a
// chip is bound: the bytes it stored outside the chip's code and data areas.
// A JEDEC text the pane takes keeps every byte of its lines: its project image
// and the ".jed" file saved from the pane hold them, and that file loads again
// to the same pane.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/buffer_view.h"
#include "app/data_file_loading.h"
#include "app/data_file_saving.h"
#include "app/file_format.h"
#include "app/forms.h"
#include "app/jedec_fuse_map.h"
#include "app/main_form.h"
#include "app/project_files.h"
#include "app/shell_globals.h"
#include "fuzz/fuzz_support.h"
#include "platform/gbk.h"
#include "ui/controls.h"

namespace {

using fuzzsupport::Check;

struct Extension {
  const char* name;
  int32_t bufferMode;
};

// Extensions of every route; ".jed" twice, for the fuse map and the text pane.
constexpr Extension kExtensions[16] = {
    {".hex", BufferBytes}, {".HEX", BufferWords}, {".mhx", BufferBytes},   {".s19", BufferBytes},
    {".s", BufferBytes},   {".S3", BufferBytes},  {".bin", BufferBytes},   {".BIN", BufferWords},
    {".cds", BufferBytes}, {".dat", BufferBytes}, {".jed", BufferFuseMap}, {".JED", BufferJedecText},
    {".svf", BufferBytes}, {"", BufferBytes},     {".s28", BufferBytes},   {".hexa", BufferBytes},
};

struct ChipBounds {
  int32_t codeLast;
  uint32_t dataStart;
  uint32_t dataLength;
  int32_t viewLast;
};

// Small and large chips, data areas inside and past the buffer, bogus values.
constexpr ChipBounds kChips[] = {
    {0x3F, 0, 0, 0x3F},
    {0xFFFF, 0, 0, 0xFFFF},
    {0x1FFF, 0x2100, 0x80, 0x217F},
    {0xFFFFFF, 0, 0, 0xFFFFFF},
    {0, 0, 0, 0},
    {0x7FFFFFFF, 0xFFFF00, 0x1000, 0x7FFFFFFF},
    {-5, 0x10000, 1, -5},
    {0x7FF, 0xFFFFFFF0u, 0x100, 0x7FF},
};

constexpr int kChosenTypes[4] = {-1, FileTypeMotorola, FileTypeHex, FileTypeBin};

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The pane after a ".jed" file was loaded into it: each line is the file's line
// (split as the pane splits its text) with every byte kept, its project image
// and the file saved from it hold those bytes, and that file loads again.
void CheckJedecTextKept(fuzzsupport::Session& session, std::string file) {
  if (!file.empty() && file.back() == '\n') file.pop_back();
  std::vector<std::string> lines;
  if (!file.empty()) ui::ForEachTextLine(file, [&lines](std::string_view line) { lines.emplace_back(line); });
  const std::vector<std::string> pane = MainForm->RichEdit4->LineTexts();
  Check(pane.size() == lines.size());
  std::string image;
  std::string saved;
  for (size_t i = 0; i < lines.size() && i < pane.size(); ++i) {
    Check(pane[i] == platform::GbkToUtf8KeepingBytes(lines[i]));
    image.append(lines[i]).append(1, '\n');
    saved.append(lines[i]).append("\r\n");
  }
  Check(ProjectJedecText(pane) == image && image.size() <= kLargestJedecText);
  const std::string path = session.Path("saved.JED");
  Check(static_cast<bool>(SaveJedecTextFile(*MainForm, path)));
  Check(ReadWhole(path) == saved);
  MainForm->RichEdit4->SetLines({"other"});
  LoadFileByExtension(*MainForm, path, 0);
  Check(session.ui.Messages().empty() && MainForm->RichEdit4->LineTexts() == pane);
}

// The entry of a bound chip: the loaders only look whether one is bound.
int32_t BoundChip(int32_t, uint8_t*, uint32_t*, ScriptLines*) { return 0; }

// The buffer as it was before the load.
std::vector<uint8_t>& Before() {
  static std::vector<uint8_t> before(kCodeBufferSize);
  return before;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Session::Get();
  CreateForm(FileFormat);
  // A fuse map of a 22V10, as its modules give it.
  fuseMapInfo.fuseCount = 5828;
  fuseMapInfo.rowLength = 44;
  fuseMapInfo.rowCount = 132;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Session& session = fuzzsupport::Session::Get();
  fuzzsupport::Input input(data, size);
  const uint8_t route = input.Byte();
  const uint8_t choices = input.Byte();
  const uint32_t start = input.Bytes(3);
  const uint32_t view = input.Bytes(3);

  const Extension& extension = kExtensions[route & 0x0F];
  const ChipBounds& chip = kChips[(choices >> 3) & 7];
  codeLastAddress = chip.codeLast;
  deviceOut[DeviceOutDataStart] = chip.dataStart;
  deviceOut[DeviceOutDataLength] = chip.dataLength;
  deviceOut[DeviceOutBufferMode] = static_cast<uint32_t>(extension.bufferMode);
  moduleEntry = (route & 0x40) ? BoundChip : nullptr;
  viewLastAddress = chip.viewLast;
  const std::string path = session.Path(std::string("file") + extension.name);
  const std::string file = input.Rest();
  session.Write(std::string("file") + extension.name, file);
  session.NextInput();

  // Only the files the dialog comes up for answer it.
  const std::string upper = UpperFileExtension(path);
  if (upper != ".QEL" && upper != ".JED" && upper != ".SVF") {
    const int fill = std::min((route >> 4) & 3, 2);
    const int split = choices & 7;
    const int type = kChosenTypes[choices >> 6];
    session.ui.ExpectModal("FileFormat", [fill, split, type, start](ui::Form& form) {
      auto& dialog = static_cast<TFileFormat&>(form);
      if (type >= 0) dialog.suiComboBox1->Choose(type);
      dialog.ModeComboB->Choose(split);
      dialog.RadioGroup3->Choose(fill);
      char text[16];
      std::snprintf(text, sizeof text, "%06X", start & 0xFFFFFF);
      dialog.Edit1->SetText(text);
      dialog.suiButtonOK->Click();
    });
  }
  // What a load that counts changes: the caption, the recent list, the modified mark.
  MainForm->SetCaption("before");
  recentList[0] = "before";
  modifiedFlags = 4;
  std::vector<uint8_t>& before = Before();
  std::memcpy(before.data(), codeBuffer, kCodeBufferSize);
  const int32_t lastLoaded = MainForm->lastLoadedIndex;
  const FuseMapInfo fuses = fuseMapInfo;
  const std::vector<std::string> jedec =
      extension.bufferMode == BufferJedecText ? MainForm->RichEdit4->LineTexts() : std::vector<std::string>{};
  bool ended = true;
  fuzzsupport::Guarded([&] {
    LoadFileByExtension(*MainForm, path, 0);
    ended = false;
  });
  Check(MainForm->lastLoadedIndex >= -1 && MainForm->lastLoadedIndex < kCodeBufferSize);
  Check(MainForm->loadOffset >= 0 && MainForm->loadOffset < kCodeBufferSize);
  if (!ended && upper != ".SVF") {
    // A file counts as loaded only when nothing was said against it; one
    // through the dialog that does not count has said why, and one that does
    // not count changes nothing.
    const bool loaded = MainForm->Caption() == path;
    if (loaded) Check(session.ui.Messages().empty() && modifiedFlags == 1 && recentList[0] == path);
    if (!loaded) {
      Check(modifiedFlags == 4 && recentList[0] == "before");
      if (upper != ".JED") Check(!session.ui.Messages().empty());
      Check(std::memcmp(codeBuffer, before.data(), kCodeBufferSize) == 0);
      Check(MainForm->lastLoadedIndex == lastLoaded);
      Check(std::memcmp(&fuseMapInfo, &fuses, sizeof fuses) == 0);
      if (extension.bufferMode == BufferJedecText) Check(MainForm->RichEdit4->LineTexts() == jedec);
    }
    if (loaded && extension.bufferMode == BufferJedecText) CheckJedecTextKept(session, file);
    if (upper != ".JED") {
      const int lines = MainForm->RichEdit2->LineCount();
      Check(lines == 0 || (loaded && moduleEntry != nullptr && lines == 1 &&
                           MainForm->RichEdit2->LineText(0).rfind("Data past the chip from ", 0) == 0));
    }
  }

  if (extension.bufferMode == BufferFuseMap || extension.bufferMode == BufferJedecText) return 0;
  viewStartAddress = static_cast<int32_t>(view << 8);
  deviceOut[DeviceOutBufferMode] = (route & 0x80) ? BufferWords : BufferBytes;
  RedrawHexView(*MainForm);
  const int lines = MainForm->RichEdit1->LineCount();
  if (lines > 0 && size > 0) {
    MainForm->RichEdit1->SetCaret(static_cast<int>(view >> 16) % lines, 9 + static_cast<int>(view & 0xFF) % 60);
    char key = static_cast<char>(data[size - 1]);
    EditBufferDigit(*MainForm, key);
    int scrollKey = 0x21 + static_cast<int>(view >> 8) % 8;  // Page Up .. Down
    ScrollBufferView(*MainForm, scrollKey);
  }
  return 0;
}
