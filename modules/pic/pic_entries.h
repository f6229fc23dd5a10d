#pragma once
// Module entries of the pic family: PIC10, PIC12, PIC16, PIC17, PIC18 and dsPIC30.
// Each is a ModuleEntry: operation code, code buffer, record (DeviceOut for OpInit
// and OpDescribe, OptionRecord from OpBindOptions on) and script lines; it returns
// errorFlag, 0 = success. The comment gives the device-line keyword(s) that bind it and
// the operation codes it acts on besides OpInit and OpDescribe.
#include <cstdint>

#include "modules/common/module_types.h"

// "PIC16F5XX"; codes 21, 22, 23, 24, 25, 27, 29
int32_t Pic16F5xxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "PIC16F630"; codes 21, 22, 23, 24, 25, 27, 29, 31, 32
int32_t Pic16F630Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P12F508"; codes 21, 22, 23, 24, 25, 27, 29
int32_t Pic12F508Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "PIC16F_NEW"; codes 21, 22, 23, 24, 25, 27, 29, 31, 32
int32_t Pic16FNewCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P16C61"; codes 22, 23, 24, 25, 27, 29
int32_t Pic16C6xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P16F628A"; codes 21, 22, 23, 24, 25, 27, 29, 31, 32
int32_t Pic16F628ACommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P16C505"; codes 22, 23, 24, 25, 27, 29
int32_t Pic16C505Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "PIC12F6XX"; codes 21, 22, 23, 24, 25, 27, 29, 31, 32
int32_t Pic12F6xxPkgCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P12C508"; codes 22, 23, 24, 25, 27, 29
int32_t Pic12C50xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P10F200"; codes 21, 22, 23, 24, 25, 27, 29
int32_t Pic10F20xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P16CXXX"; codes 22, 23, 24, 25, 27, 29
int32_t Pic16CxxxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "PIC16F5X"; codes 21, 22, 23, 24, 25, 27, 29
int32_t Pic16F5xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "PIC12F"; codes 21, 22, 23, 24, 25, 27, 29, 31, 32
int32_t Pic12F629Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "PIC1687XA"; codes 21, 22, 23, 24, 25, 27, 29, 31, 32
int32_t Pic16F87xACommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P16C54"; codes 22, 23, 24, 25, 27, 29
int32_t Pic16C54Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P16C57"; codes 22, 23, 24, 25, 27, 29
int32_t Pic16C57Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "PIC16F"; codes 21, 22, 23, 24, 25, 27, 29
int32_t Pic16F7xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P17C4X"; codes 22, 23, 24, 25, 27, 29
int32_t Pic17C4xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P18FXX2"; codes 21, 22, 23, 24, 25, 27, 28, 29, 31, 32
int32_t Pic18Fxx2Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "PIC30F"; codes 21, 22, 23, 24, 25, 27, 28, 29, 31, 32
int32_t Pic30FCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "PIC16FEE"; codes 21, 22, 23, 24, 25, 27, 29, 31, 32
int32_t Pic16F87xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P18F4XXX"; codes 21, 22, 23, 24, 25, 27, 28, 29, 31, 32
int32_t Pic18F4xxxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P18CXXX"; codes 22, 23, 24, 25, 27, 29
int32_t Pic18CxxxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P16F7X"; codes 21, 22, 23, 24, 25, 27, 29
int32_t Pic16F7xDipCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
