#pragma once
// Program-wide state of the shell; the part modules read and write during a call is
// declared in the modules' face to the shell (modules/common/module_services.h).
// Start-up values are restored by the unit's registered state reset.
#include <cstdint>
#include <string>

#include "app/shell_types.h"
#include "modules/common/module_services.h"

extern OperationList operationList;

extern ModuleEntry moduleEntry;           // null while no chip is bound
extern uint8_t autoMode;
extern int32_t codeLastAddress;
extern int32_t viewStartAddress;
extern int32_t viewLastAddress;
extern int32_t modifiedFlags;
extern int32_t ispListMode;
extern uint8_t pinCheckEnabled;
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
