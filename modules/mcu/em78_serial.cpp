/*
 * Builds the command sequences that move 13-bit words to and from the chip, and the block and word
 * loops that run on them. The word primitives only queue commands; the loops pace the queue,
 * fetching a 64-byte reply after 32 reads or flushing after a group of writes. Replies come high
 * byte first while buffers are little-endian, so the pair checks cross the two bytes and a read
 * needs Em78SwapPairs afterwards. No address is ever sent: the clock ending each word steps to the
 * next, so callers enter programming mode first and loops run upwards from word 0.
 */
#include "modules/mcu/em78_serial.h"

#include <utility>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_services.h"

namespace mcu {

namespace {

// Half of kBlockBytes, because every word read adds two reply bytes: 32 x 2 fills the 64 that
// ReadReply64 fetches.
constexpr int32_t kWordsPerBlock = 32;
constexpr int32_t kBlockBytes = kEm78BlockBytes;

// The 32 words of one block: each read, then the reply.
void ReadBlock(const Em78WordTraits& traits, int32_t offset, uint8_t* target) {
  ShowRunProgress(offset);
  for (int32_t word = 0; word < kWordsPerBlock; ++word) Em78ReadWord(traits);
  ReadReply64(target);
}

}  // namespace

void SetAuxLevels(std::initializer_list<AuxLevel> levels) {
  for (const AuxLevel& level : levels) {
    if (level.high) {
      SetAuxLineHigh(level.line);
    } else {
      SetAuxLineLow(level.line);
    }
  }
}

void Em78ClockAddress(const Em78WordTraits& traits) {
  for (int32_t pulse = 0; pulse < traits.clockPulses; ++pulse) {
    SetAuxLineHigh(traits.clockLine);
    SetAuxLineLow(traits.clockLine);
  }
}

// For 0x1234 the first shift gets 0x91, whose top five bits are 0x12, and the second gets 0x34;
// the casts drop anything above bit 12.
void Em78WriteWord(const Em78WordTraits& traits, uint32_t word) {
  // The shift takes bits from the value's top: the five shifted are bits 12..8.
  ShiftOutBits(static_cast<uint8_t>(word >> 5), 5);
  ShiftOutBits(static_cast<uint8_t>(word), 8);
  if (traits.nopBeforePulse) PutCommandByte(CmdNop);
  SetAuxLineLow(kEm78PulseLine);
  PutCommandByte(CmdWait100us);
  SetAuxLineHigh(kEm78PulseLine);
  Em78ClockAddress(traits);
}

void Em78ReadWord(const Em78WordTraits& traits) {
  SetAuxLineLow(kEm78ReadLine);
  ShiftInBits(5);
  ShiftInBits(8);
  SetAuxLineHigh(kEm78ReadLine);
  Em78ClockAddress(traits);
}

void Em78SuppliesOff() {
  RouteVppToPin(0);
  RouteVccToPin(0);
}

bool Em78BlankPair(const uint8_t*, int32_t, uint8_t first, uint8_t second) { return first == 0x1F && second == 0xFF; }

bool Em78BlankPairMasked(const uint8_t*, int32_t, uint8_t first, uint8_t second) {
  return (first & 0x1F) == 0x1F && second == 0xFF;
}

bool Em78VerifyPair(const uint8_t* buffer, int32_t index, uint8_t first, uint8_t second) {
  return (buffer[index + 1] & 0x1F) == first && buffer[index] == second;
}

bool Em78VerifyPairMasked(const uint8_t* buffer, int32_t index, uint8_t first, uint8_t second) {
  return (first & 0x1F) == (buffer[index + 1] & 0x1F) && buffer[index] == second;
}

bool Em78CompareBlocks(const Em78WordTraits& traits, int32_t codeLast, const uint8_t* buffer, Em78PairCheck check,
                       int32_t* endOffset) {
  int32_t offset = 0;
  for (; offset < codeLast; offset += kBlockBytes) {
    ReadBlock(traits, offset, replyBuffer);
    for (int32_t pair = 0; pair < kBlockBytes; pair += 2) {
      const uint8_t first = replyBuffer[pair];
      const uint8_t second = replyBuffer[pair + 1];
      if (check(buffer, offset + pair, first, second)) continue;
      errorFlag = 1;
      errorAddress = offset + pair;
      // Holds the high byte even when only the low byte differed.
      errorData = first;
      Em78SuppliesOff();
      return false;
    }
  }
  // With codeLast 1023 the last block starts at 960 and this gives 1024; after a failure the
  // caller's value is untouched.
  if (endOffset != nullptr) *endOffset = offset;
  return true;
}

int32_t Em78ReadBlocks(const Em78WordTraits& traits, int32_t codeLast, uint8_t* buffer) {
  int32_t offset = 0;
  for (; offset < codeLast; offset += kBlockBytes) ReadBlock(traits, offset, buffer + offset);
  return offset;
}

int32_t Em78SwapPairs(uint8_t* buffer, int32_t codeLast) {
  int32_t index = 0;
  // Relies on an odd codeLast, so that the last pair ends exactly on it. A second call would undo
  // the first.
  for (; index <= codeLast; index += 2) std::swap(buffer[index], buffer[index + 1]);
  return index;
}

void Em78WriteWords(const uint8_t* buffer, int32_t codeLast, int32_t progressMask,
                    const std::function<void(uint32_t word)>& writeWord) {
  for (int32_t index = 0; index <= codeLast; index += 2) {
    writeWord((buffer[index + 1] * 256u + buffer[index]) & 0x1FFF);
    // Indexes are even, so mask 0xF flushes at 0, 16, 32, every eighth word. Words after the last
    // flush stay queued until the supplies are switched off.
    if ((index & progressMask) != 0) continue;
    ShowRunProgress(index);
    FlushCommands();
  }
}

void Em78WriteWords(const Em78WordTraits& traits, const uint8_t* buffer, int32_t codeLast, int32_t progressMask) {
  Em78WriteWords(buffer, codeLast, progressMask, [&traits](uint32_t word) { Em78WriteWord(traits, word); });
}

void Em78ReportSuccess() {
  errorFlag = 0;
  ShowRunProgress(-1);
  Em78SuppliesOff();
}

uint32_t Em78ReplyWord(int32_t index) { return replyBuffer[2 * index] * 256u + replyBuffer[2 * index + 1]; }

void Em78P451FixPair(uint8_t& first, uint8_t& second) {
  // Must come before the shift below, which discards bit 0 of the second sample. For 0x12B4 the
  // samples 0x34 and 0x25 become 0xB4 and 0x12.
  first = static_cast<uint8_t>((first & 0x7F) | (second & 1) << 7);
  second = (second >> 1) & 0x1F;
}

bool Em78P451ByteMatches(int32_t index, uint8_t read, uint8_t expected) {
  return read == ((index & 1) != 0 ? expected & 0x1F : expected);
}

}  // namespace mcu
