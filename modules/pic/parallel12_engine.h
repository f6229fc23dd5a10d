#pragma once
// The engine of the baseline PIC chips in their parallel program/verify mode
// (12-bit words): Pic16C54 (PIC16C54/56/58 in DIP18) and Pic16C57 (PIC16C55/57 in
// DIP28), each on its design.
//
// The design drives the chip's 12 data pins from programmer registers 16 (bits
// 0..3) and 17 (bits 4..11) and four control lines: line 4 low before VPP reaches
// MCLR and high right after (program mode), line 3 high then low advances the
// chip's address one word (reads sample while it is high), line 2 low is the
// program pulse, line 1 high while reading and low while writing. A word reads
// back as two samples: bits 0..7, then bits 8..11 in the low nibble.
//
// In program mode the address starts at the configuration word; one advance moves
// it to word 0, and the four ID words follow the program memory. Word n of the
// chip is buffer bytes 2n and 2n + 1 (bits 8..11 in the low nibble); the user ID
// travels in option word 64, the configuration word in configuration word 0 with
// its oscillator bits 1..0 in choice 128.
//
// A module is a Parallel12Traits row: its rows, design, placement, contact mask,
// scripts and the few values where its sequences differ.
#include <cstdint>
#include <span>

#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"

namespace pic {

namespace parallel12 {

struct Parallel12Row {
  const char* name;
  int32_t vppPin;  // socket pins of MCLR/VPP, VDD and VSS; 0: the row serves no chip
  int32_t vccPin;
  int32_t gndPin;
  int32_t lastAddress;  // last byte index of the code area: 2 x words - 1
};

struct Parallel12State;

struct Parallel12Traits {
  std::span<const Parallel12Row> rows;
  ScriptTable generalLines;
  ScriptTable configGroups;
  const char* bitFile;
  int32_t placementCode;
  uint64_t contactMask;
  bool routesGroundAtInit = false;  // the init routes ground too (each power-up does)
  int32_t writeWaitAfterVpp = 1;    // 10 ms waits Write queues after VPP reaches MCLR
  int32_t readWaitAfterVpp = 0;     // 10 ms waits Read queues after VPP, before the power check
  // The 100 us waits of a program word's pulse.
  int32_t (*programPulses)(const Parallel12State& st);
  const char* readConfigLine;  // the configuration word, then the ID
};

struct Parallel12State : ModuleCallState {
  const Parallel12Traits* traits = nullptr;
  const Parallel12Row* row = nullptr;
  uint32_t userId = 0;       // the ID last read or written
  uint32_t configValue = 0;  // the configuration word last read or written
};

// The row of selectedSubType; refused (nothing sent) without one or without pins.
// Then the design, the placement, the ground where the module routes it, VCC from
// "vcc=" when it is 2500 mV or more (else 4400) and VPP from "vpp=" when it is
// 10000 mV or more (else 12500).
InitResult Parallel12Init(Parallel12State& st, const Parallel12Traits& traits);
void Parallel12Describe(Parallel12State& st, uint32_t* words, ScriptLines* lines);

void Parallel12Blank(Parallel12State& st);
void Parallel12Write(Parallel12State& st);
void Parallel12Verify(Parallel12State& st);
void Parallel12Read(Parallel12State& st);
void Parallel12ReadConfig(Parallel12State& st);
void Parallel12WriteConfig(Parallel12State& st);

inline constexpr ModuleOperation<Parallel12State> kParallel12Operations[] = {
    {OpBlank, Parallel12Blank},           {OpWrite, Parallel12Write}, {OpVerify, Parallel12Verify},
    {OpWriteConfig, Parallel12WriteConfig}, {OpRead, Parallel12Read},   {OpReadConfig, Parallel12ReadConfig},
};

}  // namespace parallel12

}  // namespace pic
