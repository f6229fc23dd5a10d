#pragma once
// What the PIC modules share about their chips: the chips' own programming
// commands as the modules send them through the serial PIC designs
// (pic_designs.h) and the small routines that are the same in every module that
// uses them, the user ID kept in the ID words, the masking of the buffer's high
// bytes and the script lines the one-time-programmable modules list alike.
//
// A chip command travels in the low six bits of a design command byte; a data
// word travels as its frame, word << 1 (start bit 0, the data bits, stop bit 0),
// so 14-bit program words, 12-bit words and 8-bit EEPROM bytes all go the same
// way. A read puts the word's bits right-aligned into two reply bytes, low first.
#include <cstdint>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"
#include "modules/pic/pic_designs.h"

namespace pic {

// The programming commands of the OTP chips (mid-range and baseline alike).
enum ChipCommand : uint8_t {
  ChipLoadConfiguration = 0x00,  // with a data frame: the counter moves to the configuration area
  ChipLoadData = 0x02,           // with a data frame: the word a program pulse writes
  ChipReadData = 0x04,           // a data frame in: the word at the counter
  ChipIncrementAddress = 0x06,
  ChipBeginProgramming = 0x08,
  ChipEndProgramming = 0x0E,
};

// The command alone.
inline void SendChipCommand(uint8_t command) { PutCommandPair(CmdPicCommand, command); }

// The command, then one word in: two more reply bytes.
inline void SendReadCommand(uint8_t command) { PutCommandPair(CmdPicReadWord, command); }

// The command, then the word's frame: bits 0..14 of the word reach the chip.
inline void SendDataCommand(uint8_t command, uint32_t word) {
  const uint32_t frame = word << 1;
  PutCommandQuad(CmdPicWriteWord, command, static_cast<uint8_t>(frame), static_cast<uint8_t>(frame >> 8));
}

// The word at the counter into the reply, then the counter one on.
inline void ReadNextWord() {
  SendReadCommand(ChipReadData);
  SendChipCommand(ChipIncrementAddress);
}

// `count` words from the counter on (at most kReadBatchWords), then their reply
// into target: word k in bytes 2k and 2k + 1.
inline void ReadWords(int32_t count, uint8_t* target) {
  for (int32_t k = 0; k < count; ++k) ReadNextWord();
  ReadReply64(target);
}

// One word programmed with one pulse of `pulses` x 100 us: load data, begin
// programming, the pulse, end programming, increment.
inline void ProgramWordPulsed(uint32_t word, int32_t pulses) {
  SendDataCommand(ChipLoadData, word);
  SendChipCommand(ChipBeginProgramming);
  for (int32_t i = 0; i < pulses; ++i) PutCommandByte(CmdWait100us);
  SendChipCommand(ChipEndProgramming);
  SendChipCommand(ChipIncrementAddress);
}

// How every operation ends: VPP off first, then VCC (whose setting also sends what
// the operation left queued); the levels and the ground stay.
inline void SuppliesOff() {
  RouteVppToPin(0);
  RouteVccToPin(0);
}

// A blank check or compare that found a byte it did not want: errorFlag 1, the
// buffer address and the byte read.
inline void FailAt(int32_t address, uint8_t read) {
  errorFlag = 1;
  errorAddress = address;
  errorData = read;
}

// A check that ends the operation: the text logged, errorFlag 1; false, for the
// caller to return.
inline bool Refuse(const char* text) {
  LogLine(text);
  errorFlag = 1;
  return false;
}

// The user ID is four hexadecimal digits, one in the low nibble of each of the
// four ID words, the first word holding the highest digit.
constexpr int32_t kIdWords = 4;

// The ID from the four ID words read back (reply bytes 0, 2, 4 and 6): their low
// nibbles, first word highest.
inline uint32_t UserIdFromIdWords(const uint8_t* reply) {
  return static_cast<uint32_t>((reply[0] & 0xF) << 12 | (reply[2] & 0xF) << 8 | (reply[4] & 0xF) << 4 |
                               (reply[6] & 0xF));
}

// What the one-time-programmable modules program into ID word k (0..3): the low
// byte of the ID shifted down to its digit, so 0x1234 gives 0x01, 0x12, 0x23 and
// 0x34; a read takes the low nibbles and gives the ID back unchanged.
inline uint32_t IdWordOfUserId(uint32_t userId, int32_t k) { return userId >> (12 - 4 * k) & 0xFF; }

// The same digit alone, for the modules that program one nibble per ID word.
inline uint32_t IdDigitOfUserId(uint32_t userId, int32_t k) { return userId >> (12 - 4 * k) & 0xF; }

// ANDs the high byte of every word of the code area (odd indices up to
// lastAddress) with the chip's mask: 0x3F for 14-bit words, 0x0F for 12-bit ones.
inline void MaskHighBytes(uint8_t* buffer, int32_t lastAddress, uint8_t mask) {
  for (int32_t i = 1; i <= lastAddress; i += 2) buffer[i] &= mask;
}

// ---------------------------------------------------------------- script lines

// The operations every one-time-programmable module lists and the user ID's
// option word: the head of their general script lines.
inline constexpr const char* kOtpScriptHead[] = {
    "$Fonc:",        "22 Blank",          "23 Write", "24 Verify", "25 Config", "$DisTool:", "21,26,28,30,31,",
    "$Gridw:Option", "User.ID(用户信息)", "FFFF",
};

// The oscillator list of the mid-range OTP modules and the PIC16C54 (choice 128:
// the configuration word's bits 1..0).
inline constexpr const char* kOscillatorChoice[] = {
    "$Radio1:01,Osc(震荡方式)", "LP(低频晶震)", "XT(普通晶震)", "HS(高频晶震)", "RC(阻容振荡)",
};
inline constexpr int32_t kOscillatorItems = 4;

}  // namespace pic
