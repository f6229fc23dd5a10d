#pragma once
// Data files into the code buffer: the router by extension, the Intel HEX,
// Motorola S-record and binary readers, and the hex-digit pair parser that
// modules also use.
//
// Files come from anywhere: every store stays inside the 16 MiB code buffer,
// addresses are computed in 64 bits, and a record with a character that is not
// a hexadecimal digit, cut short by a line end or the end of the file, or whose
// checksum does not add up, stops the load with "bad format!" keeping the
// records read before it. A load that stores no byte of its file says
// "bad format!" (unless it has said why already) and changes nothing: the
// pre-fill is made only before the first byte is stored.
#include <cstdint>
#include <cstdio>
#include <string>
#include "modules/common/module_services.h"

class TMainForm;

// The largest JEDEC text loaded into the pane: the JEDEC files of the largest
// CPLDs the programmers serve take less than 2 MB.
inline constexpr size_t kLargestJedecText = 16 * 1024 * 1024;

// Routes one file by its upper-cased extension: ".QEL" to the project reader,
// ".JED" to the fuse map or JEDEC text pane, ".SVF" accepted without loading,
// anything else through the file-format dialog to the chosen reader. The preset
// offset is the buffer start proposed in the dialog. Cancel in the dialog, a
// file that cannot be opened, or one from which no byte was stored, changes
// nothing. Returns 1.
int32_t LoadFileByExtension(TMainForm& form, const std::string& path, int32_t presetOffset);

// Each opens dataFilePath, reads it, closes it and shows the buffer from
// address 0. False, after the message box, when the file cannot be opened or
// no byte of it was stored (nothing has changed then), or when a fault in the
// file stopped the load part-way ("bad format!"): the records read before it
// stay in the buffer, but the file does not count as loaded.
bool LoadIntelHexFile(TMainForm& form);
bool LoadSRecordFile(TMainForm& form);
// Byte split: a file byte at position k is stored when (k AND mask) = match,
// both taken modulo 4.
bool LoadBinaryFile(TMainForm& form, int32_t mask, int32_t match);
// A ".CDS" image: the binary file without its two-byte header. A file that
// holds no byte after the header says "bad format!" and changes nothing.
bool LoadCdsFile(TMainForm& form);
// ".JED": the fuse-map reader in mode BufferFuseMap, the JEDEC text pane in
// mode BufferJedecText; refused in any other mode. A file from which no fuse
// was read, or one for another device (its QF field), says "bad format!" and
// leaves the fuse map as it was; fuses past the chip's fuse count are counted
// in the log. A JEDEC text larger than kLargestJedecText says "Too big file!"
// and leaves the pane as it was. True when the file was loaded.
bool LoadJedecOrTextFile(TMainForm& form);

// Read an open stream into the buffer, the pre-fill made before the first byte
// is stored. lastLoadedIndex becomes the highest index this load stored (it
// stays as it was when nothing was stored). They return lastLoadedIndex, or 0
// when a record address was refused as too big. *anyStored tells whether a byte
// was stored.
//
// Intel HEX: a record begins with a ':' that has only blanks before it on its
// line (a UTF-8 byte-order mark at the start of the file is passed over); a
// second record on a line is a bad format. Record types 3 and 5 (start
// addresses) and 0x80..0xFF are skipped, 6..0x7F are a bad format. A data
// record of length 0 stores nothing and the load goes on; any other record of
// length 0 ends the load. A binary file with more bytes than the buffer
// takes from the load offset loads what fits and says "Too big file!".
int32_t ReadIntelHexStream(TMainForm& form, std::FILE* stream, bool* anyStored = nullptr);
int32_t ReadSRecordStream(TMainForm& form, std::FILE* stream, bool* anyStored = nullptr);
int32_t ReadBinaryStream(TMainForm& form, std::FILE* stream, int32_t mask, int32_t match,
                         bool* anyStored = nullptr);

// ".CDS" images carry a two-byte header: the loaded bytes move down by two from
// the load offset on; the two bytes freed at the top take the pre-fill value
// when the dialog asks for one.
void DropCdsHeader(TMainForm& form);

// Sets the chosen pre-fill (none, 0x00 or 0xFF) from loadOffset up to the larger
// of codeLastAddress and the data area's last index, inside the buffer.
void PreFillBuffer(TMainForm& form);

// The extension of a path (from its last '.' after the last folder separator),
// upper-cased; empty when it has none.
std::string UpperFileExtension(const std::string& path);
