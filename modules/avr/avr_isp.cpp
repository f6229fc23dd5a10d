/*
 * Programs and reads AVR chips over their serial interface, where an instruction is four bytes
 * shifted in and an answer is one sampled byte. A module's IspInit must succeed first, because the
 * handlers take the pins, sizes and start delay it stores in IspState. A handler then powers the
 * chip and enables programming, sends instructions through IspSend, collects the samples with
 * ReadReply64, and takes VCC away again. The enable step also settles clockDelay, which sets the
 * pace of the bytes that follow. Code and EEPROM data share one buffer, with the EEPROM window
 * starting at codeSize.
 */
#include "modules/avr/avr_isp.h"

#include <algorithm>
#include <string>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_services.h"

namespace avr {

namespace {

// One reply carries 64 samples, so a flash block is 32 words of two sampled reads each, and an
// EEPROM block is 64 single reads.
constexpr int32_t kReplyBlock = 64;
// Exclusive: the slowest delay tried is 9. A search starting at 3 makes at most 7 * 32 = 224
// tries.
constexpr int32_t kClockDelayLimit = 10;
constexpr int32_t kEnableTries = 32;
// This is the second byte of the enable instruction, which a chip in step with the clock shifts
// back while the third byte goes in.
constexpr uint8_t kEnableEcho = 0x53;
constexpr uint8_t kSignatureByte0 = 0x1E;
// First of the record words that hold the buffer addresses for the calibration bytes.
constexpr int32_t kCalibrationWord = 64;

// Waits after the instructions that program.
constexpr int32_t kEraseWaits = 10;       // CmdWait10ms
constexpr int32_t kPageWriteTicks = 12;   // CmdWait1ms, flash and EEPROM pages
constexpr int32_t kEepromByteTicks = 10;  // CmdWait1ms

// MOSI and SCK through the design's ports (the bit path of the older programmers).
constexpr uint8_t kPortReset = 0;
// The port chosen sets the SCK level; the data byte written to either SCK port is 0.
constexpr uint8_t kPortSckLow = 2;
constexpr uint8_t kPortSckHigh = 3;
// The bit travels in bit 7 of the data: 0x80 for a one, 0x00 for a zero.
constexpr uint8_t kPortMosi = 5;

uint8_t Low(int32_t value) { return static_cast<uint8_t>(value & 0xFF); }

void Waits(uint8_t wait, int32_t count) {
  for (int32_t i = 0; i < count; ++i) PutCommandByte(wait);
}

// The extra SCK pulse after an unanswered try.
void IspExtraClock(const IspState& st) {
  // A try clocks 32 bits and this pulse adds one, so the chip's bit count moves by one position
  // against ours. The 32 tries at one delay thus pass through all 32 alignments of an instruction.
  if (st.traits->lines == IspLines::Ports) {
    PutPortCommand(kPortSckHigh, 0);
    IspPad(st.clockDelay - 1);
    PutPortCommand(kPortSckLow, 0);
  } else {
    PutCommandByte(CmdIspClockHigh);
    IspPad(st.clockDelay - 1);
    PutCommandByte(CmdIspClockLow);
    IspPad(st.clockDelay - 1);
  }
}

// MOSI low and SCK low before the chip is powered.
void IspIdleLines(const IspState& st) {
  // SCK has to be low when the chip powers up in reset, or the chip may count a false clock edge
  // and lose step with the first instruction.
  if (st.traits->lines == IspLines::Ports) {
    PutPortCommand(kPortMosi, 0);
    PutPortCommand(kPortSckLow, 0);
  } else {
    PutCommandByte(CmdIspDataLow);
    PutCommandByte(CmdIspClockLow);
  }
}

// Tries the enable until the chip echoes 0x53, from the current delay up to the
// limit; a chip that never echoes fails the operation with no supply left on it.
bool IspSearchClock(IspState& st) {
  // The delay that answered stays in st.clockDelay and paces the rest of the operation. A start
  // delay of 10 or more makes no try and fails at once.
  while (st.clockDelay < kClockDelayLimit) {
    for (int32_t attempt = 0; attempt < kEnableTries; ++attempt) {
      IspSend(st, IspInstruction::ProgrammingEnable);
      // The enable samples once, and collecting that sample on each try keeps an old echo from
      // being taken for a later answer.
      if (ReadReply64(replyBuffer) == kEnableEcho) return true;
      IspExtraClock(st);
    }
    ++st.clockDelay;
  }
  FailIspConnection();
  return false;
}

// The 64-byte flash blocks from 0 while the block start is not above codeLast, each
// read in 32 word reads and handed to `take` with its start; false when `take`
// stopped the read.
template <typename Take>
bool IspFlashBlocks(const IspState& st, Take take) {
  // The last block is read whole even when the code ends inside it: with codeLast 99 the blocks
  // start at 0 and 64. `take` has to collect the 64 samples of its block, or they would be mixed
  // with those of the next.
  for (int32_t block = 0; block <= st.chip.codeLast; block += kReplyBlock) {
    ShowRunProgress(block);
    for (int32_t i = 0; i < kReplyBlock; i += 2) {
      // Low before high gives the reply the buffer's byte order. Both reads get the same even byte
      // address, which IspInstructionBytes halves into the word address.
      IspSend(st, IspInstruction::ReadFlashLow, block + i);
      IspSend(st, IspInstruction::ReadFlashHigh, block + i);
    }
    if (!take(block)) return false;
  }
  return true;
}

// The 64-byte EEPROM blocks from 0 while the block start is below dataLast, each
// handed to `take` with its start; false when `take` stopped the read.
template <typename Take>
bool IspEepromBlocks(const IspState& st, int32_t scale, Take take) {
  // Without EEPROM dataLast is -1, so the loop body never runs.
  for (int32_t block = 0; block < st.chip.dataLast; block += kReplyBlock) {
    // Scaling stretches the EEPROM over the progress range of the flash: codeLast 8191 and
    // dataLast 511 give scale 16, so block 448 shows as 7168.
    ShowRunProgress(scale * block);
    for (int32_t i = 0; i < kReplyBlock; ++i) IspSend(st, IspInstruction::ReadEeprom, block + i);
    if (!take(block)) return false;
  }
  return true;
}

// Blank (expected null: every byte 0xFF) and Verify.
void IspCompareFlash(IspState& st, const uint8_t* expected) {
  if (!IspEnableChecked(st)) return;
  const bool same = IspFlashBlocks(st, [&](int32_t block) {
    ReadReply64(replyBuffer);
    // Bytes past the code area are no chip's.
    const int32_t count = std::min(kReplyBlock, st.chip.codeLast + 1 - block);
    // Null has to be passed on as null, since adding the block start to it would lose the meaning
    // "compare with 0xFF". For codeLast 99 the second block compares min(64, 99 + 1 - 64) = 36
    // bytes.
    if (ReplyMatches(expected != nullptr ? expected + block : nullptr, count, block)) return true;
    ShowRunProgress(errorAddress);
    RouteVccToPin(0);
    return false;
  });
  // The lambda has already shown the failing address and removed VCC, so the closing progress call
  // must not overwrite it.
  if (!same) return;
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

// The progress scale of the data operations: the code area over the EEPROM's
// (the init refuses "ee=" 1, whose last index 0 would divide by 0).
int32_t DataScale(const IspState& st) { return st.chip.dataLast != 0 ? st.chip.codeLast / st.chip.dataLast : 0; }

void IspWriteFlashPages(IspState& st) {
  const int32_t page = st.chip.flashPage;
  // The page size must be above 0 or the loop would not advance; IspInit and the choice in
  // IspWrite see to that. The last page may run past codeLast, which IspAreasFit has allowed for.
  for (int32_t a = 0; a < st.chip.codeLast; a += page) {
    ShowRunProgress(a);
    for (int32_t i = 0; i < page; i += 2) {
      // The page buffer is addressed by word within the page, so the byte index is halved here.
      // With 64-byte pages the index runs from 0 to 31 for each page.
      IspSend(st, IspInstruction::LoadPageLow, i / 2, st.buffer[a + i]);
      IspSend(st, IspInstruction::LoadPageHigh, i / 2, st.buffer[a + i + 1]);
    }
    // This takes the byte address of the page, unlike the loads above: a = 128 goes out as word
    // address 64.
    IspSend(st, IspInstruction::WritePage, a);
    // The chip is not polled, so a fixed wait has to cover the programming of the page before the
    // next load.
    QueueDelayTicks(kPageWriteTicks);
    FlushCommands();
  }
}

void IspWriteFlashBytes(IspState& st) {
  const IspTraits& traits = *st.traits;
  for (int32_t i = 0, word = 0; i < st.chip.codeLast; i += 2, ++word) {
    // Progress is shown at the first word of a group and the commands are flushed after its last:
    // with wordsPerFlush 16, shown at words 0 and 16, flushed after 15 and 31. The trait must not
    // be 0, as it is a divisor.
    if (word % traits.wordsPerFlush == 0) ShowRunProgress(i);
    IspSend(st, IspInstruction::WriteFlashLow, i, st.buffer[i]);
    QueueDelayTicks(traits.byteWriteTicks);
    // The address stays i because the instruction, not the address, selects the high byte of the
    // word; only the data comes from i + 1.
    IspSend(st, IspInstruction::WriteFlashHigh, i, st.buffer[i + 1]);
    QueueDelayTicks(traits.byteWriteTicks);
    if ((word + 1) % traits.wordsPerFlush == 0) FlushCommands();
  }
}

void IspWriteEepromPages(IspState& st, int32_t scale) {
  const int32_t page = st.chip.eepromPage;
  const uint8_t* window = st.buffer + st.chip.codeSize;
  for (int32_t a = 0; a < st.chip.dataLast; a += page) {
    ShowRunProgress(scale * a);
    // EEPROM pages are loaded by byte, so the index is not halved as it is for flash.
    for (int32_t i = 0; i < page; ++i) IspSend(st, IspInstruction::LoadEepromPage, i, window[a + i]);
    IspSend(st, IspInstruction::WriteEepromPage, a);
    QueueDelayTicks(kPageWriteTicks);
    FlushCommands();
  }
}

void IspWriteEepromBytes(IspState& st, int32_t scale) {
  const uint8_t* window = st.buffer + st.chip.codeSize;
  // Here dataLast itself is included, since each step writes one byte; with dataLast -1 nothing is
  // written.
  for (int32_t i = 0; i <= st.chip.dataLast; ++i) {
    ShowRunProgress(scale * i);
    IspSend(st, IspInstruction::WriteEeprom, i, window[i]);
    QueueDelayTicks(kEepromByteTicks);
    FlushCommands();
  }
}

// The EEPROM read back and compared with the data window; false at the first
// difference (errorFlag, errorAddress, errorData set and the line logged).
bool IspEepromReadsBack(IspState& st, int32_t scale) {
  const uint8_t* window = st.buffer + st.chip.codeSize;
  return IspEepromBlocks(st, scale, [&](int32_t block) {
    ReadReply64(replyBuffer);
    const int32_t count = std::min(kReplyBlock, st.chip.dataLast + 1 - block);
    // The base passed is a position in the buffer, not in the EEPROM: codeSize 1024 and block 64
    // give 1088.
    if (ReplyMatches(window + block, count, st.chip.codeSize + block)) return true;
    LogLine("Verify EE data error!");
    return false;
  });
}

// The package choice of the modules with packages: the picture, the design and the pins.
void IspChoosePackage(const IspTraits& traits, IspChip& chip, int32_t pkg) {
  // With the cable the pins of the row are replaced: VCC goes to the cable's pin and no socket pin
  // is ground.
  if (selectedSubType <= 1 || pkg == 0) {
    ShowIspConnection(kAvrIspWiring);
    LoadFpgaBitstream(kIspCableDesign);
    chip.vccPin = kIspCableVccPin;
    chip.gndPin = 0;
    return;
  }
  for (const IspPackage& package : traits.packages) {
    if (package.pkg != pkg) continue;
    // A package with dipPins 0 still gets its design and pins but shows no DIP placement.
    if (package.dipPins != 0) ShowDipPlacement(package.dipPins);
    LoadFpgaBitstream(package.design);
    chip.vccPin = package.vccPin;
    chip.gndPin = package.gndPin;
    return;
  }
  // Any other package loads no design and keeps the row's pins.
}

// Whether the code area and the EEPROM window, with every block and page their
// loops touch, lie inside the buffer.
bool IspAreasFit(const IspChip& chip) {
  // Reads fill whole 64-byte blocks, so 1000 bytes need 1024. The 64-bit type keeps large device
  // parameters from overflowing the sums.
  auto roundUp = [](int64_t bytes) { return (bytes + kReplyBlock - 1) / kReplyBlock * kReplyBlock; };
  // A page starts below codeLast, so codeLast + flashPage bounds the last byte a page write
  // touches. With codeLast 999 and 128-byte pages that is 1127, more than the 1024 of the block
  // reads.
  const int64_t codeBytes = std::max<int64_t>(roundUp(chip.codeSize), int64_t{chip.codeLast} + chip.flashPage);
  // Byte writing counts as a page of 1. Without EEPROM both terms come to 0 and the window needs
  // no room.
  const int64_t dataBytes =
      std::max<int64_t>(roundUp(int64_t{chip.dataLast} + 1), int64_t{chip.dataLast} + std::max(chip.eepromPage, 1));
  return BufferWindowFits(0, codeBytes) && BufferWindowFits(chip.codeSize, dataBytes);
}

}  // namespace

// ---------------------------------------------------------------- instructions

std::array<uint8_t, 4> IspInstructionBytes(IspInstruction instruction, int32_t operand, uint8_t data) {
  // Flash operands are byte addresses and the chip wants word addresses: 0x1234 becomes word
  // 0x091A, so aH is 0x09 and aL 0x1A. EEPROM operands are used as they stand, giving 0x12 and
  // 0x34. The 16-bit word address reaches 128 KB.
  const uint8_t aH = Low(operand >> 9);
  const uint8_t aL = Low(operand >> 1);
  const uint8_t eH = Low(operand >> 8);
  const uint8_t eL = Low(operand);
  switch (instruction) {
    case IspInstruction::ProgrammingEnable: return {0xAC, 0x53, 0xFF, 0xFF};
    case IspInstruction::ChipErase: return {0xAC, 0x80, 0x00, 0x00};
    case IspInstruction::ReadFlashLow: return {0x20, aH, aL, 0xFF};
    case IspInstruction::ReadFlashHigh: return {0x28, aH, aL, 0xFF};
    // The operand is already a word index within the page, so eL is used and not the halved aL.
    case IspInstruction::LoadPageLow: return {0x40, 0x00, eL, data};
    case IspInstruction::LoadPageHigh: return {0x48, 0x00, eL, data};
    case IspInstruction::WritePage: return {0x4C, aH, aL, 0xFF};
    // The opcodes are those of the page loads, but here the full word address goes out and the
    // byte is programmed directly, with no page write after it.
    case IspInstruction::WriteFlashLow: return {0x40, aH, aL, data};
    case IspInstruction::WriteFlashHigh: return {0x48, aH, aL, data};
    case IspInstruction::ReadEeprom: return {0xA0, eH, eL, 0xFF};
    case IspInstruction::WriteEeprom: return {0xC0, eH, eL, data};
    case IspInstruction::LoadEepromPage: return {0xC1, 0x00, eL, data};
    case IspInstruction::WriteEepromPage: return {0xC2, eH, eL, 0xFF};
    case IspInstruction::ReadSignature: return {0x30, 0x00, eL, 0xFF};
    case IspInstruction::ReadCalibration: return {0x38, 0x00, eL, 0xFF};
    case IspInstruction::ReadFuseLow: return {0x50, 0x00, 0x00, 0xFF};
    case IspInstruction::ReadFuseHigh: return {0x58, 0x08, 0x00, 0xFF};
    case IspInstruction::ReadFuseExtended: return {0x50, 0x08, 0x00, 0xFF};
    case IspInstruction::ReadLock: return {0x58, 0x00, 0x00, 0xFF};
    case IspInstruction::WriteFuseLow: return {0xAC, 0xA0, 0x00, data};
    case IspInstruction::WriteFuseHigh: return {0xAC, 0xA8, 0x00, data};
    case IspInstruction::WriteFuseExtended: return {0xAC, 0xA4, 0x00, data};
    case IspInstruction::WriteLock: return {0xAC, 0xE0, 0xFF, data};
  }
  return {};
}

// The result is the 1-based number of the byte after which the bus is sampled, or 0 for
// instructions whose answer is not wanted. The enable echo comes with byte 3, the data of a read
// with byte 4.
int32_t IspInstructionSample(IspInstruction instruction) {
  switch (instruction) {
    case IspInstruction::ProgrammingEnable:
      return 3;
    case IspInstruction::ReadFlashLow:
    case IspInstruction::ReadFlashHigh:
    case IspInstruction::ReadEeprom:
    case IspInstruction::ReadSignature:
    case IspInstruction::ReadCalibration:
    case IspInstruction::ReadFuseLow:
    case IspInstruction::ReadFuseHigh:
    case IspInstruction::ReadFuseExtended:
    case IspInstruction::ReadLock:
      return 4;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- steps

void IspSendByte(const IspState& st, uint8_t byte) {
  // The port path needs both the trait and a model up to ModelQel6690; otherwise the design shifts
  // the byte itself.
  if (!st.traits->portPathOnOlderModels || modelCode.load() > ModelQel6690) {
    IspShiftByte(byte, st.clockDelay);
    return;
  }
  // Bits go out highest first. MOSI is set while SCK is low because the chip takes the bit at the
  // rising edge.
  for (int bit = 7; bit >= 0; --bit) {
    PutPortCommand(kPortMosi, (byte >> bit) & 1 ? 0x80 : 0x00);
    // The pads stretch both the setup time and the high time of SCK, so raising clockDelay slows
    // the clock for chips running from a slow oscillator.
    IspPad(st.clockDelay - 1);
    PutPortCommand(kPortSckHigh, 0);
    IspPad(st.clockDelay - 1);
    PutPortCommand(kPortSckLow, 0);
  }
}

void IspSend(const IspState& st, IspInstruction instruction, int32_t operand, uint8_t data) {
  const std::array<uint8_t, 4> bytes = IspInstructionBytes(instruction, operand, data);
  const int32_t sample = IspInstructionSample(instruction);
  for (int32_t i = 0; i < 4; ++i) {
    IspSendByte(st, bytes[static_cast<size_t>(i)]);
    // For the enable the sample falls between bytes 3 and 4; the fourth byte still has to follow
    // to complete the instruction.
    if (sample == i + 1) PutCommandByte(CmdSampleBus);
  }
}

// For instructions outside the table. A sample is taken after the fourth byte only, and the caller
// has to collect it.
void IspSendOwn(const IspState& st, std::array<uint8_t, 4> bytes, bool sample) {
  for (uint8_t byte : bytes) IspSendByte(st, byte);
  if (sample) PutCommandByte(CmdSampleBus);
}

// On success the chip stays powered and in programming mode, so the caller must remove VCC when it
// is done.
bool IspProgramEnable(IspState& st) {
  const IspTraits& traits = *st.traits;
  errorFlag = 0;
  if (traits.enable == IspEnable::Unchecked) st.clockDelay = 1;
  IspIdleLines(st);
  // Either way the reset port goes from 1 to 0 once power is on. The trait decides whether the 1
  // is already there at power-up or comes as a short pulse afterwards.
  PutPortCommand(kPortReset, traits.resetPulseAfterPower ? 0 : 1);
  RouteVccToPin(st.chip.vccPin);
  if (traits.resetPulseAfterPower) PutPortCommand(kPortReset, 1);
  PutPortCommand(kPortReset, 0);
  // AVR chips need at least 20 ms after reset goes low before they accept the enable instruction.
  Waits(CmdWait10ms, 2);
  switch (traits.enable) {
    case IspEnable::SearchFromKey:
      // Each enable starts again from the configured delay, not from the one an earlier operation
      // found.
      st.clockDelay = st.startClockDelay;
      return IspSearchClock(st);
    case IspEnable::SearchFromZero:
      st.clockDelay = 0;
      return IspSearchClock(st);
    case IspEnable::Unchecked:
      // The echo is collected here, unchecked, so that it cannot stand in for the
      // power status or shift the next reply.
      IspSend(st, IspInstruction::ProgrammingEnable);
      ReadReply64(replyBuffer);
      return true;
  }
  return false;
}

// The power check comes second because the enable has by then collected its own echoes, leaving
// the power status as the next reply.
bool IspEnableChecked(IspState& st) { return IspProgramEnable(st) && CheckPowerGood(); }

void IspReadCalibrationBytes(const IspState& st, int32_t count) {
  // Read k leaves its byte at replyBuffer[k].
  for (int32_t k = 0; k < count; ++k) IspSend(st, IspInstruction::ReadCalibration, k);
  ReadReply64(replyBuffer);
}

void IspCopyCalibration(IspState& st, uint8_t value, int32_t word, const char* name) {
  // The record word is the buffer address to receive the byte. An address of 0, or one above
  // codeLast + dataLast, means no copy and no message; widening to 64 bits keeps a large word from
  // turning negative.
  const int64_t target = st.record[word];
  if (target <= 0 || target > int64_t{st.chip.codeLast} + st.chip.dataLast) return;
  st.buffer[target] = value;
  if (name == nullptr) {
    LogLine(FormatText("Copied calibration to buffer:0x%05X", static_cast<unsigned>(target)));
  } else {
    LogLine(FormatText("Copied calibration %s to buffer:0x%05X", name, static_cast<unsigned>(target)));
  }
}

// ---------------------------------------------------------------- handlers

void IspRead(IspState& st) {
  if (!IspEnableChecked(st)) return;
  IspFlashBlocks(st, [&](int32_t block) {
    // The reply goes straight into the buffer as a full 64-byte block, also at the end of the
    // code; IspAreasFit has reserved the rounded size.
    ReadReply64(st.buffer + block);
    return true;
  });
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

void IspBlank(IspState& st) { IspCompareFlash(st, nullptr); }

void IspVerify(IspState& st) { IspCompareFlash(st, st.buffer); }

void IspErase(IspState& st) {
  if (!IspProgramEnable(st)) return;
  IspSend(st, IspInstruction::ChipErase);
  // 10 waits of 10 ms give the erase 100 ms. VCC may be removed only after them, or the erase
  // would be cut short.
  Waits(CmdWait10ms, kEraseWaits);
  RouteVccToPin(0);
}

void IspWrite(IspState& st) {
  const IspTraits& traits = *st.traits;
  // The chip's own calibration bytes have to be in the buffer before the flash is written from it.
  // That read ends with VCC removed, which is why programming is enabled anew below.
  if (traits.calibrationFirst) IspReadCalibration(st);
  if (!IspEnableChecked(st)) return;
  // With PagesByKey, "fps=" 0 selects the byte path.
  const bool pages = traits.flashWrite == IspFlashWrite::PagesOnly ||
                     (traits.flashWrite == IspFlashWrite::PagesByKey && st.chip.flashPage > 0);
  if (pages) {
    IspWriteFlashPages(st);
  } else {
    IspWriteFlashBytes(st);
  }
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

void IspReadData(IspState& st) {
  if (!IspEnableChecked(st)) return;
  IspEepromBlocks(st, DataScale(st), [&](int32_t block) {
    ReadReply64(st.buffer + st.chip.codeSize + block);
    return true;
  });
  ShowRunProgress(-1);
  RouteVppToPin(0);
  RouteVccToPin(0);
}

void IspWriteData(IspState& st) {
  const IspTraits& traits = *st.traits;
  if (!IspEnableChecked(st)) return;
  const int32_t scale = DataScale(st);
  if (traits.eepromPagesByKey && st.chip.eepromPage > 0) {
    IspWriteEepromPages(st, scale);
  } else {
    IspWriteEepromBytes(st, scale);
  }
  if (traits.eepromReadBack) {
    // The chip is still in programming mode from the write, so no new enable is needed. The result
    // is not used here: a difference is reported through errorFlag, and the supplies are removed
    // in both cases.
    IspEepromReadsBack(st, scale);
  } else {
    FlushCommands();
  }
  RouteVppToPin(0);
  RouteVccToPin(0);
}

void IspLock(IspState& st) {
  if (!IspProgramEnable(st)) return;
  IspSend(st, IspInstruction::WriteLock, 0, Low(static_cast<int32_t>(st.record[st.traits->lockWord])));
  // The lock byte needs its programming time before VCC goes.
  PutCommandByte(CmdWait10ms);
  RouteVccToPin(0);
}

void IspReadId(IspState& st) {
  if (IspProgramEnable(st)) {
    for (int32_t s = 0; s < st.traits->signatureReads; ++s) IspSend(st, IspInstruction::ReadSignature, s);
    ReadReply64(replyBuffer);
    std::copy_n(replyBuffer, 3, chipId);
    RouteVccToPin(0);
  } else {
    // Nothing was read: no earlier chip's signature may pass for this one's.
    std::fill_n(chipId, 3, 0);
  }
  // Checked after both branches, so the zeros of a failed enable also end in the error line.
  if (chipId[0] != kSignatureByte0) {
    LogLine("Read error!*读出错！");
    return;
  }
  LogLine(FormatText("MFA=%02x,%02x,%02x,", chipId[0], chipId[1], chipId[2]));
  // Only after a plausible signature; the call powers and enables the chip again.
  if (st.traits->calibrationAfterId) IspReadCalibration(st);
}

void IspReadCalibration(IspState& st) {
  const int32_t count = GetDeviceParam("cal=");
  // A chip without "cal=" is not touched, and errorFlag keeps the result of the calling operation.
  if (count <= 0) return;
  if (!IspProgramEnable(st)) return;
  IspReadCalibrationBytes(st, count);
  RouteVppToPin(0);
  RouteVccToPin(0);
  uint8_t bytes[4];
  std::copy_n(replyBuffer, count, bytes);
  LogCalibrationBytes(bytes, count);
  for (int32_t k = 0; k < count; ++k) {
    // The record words run opposite to the read order: with count 4, byte 0 goes to the address in
    // word 67 and byte 3 to that in word 64. The names follow the same reversed index.
    IspCopyCalibration(st, bytes[k], kCalibrationWord + count - 1 - k, kCalibrationByteNames[count - 1 - k]);
  }
  errorFlag = 0;
}

void IspReadFixedCalibration(IspState& st) {
  static constexpr const char* kNames[] = {"1MHz", "2MHz", "4MHz", "8MHz"};
  const int32_t count = st.traits->fixedCalibrationBytes;
  if (!IspProgramEnable(st)) return;
  IspReadCalibrationBytes(st, count);
  RouteVppToPin(0);
  RouteVccToPin(0);
  uint8_t bytes[4];
  std::copy_n(replyBuffer, 4, bytes);
  if (count == 4) {
    LogLine(FormatText("Read calibration:  1M=0x%02X, 2M=0x%02X, 4M=0x%02X, 8M=0x%02X", bytes[0], bytes[1], bytes[2],
                       bytes[3]));
  } else {
    LogLine(FormatText("Read calibration:  0x%02X", bytes[0]));
  }
  // Here the order is direct, byte k with word 64 + k, unlike in IspReadCalibration. The clock
  // names apply only to a set of four.
  for (int32_t k = 0; k < count; ++k) IspCopyCalibration(st, bytes[k], kCalibrationWord + k, count == 4 ? kNames[k] : nullptr);
  errorFlag = 0;
}

void IspWriteFuses(IspState& st) {
  if (ConfigGroupOfDevice() == 16) {
    // For this group the low four bits must be 1 to 4: 0x62 gives 2 and passes, 0x60 gives 0 and
    // is refused. The test comes before power-up because a chip switched to an external clock
    // stops answering when none is supplied.
    const uint32_t clockSelect = st.record[0] & 0x0F;
    if (clockSelect < 1 || clockSelect > 4) {
      LogLine("Fuse SCKSEL error!*SCKSEL错误,不能设置为外部时钟!");
      errorFlag = 1;
      errorAddress = 0;
      errorData = 0;
      return;
    }
  }
  if (!IspProgramEnable(st)) return;
  // The low fuse is written for any count; 2 adds the high fuse, and 3 or more the extended one.
  const int32_t count = GetDeviceParam("fus=");
  // Each fuse byte "fus=" counts; its 10 ms wait goes out whatever the count.
  IspSend(st, IspInstruction::WriteFuseLow, 0, Low(static_cast<int32_t>(st.record[0])));
  PutCommandByte(CmdWait10ms);
  if (count >= 2) IspSend(st, IspInstruction::WriteFuseHigh, 0, Low(static_cast<int32_t>(st.record[1])));
  PutCommandByte(CmdWait10ms);
  if (count >= 3) IspSend(st, IspInstruction::WriteFuseExtended, 0, Low(static_cast<int32_t>(st.record[2])));
  PutCommandByte(CmdWait10ms);
  RouteVccToPin(0);
}

void IspReadFuses(IspState& st) {
  if (!IspProgramEnable(st)) return;
  // The order of the reads fixes the layout of fuseBytes: low, high, extended, lock.
  for (IspInstruction read : {IspInstruction::ReadFuseLow, IspInstruction::ReadFuseHigh,
                              IspInstruction::ReadFuseExtended, IspInstruction::ReadLock}) {
    IspSend(st, read);
  }
  RouteVccToPin(0);
  ReadReply64(replyBuffer);
  std::copy_n(replyBuffer, 4, st.fuseBytes.begin());
  LogFuseBytes(GetDeviceParam("fus="), st.fuseBytes);
  // The record now holds what the chip has, so a later fuse write starts from those values. The
  // lock byte stays in fuseBytes only.
  st.record[0] = st.fuseBytes[0];
  st.record[1] = st.fuseBytes[1];
  st.record[2] = st.fuseBytes[2];
  // Logged before the calibration read, whose own enable may change clockDelay.
  LogLine(FormatText("MPU run cycle: %d", st.clockDelay));
  IspReadCalibration(st);
}

void IspWriteFuseLowHigh(IspState& st) {
  if (!IspProgramEnable(st)) return;
  // Both fuses are written whatever "fus=" says.
  IspSend(st, IspInstruction::WriteFuseLow, 0, Low(static_cast<int32_t>(st.record[0])));
  PutCommandByte(CmdWait10ms);
  IspSend(st, IspInstruction::WriteFuseHigh, 0, Low(static_cast<int32_t>(st.record[1])));
  PutCommandByte(CmdWait10ms);
  RouteVccToPin(0);
}

void IspReadFuseLowHighLock(IspState& st) {
  if (!IspProgramEnable(st)) return;
  for (IspInstruction read : {IspInstruction::ReadFuseLow, IspInstruction::ReadFuseHigh, IspInstruction::ReadLock}) {
    IspSend(st, read);
  }
  RouteVccToPin(0);
  ReadReply64(replyBuffer);
  const uint8_t low = replyBuffer[0];
  const uint8_t high = replyBuffer[1];
  const uint8_t lock = replyBuffer[2];
  // The lock byte keeps index 3 as in IspReadFuses, with 0 in place of the extended fuse that is
  // not read.
  st.fuseBytes = {low, high, 0, lock};
  LogLine(FormatText("Fuse low=%02x,  Fuse Hi=%02x,  Lock=%02x", low, high, lock));
  st.record[0] = low;
  st.record[1] = high;
  LogLine(FormatText("MPU run cycle: %d", st.clockDelay));
}

// ---------------------------------------------------------------- init and emitter

InitResult IspInit(IspState& st, const IspTraits& traits) {
  st.traits = &traits;
  const IspRow* row = SubTypeRowAt(traits.rows, selectedSubType);
  if (row == nullptr || row->name[0] == '\0') return InitResult::Refused;
  // With a package table the design comes from the package, so a row without one is no reason to
  // refuse.
  const bool rowDesign = traits.packages.empty();
  if (rowDesign && row->design == nullptr) return InitResult::Refused;  // "Exit"
  const int32_t length = GetDeviceParam("len=");
  const int32_t eeprom = GetDeviceParam("ee=");
  // "ee=" 1 would divide the data progress by 0; the page loop of the page-writing
  // modules never ends without a page size.
  if (length < 1 || length > kCodeBufferSize || eeprom < 0 || eeprom == 1 || eeprom > kCodeBufferSize) {
    return InitResult::Refused;
  }
  // Built in a local, so a refusal below leaves st.chip unchanged and no design has been loaded
  // yet.
  IspChip chip{.vccPin = row->vccPin, .gndPin = row->gndPin, .vccMillivolts = GetDeviceParam("vcc=")};
  chip.codeLast = length - 1;
  chip.codeSize = length;
  chip.flashPage = GetDeviceParam("fps=");
  // "ee=" 0 gives -1, which the EEPROM loops treat as an empty range.
  chip.dataLast = eeprom - 1;
  chip.eepromPage = GetDeviceParam("eps=");
  if ((traits.flashWrite == IspFlashWrite::PagesOnly && chip.flashPage <= 0) || chip.flashPage < 0 ||
      chip.eepromPage < 0 || !IspAreasFit(chip)) {
    return InitResult::Refused;
  }
  if (rowDesign) {
    LoadFpgaBitstream(row->design);
    if (selectedSubType == 1 && GetDeviceParam("pkg=") == 0) ShowIspConnection(kAvrIspWiring);
  } else {
    IspChoosePackage(traits, chip, GetDeviceParam("pkg="));
  }
  // Stored only now because the package choice may have replaced the VCC and ground pins.
  st.chip = chip;
  st.startClockDelay = GetDeviceParam("s53=");
  SetVppVoltage(5000);
  RouteVppToPin(0);
  RouteGndToPin(chip.gndPin);
  // Only the level is set here; VCC reaches its pin when an operation enables programming.
  SetVccVoltage(chip.vccMillivolts);
  return InitResult::Bound;
}

void IspFillDeviceOut(const IspState& st, uint32_t* words) {
  // The data area is reported directly behind the code, matching the window at codeSize that the
  // EEPROM operations use.
  FillDeviceOut(words, {.lastAddress = st.chip.codeLast,
                        .dataStart = st.chip.codeLast + 1,
                        .dataLength = EepromWindowLength(st.chip.dataLast),
                        .gndPin = st.chip.gndPin});
}

}  // namespace avr
