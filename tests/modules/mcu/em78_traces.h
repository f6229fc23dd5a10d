#pragma once
// The word primitives of the serial EM78 modules as trace lines, written from
// their command tables: the address clock, a word written (two shifts, the
// program pulse, the clock) and a word read (read strobe, two shifts in, the
// clock), each with the clock line and pulse count of its module.
#include <string>

#include "mcu_module_test.h"

namespace mcutest {

struct Em78Clock {
  int line;    // 6, or 8 on the Em78P153
  int pulses;  // 2, or 1 on the Em78P153
  bool nop;    // the Em78P153's CmdNop before the program pulse
};

constexpr Em78Clock kEm78Clock = {6, 2, false};
constexpr Em78Clock kEm78P153Clock = {8, 1, true};

inline Lines Em78ClockLines(const Em78Clock& clock = kEm78Clock) {
  Lines lines;
  for (int pulse = 0; pulse < clock.pulses; ++pulse) Append(lines, {AuxHigh(clock.line), AuxLow(clock.line)});
  return lines;
}

// ShiftOutBits of bits 12..8 (taken from the top of (word >> 5)), then bits 7..0.
inline Lines Em78WriteWordLines(uint32_t word, const Em78Clock& clock = kEm78Clock) {
  Lines lines = {"ShiftOut " + Hex(static_cast<int32_t>(word >> 5)) + " 5", "ShiftOut " + Hex(static_cast<int32_t>(word)) + " 8"};
  if (clock.nop) lines.push_back("CmdNop");
  Append(lines, {AuxLow(3), "CmdWait100us", AuxHigh(3)});
  Append(lines, Em78ClockLines(clock));
  return lines;
}

inline Lines Em78ReadWordLines(const Em78Clock& clock = kEm78Clock) {
  return Join({{AuxLow(5), "ShiftIn 5", "ShiftIn 8", AuxHigh(5)}, Em78ClockLines(clock)});
}

// One block of the block loop: 32 words read, then the reply.
inline Lines Em78BlockLines(const Em78Clock& clock = kEm78Clock) {
  return Join({Repeat(Em78ReadWordLines(clock), 32), {"CmdReply64", "--- read 64"}});
}

}  // namespace mcutest
