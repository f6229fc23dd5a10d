#include "app/jedec_fuse_map.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/char_reader.h"
#include "app/main_form.h"
#include "app/shell_globals.h"
#include "modules/common/module_services.h"
#include "platform/file_replacement.h"
#include "platform/paths.h"

namespace {

// An L field's number must stay below this to name a fuse.
constexpr int64_t kLargestFuseNumber = 65535;
// An L field's number has at most this many digits.
constexpr int kFuseNumberDigits = 10;
// The digits of a C field that are read (four are written).
constexpr int kChecksumDigits = 8;

int HexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Fuses the pane and the file show: 0 .. fuseCount - 1, inside the storage.
int64_t ShownFuseCount(const FuseMapInfo& info) {
  return std::min<int64_t>(std::max<int32_t>(info.fuseCount, 0), FuseStorageSize(info));
}

char FuseCharacter(int64_t fuse) { return (codeBuffer[fuse] & 1) ? '1' : '0'; }

// The rows of the map as the pane draws them: row r begins with fuse
// r x rowLength; rows stop after the one that reaches the last shown fuse, and
// after rowCount + 5 rows at most. A geometry without a row length has no rows.
template <typename RowSink>
void ForEachRow(const FuseMapInfo& info, RowSink sink) {
  if (info.rowLength <= 0) return;
  const int64_t rowLength = info.rowLength;
  const int64_t fuses = ShownFuseCount(info);
  const int64_t lastRow = static_cast<int64_t>(info.rowCount) + 4;
  int64_t fuse = 0;
  for (int64_t row = 0; row <= lastRow; ++row) {
    const int64_t first = row * rowLength;
    fuse = first;
    std::string line;
    for (int64_t k = 0; k < rowLength && fuse < fuses; ++k, ++fuse) line += FuseCharacter(fuse);
    sink(first, line);
    if (fuse >= fuses) break;
  }
}

std::string FormatRowHead(const char* pattern, int64_t first) {
  char text[32];
  std::snprintf(text, sizeof text, pattern, static_cast<long long>(first));
  return text;
}

}  // namespace

int64_t FuseStorageSize(const FuseMapInfo& info) {
  int64_t preset = 0;
  if (info.rowLength > 0 && info.rowCount > -6) {
    preset = (static_cast<int64_t>(info.rowCount) + 6) * static_cast<int64_t>(info.rowLength);
  }
  return std::min<int64_t>(std::max<int64_t>({preset, info.fuseCount, 0}), kCodeBufferSize);
}

// ---------------------------------------------------------------- the pane

void DrawFuseMap(FuseMapInfo& info, ui::RichEdit& pane) {
  pane.readOnly = true;
  pane.Clear();
  pane.SetSelColor(ui::kClBlack);
  std::vector<std::string> lines;
  ForEachRow(info, [&](int64_t first, const std::string& fuses) {
    lines.push_back(FormatRowHead("L%04lld ", first) + fuses);
  });
  pane.SetLines(std::move(lines));
  pane.SetCaret(0, kFirstFuseColumn);
  ComputeFuseChecksum(info);
}

void TrackFuseCaret(FuseMapInfo& info, ui::RichEdit& pane) {
  const ui::RichEdit::Position caret = pane.Caret();
  info.cursorLine = caret.line;
  info.cursorColumn = caret.column;
  int64_t fuse = static_cast<int64_t>(caret.line) * info.rowLength;
  if (caret.column >= kFirstFuseColumn && caret.column <= static_cast<int64_t>(info.rowLength) + 5) {
    fuse += caret.column - kFirstFuseColumn;
  }
  info.cursorFuse = ClampToInt32(fuse);
}

void EditFuseDigit(FuseMapInfo& info, ui::RichEdit& pane, char& key) {
  if (key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
  const int64_t column = info.cursorColumn;
  const int line = info.cursorLine;
  if ((key == '0' || key == '1') && column >= kFirstFuseColumn && column <= static_cast<int64_t>(info.rowLength) + 5) {
    const int64_t fuse = info.cursorFuse;
    // Only a fuse the pane shows is edited: never one past the last fuse of the
    // map, nor a column past the end of its row.
    const bool shown = line >= 0 && line < pane.LineCount() &&
                       column < static_cast<int64_t>(pane.LineText(line).size()) && fuse >= 0 &&
                       fuse < ShownFuseCount(info);
    if (shown) {
      codeBuffer[fuse] = static_cast<uint8_t>(key);
      pane.SetSelColor(ui::kClRed);
      pane.ReplaceText(line, static_cast<int>(column), 1, std::string(1, key));
      pane.SetSelColor(ui::kClBlack);
      pane.SetCaret(line, static_cast<int>(column) + 1);
      ComputeFuseChecksum(info);
    }
  }
  const ui::RichEdit::Position now = pane.Caret();
  pane.SetCaret(now.line, now.column);
}

int32_t ComputeFuseChecksum(FuseMapInfo& info) {
  // Every fuse the map shows, in order, eight to a byte (fuse n as bit n mod 8);
  // the last byte is padded with zeros.
  uint32_t sum = 0;
  const int64_t fuses = ShownFuseCount(info);
  for (int64_t i = 0; i < fuses; i += 8) {
    uint32_t byte = 0;
    for (int t = 0; t < 8 && i + t < fuses; ++t) {
      if (FuseCharacter(i + t) == '1') byte |= 1u << t;
    }
    sum += byte;
  }
  info.checksum = static_cast<int32_t>(sum & 0xFFFF);
  return info.checksum;
}

// ---------------------------------------------------------------- files

JedecReadResult ReadJedecFile(FuseMapInfo& info, const std::string& path) {
  JedecReadResult result;
  std::FILE* stream = std::fopen(platform::MapPath(path).c_str(), "rb");
  if (!stream) return result;
  result.opened = true;
  // The fuses are gathered over a map preset to '0' and take the place of the
  // fuse map only when the file gave at least one.
  const int64_t storage = FuseStorageSize(info);
  std::vector<uint8_t> fuses(static_cast<size_t>(storage), '0');

  CharReader reader(stream);
  int previous = 0;
  bool collecting = false;
  bool fieldOpen = false;  // an L field whose closing '*' has not come yet
  int64_t fuse = 0;
  const int64_t mapFuses = ShownFuseCount(info);
  for (int c = reader.Get(); c >= 0; c = reader.Get()) {
    if (previous == '*' && c == 'C') {
      result.checksumField = true;
      // The fuse checksum the file gives: its hexadecimal digits.
      int64_t value = 0;
      int digits = 0;
      for (int d = reader.Get(); HexDigitValue(d) >= 0 && digits < kChecksumDigits; d = reader.Get(), ++digits) {
        value = value * 16 + HexDigitValue(d);
      }
      if (digits > 0) result.fileChecksum = value;
      break;
    }
    if (previous == '*' && c == 'Q') {
      const int f = reader.Get();
      if (f == 'F') {
        // The file's fuse count: its digits are no fuses.
        int64_t number = 0;
        int digits = 0;
        int d = reader.Get();
        for (; d >= '0' && d <= '9' && digits < kFuseNumberDigits; d = reader.Get(), ++digits) {
          number = number * 10 + (d - '0');
        }
        if (d >= 0) reader.Unget();
        previous = 'F';
        if (digits > 0) {
          result.fuseCountField = number;
          if (number != info.fuseCount) {
            result.otherDevice = true;
            break;
          }
        }
        continue;
      }
      if (f >= 0) reader.Unget();
    }
    if (previous == '*' && c == 'L') {
      int64_t number = 0;
      int digits = 0;
      bool ended = false;
      int dropped = -1;
      while (digits < kFuseNumberDigits) {
        const int d = reader.Get();
        if (d < 0) {
          ended = true;
          break;
        }
        if (d < '0' || d > '9') {  // the character after the number is dropped
          dropped = d;
          break;
        }
        number = number * 10 + (d - '0');
        ++digits;
      }
      // A file that ends inside an L field was cut short.
      if (ended) {
        result.cutShort = true;
        break;
      }
      if (digits > 0 && number < kLargestFuseNumber) {
        fuse = number;
        collecting = true;
        previous = 0;
        fieldOpen = dropped != '*';
        continue;
      }
      // Not a fuse number: the 'L' is an ordinary character.
      previous = c;
      continue;
    }
    if ((c == '0' || c == '1') && collecting) {
      if (fuse < mapFuses) {
        fuses[static_cast<size_t>(fuse)] = static_cast<uint8_t>(c);
        ++result.fusesStored;
      } else if (result.fusesOutside < INT32_MAX) {
        ++result.fusesOutside;
      }
      ++fuse;
    }
    if (c == '*') fieldOpen = false;
    if (c > 0x20) previous = c;
  }
  std::fclose(stream);
  // The last L field never closed by its '*': the file was cut short.
  if (fieldOpen) result.cutShort = true;
  if (result.otherDevice || result.cutShort) {
    result.fusesStored = 0;
    return result;
  }
  if (result.fusesStored > 0) {
    std::memcpy(codeBuffer, fuses.data(), fuses.size());
    // A checksum field that disagrees with the fuses loaded is noted; the fuses
    // are loaded all the same (files of other tools and older saves differ).
    if (result.fileChecksum >= 0) {
      const int32_t checksum = ComputeFuseChecksum(info);
      if (result.fileChecksum != checksum) {
        result.checksumDiffers = true;
        char field[24];
        char loaded[8];
        std::snprintf(field, sizeof field, "C%04llX", static_cast<long long>(result.fileChecksum));
        std::snprintf(loaded, sizeof loaded, "%04X", static_cast<unsigned>(checksum));
        LogLine(std::string("The file's fuse checksum ") + field + " differs from the fuses loaded (" + loaded +
                ")*文件的熔丝校验和" + field + "与装载的熔丝(" + loaded + ")不符");
      }
    }
  }
  return result;
}

std::string BuildJedecText(FuseMapInfo& info) {
  std::string text = "Generated by Qelmar Ver5*\r\n";
  if (info.rowLength == 32) {
    text += "GAL16V8*\r\n";
  } else if (info.rowLength == 40) {
    text += "GAL20V8*\r\n";
  } else if (info.rowLength == 44 && info.rowCount >= 132) {
    text += "GAL22V10*\r\n";
  }
  ForEachRow(info, [&](int64_t first, const std::string& fuses) {
    text += FormatRowHead("L%06lld ", first);
    text += fuses;
    text += "*\r\n";
  });
  char checksum[16];
  std::snprintf(checksum, sizeof checksum, "C%04X*\r\n", static_cast<unsigned>(ComputeFuseChecksum(info)));
  return text + checksum;
}

bool WriteJedecFile(FuseMapInfo& info, const std::string& path) {
  return platform::ReplaceFileContent(platform::MapPath(path), BuildJedecText(info));
}

// ---------------------------------------------------------------- events of the main window

void TMainForm::RichEdit3KeyPress(char& key) { EditFuseDigit(fuseMapInfo, *RichEdit3, key); }

void TMainForm::RichEdit3SelectionChange() { TrackFuseCaret(fuseMapInfo, *RichEdit3); }

void TMainForm::ConnectJedecPaneEvents() {
  RichEdit3->OnKeyPress = [this](char& key) { RichEdit3KeyPress(key); };
  RichEdit3->OnSelectionChange = [this] { RichEdit3SelectionChange(); };
  RichEdit4->OnSelectionChange = [this] { RichEdit4SelectionChange(); };
}
