#pragma once
// Module entries of the avr family: AT90S, ATtiny and ATmega in high-voltage, serial, in-system
// and adapter mode.
// Each is a ModuleEntry: operation code, code buffer, record (DeviceOut for OpInit
// and OpDescribe, OptionRecord from OpBindOptions on) and script lines; it returns
// errorFlag, 0 = success. The comment gives the device-line keyword(s) that bind it and
// the operation codes it acts on besides OpInit and OpDescribe.
#include <cstdint>

#include "modules/common/module_types.h"

// "ATMEGA163"; codes 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32
int32_t AtMega163HvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "ATTINY2313"; codes 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32
int32_t AtTiny2313HvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "ATTINY28"; codes 21, 22, 23, 24, 25, 26, 27, 28, 29, 30
int32_t AtTiny28HvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "ATMEGA162"; codes 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32
int32_t AtMega162HvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "ATMEGA_ALL" or "ATMEGA48"; codes 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32
int32_t AvrHvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "ATMEGA_ALL_ISP" or "ATMEGA48ISP"; codes 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32
int32_t AvrIspCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "ATTINY2"; codes 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32
int32_t AtTiny26SpiCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "AT90S8515"; codes 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32
int32_t At90S8515HvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "ATMEGA161"; codes 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32
int32_t AtMega161HvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "AT90S"; codes 21, 22, 23, 24, 25, 26, 27, 29, 31, 32
int32_t At90S1200HvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "AT90S8515S"; codes 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32
int32_t At90S8515AdapterCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "AT90S8535"; codes 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32
int32_t At90S8535HvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "AT90ISP"; codes 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32
int32_t At90IspCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "ATTINY1"; codes 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32
int32_t AtTiny1xHvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "ATTINY25"; codes 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32
int32_t AtTiny25HvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "ATMEGAX"; codes 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32
int32_t AtMegaHvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "ATMEGA163ISP"; codes 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32
int32_t AtMega163IspCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "ATMEGAISP"; codes 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32
int32_t AtMegaIspCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "AT90S2323HI"; codes 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32
int32_t At90S2323HvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "AT90S2333"; codes 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32
int32_t At90S2333HvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
