#include "app/data_file_saving.h"

#include <algorithm>

#include "app/jedec_fuse_map.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/project_files.h"
#include "app/shell_globals.h"
#include "platform/paths.h"

namespace {

constexpr int32_t kLastBufferIndex = kCodeBufferSize - 1;
constexpr int kHexRecordBytes = 32;

enum SaveType { SaveTypeBinary = 1, SaveTypeIntelHex = 2, SaveTypeJedec = 3 };

// The last code index a data file holds; -1 when the code area is empty.
int32_t LastSavedIndex() { return std::min(codeLastAddress, kLastBufferIndex); }

// The extension of a path as it is written (no case change); empty when none.
std::string RawFileExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t separator = path.find_last_of("\\/:");
  if (dot == std::string::npos || (separator != std::string::npos && separator > dot)) return {};
  return path.substr(dot);
}

std::FILE* CreateDataFile(const std::string& path) { return std::fopen(platform::MapPath(path).c_str(), "wb"); }

bool WriteText(std::FILE* stream, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

// Closes the stream; the save is good when everything was written and the close
// flushed it.
bool Finish(std::FILE* stream, bool written) { return std::fclose(stream) == 0 && written; }

void AppendHex(std::string& text, unsigned value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
}

}  // namespace

std::string ReplaceFileExtension(const std::string& path, const std::string& extension) {
  const std::string current = RawFileExtension(path);
  return path.substr(0, path.size() - current.size()) + extension;
}

bool WriteIntelHexStream(TMainForm&, std::FILE* stream, const uint8_t* data, int32_t last) {
  std::string text;
  bool written = true;
  for (int64_t a = 0; a <= last; a += kHexRecordBytes) {
    const int n = static_cast<int>(std::min<int64_t>(kHexRecordBytes, last - a + 1));
    if ((a & 0xFFFF) == 0 && a > 0xFFFF) {
      const unsigned upper = static_cast<unsigned>(a >> 16) & 0xFFFF;
      text += ":02000004";
      AppendHex(text, upper, 4);
      AppendHex(text, (0x100 - ((6 + (upper >> 8) + upper) & 0xFF)) & 0xFF, 2);
      text += "\r\n";
    }
    const unsigned low = static_cast<unsigned>(a) & 0xFFFF;
    unsigned sum = static_cast<unsigned>(n) + (low >> 8) + (low & 0xFF);
    text += ':';
    AppendHex(text, static_cast<unsigned>(n), 2);
    AppendHex(text, low, 4);
    text += "00";
    for (int i = 0; i < n; ++i) {
      const uint8_t value = data[a + i];
      AppendHex(text, value, 2);
      sum += value;
    }
    AppendHex(text, (0x100 - (sum & 0xFF)) & 0xFF, 2);
    text += "\r\n";
    if (text.size() >= 60000) {
      written = WriteText(stream, text) && written;
      text.clear();
    }
  }
  text += ":00000001FF";
  return WriteText(stream, text) && written;
}

bool SaveBinaryFile(TMainForm& form) {
  std::FILE* stream = CreateDataFile(form.dataFilePath);
  if (!stream) return false;
  const int32_t last = LastSavedIndex();
  const size_t count = last >= 0 ? static_cast<size_t>(last) + 1 : 0;
  return Finish(stream, std::fwrite(codeBuffer, 1, count, stream) == count);
}

bool SaveIntelHexFile(TMainForm& form) {
  std::FILE* stream = CreateDataFile(form.dataFilePath);
  if (!stream) return false;
  return Finish(stream, WriteIntelHexStream(form, stream, codeBuffer, LastSavedIndex()));
}

bool SaveJedecTextFile(TMainForm& form, const std::string& path) {
  std::FILE* stream = CreateDataFile(path);
  if (!stream) return false;
  std::string text;
  for (const std::string& line : form.RichEdit4->LineTexts()) {
    text += line;
    text += "\r\n";
  }
  return Finish(stream, WriteText(stream, text));
}

void TMainForm::ToolSaveExecute() {
  const std::string preset = !dataFilePath.empty() ? dataFilePath : !projectPath.empty() ? projectPath : "_Noname";
  const std::string extension = RawFileExtension(preset);
  int type = SaveTypeBinary;
  if (extension == ".HEX") {
    type = SaveTypeIntelHex;
  } else if (extension == ".JED") {
    type = SaveTypeJedec;
  }
  SaveDialog1->fileName = preset;
  SaveDialog1->filterIndex = type;
  if (!SaveDialog1->Execute()) return;
  type = SaveDialog1->filterIndex;

  const std::string previous = dataFilePath;
  dataFilePath = SaveDialog1->fileName;
  bool written = false;
  switch (static_cast<int32_t>(deviceOut[DeviceOutBufferMode])) {
    case BufferFuseMap:
      dataFilePath = ReplaceFileExtension(dataFilePath, ".JED");
      written = WriteJedecFile(fuseMapInfo, dataFilePath);
      break;
    case BufferJedecText:
      dataFilePath = ReplaceFileExtension(dataFilePath, ".JED");
      written = SaveJedecTextFile(*this, dataFilePath);
      break;
    default:
      if (type == SaveTypeBinary) {
        dataFilePath = ReplaceFileExtension(dataFilePath, ".BIN");
        written = SaveBinaryFile(*this);
      } else if (type == SaveTypeIntelHex) {
        dataFilePath = ReplaceFileExtension(dataFilePath, ".HEX");
        written = SaveIntelHexFile(*this);
      }
      // A JEDEC file holds fuses: a byte buffer is not written as one.
      break;
  }
  // A file that was not written is said so, and named nowhere.
  if (!written) {
    dataFilePath = previous;
    ShowTextMessage(kCannotWriteFile);
    return;
  }
  AddRecentFile(*this, dataFilePath);
}
