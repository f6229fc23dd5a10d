#pragma once
// The serial engine of the 13-bit EM78 OTP chips (Em78P458, Em78P153 and the
// twins Em78P447 and Em78P156): every program word travels through the serial
// design's shifts, ShiftOutBits of its bits 12..8 (five bits) and then of bits
// 7..0, with a program pulse on auxiliary line 3 and an address clock; a read
// shifts the word in as two reply bytes, bits 12..8 first. The modules differ in
// their word primitives only by the values of Em78WordTraits; each keeps its own
// way into programming mode and its own handlers, built from the loops here.
//
// Buffer layout: word n at bytes 2n (bits 7..0) and 2n + 1 (bits 12..8 in its
// five low bits), little-endian.
#include <cstdint>
#include <functional>
#include <initializer_list>

namespace mcu {

// One chip of an EM78 module.
struct Em78TypeRow {
  const char* name;
  int32_t codeLast;  // last byte index of the program image: 2 x words - 1
  int32_t vppPin;    // socket pins; 0 = none
  int32_t vccPin;
  int32_t gndPin;
  uint64_t contactMask;  // bit p-1 = socket pin p
};

// Auxiliary lines that every serial EM78 design gives the same role.
constexpr uint8_t kEm78PulseLine = 3;  // program pulse, active low
constexpr uint8_t kEm78ReadLine = 5;   // read strobe: low while a word is shifted in

// What the modules' word primitives and entries vary.
struct Em78WordTraits {
  bool nopBeforePulse;  // one CmdNop between the two shifts and the program pulse
  uint8_t clockLine;    // the address clock's auxiliary line
  int32_t clockPulses;  // its high-low pulses per clock
  uint8_t areaLine;     // high while VPP is applied: the configuration words
};

// A level of an auxiliary line, for the entries' sequences of line settings.
struct AuxLevel {
  uint8_t line;
  bool high;
};
constexpr AuxLevel AuxLineHigh(uint8_t line) { return {line, true}; }
constexpr AuxLevel AuxLineLow(uint8_t line) { return {line, false}; }
// Queues the levels in order.
void SetAuxLevels(std::initializer_list<AuxLevel> levels);

// ---------------------------------------------------------------- word primitives (queue only)

void Em78ClockAddress(const Em78WordTraits& traits);
// The five bits 12..8 of the word, its bits 7..0, the 100 us program pulse, the clock.
void Em78WriteWord(const Em78WordTraits& traits, uint32_t word);
// Adds two bytes to the next reply: bits 12..8 right-aligned, then bits 7..0.
void Em78ReadWord(const Em78WordTraits& traits);

// VPP, then VCC routed off (the settings send what is still queued).
void Em78SuppliesOff();

// ---------------------------------------------------------------- loops

// Whether a reply pair (first: bits 12..8, second: bits 7..0) passes against the
// buffer word at `index`.
using Em78PairCheck = bool (*)(const uint8_t* buffer, int32_t index, uint8_t first, uint8_t second);
// Blank: exactly (0x1F, 0xFF).
bool Em78BlankPair(const uint8_t* buffer, int32_t index, uint8_t first, uint8_t second);
// Blank of the Em78P153: bits 4..0 of the first byte all set, the second 0xFF.
bool Em78BlankPairMasked(const uint8_t* buffer, int32_t index, uint8_t first, uint8_t second);
// Verify: the five low bits of the odd buffer byte equal the first byte, the even
// byte the second.
bool Em78VerifyPair(const uint8_t* buffer, int32_t index, uint8_t first, uint8_t second);
// Verify of the Em78P153: the first byte compared in its five low bits too.
bool Em78VerifyPairMasked(const uint8_t* buffer, int32_t index, uint8_t first, uint8_t second);

// The block loop of Blank and Verify: for offset 0, 64, ... while offset <
// codeLast, 32 words read and compared pair by pair. At the first pair that fails:
// errorFlag 1, errorAddress the word's buffer index, errorData the pair's first
// byte, the supplies off, false. `endOffset` gets the offset that ended the loop.
bool Em78CompareBlocks(const Em78WordTraits& traits, int32_t codeLast, const uint8_t* buffer, Em78PairCheck check,
                       int32_t* endOffset = nullptr);
// The block loop of Read: each block's reply straight into the buffer at its
// offset (whole 64-byte blocks). Returns the offset that ended the loop.
int32_t Em78ReadBlocks(const Em78WordTraits& traits, int32_t codeLast, uint8_t* buffer);
// Swaps the bytes of every pair from index 0 up to codeLast (the reply's order,
// high byte first, becomes little-endian). Returns the index that ended the loop.
int32_t Em78SwapPairs(uint8_t* buffer, int32_t codeLast);
// Every word from index 0 up to codeLast, 13 bits each, through `writeWord`;
// after each word whose index has no bit of `progressMask` set: the progress bar
// and a flush.
void Em78WriteWords(const uint8_t* buffer, int32_t codeLast, int32_t progressMask,
                    const std::function<void(uint32_t word)>& writeWord);
// The same through Em78WriteWord.
void Em78WriteWords(const Em78WordTraits& traits, const uint8_t* buffer, int32_t codeLast, int32_t progressMask);
// How a good Blank, Verify or Write ends: errorFlag 0, the run window closed, the
// supplies off.
void Em78ReportSuccess();

// Word k of the reply, high byte first: reply[2k] x 256 + reply[2k + 1].
uint32_t Em78ReplyWord(int32_t index);

// The block loops' block: 32 words.
constexpr int32_t kEm78BlockBytes = 64;

// ---------------------------------------------------------------- the parallel EM78P451

// Its two samples of a word (bits 6..0; bits 12..7 in the low bits) made the
// little-endian word: bit 7 of the first from bit 0 of the second, the second
// shifted down to bits 12..8.
void Em78P451FixPair(uint8_t& first, uint8_t& second);
// Its Verify: an even byte compared as it stands, an odd one in its five low bits.
bool Em78P451ByteMatches(int32_t index, uint8_t read, uint8_t expected);

}  // namespace mcu
