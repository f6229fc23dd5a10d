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
#include "platform/file_replacement.h"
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

// The fuse-map chip families and the fuse count (QF) of their JEDEC files as
// the usual tools write them. A family is known by the geometry its modules
// give: the chip's fuse count and row length. The V8 files hold exactly the
// chip's fuses (the array, the signature and the architecture bits); the 22V10
// file adds the 64 user-signature fuses after the chip's last fuse, which no
// 22V10 module maps.
struct UsualJedecLayout {
  const char* family;
  int32_t chipFuses;  // the chip's fuse count as its modules map it
  int32_t rowLength;  // the modules' row length
  int32_t fileFuses;  // the QF of the usual file
};
extern const UsualJedecLayout kUsualJedecLayouts[5];
// The QF of the usual file of the chip `info` describes: its family's file
// count, or the chip's own fuse count for a geometry of no family.
int64_t UsualJedecFuseCount(const FuseMapInfo& info);

// What the reader made of a file.
struct JedecReadResult {
  bool opened = false;        // false: nothing was read and nothing changed
  int32_t fusesStored = 0;    // fuse characters stored in the map
  int32_t fusesOutside = 0;   // fuses of the file at or past the chip's fuse count (counted from the QF when
                              // there is one), not stored
  bool checksumField = false; // a whole C field was read
  int64_t fileChecksum = -1;  // the C field's hexadecimal value; -1 without a whole C field
  bool checksumDiffers = false;  // the file's fuses have another checksum (said in the log)
  int64_t fuseCountField = -1;  // the number of the file's QF field; -1 without one
  bool otherDevice = false;   // the QF field is no count of this chip's files: nothing stored
  bool cutShort = false;      // the file does not reach its end: nothing stored
  bool fusesUnnamed = false;  // a QF, no F field, and fuses no L field names: nothing stored
};

// Reads a JEDEC file into the fuse characters of codeBuffer.
//
// Only L fields carry fuses: an L field (number below 65535) names the fuse
// its first '0' or '1' stands for, and its '0's and '1's up to the '*' that
// closes it are that fuse and the ones after it. An F field gives the state of
// the fuses no L field names ('0' without one). Fuses at or past the chip's
// fuse count are counted, not stored.
//
// A file is whole when it reaches its end: the program's own files end with a
// C field (its hexadecimal digits and the closing '*'); the usual tools' files
// begin with STX and end with ETX and the four digits of the transmission
// checksum (not checked), their C field inside. A file that is not whole was
// cut short and is refused. So is a file whose QF field is neither the chip's
// fuse count nor the count of the chip's usual file (another device), and one
// with a QF and no F field whose L fields do not name every fuse of the QF.
// A refused file, one that cannot be opened, or one from which no fuse of the
// map was read (fusesStored 0), changes nothing, fuseMapInfo included; nothing
// is said here. A C field whose value differs from the checksum of the file's
// fuses (of the QF's fuses when the file has a QF) leaves them loaded and is
// said in the log.
JedecReadResult ReadJedecFile(FuseMapInfo& info, const std::string& path);
// Writes the fuse map as a JEDEC file (lines end in CR LF). Not saved when the
// file could not be created or written; nothing is said here.
platform::SaveResult WriteJedecFile(FuseMapInfo& info, const std::string& path);
// The JEDEC text WriteJedecFile writes, with CR LF line ends.
std::string BuildJedecText(FuseMapInfo& info);
// The 16-bit fuse checksum of JEDEC files: fuses 0 .. fuseCount - 1 as the pane
// shows them, packed in order eight to a byte (fuse n as bit n mod 8, a '1' set,
// the last byte padded with zeros), the bytes summed. Stored in info.checksum
// and returned.
int32_t ComputeFuseChecksum(FuseMapInfo& info);
