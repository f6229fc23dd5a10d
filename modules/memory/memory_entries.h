#pragma once
// Module entries of the memory family: EPROM, parallel EEPROM and flash, NV-SRAM and SRAM test,
// serial EEPROM and serial flash.
// Each is a ModuleEntry: operation code, code buffer, record (DeviceOut for OpInit
// and OpDescribe, OptionRecord from OpBindOptions on) and script lines; it returns
// errorFlag, 0 = success. The comment gives the device-line keyword(s) that bind it and
// the operation codes it acts on besides OpInit and OpDescribe.
#include <cstdint>

#include "modules/common/module_types.h"

// "YMC54XX"; codes 23, 24, 27
int32_t Eeprom24CxxYmcCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "AT24RF"; codes 23, 24, 27, 31, 32
int32_t EepromAt24RfCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "SST25B"; codes 21, 22, 23, 24, 27, 28
int32_t SpiFlashSst25BCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "PW27"; codes 21, 22, 23, 24, 27
int32_t EpromW27ECommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "BR90"; codes 23, 24, 27
int32_t EepromBr90Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "AT26DF"; codes 21, 22, 23, 24, 27, 28
int32_t SpiFlashAt26DfCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "ACTRANS25"; codes 21, 22, 23, 24, 25, 27, 28, 29
int32_t SpiFlashAc25Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "AMD29f040"; codes 21, 22, 23, 24, 26, 27, 28
int32_t FlashAm29F040Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "AT25SPI"; codes 20, 23, 24, 25, 27, 29
int32_t SpiEepromAt25Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "AK64SCI"; codes 23, 24, 27
int32_t EepromAk64SciCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "AT28C256"; codes 21, 22, 23, 24, 26, 27
int32_t EepromAt28C256Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "AT28CX"; codes 20, 23, 24, 26, 27
int32_t EepromAt28CxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "AT29C256"; codes 21, 22, 23, 24, 27
int32_t FlashAt29C256Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "AT29CX"; codes 20, 21, 22, 23, 24, 26, 27
int32_t FlashAt29CxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "AT49F"; codes 21, 22, 23, 24, 27, 28
int32_t FlashAt49FCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "I82802"; codes 21, 22, 23, 24, 27, 28
int32_t FlashFwh82802Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "PTC28C"; codes 21, 22, 23, 24, 27
int32_t EepromPtc28CCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P93C417"; codes 21, 22, 23, 24, 27
int32_t Eeprom93CxxX8X16PinsCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P29F640"; codes 20, 21, 22, 23, 24, 25, 26, 27, 28, 29
int32_t Flash29F640Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "DSRAM" or "TESTRAM"; codes 23, 24, 27
int32_t SramDs12xxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P93"; codes 21, 22, 23, 24, 27
int32_t Eeprom93CxxX8X16Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P2816"; codes 21, 22, 23, 24, 27
int32_t Eeprom28CxxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "M6M80021"; codes 23, 24, 27
int32_t EepromM6M80021Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "HN29AND"; codes 21, 22, 23, 24, 27, 28
int32_t FlashHn29V256Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "MX29F"; codes 21, 22, 23, 24, 27, 28
int32_t FlashMx29F0x0Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "MX29X161X"; codes 20, 21, 22, 23, 24, 27, 28
int32_t FlashMx29x161xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "I27CX"; codes 22, 23, 24, 27
int32_t Eprom27C16BitCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P27"; codes 22, 23, 24, 27, 28
int32_t Eprom27xxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P29F322X"; codes 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 32
int32_t Flash29F322xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P29F"; codes 21, 22, 23, 24, 27, 28
int32_t Flash29FxxxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "SST28VF040"; codes 21, 22, 23, 24, 27
int32_t Flash28FxxxACommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P93C417X16"; codes 21, 22, 23, 24, 27
int32_t Eeprom93CxxX16PinsCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P57C71"; codes 22, 23, 24, 27
int32_t Eprom57C71Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "F640"; codes 21, 22, 23, 24, 26, 27, 28
int32_t Flash28F640Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P24C417"; codes 23, 24, 27
int32_t Eeprom24CxxPinsCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "X24C00"; codes 23, 24, 27
int32_t Eeprom24C00Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "SST29EE"; codes 20, 21, 22, 23, 24, 26, 27
int32_t Flash29EeCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "PI28F001"; codes 21, 22, 23, 24, 27, 28
int32_t Flash28F001BxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "X5045"; codes 21, 22, 23, 24, 25, 27, 29
int32_t SpiEepromX5045Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "PI28F"; codes 21, 22, 23, 24, 27, 28
int32_t Flash28FCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "SST27SF"; codes 20, 21, 22, 23, 24, 26, 27, 28
int32_t Flash27SfCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "MX29F1615"; codes 20, 21, 22, 23, 24, 27, 28
int32_t FlashMx29F1615Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "SST49LF008"; codes 21, 22, 23, 24, 27, 28
int32_t Flash49LfCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P93X16"; codes 21, 22, 23, 24, 27
int32_t Eeprom93CxxX16Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "ST93S"; codes 20, 21, 22, 23, 24, 26, 27, 29
int32_t Eeprom93SxxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "SST29XF"; codes 21, 22, 23, 24, 27
int32_t FlashSst29XfCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "X28HC256"; codes 20, 21, 22, 23, 24, 27, 28
int32_t EepromX28Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "V29C51004"; codes 20, 21, 22, 23, 24, 26, 27
int32_t FlashV29C51Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "SST25VF010A"; codes 21, 22, 23, 24, 27, 28
int32_t SpiFlashSst25VfCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
// "P24"; codes 23, 24, 27
int32_t Eeprom24CxxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);
