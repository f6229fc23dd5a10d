#pragma once
// The engine of the 14-bit flash PIC16 modules that program through the serial
// PIC designs with the chip commands carrying 1s in their upper bits (0xF0 load
// configuration ... 0xFE end programming): Pic16F87x (with data EEPROM and the
// device-ID check), Pic16F7x and its DIP member Pic16F7xDip.
//
// Every operation is one power cycle: power-up (the pin drivers off where the
// module says so, ground where the module routes it per operation, VCC, 10 ms,
// CmdPicBegin, flush), VPP on MCLR with the register-20 write, the work, then VPP
// off and VCC off. In program mode the chip's counter starts at program word 0;
// load configuration moves it to 0x2000: four ID locations, two reserved words,
// the device ID at 0x2006, the configuration word at 0x2007 (and a second at
// 0x2008 on some chips). Word n of the chip is buffer bytes 2n (bits 0..7) and
// 2n + 1 (bits 8..13); the user ID travels in option word 64, one nibble per ID
// location, and the configuration word in configuration word 0.
//
// What tells the modules apart is one IcspTraits row: the program cycle (a hook),
// the words per block read, what the power-up does. Loop bounds, compare endings
// and progress calls are each module's own handlers, built from the steps below.
#include <cstdint>
#include <span>

#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"

namespace pic {

namespace icsp14 {

// ---------------------------------------------------------------- chip commands

// Sent through the design's 0x31 (alone), 0x32 (a word read) and 0x33 (a word
// written as its frame, word << 1).
enum IcspCommand : uint8_t {
  IcspLoadConfigurationPlain = 0x00,  // the PIC16F7x load configuration
  IcspBulkEraseSetup1 = 0x01,
  IcspBulkEraseSetup2 = 0x07,
  IcspBeginPlain = 0x08,
  IcspChipErase = 0x09,  // the PIC16F7x chip erase
  IcspBeginProgramOnly = 0x18,
  IcspLoadConfiguration = 0xF0,  // the counter jumps to 0x2000
  IcspLoadProgram = 0xF2,
  IcspLoadData = 0xF3,
  IcspReadProgram = 0xF4,
  IcspReadData = 0xF5,
  IcspIncrement = 0xF6,
  IcspBeginEraseProgram = 0xF8,
  IcspBulkEraseProgram = 0xF9,
  IcspEndProgramming = 0xFE,
};

inline constexpr int32_t kDataStart = 0x4200;  // the data EEPROM in the code buffer
inline constexpr int32_t kUserIdWord = 64;
inline constexpr int32_t kDeviceIdWord = 65;

// ---------------------------------------------------------------- rows, traits and state

struct IcspRow {
  const char* name;
  int32_t vppPin;  // socket pins of MCLR/VPP, VDD and VSS; 0: none
  int32_t vccPin;
  int32_t gndPin;
  int32_t codeLast;  // last byte index of the program area: 2 x words - 1
  int32_t dataLast;  // last data EEPROM index; below 1: no data EEPROM
  uint64_t contactMask;
};

// Contact masks of the DIP rows.
inline constexpr uint64_t kDip28Pins = SocketPinRange(8, 34);
inline constexpr uint64_t kDip40Pins = SocketPinRange(1, 40);

struct IcspState;

struct IcspTraits {
  ScriptTable generalLines;
  ScriptTable configGroups;
  // Load data, the module's begin, waits and end, increment.
  void (*programWord)(const IcspState& st, uint32_t word);
  int32_t blockWords = 32;          // words per block read (one 64-byte reply)
  bool disablesPinDrivers = true;   // power-up switches the pin drivers off first
  bool routesGround = true;         // power-up routes ground (else the init did, once)
  bool dataArea = false;            // DeviceOut announces the data EEPROM at 0x4200
};

struct IcspState : ModuleCallState {
  const IcspTraits* traits = nullptr;  // the module's row, set by its init
  int32_t vppPin = 0;
  int32_t vccPin = 0;
  int32_t gndPin = 0;
  uint64_t contactMask = 0;
  int32_t codeLast = -1;
  int32_t dataLast = -1;
  int32_t programDelay = 0;  // 1 ms waits per program word; below 1 counts as 1
  int32_t vccLevel = 5000;   // millivolts
  bool secondConfigWord = false;  // the chip has a second configuration word at 0x2008
  uint32_t userId = 0;
  uint32_t configWord = 0;
  uint32_t configWord2 = 0x3FFF;  // erased until read: writing it changes nothing
};

// Takes the row's pins, mask and sizes.
void TakeRow(IcspState& st, const IcspTraits& traits, const IcspRow& row);

void IcspDescribe(IcspState& st, uint32_t* words, ScriptLines* lines);

// ---------------------------------------------------------------- steps

void PowerUp(const IcspState& st);
// Power-up, VPP on MCLR, the register-20 write.
void EnterProgramMode(const IcspState& st);
// The same with the power check: false when it failed (the operation ends there).
bool EnterProgramModeChecked(const IcspState& st);

void SendCommand(uint8_t command);
void LoadWord(uint8_t command, uint32_t word);
// (0x32, 0xF4), (0x31, 0xF6): one word into the reply, the counter one on.
void ReadNextWord();
// One block (blockWords words) into replyBuffer.
void ReadBlock(const IcspState& st);
// One block into the code buffer at `offset`: its words, never past the code area.
void ReadBlockInto(IcspState& st, int32_t offset);

// The blocks b = 0, 2 x blockWords ... below codeLast from the counter on, with
// the progress per block; the first word that is not blank (expected null) or
// differs from the buffer (bits 0..13) leaves its address and low byte, with the
// progress at the word (`progressAtWord`) or at its block. The supplies stay for
// the caller. True when every word passed.
bool CheckBlocks(IcspState& st, const uint8_t* expected, bool progressAtWord);

// The erase entry: power-up, VCC once more, VPP, the register-20 write, the power
// check; false when it failed.
bool EnterForErase(const IcspState& st);
// Bulk erase of the program memory: (0x31, 0xF9), (0x33, 0xF2, 0x3FFF), (0x31, 0xF8).
void BulkEraseProgramMemory();
// Three long waits, then VPP and VCC off.
void FinishErase();

// Load configuration (command and word), `words` words from 0x2000 on into
// replyBuffer (with a flush before the reply where asked).
void ReadConfigurationSpace(uint8_t loadCommand, uint32_t loadWord, int32_t words, bool flushFirst);
// Load configuration with 0x3FFF, the four ID locations (the user ID's digits with
// the digits above them, 0x1234 gives 0x01, 0x12, 0x23, 0x34), the three words up
// to 0x2007 left as they are, then the configuration words.
void ProgramConfigurationSpace(const IcspState& st, uint8_t loadCommand, std::span<const uint32_t> configWords);

}  // namespace icsp14

}  // namespace pic
