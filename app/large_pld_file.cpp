/*
 * Converts between fuse text in a pane and a packed row image, which amounts to transposing a bit
 * matrix: a text line holds one bit position of all rows, while the image holds all bits of one
 * row together. Reading finds the line of fuse 0, stages the fuse characters line by line and
 * packs them only once the number of lines is known. Writing walks the image in the opposite
 * direction. The free functions at the end apply both to the main form's pane through the shared
 * largePldFile.
 */
#include "app/large_pld_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/messages.h"
#include "platform/state_reset.h"
#include "ui/controls.h"

TLargePldFileW largePldFile;

namespace {

// The initializer exists for its side effect, registering the reset during static initialization.
const bool registered = platform::RegisterStateReset("large PLD JEDEC file", [] {
  largePldFile.firstFuseLine = 0;
  largePldFile.blankCount = 0;
});

bool BeginsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The first fuse line: "L0000" and more zeros, so fuse number 0 ("L000010" is
// fuse 10, not the first).
bool IsFirstFuseLine(const std::string& text) {
  if (!BeginsWith(text, "L0000")) return false;
  const size_t end = text.find_first_not_of("0123456789", 1);
  // The first character that is not '0' must not come before the end of the number: in "L000010 "
  // it is at 5 and the number ends at 7, so the line is rejected.
  return text.find_first_not_of('0', 1) >= std::min(end, text.size());
}

}  // namespace

TLargePldFileW::~TLargePldFileW() = default;

int32_t TLargePldFileW::ReadLargeJedecFile(ui::RichEdit* pane, uint8_t* image, int32_t rows) {
  if (!pane) return 0;
  const int lineCount = pane->LineCount();
  int first = 0;
  while (first < lineCount && !IsFirstFuseLine(pane->LineText(first))) ++first;
  if (first == lineCount) {
    ShowTextMessage("JEDEC file format error!*错误的文件格式!");
    return 0;
  }
  firstFuseLine = first;
  const std::string& head = pane->LineText(first);
  blankCount = static_cast<int32_t>(std::count(head.begin(), head.end(), ' '));

  // Clearing comes before the check of rows, so a bad row count still leaves a zeroed image. A
  // null image is allowed and only counts lines.
  if (image) std::memset(image, 0, kLargePldImageSize);
  if (rows <= 0 || rows > kLargePldImageSize) return 0;
  // The most fuse lines whose rows still fit the image.
  const int64_t maxLines = 8 * static_cast<int64_t>(kLargePldImageSize / rows);

  // Each fuse line gives `rows` characters, staged one line after the other.
  std::vector<char> staged;
  int64_t lines = 0;
  std::string fuses;
  for (int i = first; i < lineCount; ++i) {
    const std::string& text = pane->LineText(i);
    if (BeginsWith(text, "N")) continue;
    if (BeginsWith(text, "E") || BeginsWith(text, "U") || BeginsWith(text, "C")) break;
    const size_t blank = text.find(' ');
    if (blank == std::string::npos) continue;
    fuses.clear();
    // Starting at the blank keeps the digits of the fuse number out of the fuses; the closing '*'
    // is dropped here too.
    for (size_t k = blank; k < text.size(); ++k) {
      if (text[k] == '0' || text[k] == '1') fuses += text[k];
    }
    if (fuses.empty()) continue;
    // A line with missing or extra characters, or one past what the image
    // holds, ends the count: the caller then sees a count short of its own.
    if (fuses.size() != static_cast<size_t>(rows) || lines >= maxLines) break;
    staged.insert(staged.end(), fuses.begin(), fuses.end());
    ++lines;
  }

  if (image) {
    // The row stride comes from the lines actually read, not from the caller's bit count: 10 lines
    // give 2 bytes per row, so row 1 starts at byte 2.
    const int64_t bytesPerRow = (lines + 7) / 8;
    uint8_t* out = image;
    for (int64_t r = 0; r < rows; ++r) {
      for (int64_t b = 0; b < bytesPerRow; ++b) {
        uint8_t byte = 0;
        for (int t = 0; t < 8; ++t) {
          const int64_t line = 8 * b + t;
          if (line < lines && staged[static_cast<size_t>(line * rows + r)] == '1') byte |= static_cast<uint8_t>(1u << t);
        }
        *out++ = byte;
      }
    }
  }
  return static_cast<int32_t>(lines);
}

int32_t TLargePldFileW::WriteLargeJedecFile(ui::RichEdit* pane, const uint8_t* image, int32_t bits, int32_t rows) {
  if (!pane) return 0;
  // A null image zeroes both counts, so no loop below touches it and only the heading and "C0000"
  // are written.
  if (!image || bits < 0) bits = 0;
  if (!image || rows < 0) rows = 0;
  const int64_t bytesPerRow = (static_cast<int64_t>(bits) + 7) / 8;
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(bits) + 2);
  lines.emplace_back("N Qelmar Ver 3.xxx");
  int32_t sum = 0;
  // Bytes count as signed, so a lone 0xFF sums to -1 and is written as "CFFFF" after masking.
  for (int64_t i = 0; i < bytesPerRow * rows; ++i) sum += static_cast<int8_t>(image[i]);
  for (int64_t m = 0; m < bits; ++m) {
    char head[32];
    std::snprintf(head, sizeof head, "L%06lld ", static_cast<long long>(rows * m));
    std::string line = head;
    line.reserve(line.size() + static_cast<size_t>(rows) + 1);
    const int64_t byte = m / 8;
    const int shift = static_cast<int>(m % 8);
    for (int64_t r = 0; r < rows; ++r) line += ((image[r * bytesPerRow + byte] >> shift) & 1) ? '1' : '0';
    line += '*';
    lines.push_back(std::move(line));
  }
  char checksum[16];
  std::snprintf(checksum, sizeof checksum, "C%04X", static_cast<unsigned>(sum) & 0xFFFF);
  lines.emplace_back(checksum);
  pane->Clear();
  pane->SetLines(std::move(lines));
  return 0;
}

void TLargePldFileW::TrackCaret(ui::RichEdit*) {}

void TMainForm::RichEdit4SelectionChange() { largePldFile.TrackCaret(RichEdit4); }

// MainForm and its RichEdit4 must exist before either free function below is called.
ui::RichEdit& JedecPane() { return *MainForm->RichEdit4; }

int32_t ReadLargeJedecFile(uint8_t* image, int32_t rows) {
  return largePldFile.ReadLargeJedecFile(&JedecPane(), image, rows);
}

int32_t WriteLargeJedecFile(const uint8_t* image, int32_t bits, int32_t rows) {
  return largePldFile.WriteLargeJedecFile(&JedecPane(), image, bits, rows);
}
