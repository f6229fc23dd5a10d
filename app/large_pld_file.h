#pragma once
// JEDEC text of the JTAG CPLDs <-> the row image their module programs.
//
// The JEDEC text pane is the buffer of these chips; it holds a file's text in
// UTF-8 with every byte kept (platform::GbkToUtf8KeepingBytes), where each
// character the reader looks at ('0', '1', blanks, a line's first letter)
// stands as in the file. Its fuse lines, from the
// line of fuse 0 (beginning "L0000", all digits of its number 0) up to a line beginning 'E', 'U' or 'C' (lines beginning
// 'N' are skipped), hold one bit position each: character r after the line's
// first blank is that bit of row r. The row image holds `rows` rows of
// ceil(bits / 8) bytes, row after row, bit b of a row in bit (b mod 8) of its
// byte b / 8.
//
// Text written:
//   "N Qelmar Ver 3.xxx"
//   "L%06d" of rows x m, a blank, the rows' bit m, "*"   for m = 0 .. bits - 1
//   "C%04X" of the sum of all image bytes taken as signed bytes
#include <cstdint>

namespace ui {
class RichEdit;
}

// The reader clears and fills image bytes 0 .. kLargePldImageSize - 1 at most.
inline constexpr int32_t kLargePldImageSize = 65535;

class TLargePldFileW {
 public:
  virtual ~TLargePldFileW();

  // Packs the pane's fuse lines into the image and returns the number of fuse
  // lines read: every fuse line must give exactly `rows` characters, and the
  // count stops before the first that does not, or that would no longer fit the
  // image; bits no line gives read as 0. The caller compares the count with its
  // own bits per row. Without a line of fuse 0 it says
  // "JEDEC file format error!*错误的文件格式!" and returns 0.
  int32_t ReadLargeJedecFile(ui::RichEdit* pane, uint8_t* image, int32_t rows);
  // Replaces the pane's text with the text of the image. Returns 0.
  int32_t WriteLargeJedecFile(ui::RichEdit* pane, const uint8_t* image, int32_t bits, int32_t rows);
  // Called when the pane's caret moves; nothing follows it.
  void TrackCaret(ui::RichEdit* pane);

  int32_t firstFuseLine = 0;  // index of the pane line of fuse 0 (last read)
  int32_t blankCount = 0;     // blanks in that line
};

extern TLargePldFileW largePldFile;
