#pragma once
// The twins Em78P447 and Em78P156: EM78 serial chips with one configuration
// word, programmed on the EM78 serial engine with one sequence for both. Each
// operation sets VCC, powers the chip up (pin drivers off, ground and VCC routed,
// the lines at rest) and enters the mode: line 6 selects the area while VPP comes
// up (high: the configuration word) and is the address clock afterwards, two
// pulses per word; a row with VCC on socket pin 8 gets two more at the entry.
// What the twins differ in is their Em78TwinTraits.
#include <cstdint>
#include <span>

#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/mcu/em78_serial.h"

namespace mcu {

struct Em78TwinTraits {
  std::span<const Em78TypeRow> rows;
  const char* bitstream;
  int32_t readVcc;   // millivolts for Blank, Verify, Read and ReadConfig
  int32_t writeVcc;  // for Write and WriteConfig
  bool levelsAtPowerOn;  // the power-up sets VCC to 5 V and VPP to 12 V first
  bool flushAtPowerOn;   // the power-up ends with a flush
  uint32_t configMask;   // what ReadConfig keeps of the word read
  uint64_t contactMask;  // the same for every row
  void (*showPlacement)(int32_t subType);
  ScriptTable generalLines;
  ScriptTable configGroups;
};

struct Em78TwinState : ModuleCallState {
  const Em78TwinTraits* traits = nullptr;  // set by the init
  const Em78TypeRow* row = nullptr;
};

InitResult Em78TwinInit(Em78TwinState& st, const Em78TwinTraits& traits);
void Em78TwinOptions(Em78TwinState& st, uint32_t* words, ScriptLines* lines);

void Em78TwinBlank(Em78TwinState& st);
void Em78TwinWrite(Em78TwinState& st);
void Em78TwinVerify(Em78TwinState& st);
void Em78TwinWriteConfig(Em78TwinState& st);
void Em78TwinRead(Em78TwinState& st);
void Em78TwinReadConfig(Em78TwinState& st);

// The operation table both twins run.
inline constexpr ModuleOperation<Em78TwinState> kEm78TwinOperations[] = {
    {OpBlank, Em78TwinBlank},         {OpWrite, Em78TwinWrite}, {OpVerify, Em78TwinVerify},
    {OpWriteConfig, Em78TwinWriteConfig}, {OpRead, Em78TwinRead},   {OpReadConfig, Em78TwinReadConfig},
};

}  // namespace mcu
