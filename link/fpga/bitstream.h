#pragma once
// FPGA bitstream loading. Each chip design is a bitstream file for the
// programmer's FPGA; a module's init names the file and this unit sends it the
// way the connected model and firmware take it, or hands the name to the pin-map
// scripts when the firmware carries its designs itself (character '5' and up).
// loadedBitstreamPath remembers the loaded file, so selecting another chip with
// the same design sends nothing, and the pre-operation check refuses to run a
// chip while the FPGA holds no chip design ("no_part").
//
// A bitstream file is a header of any bytes, then the configuration data, which
// begins with the first 0xFF within the first 100 bytes. The data goes out in
// chunks of one 64-byte packet each: (CmdSetting, SettingFpgaData, 0, 0) and 60
// file bytes, the last chunk filled up with 0x00.
#include <cstdint>
#include <string>

constexpr int32_t kBitstreamHeaderSearch = 100;
constexpr int32_t kBitstreamChunkBytes = 60;
constexpr int32_t kNewerPathMaxChunks = 533;  // 533 x 64 = 34112 bytes in one write
constexpr int32_t kOlderPathMaxChunks = 136;  // 8160 data bytes

// Loads the design of fileName (a name without folder, e.g. "qel6620.bit") the
// way the model's row says (BitstreamLoading): whole in one write after the FPGA
// answered the begin setting (the newer path), or chunk by chunk from "BLib\\"
// with a status at the end (the older path). Failures are reported by message and
// log; a missing file on the older path ends the program.
void LoadFpgaBitstream(const std::string& fileName);

// The newer path's folder under workDir by firmware character: "BLib2\\" below
// '2', "BLib3\\" for '2', "BLib4\\" from '3' on.
const char* NewerBitstreamFolder(char firmwareCharacter);

// Where the configuration data begins in a file's first bytes: at the first
// 0xFF within the first 100 bytes, else at the last of those bytes read.
size_t BitstreamDataStart(const uint8_t* bytes, size_t size);
