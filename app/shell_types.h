#pragma once
// Types shared by the shell and every algorithm module.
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

// Up to 20 operation codes in the order of the operation check list.
struct OperationList {
  int32_t count = 0;
  int32_t codes[20] = {};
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

// One row of the configuration-bit grid.
struct ConfigTab {
  std::string nameText;  // reserved; the shown name lives in the grid
  std::string zeroText;  // shown while the state is 0
  std::string oneText;   // shown while the state is 1
  int32_t state = 0;
  uint8_t flag = 0;        // reserved
  int32_t choiceList = 0;  // linked choice list 1..4, 0 = none
  int32_t mask = 0;        // bits of the linked list's index the row stands for
  int32_t word = 0;        // OptionRecord word holding the bit
  int32_t bit = 0;         // bit number in that word, taken modulo 32
};

constexpr int kGridRows = 64;
