#pragma once
// The engine of the twins Mdt10P7x and Mdt10P53: one-time-programmable MDT10P
// chips with 14-bit words, driven by 5-bit commands, optionally followed by 8
// data bits. The module puts each 13-bit frame (the command with its five bits
// reversed in bits 4..0, the data in bits 12..5) on ports 0 and 1 of the row's
// design and strobes control line 2 with line 5 high; a bare command goes on
// port 0 with line 5 low. A word is read as two samples of seven bits each
// (bits 7..1 of the sample). What the twins differ in is their Mdt10PTraits.
//
// Buffer layout: word n at bytes 2n (bits 7..0) and 2n + 1 (bits 13..8).
#include <cstdint>
#include <span>

#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"

namespace mcu {

struct Mdt10PTypeRow {
  const char* name;
  int32_t codeLast;  // 2 x words - 1
  int32_t vppPin;
  int32_t vccPin;
  int32_t gndPin;
  uint64_t contactMask;
  const char* bitstream;  // null: an empty row, which no chip can use
};

// ---------------------------------------------------------------- frames and words

// The commands of the chips as the engine uses them.
enum Mdt10PCommand : uint8_t {
  Mdt10PLoadLow = 2,    // data: word bits 7..0
  Mdt10PSelect = 4,     // alone, after Mdt10PArea
  Mdt10PReadLow = 6,    // data 0xFF; a sample follows
  Mdt10PArea = 10,      // data: 0 program memory, 1 configuration word
  Mdt10PProgram = 12,   // alone: begin programming
  Mdt10PLoadHigh = 18,  // data: word bits 14..7
  Mdt10PNextWord = 20,  // alone
  Mdt10PReadHigh = 22,  // data 0xFF; a sample follows
  Mdt10PEndProgram = 28,  // alone
};

// The command's five bits in reverse order (bit 0 to bit 4 ...).
uint8_t Mdt10PReversed(uint8_t command);
// The 13-bit frame: the reversed command in bits 4..0, the data in bits 12..5.
uint16_t Mdt10PFrame(uint8_t command, uint8_t data);
// A word from its two samples: bits 6..0 from the first, 13..7 from the second
// (seven bits each in bits 7..1).
uint32_t Mdt10PWordValue(uint8_t first, uint8_t second);

// The configuration word for writing: the oscillator from choice 1 (when
// `withOscillator`) or 15, and the flags of configuration word 0 bits 1..5.
uint32_t Mdt10PBuildConfigWord(const uint32_t* record, bool withOscillator);
// The word read back into choice 1 and configuration word 0 (only the decoded flags).
void Mdt10PDecodeConfig(uint32_t word, uint32_t* record);

// ---------------------------------------------------------------- the engine

struct Mdt10PTraits {
  std::span<const Mdt10PTypeRow> rows;
  // The entry into programming mode: pin drivers off, ground, VCC off, VCC on
  // while control line 3 is low, VPP, 100 ms; a weak supply ends it.
  bool powerCheckFirst;     // the supply checked before anything is routed (else after VPP)
  bool pullUpsAtEntry;      // the pull-ups turned on after VCC off
  int32_t ticksBeforeVpp;   // 1 ms waits between VCC and VPP
  bool commandWaitAlways;  // a bare command ends with 50 us on every firmware
  // The "cfg=" groups whose oscillator is the choice list (and whose script shows it).
  std::span<const int32_t> oscillatorGroups;
  void (*showPlacement)(int32_t subType);
  ScriptTable generalLines;
  ScriptTable oscillatorLines;
  ScriptTable configGroups;
};

struct Mdt10PState : ModuleCallState {
  const Mdt10PTraits* traits = nullptr;  // set by the init
  const Mdt10PTypeRow* row = nullptr;
  int32_t codeLast = 0;  // the row's, or 2 x "len=" - 1
};

InitResult Mdt10PInit(Mdt10PState& st, const Mdt10PTraits& traits);
void Mdt10POptions(Mdt10PState& st, uint32_t* words, ScriptLines* lines);

void Mdt10PBlank(Mdt10PState& st);
void Mdt10PWrite(Mdt10PState& st);
void Mdt10PVerify(Mdt10PState& st);
void Mdt10PWriteConfig(Mdt10PState& st);
void Mdt10PRead(Mdt10PState& st);
void Mdt10PReadConfig(Mdt10PState& st);

inline constexpr ModuleOperation<Mdt10PState> kMdt10POperations[] = {
    {OpBlank, Mdt10PBlank},         {OpWrite, Mdt10PWrite}, {OpVerify, Mdt10PVerify},
    {OpWriteConfig, Mdt10PWriteConfig}, {OpRead, Mdt10PRead},   {OpReadConfig, Mdt10PReadConfig},
};

}  // namespace mcu
