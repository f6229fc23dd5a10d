#pragma once
// The STK6000 chips' two-wire programming designs ("stk6000_isp.bit",
// "stk6000dip40.bit" ...): their opcodes and the program delay after each
// written byte.
#include <algorithm>
#include <cstdint>
#include <iterator>

namespace mcu {

// The designs' own commands. A byte is loaded by (0x66, byte) and sent by 0x61
// (a command or data byte) or 0x60 (a read byte that is not the last of its
// half page); the line steps 0x62 to 0x65 frame a command group as the start
// (data low, clock low) and the stop (data low, clock high, data high) of a
// two-wire bus.
enum Stk6000Opcode : uint8_t {
  CmdStkSendReadByte = 0x60,
  CmdStkSendByte = 0x61,
  CmdStkClockLow = 0x62,
  CmdStkClockHigh = 0x63,
  CmdStkDataLow = 0x64,
  CmdStkDataHigh = 0x65,
  CmdStkLoadByte = 0x66,
};

// Option words of the STK6000 script.
constexpr int32_t kStk6000DelayWord = 128;     // "Pro Delay": 100 us to 6400 us after each byte
constexpr int32_t kStk6000ReadModeWord = 129;  // "Read Mode": 0 "Nomal", 1 "Quickly"

// The program delay table: CmdWait100us waits after each written byte, by the
// delay word taken modulo 8 (100 us to 6400 us).
inline constexpr int32_t kStk6000DelayTable[] = {1, 2, 4, 8, 16, 32, 64};

// The waits the delay word asks for. The one value the table lacks (7) counts
// as its nearest entry, the last, and no selection (a negative word) as the first.
constexpr int32_t Stk6000DelayWaits(int32_t delayWord) {
  constexpr int32_t kLast = static_cast<int32_t>(std::size(kStk6000DelayTable)) - 1;
  return kStk6000DelayTable[delayWord < 0 ? 0 : std::min(delayWord % 8, kLast)];
}

}  // namespace mcu
