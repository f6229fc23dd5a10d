#pragma once
// Module entries of the mcu family: the other microcontrollers: EM78, MDT, CR80, SN8P, Holtek
// OTP, Samsung S3, STK6000, MSP430 over JTAG and the STM32 and STC serial bootloaders.
// Each is a ModuleEntry: operation code, code buffer, record (DeviceOut for OpInit
// and OpDescribe, OptionRecord from OpBindOptions on) and script lines; it returns
// errorFlag, 0 = success. The comment gives the device-line keyword(s) that bind it and
// the operation codes it acts on besides OpInit and OpDescribe.
#include <cstdint>

#include "modules/common/module_types.h"

// "EMC78P458"; codes 22, 23, 24, 25, 27, 29
int32_t Em78P458Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "MDT2051"; codes 22, 23, 24, 25, 27, 29
int32_t Mdt2051Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "MDT10P8PIN"; codes 22, 23, 24, 25, 27, 29
int32_t Mdt10P53Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "CR80PX00"; codes 22, 23, 24, 25, 26, 27, 29
int32_t Cr80Px00Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "MSP430JTAG"; codes 21, 22, 23, 24, 26, 27, 28, 29
int32_t Msp430JtagCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "HTOTP"; codes 22, 23, 24, 26, 27, 28, 29
int32_t HoltekOtpCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "MDT10P7X"; codes 22, 23, 24, 25, 27, 29
int32_t Mdt10P7xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "STM32ISP"; codes 21, 23, 24, 25, 27, 29
int32_t Stm32IspCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "MDT2000"; codes 22, 23, 24, 25, 27, 29
int32_t Mdt2000Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "EMC78P447"; codes 22, 23, 24, 25, 27, 29
int32_t Em78P447Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "EMC78P451"; codes 22, 23, 24, 25, 27, 29
int32_t Em78P451Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "EMC78P153"; codes 22, 23, 24, 25, 27, 29
int32_t Em78P153Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "EMC78P156E"; codes 22, 23, 24, 25, 27, 29
int32_t Em78P156Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "SN8P2602"; codes 22, 23, 24, 26, 27, 28
int32_t Sn8P2602Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "SN8P1602"; codes 22, 23, 24, 27
int32_t Sn8P1602Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "SAMSUNG3X"; codes 21, 22, 23, 24, 26, 27
int32_t Samsung3xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "STC12C2052ISP"; codes 21, 23, 24, 25, 27, 29
int32_t Stc12C2052IspCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "STK6000"; codes 21, 22, 23, 24, 26, 27, 28
int32_t Stk6000Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
