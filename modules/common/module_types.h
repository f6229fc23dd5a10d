#pragma once
// Types shared by every algorithm module and the shell that calls them: the
// operation codes, the buffer modes, the entry's signature, the DeviceOut words
// and the fuse-map geometry.
#include <cstdint>
#include <string>
#include <vector>

// Operation codes a module entry receives.
enum OperationCode : int32_t {
  OpInit = 1,
  OpDescribe = 2,
  OpBindOptions = 3,
  OpUnprotect = 20,
  OpErase = 21,
  OpBlank = 22,
  OpWrite = 23,
  OpVerify = 24,
  OpWriteConfig = 25,
  OpLock = 26,
  OpRead = 27,
  OpReadId = 28,
  OpReadConfig = 29,
  OpReadCalibration = 30,
  OpReadData = 31,
  OpWriteData = 32,
  OpEraseConfig = 33,
  OpEraseIsp = 34,
};

// How the buffer tab shows the code buffer (word 3 of DeviceOut).
enum BufferMode : int32_t {
  BufferFuseMap = 1,
  BufferJedecText = 2,
  BufferPane3 = 3,
  BufferBytes = 8,
  BufferWords = 16,
};

// The option-description script a module hands over on OpDescribe.
using ScriptLines = std::vector<std::string>;

// The one function of an algorithm module. The record is DeviceOut for OpInit and
// OpDescribe and OptionRecord from OpBindOptions on; operations pass no script.
// Returns the error flag, 0 = success.
using ModuleEntry = int32_t (*)(int32_t code, uint8_t* buffer, uint32_t* record,
                                ScriptLines* script);

constexpr int kCodeBufferSize = 16 * 1024 * 1024;
constexpr int kDeviceOutWords = 8;
constexpr int kOptionRecordWords = 144;

// Words of DeviceOut.
enum DeviceOutWord : int {
  DeviceOutLastCodeIndex = 0,
  DeviceOutDataStart = 1,
  DeviceOutDataLength = 2,
  DeviceOutBufferMode = 3,
  DeviceOutNoStamp = 4,
  DeviceOutGndPin = 5,
  DeviceOutContactMaskLow = 6,
  DeviceOutContactMaskHigh = 7,
};

// Geometry and checksum of the JEDEC fuse map; fuse n is byte n of the code buffer.
struct FuseMapInfo {
  int32_t cursorColumn = 0;
  int32_t cursorLine = 0;
  int32_t cursorFuse = 0;
  int32_t fuseCount = 0;
  int32_t rowLength = 0;
  int32_t rowCount = 0;
  int32_t checksum = 0;
};
