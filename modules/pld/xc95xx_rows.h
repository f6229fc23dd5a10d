#pragma once
// The rows of the 9500-type JTAG engine and their lines in the JEDEC text pane.
//
// A row scan holds two control bits (bits 0 and 1 of byte 0), the row's data bits
// from bit 2 on and the row address as three bytes from byte dataBits / 8 on. A
// pane line holds a row's data bits: "L%07d " and the fuse number, then
// dataBits / 8 groups of 8 digits (rows 0..8 of a block) or of 6 (rows 9..14),
// separated by blanks, the last followed by "*"; group g holds the scan's bits
// 2 + 8g on, its first digit the lowest bit.
#include <cstdint>
#include <string>

namespace pld {

// Rows are walked in blocks of 128 addresses, fifteen rows a block at these offsets.
inline constexpr int32_t kRowsBlock = 128;
inline constexpr int32_t kRowsPerBlock = 15;
inline constexpr int32_t kRowOffsets[kRowsPerBlock] = {0, 4, 8, 12, 16, 32, 36, 40, 44, 48, 64, 68, 72, 76, 80};

// The scan buffer of a row: its scan and its address bytes fit 256 bytes.
inline constexpr int32_t kRowBufferBytes = 256;
// A pane line is read up to this many characters.
inline constexpr int32_t kRowLineLimit = 1024;

// Whether a row of `dataBits` data bits (address bytes included) fits the buffer.
bool Xc95xxRowScanFits(int32_t dataBits);

struct Xc95xxRowFormat {
  int32_t groupSize;  // digits a group
  int32_t groups;     // groups a line
};
// The line format of row index `row` (0..14) of a block.
Xc95xxRowFormat Xc95xxRowFormatOf(int32_t row, int32_t dataBits);

// The pane line of a captured row scan.
std::string Xc95xxJtagFormatRow(const uint8_t* captured, const Xc95xxRowFormat& format, int32_t fuseNumber);

// One pane line into the row scan's bytes (kRowBufferBytes, cleared first): the
// groups after the first blank from position 5 on, the first group's length the
// group size; a blank or "*" stores a group, "*" or a control character ends the
// line, and so does position 1024. The bytes are then moved up by the two control
// bits; byte 0 keeps no control bits and byte dataBits / 8 only its two data bits.
// Returns the number of groups: 0 for a line without a blank after position 5 or
// whose first group is empty or longer than 8 digits; -1 for a line with more
// groups than the buffer holds (255), of which nothing is stored beyond it.
int32_t Xc95xxJtagParseRow(const std::string& line, int32_t dataBits, uint8_t* bytes);

}  // namespace pld
