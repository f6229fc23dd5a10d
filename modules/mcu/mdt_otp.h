#pragma once
// The engine of the twins Mdt2000 and Mdt2051: one-time-programmable MDT chips
// with 14-bit words through the design "mdt2000.bit". A word travels as two
// 7-bit halves on one 8-bit data port (port 0 with bus samples when the row's
// VCC is on socket pin 25, port 1 with line samples when it is on pin 8), with a
// program strobe, a half select, a read strobe, a clock and a reset on the
// control lines the row names; control line 1 is the direction (high while the
// chip is read). One 14-bit configuration word is built from the choice lists
// and the grid's flags and decoded back into them (MdtConfigLayout). What the
// twins differ in is their MdtTraits.
//
// Buffer layout: word n at bytes 2n (bits 7..0) and 2n + 1 (bits 13..8).
#include <array>
#include <cstdint>
#include <span>

#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"

namespace mcu {

struct MdtTypeRow {
  const char* name;
  int32_t codeLast;  // 2 x words - 1
  int32_t vppPin;
  int32_t vccPin;
  int32_t gndPin;
  uint8_t strobeLine;  // program strobe, active low
  uint8_t halfLine;    // low: bits 6..0, high: bits 13..7
  uint8_t readLine;    // read strobe, active low
  uint8_t clockLine;
  uint8_t resetLine;
  uint64_t contactMask;
  bool noMaskOnOlder;  // no contact test on the qel6630, qel6640 and qel6685
};

// ---------------------------------------------------------------- configuration word

// A field of the word that a choice list fills: `codes[k]` for item k, 15 for
// any other item; read back, codes[k] gives item k, 15 item 4 ("Blank"), any
// other value item 5 ("???").
struct MdtChoiceField {
  int32_t shift;
  int32_t word;  // the choice word, 128 or 129
  std::array<uint8_t, 4> codes;
};

// A two-bit field of the word that a bit of configuration word 0 fills; read
// back, the bit is set when the field holds `set`.
struct MdtFlagField {
  int32_t shift;
  int32_t bit;
  uint8_t set;
  uint8_t clear;
};

struct MdtConfigLayout {
  std::span<const MdtChoiceField> choices;
  std::span<const MdtFlagField> flags;
};

uint32_t MdtEncodeConfig(const MdtConfigLayout& layout, const uint32_t* record);
// Sets the choice words and configuration word 0 (exactly the decoded flags).
void MdtDecodeConfig(const MdtConfigLayout& layout, uint32_t word, uint32_t* record);

// ---------------------------------------------------------------- the engine

struct MdtTraits {
  std::span<const MdtTypeRow> rows;
  // Power-up with the pin drivers off, 1 ms waits around the reset pulse and a
  // flush; without, only the lines and the reset pulse.
  bool fullPowerUp;
  int32_t vppClockPulses;  // clock pulses after VPP
  int32_t fixedPulseMs;    // program pulse in ms; 0: the write-speed choice (word 130) + 1
  bool verifyRestoresVcc;  // Verify ends with VCC back at 4.4 V
  MdtConfigLayout config;
  bool configLogNamed;  // WriteConfig logs "Config = %04x" (else "%04X") with the word it built
  void (*showPlacement)(const MdtTypeRow& row);
  ScriptTable generalLines;
  ScriptTable configGroups;
};

struct MdtState : ModuleCallState {
  const MdtTraits* traits = nullptr;  // set by the init
  const MdtTypeRow* row = nullptr;
  uint64_t contactMask = 0;  // the row's, or none on the older programmers
};

InitResult MdtInit(MdtState& st, const MdtTraits& traits);
void MdtOptions(MdtState& st, uint32_t* words, ScriptLines* lines);

void MdtBlank(MdtState& st);
void MdtWrite(MdtState& st);
void MdtVerify(MdtState& st);
void MdtWriteConfig(MdtState& st);
void MdtRead(MdtState& st);
void MdtReadConfig(MdtState& st);

inline constexpr ModuleOperation<MdtState> kMdtOperations[] = {
    {OpBlank, MdtBlank},         {OpWrite, MdtWrite}, {OpVerify, MdtVerify},
    {OpWriteConfig, MdtWriteConfig}, {OpRead, MdtRead},   {OpReadConfig, MdtReadConfig},
};

}  // namespace mcu
