#include "app/jedec_fuse_map.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/char_reader.h"
#include "app/hex_field.h"
#include "app/main_form.h"
#include "app/shell_globals.h"
#include "modules/common/module_services.h"
#include "platform/file_replacement.h"
#include "platform/letter_case.h"
#include "platform/paths.h"

namespace {

// An L field's number must stay below this to name a fuse.
constexpr int64_t kLargestFuseNumber = 65535;
// An L field's number has at most this many digits.
constexpr int kFuseNumberDigits = 10;
// The digits of a C field that are read (four are written).
constexpr int kChecksumDigits = 8;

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

// The ends of a transmission in the usual tools' files.
constexpr int kStx = 0x02;
constexpr int kEtx = 0x03;
// The digits of the transmission checksum after the ETX.
constexpr int kTransmissionDigits = 4;

// The JEDEC fuse checksum of `count` fuses of which `fuseAt`(n) is fuse n.
template <typename FuseAt>
int32_t SumOfFuseBytes(int64_t count, FuseAt fuseAt) {
  uint32_t sum = 0;
  for (int64_t i = 0; i < count; i += 8) {
    uint32_t byte = 0;
    for (int t = 0; t < 8 && i + t < count; ++t) {
      if (fuseAt(i + t) == '1') byte |= 1u << t;
    }
    sum += byte;
  }
  return static_cast<int32_t>(sum & 0xFFFF);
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
  key = platform::AsciiUpper(key);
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
  info.checksum = SumOfFuseBytes(ShownFuseCount(info), FuseCharacter);
  return info.checksum;
}

// ---------------------------------------------------------------- files

const UsualJedecLayout kUsualJedecLayouts[5] = {
    // 32 columns x 64 terms, then the XOR bits, the signature, AC1, the
    // product-term disable bits, SYN and AC0: 2048 + 8 + 64 + 8 + 64 + 2.
    {"GAL16V8, ATF16V8, PALCE16V8", 2194, 32, 2194},
    // 40 columns x 64 terms and the same 146 bits after them.
    {"GAL20V8, ATF20V8, PALCE20V8", 2706, 40, 2706},
    // 44 columns x 132 terms and the 20 macrocell bits; the usual file adds the
    // 64 user-signature fuses 5828..5891.
    {"GAL22V10, ATF22V10, PALCE22V10, PEEL22CV10", 5828, 44, 5892},
    // 44 columns x 92 terms and 40 macrocell bits.
    {"PEEL20CG10", 4088, 44, 4088},
    // 36 columns; the file holds exactly the chip's fuses.
    {"PEEL18CV8", 2696, 36, 2696},
};

int64_t UsualJedecFuseCount(const FuseMapInfo& info) {
  for (const UsualJedecLayout& layout : kUsualJedecLayouts) {
    if (info.fuseCount == layout.chipFuses && info.rowLength == layout.rowLength) return layout.fileFuses;
  }
  return info.fuseCount;
}

JedecReadResult ReadJedecFile(FuseMapInfo& info, const std::string& path) {
  JedecReadResult result;
  std::FILE* stream = std::fopen(platform::MapPath(path).c_str(), "rb");
  if (!stream) return result;
  result.opened = true;
  // The file's fuses are gathered, 0 for a fuse no L field names, up to the
  // larger of the map's storage and the usual file's fuse count; they take
  // the place of the fuse map only when the file is whole and gave at least
  // one fuse of the map.
  const int64_t storage = FuseStorageSize(info);
  const int64_t mapFuses = ShownFuseCount(info);
  const int64_t usualFuses = UsualJedecFuseCount(info);
  const int64_t gathered = std::min<int64_t>(std::max<int64_t>(storage, usualFuses), kCodeBufferSize);
  std::vector<uint8_t> fuses(static_cast<size_t>(gathered), 0);

  CharReader reader(stream);
  int previous = 0;
  bool collecting = false;   // inside an L field: its '0's and '1's are fuses
  bool usualLayout = false;  // an STX began the file: it ends with its ETX
  bool checksumRead = false; // the C field is read: a usual file goes on to its ETX
  bool whole = false;
  int defaultFuse = 0;       // the F field's state; 0 without one
  int64_t fuse = 0;
  int64_t namedOutside = 0;    // fuse characters of L fields at or past the chip's fuse count
  int64_t namedPastCount = 0;  // of those, the ones at or past the QF's count
  for (int c = reader.Get(); c >= 0; c = reader.Get()) {
    if (c == kStx) {
      usualLayout = true;
      continue;
    }
    if (c == kEtx) {
      // The end of a transmission: the four digits of its checksum follow.
      int digits = 0;
      while (digits < kTransmissionDigits && HexDigitValue(reader.Get()) >= 0) ++digits;
      whole = digits == kTransmissionDigits;
      break;
    }
    if (checksumRead) continue;
    if (previous == '*' && c == 'C') {
      // The fuse checksum: hexadecimal digits, then (after blanks or line
      // ends) the '*' that closes the field. Anything else is no C field.
      int64_t value = 0;
      int digits = 0;
      int d = reader.Get();
      for (; HexDigitValue(d) >= 0 && digits < kChecksumDigits; d = reader.Get(), ++digits) {
        value = value * 16 + HexDigitValue(d);
      }
      while (d >= 0 && d <= 0x20 && d != kStx && d != kEtx) d = reader.Get();
      if (digits > 0 && d == '*') {
        result.checksumField = true;
        result.fileChecksum = value;
        checksumRead = true;
        collecting = false;
        if (!usualLayout) {
          whole = true;
          break;
        }
        previous = '*';
        continue;
      }
      if (d >= 0) reader.Unget();
      previous = c;
      continue;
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
          if (number != info.fuseCount && number != usualFuses) {
            result.otherDevice = true;
            break;
          }
        }
        continue;
      }
      if (f >= 0) reader.Unget();
    }
    if (previous == '*' && c == 'F') {
      // The state of the fuses no L field names.
      const int d = reader.Get();
      if (d == '0' || d == '1') {
        defaultFuse = d;
        previous = d;
        continue;
      }
      if (d >= 0) reader.Unget();
    }
    if (previous == '*' && c == 'L') {
      int64_t number = 0;
      int digits = 0;
      int dropped = -1;
      while (digits < kFuseNumberDigits) {
        const int d = reader.Get();
        if (d < '0' || d > '9') {  // the character after the number is dropped
          dropped = d;
          break;
        }
        number = number * 10 + (d - '0');
        ++digits;
      }
      // The ends of a transmission are never dropped.
      if (dropped == kStx || dropped == kEtx) reader.Unget();
      if (digits > 0 && number < kLargestFuseNumber) {
        fuse = number;
        collecting = dropped != '*';
        previous = 0;
        continue;
      }
      // Not a fuse number: the 'L' is an ordinary character.
      previous = c;
      continue;
    }
    if ((c == '0' || c == '1') && collecting) {
      if (fuse < gathered) fuses[static_cast<size_t>(fuse)] = static_cast<uint8_t>(c);
      if (fuse < mapFuses) {
        ++result.fusesStored;
      } else {
        ++namedOutside;
        if (result.fuseCountField >= 0 && fuse >= result.fuseCountField) ++namedPastCount;
      }
      ++fuse;
    }
    if (c == '*') collecting = false;
    if (c > 0x20) previous = c;
  }
  std::fclose(stream);
  result.cutShort = !whole && !result.otherDevice;
  // With a QF and no F field, every fuse of the QF is named by an L field.
  if (whole && result.fuseCountField >= 0 && defaultFuse == 0) {
    for (int64_t i = 0; i < result.fuseCountField && !result.fusesUnnamed; ++i) {
      result.fusesUnnamed = i >= gathered || fuses[static_cast<size_t>(i)] == 0;
    }
  }
  // The fuses past the chip: with a QF, every fuse of the file's count past the
  // chip's (an L field or the F field gives it), and any an L field names past
  // that count; without one, those the L fields name.
  const int64_t outside = result.fuseCountField >= 0
                              ? std::max<int64_t>(result.fuseCountField - mapFuses, 0) + namedPastCount
                              : namedOutside;
  result.fusesOutside = static_cast<int32_t>(std::min<int64_t>(outside, INT32_MAX));
  if (result.otherDevice || result.cutShort || result.fusesUnnamed) {
    result.fusesStored = 0;
    return result;
  }
  if (result.fusesStored == 0) return result;
  const uint8_t unnamed = defaultFuse == '1' ? '1' : '0';
  for (uint8_t& f : fuses) {
    if (f == 0) f = unnamed;
  }
  // The map takes the chip's fuses; its storage past them is '0'.
  for (int64_t i = 0; i < storage; ++i) codeBuffer[i] = i < mapFuses ? fuses[static_cast<size_t>(i)] : '0';
  const int32_t checksum = ComputeFuseChecksum(info);
  // A checksum field that disagrees with the file's fuses is noted; the fuses
  // are loaded all the same (files of other tools and older saves differ).
  if (result.fileChecksum >= 0) {
    // The checksum of a file with a QF covers its QF fuses, those past the chip
    // included.
    const int64_t fileFuses = result.fuseCountField >= 0 ? result.fuseCountField : mapFuses;
    const int32_t fileSum = result.fuseCountField >= 0
                                ? SumOfFuseBytes(fileFuses, [&](int64_t n) {
                                    return n < gathered ? fuses[static_cast<size_t>(n)] : unnamed;
                                  })
                                : checksum;
    if (result.fileChecksum != fileSum) {
      result.checksumDiffers = true;
      char field[24];
      char loaded[8];
      std::snprintf(field, sizeof field, "%04llX", static_cast<long long>(result.fileChecksum));
      std::snprintf(loaded, sizeof loaded, "%04X", static_cast<unsigned>(fileSum));
      LogLine(std::string("The file's fuse checksum ") + field + " differs from the fuses loaded (" + loaded +
              ")*文件的熔丝校验和" + field + "与装载的熔丝(" + loaded + ")不符");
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

platform::SaveResult WriteJedecFile(FuseMapInfo& info, const std::string& path) {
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
