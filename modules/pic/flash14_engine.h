#pragma once
// The engine of the 14-bit flash PICs of the PIC12F629 kind on the serial PIC
// designs: Pic12F629, Pic16F630, Pic16F628A, Pic16FNew and Pic12F6xxPkg are rows of
// it, each a Flash14Traits row with its own erase, its scripts and packages.
//
// Program-mode entry routes VPP to MCLR before VCC reaches VDD, with the
// register-20 write right after VPP. Code word n is buffer bytes 2n and 2n + 1
// (bits 8..13); the data EEPROM lies at buffer offset 0x4200, one byte per
// location; the ID locations, the device ID and the configuration words travel in
// OptionRecord (configuration words 0..2, option word 64 the user ID, 65 the
// device ID). The chips that keep factory calibration hold OSCCAL in their last
// program word and the bandgap bits in bits 12..13 of the configuration word:
// blank check, write and verify leave that word alone, erase reads OSCCAL and the
// configuration word first and writes them back, and a configuration write keeps
// the chip's own bits 12..15.
//
// Every operation is one or more power cycles: entry, the work, VPP off, VCC off.
// Reads go 32 words to a 64-byte reply; a data write goes one location per USB
// write and is read back and compared location by location.
#include <cstdint>
#include <span>

#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/pic/pic_packages.h"

namespace pic {

namespace flash14 {

// ---------------------------------------------------------------- rows

struct Flash14Row {
  const char* name;  // a label; the chip's pins and design come from its package
};

// The sub-type table every module of the engine shares: nine rows of the
// PIC16F87x kind and room up to row 19 for the chips of the device lists.
inline constexpr Flash14Row kFlash14Rows[20] = {
    {"Exit"},
    {"1: PIC16F870 2k"},
    {"2: PIC16F871 2k"},
    {"3: PIC16F872 2k"},
    {"4: PIC16F873 4k"},
    {"5: PIC16F874 4k"},
    {"6: PIC16F875 ???"},
    {"7: PIC16F876 8k"},
    {"8: PIC16F877 8k"},
    {""}, {""}, {""}, {""}, {""}, {""}, {""}, {""}, {""}, {""}, {""},
};

// Rows 1 to 8 only label PIC16F87x chips, which these modules do not program: the
// chip, its size and its package always come from the device line, so they serve
// no chip of their own (the device lists use row 9).
inline constexpr RowServingNoChip kFlash14LabelRows[] = {
    {1, NoChipReason::OtherModulesChip}, {2, NoChipReason::OtherModulesChip}, {3, NoChipReason::OtherModulesChip},
    {4, NoChipReason::OtherModulesChip}, {5, NoChipReason::OtherModulesChip}, {6, NoChipReason::OtherModulesChip},
    {7, NoChipReason::OtherModulesChip}, {8, NoChipReason::OtherModulesChip},
};

// ---------------------------------------------------------------- script pieces

// The operations and option words the modules list alike.
inline constexpr const char* kFlash14ScriptHead[] = {
    "$Fonc:",    "21 Erase",  "22 Blank",      "23 Write",          "24 Verify",
    "32 WrData", "25 Config", "$DisTool:",     "26,28,30,",         "$Gridw:Option",
    "User.ID(用户信息)", "FFFF", "MFA.ID(厂家代码)", "FFFF",
};

// The configuration group of the PIC12F629/675 with its FOSC rows on the second
// choice list: the bandgap bits 12..13 show as "BG0" and "BG1".
inline constexpr const char* kPic12F675Group[] = {
    "0: pic12f629/675",
    "n=FOSC0,v=1,a=0,b=0,c=2,m=0x01",
    "n=FOSC1,v=1,a=0,b=1,c=2,m=0x02",
    "n=FOSC2,v=1,a=0,b=2,c=2,m=0x04",
    "n=WDTEN (看门狗),l=1,v=1,a=0,b=3",
    "n=PWRTE,v=1,a=0,b=4",
    "n=MCLRE,l=1,v=1,a=0,b=5",
    "n=BODEN,l=1,v=1,a=0,b=6",
    "n=CP (加密),v=1,a=0,b=7",
    "n=CPD (Data加密),v=1,a=0,b=8",
    "n=BG0,v=1,a=0,b=12",
    "n=BG1,v=1,a=0,b=13",
};

// ---------------------------------------------------------------- traits and state

struct Flash14State;

struct Flash14Traits {
  ScriptTable generalLines;
  ScriptTable generalLinesWithoutData;  // empty: the same lines with or without data EEPROM
  ScriptTable configGroups;
  std::span<const PicPackage> packages;

  // Hooks: the steps each module writes its own way.
  void (*erase)(Flash14State& st);
  void (*logReadConfig)(const Flash14State& st);

  // Sizes and levels of the init.
  int32_t extraCodeWords = 0;       // the code image holds "fla=" + this many words
  bool vccFromDevice = true;        // "vcc=" (5000 mV below 2500), else 5000 mV
  bool groundRoutedAtInit = false;  // the init routes GND once; the entry does not

  // Program-mode entry and the program cycle.
  int32_t readMillivolts = 0;  // non-zero: reads run at this VCC, writes at the init's level
  int32_t defaultProgramDelayMs = 1;  // the 1 ms waits of a program cycle without "dly="
  int32_t delayScaleWord = 0;  // choice word whose items 1 and 2 halve and double the waits; 0: none
  bool endsProgramming = false;  // end programming (0x0A) after each program cycle

  bool bulkEraseBegins = true;  // a bulk erase is followed by begin programming and one 10 ms wait,
                                // else by two 10 ms waits

  // Code.
  bool lastWordChecked = false;  // blank check and verify look at the last word too
  bool writesLastWord = false;
  bool blankFailureClosesProgress = true;
  bool readLogsOk = true;

  // Configuration.
  int32_t configWords = 1;      // configuration words at 0x2007 on
  uint32_t deviceIdMask = 0xFFFF;
  bool logsConfigWrite = true;  // "Config = %04x " before a configuration write
  bool keepsChipConfigBits = false;  // the chip's bits 12..15 read and kept

  // Data EEPROM.
  bool readDataThroughLast = false;  // read data runs its blocks while b <= 2 x the last location
  const char* readDataLine = "OK,Data 存放在文件缓冲区4200h开始";
  bool readBackWritesRegister20 = true;  // the data read-back's entry writes register 20 after VPP again
  bool writeDataProgress = false;        // the data write moves the run progress
};

struct Flash14State : ModuleCallState {
  const Flash14Traits* traits = nullptr;
  int32_t vppPin = 0;
  int32_t vccPin = 0;
  int32_t gndPin = 0;
  uint64_t contactMask = 0;
  int32_t lastAddress = -1;      // last byte index of the code image
  int32_t dataLastAddress = -1;  // last location of the data EEPROM, -1 none
  int32_t programDelayMs = 0;    // "dly="
  int32_t vccMillivolts = 5000;  // the level the init set
  bool hasDataEeprom = false;    // "ee=" above 0
  int32_t userId = 0;
  int32_t configValue = 0;
};

// ---------------------------------------------------------------- init and emitter

// The init of every module of the engine: the row of selectedSubType, the sizes
// from the device line, the package of "pkg=" (design, placement, pins) and the
// levels. Refused, with nothing sent, for a sub-type outside the table, a "pkg="
// that names no package of the module on this model, or areas beyond the buffer.
InitResult Flash14Init(Flash14State& st, const Flash14Traits& traits);

void Flash14Describe(Flash14State& st, uint32_t* words, ScriptLines* lines);

// ---------------------------------------------------------------- steps of the erase hooks

void EnterProgramMode(Flash14State& st);
// Entry, then the write level (for the modules that read at another level).
void EnterForWrite(Flash14State& st);
void ExitProgramMode();

// The factory calibration an erase keeps: the last program word (OSCCAL) and the
// configuration word with the bandgap bits.
struct SavedCalibration {
  uint32_t osccal = 0;
  uint32_t configWord = 0;
};

// Reads OSCCAL (the last program word) and the configuration word 0x2007, in one
// power cycle, and keeps them out of the reply buffer, which the power check of
// the erase without data EEPROM reuses. flushIncrements: the increments to the
// last word go out before its read.
SavedCalibration SaveCalibration(Flash14State& st, bool flushIncrements);
// Writes OSCCAL back into the last word, then blanks the ID locations and writes
// the configuration word with bits 0..11 set and the chip's bits 12..15 kept;
// two power cycles.
void RestoreCalibration(Flash14State& st, const SavedCalibration& saved);
// The erase of the chips without data EEPROM (0xF9, 0xF2 with 0xFFFF, 0xF8 and
// three long waits); false when the power check failed. flushAfterWaits: each
// long wait goes out at once.
bool EraseChipWithoutData(Flash14State& st, bool flushAfterWaits);
// One bulk erase (0x09 program memory, 0x0B data memory) in its own power cycle.
void BulkErase(Flash14State& st, uint8_t command);
// By the erase choice at `word`: 0 program memory, 1 data memory, 2 both, other
// values nothing.
void BulkEraseByMode(Flash14State& st, int32_t word);
// The erase choice at `word` names one of the three erases; another fails the
// Erase before it sends anything (a line names the mode).
bool BulkEraseModeListed(const Flash14State& st, int32_t word);

constexpr uint8_t kBulkEraseProgram = 0x09;
constexpr uint8_t kBulkEraseData = 0x0B;

// ---------------------------------------------------------------- operations

void Flash14Erase(Flash14State& st);
void Flash14Blank(Flash14State& st);
void Flash14Write(Flash14State& st);
void Flash14Verify(Flash14State& st);
void Flash14WriteConfig(Flash14State& st);
void Flash14Read(Flash14State& st);
void Flash14ReadConfig(Flash14State& st);
void Flash14ReadData(Flash14State& st);
void Flash14WriteData(Flash14State& st);

inline constexpr ModuleOperation<Flash14State> kFlash14Operations[] = {
    {OpErase, Flash14Erase},         {OpBlank, Flash14Blank},           {OpWrite, Flash14Write},
    {OpVerify, Flash14Verify},       {OpWriteConfig, Flash14WriteConfig}, {OpRead, Flash14Read},
    {OpReadConfig, Flash14ReadConfig}, {OpReadData, Flash14ReadData},   {OpWriteData, Flash14WriteData},
};

}  // namespace flash14

}  // namespace pic
