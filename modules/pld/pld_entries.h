#pragma once
// Module entries of the pld family: simple PLDs from JEDEC fuse maps and JTAG CPLDs from JEDEC
// text.
// Each is a ModuleEntry: operation code, code buffer, record (DeviceOut for OpInit
// and OpDescribe, OptionRecord from OpBindOptions on) and script lines; it returns
// errorFlag, 0 = success. The comment gives the device-line keyword(s) that bind it and
// the operation codes it acts on besides OpInit and OpDescribe.
#include <cstdint>

#include "modules/common/module_types.h"

// "PEEL18CV8"; codes 21, 22, 23, 24, 26, 27; BufferFuseMap
int32_t Peel18Cv8Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "PALCE16V8"; codes 21, 22, 23, 24, 26, 27; BufferFuseMap
int32_t Palce16V8Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "C8051JTAG"; codes 21, 22, 23, 24, 26, 27, 28; BufferJedecText
int32_t C8051JtagCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "XC95X"; codes 21, 22, 23, 24, 26, 27, 28; BufferJedecText
int32_t Xc95xxJtagCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "PEEL20GC10"; codes 21, 22, 23, 24, 26, 27; BufferFuseMap
int32_t Peel20Cg10Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "PALCE20V8"; codes 21, 22, 23, 24, 26, 27; BufferFuseMap
int32_t Palce20V8Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "PALCE22V10"; codes 21, 22, 23, 24, 26, 27; BufferFuseMap
int32_t Palce22V10Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "GAL3M"; codes 21, 22, 23, 24, 26, 27; BufferFuseMap
int32_t GalV8Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P22V10"; codes 21, 22, 23, 24, 26, 27; BufferFuseMap
int32_t Atf22V10Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "PEEL22CV10"; codes 21, 22, 23, 24, 26, 27; BufferFuseMap
int32_t Peel22Cv10Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "LATTICEJTAG"; codes 21, 22, 23, 24, 26, 27, 28; BufferJedecText
int32_t M4a5JtagCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
