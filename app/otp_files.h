#pragma once
// File checks and converters that two families of one-time-programmable
// microcontroller modules call before they write: one family wants ".CDS"
// images, the other the ".BIN" files two external converter programs make from
// ".OBJ" and Intel HEX files. Both work on the main window's data-file path and
// leave a project's buffer alone.
//
// The converters are programs in the working folder, started without a shell:
//   HEX8MOBJ.exe <data file without extension>   (Intel HEX to ".OBJ")
//   CP2MDT.exe <file>.OBJ <file>.BIN             (".OBJ" to ".BIN")
// Each is waited for until it ends, at most kConverterTimeoutMs, while the busy
// window shows; only a converter that ended with exit code 0 has made its file.
#include <cstdint>
#include <string>
#include "modules/common/module_services.h"

constexpr int kConverterTimeoutMs = 10000;

// 1 (after a message) when the path is not its own short 8.3 form, else 0.
// Paths here have no separate short form: a path is its own short name as long
// as it fits the 200 characters the short form may take.
int32_t CheckShortFileName(const std::string& path);
// Deletes an ".OBJ" left from an earlier run, then runs HEX8MOBJ.exe on the data
// file; an ".OBJ" it did not finish is deleted again.
void RunHexToObjConverter();
// Deletes an old ".BIN", runs CP2MDT.exe; 1 when it made the ".BIN" file.
int32_t RunObjToBinConverter();
