#pragma once
// Module entries of the mcs51 family: 8051-family microcontrollers, in parallel, serial and in-
// circuit programming mode and over C2.
// Each is a ModuleEntry: operation code, code buffer, record (DeviceOut for OpInit
// and OpDescribe, OptionRecord from OpBindOptions on) and script lines; it returns
// errorFlag, 0 = success. The comment gives the device-line keyword(s) that bind it.
#include <cstdint>

#include "modules/common/module_types.h"

// "AT89C51RD2"
int32_t At89C51Rd2Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "T89C51RC2"
int32_t T89C51Rc2Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "T89C51RD2"
int32_t T89C51Rd2Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P89C51"
int32_t At89C5xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P89C5WD"
int32_t P89C5WdCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "AT89S5X"
int32_t At89S5xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "AT89S8253"
int32_t At89S8253Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "AT89X8252"
int32_t At89S8252Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P2051"
int32_t At89C2051Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "AT89S52ISP"
int32_t At89S52IspCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "AT89S8253ISP"
int32_t At89S8253IspCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "AT89S8252ISP"
int32_t At89S8252IspCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "PHI89C51"
int32_t P89C51UxxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "PHI8758"
int32_t P87C5xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "PHI89RX2"
int32_t P89C51Rx2Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P89C51RX2XX"
int32_t P89C51Rx2XxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "PHI89NEW"
int32_t P89C51NewCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P89V51RD2" or "SST89E564"
int32_t Sst89E564Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P89LPC932"
int32_t P89Lpc932Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "LPC901"
int32_t P89Lpc90xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "PHI87LP"
int32_t P87Lpc76xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "PHI87591"
int32_t P87C591Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "SM59064"
int32_t Sm59064Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "SM59128"
int32_t Sm59128Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "SM59D04"
int32_t Sm59D04Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "SM894051"
int32_t Sm894051Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "SM8951"
int32_t Sm8951Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "SM89516"
int32_t Sm89516Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "MSU2964"
int32_t Msu2964Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "MSU2958"
int32_t Msu295xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "SM59ISP"
int32_t Sm59IspCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "SST89E554"
int32_t Sst89E554Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "SST89C5X"
int32_t Sst89C5xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "W79E2051"
int32_t W79E2051Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "W79E82X"
int32_t W79E82xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "W78E516"
int32_t W78E516LdCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "W7851"
int32_t W78E51xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "W79E225"
int32_t W79E225Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "W79E82ISP"
int32_t W79E82IcpCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "STC89"
int32_t Stc89Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "STC89_09"
int32_t Stc89C52Rc2009Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "STC12CX"
int32_t Stc12CxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "STC516X2"
int32_t Stc89Le5xAdCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "DS87C520"
int32_t Ds87C520Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "DS89C4X0"
int32_t Ds89C4x0Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "IS89C52"
int32_t Is89C5xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P97C2051"
int32_t P97C2051Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "TP2804"
int32_t Pt2804Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "TP2808"
int32_t Pt2808Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "V87C58"
int32_t Otp87C5xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "C8051C2"
int32_t C8051C2Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "MEGAWIN_ICP"
int32_t MegawinIcpCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
