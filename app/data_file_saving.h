#pragma once
// The code buffer into data files: binary images, Intel HEX files and, for the
// programmable-logic chips, JEDEC files (the fuse map, or the JEDEC text pane).
//
// Intel HEX as written: records of 32 data bytes (the last one shorter), each
// 64 KiB block above the first opened by its extended linear address record
// (type 04), lines ending in CR LF, and the end record ":00000001FF" with no
// line end after it.
#include <cstdint>
#include <cstdio>
#include <string>

class TMainForm;

// The text of a save failure the user asked for.
inline constexpr const char* kCannotWriteFile = "Can not write the file! *不能写文件!";
// A save in a format the chip's buffer cannot be saved in: nothing is written.
inline constexpr const char* kSavedOnlyAsJedec =
    "This chip's buffer can be saved only as a .JED file! *该器件的缓冲区只能保存为.JED文件!";
inline constexpr const char* kSavedOnlyAsBinOrHex =
    "This chip's buffer can be saved only as a .BIN or .HEX file! *该器件的缓冲区只能保存为.BIN或.HEX文件!";

// Writes codeBuffer bytes 0..codeLastAddress to dataFilePath. False when the
// file could not be created or written (nothing is said here).
bool SaveBinaryFile(TMainForm& form);
// Writes codeBuffer bytes 0..codeLastAddress to dataFilePath as Intel HEX.
bool SaveIntelHexFile(TMainForm& form);
// Writes data[0..last] to the stream as Intel HEX; false on a write error.
bool WriteIntelHexStream(TMainForm& form, std::FILE* stream, const uint8_t* data, int32_t last);
// Writes the lines of the JEDEC text pane to a file as plain text, each line
// ending in CR LF.
bool SaveJedecTextFile(TMainForm& form, const std::string& path);

// The path with its extension (from the last '.' after the last folder
// separator) replaced, or the extension added when it has none.
std::string ReplaceFileExtension(const std::string& path, const std::string& extension);
