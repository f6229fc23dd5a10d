#pragma once
// Data files into the code buffer: the router by extension, the Intel HEX,
// Motorola S-record and binary readers, and the hex-digit pair parser that
// modules also use.
//
// Files come from anywhere: every store stays inside the 16 MiB code buffer,
// addresses are computed in 64 bits, and a record with a character that is not
// a hexadecimal digit, cut short by a line end or the end of the file, or whose
// checksum does not add up, refuses the file with "bad format!"; an address or
// a byte past the buffer refuses it with "Too big file!". A load that stores no
// byte of its file says "bad format!" (unless it has said why already).
//
// A refused load changes nothing: the buffer is byte for byte as before (the
// pre-fill and the records read before the fault included), lastLoadedIndex
// and the fuse-map record stay, and the router leaves the caption, the recent
// list and the modified mark. Every reader changes the buffer through one load
// that keeps each page before it first writes it and puts the pages back when
// the file is refused.
//
// While a chip is bound, a load whose bytes stand outside the chip's code area
// (0 up to DeviceOut's last code index) and data area (DeviceOut's data start
// and length) says in the log, once, the first of those buffer addresses and
// how many bytes lie there: no operation writes them to the chip. They are
// stored all the same.
#include <cstdint>
#include <cstdio>
#include <string>
#include "modules/common/module_services.h"

class TMainForm;

// The largest JEDEC text loaded into the pane, in bytes of its file with one
// line feed a line (JedecTextFitsProject): the JEDEC files of the largest CPLDs
// the programmers serve take less than 2 MB.
inline constexpr size_t kLargestJedecText = 16 * 1024 * 1024;
// The largest ".jed" file that can hold such a text: every line ended by CR LF.
inline constexpr size_t kLargestJedecFile = 2 * kLargestJedecText;

// Routes one file by its upper-cased extension: ".QEL" to the project reader,
// ".JED" to the fuse map or JEDEC text pane, ".SVF" accepted without loading,
// anything else through the file-format dialog to the chosen reader. The preset
// offset is the buffer start proposed in the dialog. Cancel in the dialog, a
// file that cannot be opened, or one that is refused, changes nothing (the
// buffer start confirmed in the dialog is kept for the next use). Returns 1.
int32_t LoadFileByExtension(TMainForm& form, const std::string& path, int32_t presetOffset);

// Before a file is loaded: when a save in place left it damaged (a crash, a
// kill; platform::CopyKeptBesideDamagedFile), a message box says so, naming the
// copy of its old content and how to restore it. The load goes on after it.
void WarnIfDamagedBySave(const std::string& path);

// Each opens dataFilePath, reads it, closes it and shows the buffer from
// address 0. False, after the message box, when the file cannot be opened or is
// refused; nothing has changed then.
bool LoadIntelHexFile(TMainForm& form);
bool LoadSRecordFile(TMainForm& form);
// Byte split: a file byte at position k is stored when (k AND mask) = match,
// both taken modulo 4.
bool LoadBinaryFile(TMainForm& form, int32_t mask, int32_t match);
// A ".CDS" image: the binary file without its two-byte header. A file that
// holds no byte after the header says "bad format!" and changes nothing.
bool LoadCdsFile(TMainForm& form);
// ".JED": the fuse-map reader in mode BufferFuseMap, the JEDEC text pane in
// mode BufferJedecText; refused in any other mode. A file the fuse-map reader
// refuses (no fuse read, a file cut short, one for another device by its QF
// field, one whose QF fuses its L fields do not all name) says "bad format!"
// and leaves the fuse map and its record as they were, whatever the reader
// wrote; fuses past the chip's fuse count are counted in the log. A
// JEDEC text whose lines pass kLargestJedecText (JedecTextFitsProject: the
// bound of projects, which the ".jed" file the pane is saved to keeps too) says
// "Too big file!"; the pane takes a text only once all of it is read, in UTF-8
// with every byte kept (platform::GbkToUtf8KeepingBytes). True when the file
// was loaded.
bool LoadJedecOrTextFile(TMainForm& form);

// Read an open stream into the buffer, the pre-fill made before the first byte
// is stored. lastLoadedIndex becomes the highest index the load stored; a
// refused load changes nothing. They return lastLoadedIndex, or 0 when the file
// was refused as too big. *loaded tells whether the file was loaded.
//
// Intel HEX: a record begins with a ':' that has only blanks before it on its
// line (a UTF-8 byte-order mark at the start of the file is passed over); a
// second record on a line is a bad format. Record types 3 and 5 (start
// addresses) and 0x80..0xFF are skipped, 6..0x7F are a bad format. A data
// record of length 0 stores nothing and the load goes on, the end record of
// length 0 ends it (its checksum unread); any other record of length 0, or one
// without its address and type, is a bad format. A binary file with more bytes
// than the buffer takes from the load offset says "Too big file!".
int32_t ReadIntelHexStream(TMainForm& form, std::FILE* stream, bool* loaded = nullptr);
int32_t ReadSRecordStream(TMainForm& form, std::FILE* stream, bool* loaded = nullptr);
int32_t ReadBinaryStream(TMainForm& form, std::FILE* stream, int32_t mask, int32_t match,
                         bool* loaded = nullptr);

// ".CDS" images carry a two-byte header: the loaded bytes move down by two from
// the load offset on; the two bytes freed at the top take the pre-fill value
// when the dialog asks for one.
void DropCdsHeader(TMainForm& form);

// The extension of a path (from its last '.' after the last folder separator),
// upper-cased; empty when it has none.
std::string UpperFileExtension(const std::string& path);
