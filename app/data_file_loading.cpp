#include "app/data_file_loading.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/char_reader.h"
#include "app/buffer_view.h"
#include "app/file_format.h"
#include "app/hex_field.h"
#include "app/jedec_fuse_map.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/project_files.h"
#include "app/shell_globals.h"
#include "platform/paths.h"

namespace {

constexpr int64_t kLastBufferIndex = kCodeBufferSize - 1;
// A record address above this is refused before anything of the record is stored.
constexpr int64_t kLargestRecordAddress = 0x1000001;
// A binary file is examined up to this many bytes.
constexpr int64_t kBinaryExamineLimit = 0x1000001;

constexpr const char* kTooBigFile = "Too big file! *文件太大!";
constexpr const char* kTooBigFileEnglish = "Too big file!";
constexpr const char* kBadFormat = "bad format!*格式错误!";

bool IsHexDigit(int c) { return HexDigitValue(c) >= 0; }

// One byte of a record as two hexadecimal digits. False when either is not a
// digit: another character, a line end or the end of the stream.
bool ReadHexByte(CharReader& reader, uint8_t& value, int* lastCharacter = nullptr) {
  const int high = reader.Get();
  if (!IsHexDigit(high)) return false;
  const int low = reader.Get();
  if (!IsHexDigit(low)) return false;
  value = ParseHexPair(static_cast<char>(high), static_cast<char>(low));
  if (lastCharacter) *lastCharacter = low;
  return true;
}

// A big-endian number of `count` bytes.
bool ReadHexNumber(CharReader& reader, int count, int64_t& value) {
  value = 0;
  for (int i = 0; i < count; ++i) {
    uint8_t byte;
    if (!ReadHexByte(reader, byte)) return false;
    value = value * 256 + byte;
  }
  return true;
}

int PreFillChoice() { return FileFormat ? FileFormat->RadioGroup3->ItemIndex() : PreFillKeep; }

// The data bytes of one record, stored from `first` on. False, with its message,
// when a byte is not two hexadecimal digits or would fall past the buffer.
bool StoreRecordData(CharReader& reader, int64_t first, int count, int64_t& runningMaximum) {
  for (int i = 0; i < count; ++i) {
    uint8_t value;
    if (!ReadHexByte(reader, value)) {
      ShowTextMessage(kBadFormat);
      return false;
    }
    const int64_t index = first + i;
    if (index < 0 || index > kLastBufferIndex) {
      ShowTextMessage(kTooBigFileEnglish);
      return false;
    }
    codeBuffer[index] = value;
    runningMaximum = std::max(runningMaximum, index);
  }
  return true;
}

bool IsSRecordExtension(const std::string& extension) {
  return extension == ".S" || extension == ".S1" || extension == ".S2" || extension == ".S3" || extension == ".S19";
}

std::FILE* OpenDataFile(const TMainForm& form) {
  return std::fopen(platform::MapPath(form.dataFilePath).c_str(), "rb");
}

}  // namespace

// ---------------------------------------------------------------- helpers

uint8_t ParseHexPair(char high, char low) {
  auto value = [](char c) {
    int code = static_cast<unsigned char>(c);
    if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
    return code >= 'A' ? code - 55 : code - 48;
  };
  return static_cast<uint8_t>((value(high) * 16 + value(low)) & 0xFF);
}

std::string UpperFileExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t separator = path.find_last_of("\\/:");
  if (dot == std::string::npos || (separator != std::string::npos && separator > dot)) return {};
  std::string extension = path.substr(dot);
  for (char& c : extension) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return extension;
}

void PreFillBuffer(TMainForm& form) {
  const int choice = PreFillChoice();
  if (choice != PreFillZero && choice != PreFillOnes) return;
  const uint8_t value = choice == PreFillZero ? 0x00 : 0xFF;
  int64_t end = codeLastAddress;
  const int64_t dataStart = static_cast<int32_t>(deviceOut[DeviceOutDataStart]);
  const int64_t dataLength = static_cast<int32_t>(deviceOut[DeviceOutDataLength]);
  if (dataLength > 0) end = std::max(end, dataStart + dataLength - 1);
  end = std::min(end, kLastBufferIndex);
  const int64_t start = std::max<int64_t>(form.loadOffset, 0);
  if (end >= start) std::memset(codeBuffer + start, value, static_cast<size_t>(end - start + 1));
}

// ---------------------------------------------------------------- Intel HEX

int32_t ReadIntelHexStream(TMainForm& form, std::FILE* stream) {
  PreFillBuffer(form);
  CharReader reader(stream);
  int64_t segmentBase = 0;
  int64_t linearBase = 0;
  int64_t runningMaximum = 0;
  int previous = 0;
  while (true) {
    const int c = reader.Get();
    if (c < 0) break;
    // A ':' opens a record only at the start of the file or after a line break.
    if (c != ':' || previous >= 0x20) {
      previous = c;
      continue;
    }
    uint8_t count;
    if (!ReadHexByte(reader, count)) {
      ShowTextMessage(kBadFormat);
      break;
    }
    if (count == 0) break;
    int64_t offset;
    uint8_t type;
    if (!ReadHexNumber(reader, 2, offset)) {
      ShowTextMessage(kBadFormat);
      break;
    }
    const int64_t address = segmentBase + linearBase + offset;
    if (address > kLargestRecordAddress) {
      ShowTextMessage(kTooBigFile);
      return 0;
    }
    if (!ReadHexByte(reader, type)) {
      ShowTextMessage(kBadFormat);
      break;
    }
    const int8_t signedType = static_cast<int8_t>(type);
    if (signedType > 4) {
      ShowTextMessage(kBadFormat);
      break;
    }
    if (signedType == 1) break;
    if (signedType != 0 && signedType != 2 && signedType != 4) continue;  // 3 and 0x80..0xFF: skipped
    if (signedType == 0) {
      if (!StoreRecordData(reader, form.loadOffset + address, count, runningMaximum)) break;
    } else {
      int64_t value;
      if (!ReadHexNumber(reader, 2, value)) {
        ShowTextMessage(kBadFormat);
        break;
      }
      if (signedType == 4) {
        linearBase = value * 65536;
      } else {
        segmentBase = value * 16;
      }
    }
    // The checksum must be there; its value is not checked. Its digits count as
    // the characters before whatever follows on the line.
    uint8_t checksum;
    if (!ReadHexByte(reader, checksum, &previous)) {
      ShowTextMessage(kBadFormat);
      break;
    }
  }
  form.lastLoadedIndex = static_cast<int32_t>(runningMaximum);
  return form.lastLoadedIndex;
}

// ---------------------------------------------------------------- Motorola S-record

int32_t ReadSRecordStream(TMainForm& form, std::FILE* stream) {
  PreFillBuffer(form);
  CharReader reader(stream);
  int64_t runningMaximum = 0;
  while (true) {
    int c;
    do {
      c = reader.Get();
    } while (c >= 0 && c != 'S');
    if (c < 0) break;
    const int type = reader.Get();
    if (type < 0) {
      ShowTextMessage(kBadFormat);
      break;
    }
    if (type >= '7') break;
    uint8_t count;
    if (!ReadHexByte(reader, count)) {
      ShowTextMessage(kBadFormat);
      break;
    }
    int addressBytes;
    switch (type) {
      case '1': addressBytes = 2; break;
      case '2': addressBytes = 3; break;
      case '3': addressBytes = 4; break;
      default: continue;  // S0, S4..S6: skipped up to the next 'S'
    }
    int64_t address;
    if (!ReadHexNumber(reader, addressBytes, address)) {
      ShowTextMessage(kBadFormat);
      break;
    }
    if (address > kLargestRecordAddress) {
      ShowTextMessage(kTooBigFile);
      return 0;
    }
    if (!StoreRecordData(reader, form.loadOffset + address, count - addressBytes - 1, runningMaximum)) break;
    uint8_t checksum;
    if (!ReadHexByte(reader, checksum)) {
      ShowTextMessage(kBadFormat);
      break;
    }
  }
  form.lastLoadedIndex = static_cast<int32_t>(runningMaximum);
  return form.lastLoadedIndex;
}

// ---------------------------------------------------------------- binary

int32_t ReadBinaryStream(TMainForm& form, std::FILE* stream, int32_t mask, int32_t match) {
  PreFillBuffer(form);
  mask &= 3;
  match &= 3;
  // With mask 0 a match above 0 never equals (k AND 0): nothing is stored.
  int64_t next = form.loadOffset;
  if (next >= 0) {
    if (mask == 0 && match == 0) {
      const int64_t room = std::min(kBinaryExamineLimit, kLastBufferIndex + 1 - next);
      if (room > 0) next += static_cast<int64_t>(std::fread(codeBuffer + next, 1, static_cast<size_t>(room), stream));
    } else if (mask != 0) {
      constexpr size_t kBlock = 64 * 1024;
      auto block = std::make_unique<uint8_t[]>(kBlock);
      int64_t examined = 0;
      while (examined < kBinaryExamineLimit && next <= kLastBufferIndex) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(kBlock, kBinaryExamineLimit - examined));
        const size_t got = std::fread(block.get(), 1, want, stream);
        if (got == 0) break;
        for (size_t i = 0; i < got && next <= kLastBufferIndex; ++i) {
          if (((examined + static_cast<int64_t>(i)) & mask) == match) codeBuffer[next++] = block[i];
        }
        examined += static_cast<int64_t>(got);
      }
    }
  }
  form.lastLoadedIndex = static_cast<int32_t>(next - 1);
  return form.lastLoadedIndex;
}

void DropCdsHeader(TMainForm& form) {
  const int64_t first = std::max<int64_t>(form.loadOffset, 0);
  const int64_t last = std::min<int64_t>(form.lastLoadedIndex, kLastBufferIndex);
  if (last - first + 1 <= 0) return;
  const int64_t moved = last - first - 1;  // loaded bytes after the header
  if (moved > 0) std::memmove(codeBuffer + first, codeBuffer + first + 2, static_cast<size_t>(moved));
  const int choice = PreFillChoice();
  if (choice == PreFillZero || choice == PreFillOnes) {
    const uint8_t value = choice == PreFillZero ? 0x00 : 0xFF;
    for (int64_t i = std::max(first, last - 1); i <= last; ++i) codeBuffer[i] = value;
  }
}

// ---------------------------------------------------------------- file loaders

bool LoadIntelHexFile(TMainForm& form) {
  std::FILE* stream = OpenDataFile(form);
  if (!stream) {
    ShowTextMessage("Can not open the file! *不能打开HEX文件!");
    return false;
  }
  ReadIntelHexStream(form, stream);
  std::fclose(stream);
  viewStartAddress = 0;
  RefreshBufferDisplay(form);
  return true;
}

bool LoadSRecordFile(TMainForm& form) {
  std::FILE* stream = OpenDataFile(form);
  if (!stream) {
    ShowTextMessage("Can not open the file! *不能打开S文件!");
    return false;
  }
  ReadSRecordStream(form, stream);
  std::fclose(stream);
  viewStartAddress = 0;
  RefreshBufferDisplay(form);
  form.ScrollBar1->SetPosition(0);
  return true;
}

bool LoadBinaryFile(TMainForm& form, int32_t mask, int32_t match) {
  std::FILE* stream = OpenDataFile(form);
  if (!stream) {
    ShowTextMessage("Can not open the file! *不能打开Bin文件!");
    return false;
  }
  ReadBinaryStream(form, stream, mask, match);
  std::fclose(stream);
  viewStartAddress = 0;
  form.ScrollBar1->SetPosition(0);
  if (codeLastAddress <= 0) codeLastAddress = form.lastLoadedIndex;
  RefreshBufferDisplay(form);
  return true;
}

void LoadJedecOrTextFile(TMainForm& form) {
  const int32_t mode = static_cast<int32_t>(deviceOut[DeviceOutBufferMode]);
  if (mode == BufferFuseMap) {
    ReadJedecFile(fuseMapInfo, form.dataFilePath);
    RefreshBufferDisplay(form);
    return;
  }
  if (mode != BufferJedecText) {
    ShowTextMessage("Select device first and then load file!*要先选择器件，然后打开文件!");
    return;
  }
  // A JEDEC file that cannot be opened is skipped silently.
  std::FILE* stream = OpenDataFile(form);
  if (!stream) return;
  std::string text;
  char block[16 * 1024];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, stream)) > 0) text.append(block, got);
  std::fclose(stream);
  // The line end of the last line does not open another line.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  form.RichEdit4->SetSelColor(ui::kClBlack);
  form.RichEdit4->SetText(text);
}

// ---------------------------------------------------------------- router

int32_t LoadFileByExtension(TMainForm& form, const std::string& path, int32_t presetOffset) {
  const std::string previousPath = form.dataFilePath;
  const std::string previousExtension = form.loadExtension;
  form.dataFilePath = path;
  form.loadExtension = UpperFileExtension(path);

  if (form.loadExtension == ".QEL") {
    ReadProject(form, path);
    AddRecentFile(form, path);
    return 1;
  }
  if (form.loadExtension == ".JED") {
    LoadJedecOrTextFile(form);
    return 1;
  }
  if (form.loadExtension == ".SVF") return 1;

  auto keepEverything = [&] {
    form.dataFilePath = previousPath;
    form.loadExtension = previousExtension;
  };
  if (!FileFormat) {
    keepEverything();
    return 1;
  }
  PrepareFileFormatDialog(form);
  char preset[16];
  std::snprintf(preset, sizeof preset, "%05X", static_cast<unsigned>(presetOffset));
  FileFormat->Edit1->SetText(preset);
  // Only OK loads: Cancel, or the window closed any other way, leaves the
  // extension empty, loads nothing and changes nothing.
  const int result = FileFormat->ShowModal();
  form.loadExtension = result == ui::mrOk ? FileFormat->chosenExtension : std::string();

  if (form.loadExtension.empty()) {
    keepEverything();
    return 1;
  }
  bool opened = true;
  const std::string& extension = form.loadExtension;
  if (extension == ".HEX" || extension == ".MHX") {
    opened = LoadIntelHexFile(form);
  } else if (extension == ".BIN") {
    opened = LoadBinaryFile(form, FileFormat->splitMask, FileFormat->splitMatch);
  } else if (extension == ".CDS") {
    opened = LoadBinaryFile(form, 0, 0);
    if (opened) {
      DropCdsHeader(form);
      RefreshBufferDisplay(form);
    }
  } else if (IsSRecordExtension(extension)) {
    opened = LoadSRecordFile(form);
  }
  // A file that cannot be opened has been reported and changes nothing.
  if (!opened) {
    keepEverything();
    return 1;
  }
  form.SetCaption(path);
  AddRecentFile(form, path);
  modifiedFlags = 1;
  return 1;
}
