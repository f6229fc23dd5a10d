/*
 * Converts a row scan's data bits to a text line and back, and checks that a row fits the fixed
 * buffer. Formatting takes its digit count from the row index, parsing from the line's first
 * group. Both place digit k of group g at scan bit 2 + 8g + k, so neither can change alone.
 */
#include "modules/pld/xc95xx_rows.h"

#include <algorithm>
#include <cstdio>

namespace pld {

namespace {

// A line holds at most this many groups: each group is one byte, and the move by
// the two control bits carries into one byte more.
constexpr int32_t kMaxGroups = kRowBufferBytes - 1;

}  // namespace

// The rounded-up scan length is the tighter bound: 2030 data bits make 2048 bits, exactly 256
// bytes, while 2031 need 257. The 64-bit sum cannot overflow for a huge dataBits.
bool Xc95xxRowScanFits(int32_t dataBits) {
  if (dataBits < 1) return false;
  const int64_t bits = static_cast<int64_t>(dataBits) + 18;
  return dataBits / 8 + 3 <= kRowBufferBytes && (bits + 7) / 8 <= kRowBufferBytes;
}

// With 32 data bits a block holds nine rows of 32 fuses and six of 24, 432 in all.
Xc95xxRowFormat Xc95xxRowFormatOf(int32_t row, int32_t dataBits) { return {row <= 8 ? 8 : 6, dataBits / 8}; }

std::string Xc95xxJtagFormatRow(const uint8_t* captured, const Xc95xxRowFormat& format, int32_t fuseNumber) {
  char head[16];
  std::snprintf(head, sizeof head, "L%07d ", fuseNumber);
  std::string line = head;
  for (int32_t g = 0; g < format.groups; ++g) {
    for (int32_t k = 0; k < format.groupSize; ++k) {
      const int32_t bit = 2 + 8 * g + k;
      line += (captured[bit / 8] >> (bit % 8)) & 1 ? '1' : '0';
    }
    line += g + 1 < format.groups ? ' ' : '*';
  }
  return line;
}

int32_t Xc95xxJtagParseRow(const std::string& line, int32_t dataBits, uint8_t* bytes) {
  std::fill_n(bytes, kRowBufferBytes, 0);
  const size_t end = std::min(line.size(), static_cast<size_t>(kRowLineLimit));
  const size_t blank = line.find(' ', 5);
  if (blank == std::string::npos || blank >= end) return 0;
  const size_t first = blank + 1;
  size_t size = 0;
  while (first + size < end && line[first + size] != ' ' && line[first + size] != '*' &&
         static_cast<unsigned char>(line[first + size]) >= 32) {
    ++size;
  }
  if (size == 0 || size > 8) return 0;

  int32_t groups = 0;
  uint8_t byte = 0;
  for (size_t i = first; i < end; ++i) {
    const char c = line[i];
    if (static_cast<unsigned char>(c) < 32) break;
    if (c == ' ' || c == '*') {
      if (groups == kMaxGroups) return -1;
      bytes[groups++] = byte;
      byte = 0;
      if (c == '*') break;
      continue;
    }
    // Digits enter at bit 7 and move down, so the first of eight ends at bit 0 but the first of
    // six at bit 2; the later shift by 8 - size evens that out: "100000" gives 0x04, then 0x01.
    byte = static_cast<uint8_t>(byte >> 1 | (c == '1' ? 0x80 : 0));
  }
  if (size != 8) {
    for (int32_t g = 0; g < groups; ++g) bytes[g] = static_cast<uint8_t>(bytes[g] >> (8 - size));
  }
  // Up by two bits, the top two bits of each byte carried into the next.
  for (int32_t i = groups; i > 0; --i) bytes[i] = static_cast<uint8_t>(bytes[i] << 2 | bytes[i - 1] >> 6);
  // Byte 0 moves last, and the loop runs downwards, because each byte needs the unshifted top bits
  // of the one below.
  bytes[0] = static_cast<uint8_t>(bytes[0] << 2);
  const int32_t at = dataBits / 8;
  if (at >= 0 && at < kRowBufferBytes) bytes[at] &= 3;
  return groups;
}

}  // namespace pld
