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
// What the code buffer holds in a buffer mode: fuse characters (BufferFuseMap),
// the JEDEC text pane's work (BufferJedecText), the third pane's (BufferPane3),
// or code bytes (every other mode, the word view included).
int32_t BufferContentKind(int32_t bufferMode);
// Fills the whole code buffer with what a blank chip of the mode holds: the
// fuse character '1' for a fuse map (an erased fuse), 0xFF otherwise.
void BlankCodeBuffer(int32_t bufferMode);
// Recent files; entries 0..3 are offered in the File menu.
extern std::string recentList[8];
