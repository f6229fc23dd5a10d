/*
 * Defines the shell's shared state and registers a reset that restores it. Most start-up values
 * stand twice, at the definition and in ResetShellGlobals, so a change to one needs the same
 * change in the other. The reset also sets what the definitions leave at zero: the blank code
 * buffer, the last code address in deviceOut and the word index of the grid rows.
 */
#include "app/shell_globals.h"

#include <algorithm>
#include <cstring>

#include "platform/memory.h"
#include "platform/state_reset.h"

// On a large-page boundary, so that the whole buffer can lie in large pages.
alignas(2 * 1024 * 1024) uint8_t codeBuffer[kCodeBufferSize];
uint32_t deviceOut[kDeviceOutWords];
uint32_t optionRecord[kOptionRecordWords];
OperationList operationList;
ScriptLines scriptLines;
ModuleEntry moduleEntry = nullptr;
std::string deviceLine;
std::string deviceName;
int32_t selectedSubType = -1;
uint8_t expectedId[4];
uint8_t chipId[4];
int32_t errorFlag = 0;
int32_t errorAddress = 0;
int32_t errorData = 0;
int32_t gndPin = 0;
uint64_t contactMask = 0;
int32_t vppPin = 0;
int32_t vccPin = 0;
uint8_t autoMode = 0;
int32_t languageFlag = 0;
std::string workDir;
int32_t codeLastAddress = 0xFFFF;
int32_t viewStartAddress = 0;
int32_t viewLastAddress = 0xFFFF;
std::string dataAreaLabel = "Data:";
int32_t modifiedFlags = 0;
int32_t ispListMode = 0;
uint8_t pinCheckEnabled = 1;
FuseMapInfo fuseMapInfo;
ConfigTab gridRows[kGridRows];
int32_t gridRowCount = 0;
std::string installDir = "c:\\qel\\qelmar6";
std::string startFilePath;
std::string projectVersion = "500";

void ResetGridRows() {
  for (int i = 0; i < kGridRows; ++i) {
    ConfigTab& row = gridRows[i];
    row.nameText.clear();
    row.state = 0;
    row.flag = 0;
    row.mask = 0;
    // Eight rows share a word: rows 0 to 7 get word 0, and row 63 gets word 7.
    row.word = i / 8;
    row.bit = 0;
  }
}

int32_t BufferContentKind(int32_t bufferMode) {
  switch (bufferMode) {
    case BufferFuseMap:
    case BufferJedecText:
    case BufferPane3:
      return bufferMode;
    default:
      return BufferBytes;
  }
}

void BlankCodeBuffer(int32_t bufferMode) {
  // Filled whole at start-up: without large pages the first fill alone faults
  // in 4096 pages.
  static const bool advised = [] {
    // The static's initializer runs on the first call only, ahead of the memset below, so the
    // advice is given before that fill touches the pages.
    platform::AdviseLargePages(codeBuffer, sizeof codeBuffer);
    return true;
  }();
  (void)advised;
  // A fuse takes one byte holding the character '1' (0x31), not a single bit.
  std::memset(codeBuffer, bufferMode == BufferFuseMap ? '1' : 0xFF, sizeof codeBuffer);
}

std::string recentList[8] = {" ", " ", " ", " ", " ", " ", " ", " "};

namespace {

void ResetShellGlobals() {
  BlankCodeBuffer(BufferBytes);
  std::memset(deviceOut, 0, sizeof deviceOut);
  deviceOut[DeviceOutLastCodeIndex] = 0xFFFF;
  std::memset(optionRecord, 0, sizeof optionRecord);
  operationList = OperationList{};
  scriptLines.clear();
  moduleEntry = nullptr;
  deviceLine.clear();
  deviceName.clear();
  selectedSubType = -1;
  std::memset(expectedId, 0, sizeof expectedId);
  std::memset(chipId, 0, sizeof chipId);
  errorFlag = 0;
  errorAddress = 0;
  errorData = 0;
  gndPin = 0;
  contactMask = 0;
  vppPin = 0;
  vccPin = 0;
  autoMode = 0;
  languageFlag = 0;
  workDir.clear();
  codeLastAddress = 0xFFFF;
  viewStartAddress = 0;
  viewLastAddress = 0xFFFF;
  dataAreaLabel = "Data:";
  modifiedFlags = 0;
  ispListMode = 0;
  pinCheckEnabled = 1;
  fuseMapInfo = FuseMapInfo{};
  // Clears the state texts and choice lists too, which ResetGridRows leaves alone. ResetGridRows
  // must come second, since this sets every word index to 0.
  for (ConfigTab& row : gridRows) row = ConfigTab{};
  ResetGridRows();
  gridRowCount = 0;
  installDir = "c:\\qel\\qelmar6";
  startFilePath.clear();
  for (std::string& entry : recentList) entry = ' ';
  projectVersion = "500";
}

// The constant gives the registration a place to run while the program's statics are initialized.
const bool registered = platform::RegisterStateReset("shell globals", [] { ResetShellGlobals(); });

}  // namespace
