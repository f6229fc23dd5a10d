#pragma once
// The engine of the baseline PIC chips (12-bit program words) on the serial PIC
// designs: PIC12C508/509 and PIC16C505, and the modules of the flash baseline
// chips as rows of their own.
//
// In program mode the chip's address counter starts at the configuration word;
// one increment moves it to program word 0, and the four ID words follow the
// program memory (at word lastAddress / 2 + 1 after the configuration word). The
// last program word holds the factory oscillator calibration instruction: blank
// check and verify leave it out. Word n of the chip is buffer bytes 2n (bits
// 0..7) and 2n + 1 (bits 8..11 in the low nibble); the user ID travels in option
// word 64 and the configuration word in configuration word 0 of OptionRecord.
//
// Every operation is one power cycle: the module's program-mode entry, the work,
// then VPP off and VCC off. Blank check and verify first collect the whole code
// area into the reply buffer (32 words to a 64-byte reply, with the progress per
// batch), then check it; read puts the batches straight into the code buffer;
// write programs every word with one pulse and no read-back.
//
// What tells the modules apart is one BaselineTraits row: the hooks of the steps
// that each module writes its own way (its program-mode entries, built on its
// PowerUpChip, its ProgramWord, the configuration word WriteConfig programs) and
// values (how often Write flushes, VPP off before Write, the words blank check and
// verify leave out, the log lines, what ReadConfig stores). A module unit holds
// its rows, its script tables, its traits row, its init (BindBaselineRow, then its
// design, placement and levels), its definition and its entry.
#include <cstdint>

#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/pic/pic_packages.h"

namespace pic {

namespace baseline {

// ---------------------------------------------------------------- rows

struct BaselineRow {
  const char* name;
  const char* bitFile;  // the design; empty: the row serves no chip
  uint64_t contactMask;
  int32_t vppPin;       // socket pins of MCLR/VPP, VDD and VSS
  int32_t vccPin;
  int32_t gndPin;
  int32_t lastAddress;  // last byte index of the code area: 2 x words - 1
};

// ---------------------------------------------------------------- the flash chips' shared pieces

// The contact pins of the PIC10F20x in 8-pin DIP and in SOT-23.
inline constexpr uint64_t kPic10F20xDip8Mask =
    SocketPinMask(18) | SocketPinMask(20) | SocketPinMask(21) | SocketPinMask(23) | SocketPinMask(24);
inline constexpr uint64_t kPic10F20xSot23Mask =
    SocketPinMask(18) | SocketPinMask(19) | SocketPinMask(20) | SocketPinMask(22) | SocketPinMask(23);

// The three configuration rows every PIC12F508/PIC10F20x group starts with.
inline constexpr const char* kBaselineFlashConfigRows[] = {
    "n=WDTE(看门狗),l=1,v=1,a=0,b=2",
    "n=CP(加密位),v=1,a=0,b=3",
    "n=MCLRE(外部复位),l=1,v=1,a=0,b=4",
};

// ---------------------------------------------------------------- traits and state

struct BaselineState;

struct BaselineTraits {
  ScriptTable generalLines;
  ScriptTable configGroups;

  // Hooks: the steps each module writes its own way.
  // The entry of blank check, write, verify and the two configuration operations.
  void (*enterProgramMode)(BaselineState& st);
  // The entry of read (followed by the power check).
  void (*enterForRead)(BaselineState& st);
  // ProgramWord: load data, begin programming, the module's pulse, end
  // programming, increment.
  void (*programWord)(const BaselineState& st, uint32_t word);
  // The configuration word WriteConfig programs (and logs).
  uint32_t (*configToWrite)(const BaselineState& st);

  // Values.
  int32_t writeFlushMask = 0x0F;   // Write flushes, with the progress, at the byte addresses i
                                   // with (i & mask) == 0: 0x0F one flush per 8 words, 0xFF per 128
  bool vppOffBeforeWrite = false;  // Write switches VPP off before its entry
  int32_t blankSkippedWords = 1;   // last program words blank check leaves out
  int32_t verifySkippedWords = 1;  // last program words verify leaves out
  bool readConfigSetsOscillator = false;  // ReadConfig also stores bits 1..0 in choice 128
  const char* readConfigLine = "Config = %04x";  // ReadConfig's log line: the configuration word, the ID
  const char* writeConfigLine = "%02x OK";       // WriteConfig's log line: the configuration word
  bool logsConfigFirst = false;    // WriteConfig logs before its entry; else after the supplies are off
                                   // (no log when writeConfigLine is null)
  bool readConfigStoresConfig = true;  // ReadConfig stores the configuration word in configuration word 0

  // The flash chips.
  bool checksPower = false;           // blank check, write and verify check the power after their entry
  bool progressEveryWord = false;     // write shows its progress before every word, not at its flushes
  bool verifyProgressPerBatch = true;  // verify shows its progress per batch it collects
  // The last byte address write programs; null: lastAddress.
  int32_t (*writeEnd)(const BaselineState& st) = nullptr;
  // Asked before write; false ends it with nothing sent. Null: no question.
  bool (*confirmWrite)(const BaselineState& st) = nullptr;
  // Erase: the choice word of the calibration list ("Remain", "Change"); 0: the
  // module has none and always writes the calibration word back, unasked.
  int32_t calibrationChoiceWord = 0;
  // Bits ORed into the chip commands the engine sends itself (0xF0: the PIC16F5x
  // chips take their commands with the upper bits set, 0xF6 for the increment).
  uint8_t commandBits = 0;
};

struct BaselineState : ModuleCallState {
  const BaselineTraits* traits = nullptr;  // the module's row, set by its init
  const BaselineRow* row = nullptr;        // the row of selectedSubType while bound
  // The chip as the init set it up (the row's, unless the module's init says otherwise).
  const char* bitFile = "";
  int32_t vppPin = 0;
  int32_t vccPin = 0;
  int32_t gndPin = 0;
  int32_t lastAddress = -1;
  uint64_t contactMask = 0;
  uint32_t userId = 0;       // the ID last read or written
  uint32_t configValue = 0;  // the configuration word last read or written
};

// ---------------------------------------------------------------- init and emitter

// Takes the module's traits and the row of selectedSubType (null: none). False,
// with nothing sent, when the row serves no chip (no row, no design) or its code
// area does not fit the reply buffer that blank check and verify collect it in;
// the init then returns InitResult::Refused.
bool BindBaselineRow(BaselineState& st, const BaselineTraits& traits, const BaselineRow* row);

// The modules that pick the design by "pkg=": the module's traits, the row, the
// package's pins and design, `lastAddress`; shows the placement, loads the design
// and routes VPP off.
void BindBaselinePackage(BaselineState& st, const BaselineTraits& traits, const BaselineRow* row,
                         const PicPackage& package, int32_t lastAddress);

void BaselineDescribe(BaselineState& st, uint32_t* words, ScriptLines* lines);

// The program cycle of the flash chips: load data, begin programming, `ms` 1 ms
// waits, end programming, increment.
void ProgramWordMs(uint32_t word, int32_t ms);

// ---------------------------------------------------------------- operations

// The flash chips: the calibration word (the last program word) read, the chip
// bulk-erased, the word written back.
void BaselineErase(BaselineState& st);
void BaselineBlank(BaselineState& st);
void BaselineWrite(BaselineState& st);
void BaselineVerify(BaselineState& st);
void BaselineWriteConfig(BaselineState& st);
void BaselineRead(BaselineState& st);
void BaselineReadConfig(BaselineState& st);

inline constexpr ModuleOperation<BaselineState> kBaselineFlashOperations[] = {
    {OpErase, BaselineErase},   {OpBlank, BaselineBlank},           {OpWrite, BaselineWrite},
    {OpVerify, BaselineVerify}, {OpWriteConfig, BaselineWriteConfig}, {OpRead, BaselineRead},
    {OpReadConfig, BaselineReadConfig},
};

inline constexpr ModuleOperation<BaselineState> kBaselineOperations[] = {
    {OpBlank, BaselineBlank},           {OpWrite, BaselineWrite}, {OpVerify, BaselineVerify},
    {OpWriteConfig, BaselineWriteConfig}, {OpRead, BaselineRead},   {OpReadConfig, BaselineReadConfig},
};

}  // namespace baseline

}  // namespace pic
