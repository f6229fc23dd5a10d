#pragma once
// The three flash write helpers the parallel EEPROM, EPROM and flash modules
// share. They are defined once, in the unit of Flash29F640; they hold no state,
// only queue commands (nothing is flushed) or check option words. Beside them,
// the alignment check as a write whose supplies are on makes it.
#include <cstdint>

#include "link/protocol/supplies.h"

namespace memory {

// A programming wait made of `count` CmdNop bytes (about 10 us each) in the
// command stream, so that it travels in the same USB write as the program
// commands; firmware '3' and above get count + 2. A count below 0 counts as 0.
void WaitProgramUnits(int32_t count);

// Whether a write may start at the user's Chip Start and Buffer Start (option
// words 64 and 66, read through `startWords`, which points at word 64) for a chip
// written in units of `unit` bytes. On false the caller ends its operation before
// its write loop:
//   unit 0: false, silently;
//   unit 2: Chip Start and Buffer Start must both be even, else the even-address
//           line is logged and errorFlag set;
//   any other unit: Chip Start must be a multiple of it, else the sector line
//           (naming the unit) is logged and errorFlag set.
bool CheckWriteStartAlignment(const uint32_t* startWords, int32_t unit);

// CheckWriteStartAlignment for an operation that has routed its supplies: a start
// it refuses gets VPP, then VCC, routed off before the caller ends (what the caller
// queued goes out first), so that the refused operation leaves no supply on the
// chip. True when the write may start.
inline bool WriteStartAligned(const uint32_t* startWords, int32_t unit) {
  if (CheckWriteStartAlignment(startWords, unit)) return true;
  RouteSuppliesOff();
  return false;
}

// One command write cycle of the loaded flash-bus design: the design writes the
// address and data held in command slot `slot` to the chip. Slot 0 (no write) is
// not issued on firmware '5' and above.
void IssueFlashCommandCycle(uint8_t slot);

// The slots as the callers build their command sequences with them.
enum FlashCommandSlot : uint8_t {
  kSlotNone = 0,       // issued alone at the start of an operation and before ID reads
  kSlotUnlock1 = 1,    // 0x555 / 0x5555 := 0xAA
  kSlotUnlock2 = 2,    // 0x2AA / 0x2AAA := 0x55
  kSlotProgram = 3,    // := 0xA0
  kSlotEraseSetup = 4, // := 0x80
  kSlotChipErase = 5,  // := 0x10
  kSlotSix = 6,        // := 0x70 or 0x20; no caller
  kSlotIdentify = 7,   // := 0x90
  kSlotEight = 8,      // := 0x88
};

}  // namespace memory
