#pragma once
// Program-wide state of the shell that modules read and write during a call.
// Start-up values are restored by the unit's registered state reset.
#include <cstdint>
#include <string>

#include "app/shell_types.h"

extern uint8_t codeBuffer[kCodeBufferSize];
// DeviceOut: filled by the module on OpDescribe (see DeviceOutWord).
extern uint32_t deviceOut[kDeviceOutWords];
extern uint32_t optionRecord[kOptionRecordWords];
extern OperationList operationList;
extern ScriptLines scriptLines;
extern ModuleEntry moduleEntry;           // null while no chip is bound
extern std::string deviceLine;
extern std::string deviceName;
extern int32_t selectedSubType;           // -1: no chip selected
extern uint8_t expectedId[4];
extern uint8_t chipId[4];
extern int32_t errorFlag;
extern int32_t errorAddress;
extern int32_t errorData;
extern int32_t gndPin;
extern uint64_t contactMask;
extern int32_t vppPin;
extern int32_t vccPin;
extern uint8_t autoMode;
extern int32_t languageFlag;              // 0 English, non-zero Chinese
extern std::string workDir;               // always ends in "\\"
extern int32_t codeLastAddress;
extern int32_t viewStartAddress;
extern int32_t viewLastAddress;
extern std::string dataAreaLabel;
extern int32_t modifiedFlags;
extern int32_t ispListMode;
extern uint8_t pinCheckEnabled;
extern FuseMapInfo fuseMapInfo;
extern ConfigTab gridRows[kGridRows];
extern int32_t gridRowCount;             // rows of the grid in use (at most 64)

// State of the main window's unit.
extern std::string installDir;            // folder recorded by the previous run
extern std::string startFilePath;         // the start-up settings file
extern std::string projectVersion;        // version text of the last project header

// The start-up state of the grid rows: name empty, state 0, flag 0, mask 0, word
// index i / 8, bit 0; the state texts and the linked list stay as they are.
void ResetGridRows();
// Recent files; entries 0..3 are offered in the File menu.
extern std::string recentList[8];
