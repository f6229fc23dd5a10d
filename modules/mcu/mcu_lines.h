#pragma once
// Line setters, the supplies off, a failed compare and the block loop the port and serial modules of this family
// share: control lines of register 18 set to a level, the lines some designs
// take through port 2 (the line number, | 0x80 for high), and the loop that reads
// a code area in replies of 32 words.
#include <cstdint>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"

namespace mcu {

inline void SetControlLineLevel(uint8_t line, bool high) {
  if (high) {
    SetControlLineHigh(line);
  } else {
    SetControlLineLow(line);
  }
}

inline void SetPortLineHigh(uint8_t line) { PutPortCommand(2, static_cast<uint8_t>(line | 0x80)); }
inline void SetPortLineLow(uint8_t line) { PutPortCommand(2, line); }
inline void SetPortLineLevel(uint8_t line, bool high) { PutPortCommand(2, static_cast<uint8_t>(high ? line | 0x80 : line)); }
// Port line 1, the mode line of the port designs of the Sonix SN8P1602 and the
// CR80 chips (high while the chip is read).
inline void SetModeLine1(bool high) { SetPortLineLevel(1, high); }

// VPP and then VCC routed off, as the operations end.
inline void SuppliesOff() {
  RouteVppToPin(0);
  RouteVccToPin(0);
}

// A compare that failed: the error flag, the buffer index and the value read.
inline void RecordMismatch(int32_t index, int32_t read) {
  errorFlag = 1;
  errorAddress = index;
  errorData = read;
}

// The blocks of 32 words (64 reply bytes) from offset 0 while the offset is below
// `end`: the bar moved to the block, `readWord()` 32 times, the reply into
// `target(offset)`; `check(offset)` ends the loop with false. False when a check did.
template <typename ReadWord, typename Target, typename Check>
bool ReadWordBlocks(int32_t end, ReadWord readWord, Target target, Check check) {
  for (int32_t offset = 0; offset < end; offset += 64) {
    ShowRunProgress(offset);
    for (int32_t word = 0; word < 32; ++word) readWord();
    ReadReply64(target(offset));
    if (!check(offset)) return false;
  }
  return true;
}

}  // namespace mcu
