#pragma once
// The fuse map of the simple programmable-logic chips: one buffer byte per fuse
// holding '0' or '1', its pane in the buffer tab and its JEDEC files.
//
// The fuse pane shows one row per line: "L", the row's first fuse number in four
// digits, a blank, then the row's fuses; fuse k of a row stands at column 6 + k.
//
// The fuse map's storage is the part of codeBuffer the reader presets: fuses
// 0 .. (rowCount + 6) x rowLength - 1, or up to fuseCount when that is more, and
// never past the end of the buffer. Nothing outside it is written or edited
// here, whatever the geometry or the file says.
#include <cstdint>
#include <string>

#include "app/shell_types.h"
#include "ui/controls.h"

// The first column of the fuses in a pane line.
inline constexpr int kFirstFuseColumn = 6;

// Number of fuse characters the map owns in codeBuffer (see above).
int64_t FuseStorageSize(const FuseMapInfo& info);

// Fills the fuse pane from codeBuffer and computes the checksum.
void DrawFuseMap(FuseMapInfo& info, ui::RichEdit& pane);
// Follows the caret of the fuse pane into cursorLine, cursorColumn, cursorFuse.
void TrackFuseCaret(FuseMapInfo& info, ui::RichEdit& pane);
// A key typed into the fuse pane: '0' or '1' over a fuse the pane shows
// replaces it (in red) and the fuse in codeBuffer; anything else changes nothing.
void EditFuseDigit(FuseMapInfo& info, ui::RichEdit& pane, char& key);

// What the reader made of a file.
struct JedecReadResult {
  bool opened = false;        // false: nothing was read and nothing changed
  int32_t fusesStored = 0;    // fuse characters stored in the map
  int32_t fusesOutside = 0;   // fuse characters named at or past the chip's fuse count, not stored
  bool checksumField = false; // the reading stopped at a "*C" field
  int64_t fileChecksum = -1;  // the C field's hexadecimal value; -1 without its digits
  bool checksumDiffers = false;  // the fuses loaded have another checksum (said in the log)
  int64_t fuseCountField = -1;  // the number of the file's QF field; -1 without one
  bool otherDevice = false;   // the QF field differs from the chip's fuse count: nothing stored
  bool cutShort = false;      // the file ends inside an L field (no closing '*'): nothing stored
};

// Reads a JEDEC file into the fuse characters of codeBuffer: the map is preset
// to '0', then every '0' or '1' after an L field (number below 65535) and before
// a "*C" field is a fuse; fuses at or past the chip's fuse count are counted,
// not stored. A QF field (the file's fuse count) that differs from the chip's
// marks a file for another device: it is refused and changes nothing; so is a
// file cut short, whose last L field has no closing '*' (the file ends inside
// the field's number or its fuses). A file that cannot be opened, or from which
// no fuse of the map was read (fusesStored 0), changes nothing, fuseMapInfo
// included; nothing is said here. A C field whose value differs from
// the checksum of the fuses loaded leaves them loaded and is said in the log;
// the ETX checksum is not checked.
JedecReadResult ReadJedecFile(FuseMapInfo& info, const std::string& path);
// Writes the fuse map as a JEDEC file (lines end in CR LF). False when the file
// could not be created or written; nothing is said here.
bool WriteJedecFile(FuseMapInfo& info, const std::string& path);
// The JEDEC text WriteJedecFile writes, with CR LF line ends.
std::string BuildJedecText(FuseMapInfo& info);
// The 16-bit fuse checksum of JEDEC files: fuses 0 .. fuseCount - 1 as the pane
// shows them, packed in order eight to a byte (fuse n as bit n mod 8, a '1' set,
// the last byte padded with zeros), the bytes summed. Stored in info.checksum
// and returned.
int32_t ComputeFuseChecksum(FuseMapInfo& info);
