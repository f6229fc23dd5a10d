/*
 * Turns flash-bus steps into queued programmer commands and builds the shared identification,
 * verify, blank and read loops on top of them. Data read from the chip comes back through
 * replyBuffer, where the compare helpers inspect it, or goes straight into a caller's buffer. A
 * preparation must have powered the chip and readied the bus first, since the loops only set line
 * states and addresses. A failed check cuts VCC and leaves its result in errorFlag, errorAddress
 * and errorData; a good check ends by closing the progress display and dropping the supply.
 */
#include "modules/memory/flash_bus/flash_bus.h"

#include <algorithm>
#include <cstring>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_services.h"
#include "modules/memory/flash_helpers.h"
#include "modules/memory/memory_designs.h"

namespace memory {

void SetBusLineHigh(uint8_t line) { PutPortCommand(2, static_cast<uint8_t>(line | 0x80)); }

void SetBusLineLow(uint8_t line) { PutPortCommand(2, line); }

// Bits 24 and up are dropped: 0x123456 sends 0x56, 0x34, 0x12.
void SetFlashAddress(int32_t address) {
  const auto bits = static_cast<uint32_t>(address);
  WriteBoardRegister(RegAddressBase, static_cast<uint8_t>(bits));
  WriteBoardRegister(RegAddressBase + 1, static_cast<uint8_t>(bits >> 8));
  WriteBoardRegister(RegAddressBase + 2, static_cast<uint8_t>(bits >> 16));
}

void FlashBusWrite(uint16_t data) {
  PutCommandTriple(CmdFbusDriveWord, static_cast<uint8_t>(data), static_cast<uint8_t>(data >> 8));
  SetBusLineLow(4);
  SetBusLineHigh(4);
}

void FlashBusWriteState() {
  SetBusLineLow(1);
  SetBusLineHigh(3);
  SetBusLineLow(2);
}

void FlashBusReadState() {
  SetBusLineHigh(1);
  SetBusLineLow(3);
  SetBusLineLow(2);
}

void IssueFlashSlots(std::initializer_list<uint8_t> slots) {
  for (uint8_t slot : slots) IssueFlashCommandCycle(slot);
}

void QueueFlashBlockRead(uint8_t units) { PutCommandPair(CmdFbusReadBlock, units); }

bool ReadFlashBusBlock(uint8_t* target, uint8_t units) {
  QueueFlashBlockRead(units);
  // The read request is only queued until this flush; without it no reply would be on its way for
  // the raw read to collect.
  FlushCommands();
  return ReadRawBlock(target, units * kFlashUnitBytes);
}

bool ReadFlashBlock(uint8_t* target) {
  if (ReadFlashBusBlock(target, kFlashBlockUnits)) return true;
  RouteVccToPin(0);
  return false;
}

int64_t FlashBlocksEnd(int32_t lastAddress) {
  if (lastAddress <= 0) return -1;
  // Rounds up to whole blocks. For lastAddress 0x3FFFF, 0x3FFFE / 8192 is 31, so 32 blocks end at
  // 0x3FFFF; for 0x2000 the loop stops after one block, at 0x1FFF. The 64-bit cast keeps the
  // product from overflowing near INT32_MAX.
  return (static_cast<int64_t>(lastAddress - 1) / kFlashBlockBytes + 1) * kFlashBlockBytes - 1;
}

bool FlashWindowFits(const AddressWindow& window, int64_t lastChipAddress) {
  if (!WindowHoldsAddress(window, lastChipAddress)) return false;
  // The first address taken is chip start, or 0 below it; it takes buffer start.
  AddressWindow taken = window;
  taken.chipStart = std::max(window.chipStart, 0);
  return ChipWindowFits(taken, taken.chipStart, std::min<int64_t>(window.chipEnd, lastChipAddress));
}

namespace {

void FailAt(int32_t address, uint8_t data) {
  RouteVccToPin(0);
  errorFlag = 1;
  errorAddress = address;
  errorData = data;
}

}  // namespace

bool FlashBlockBlank(int32_t errorBase) {
  for (int32_t i = 0; i < kFlashBlockBytes; ++i) {
    if (replyBuffer[i] == 0xFF) continue;
    FailAt(errorBase + i, replyBuffer[i]);
    return false;
  }
  return true;
}

// k is shared across calls and moves only for addresses inside the window. With chip start 0x2100,
// the block at 0x2000 skips 256 bytes, then pairs its byte 0x100 with the first buffer byte.
bool CompareFlashBlock(const uint8_t* buffer, const AddressWindow& window, int32_t offset, int64_t& k) {
  for (int32_t i = 0; i < kFlashBlockBytes; ++i) {
    const int32_t a = offset + i;
    if (a < window.chipStart || a > window.chipEnd) continue;
    if (replyBuffer[i] != buffer[k++]) {
      FailAt(a, replyBuffer[i]);
      return false;
    }
  }
  return true;
}

bool ReadFlashBusId(FlashIdAddress order) {
  constexpr uint8_t kIdUnits = 8;  // 512 bytes
  const bool addressFirst = order == FlashIdAddress::BeforeWriteStateAndLine3;
  if (addressFirst) SetFlashAddress(0);
  FlashBusWriteState();
  IssueFlashSlots({kSlotUnlock1, kSlotUnlock2, kSlotIdentify});
  SetBusLineHigh(1);
  if (addressFirst) {
    SetFlashAddress(0);
    SetBusLineLow(3);
  } else {
    SetBusLineLow(3);
    SetFlashAddress(0);
  }
  IssueFlashCommandCycle(kSlotNone);
  FlushCommands();
  QueueFlashBlockRead(kIdUnits);
  FlushCommands();
  const bool read = ReadRawBlock(replyBuffer, kIdUnits * 64);
  if (read) {
    std::memcpy(chipId, replyBuffer, 4);
    LogLine(FormatText("MFG ID =  %02X,%02X,%02X,%02X", replyBuffer[0], replyBuffer[1], replyBuffer[2],
                       replyBuffer[3]));
  }
  // The supplies go off after a short block too, so a caller must power the chip again before its
  // next operation.
  RouteVppToPin(0);
  RouteVccToPin(0);
  return read;
}

namespace {

void SetBusLines(std::span<const BusLineLevel> lines) {
  for (const BusLineLevel& level : lines) {
    if (level.high) {
      SetBusLineHigh(level.line);
    } else {
      SetBusLineLow(level.line);
    }
  }
}

// Whether the loop ends after the block at `offset`: the next block starts past
// lastOffset.
bool EndsAfter(const FlashBusBlank& loop, int64_t offset) {
  return offset + loop.blocks.BlockBytes() > loop.lastOffset;
}

}  // namespace

void ReadyFlashBus(std::span<const BusLineLevel> before, std::span<const BusLineLevel> after) {
  IssueFlashCommandCycle(kSlotNone);
  SetBusLines(before);
  SetFlashAddress(0);
  SetBusLines(after);
  SetBusMode(0);
  FlushCommands();
}

bool CycleFlashBusVcc(int32_t vccPin) {
  RouteVccToPin(0);
  PutCommandByte(CmdWait10ms);
  RouteVccToPin(vccPin);
  PutCommandByte(CmdWait10ms);
  // Checked after the second wait, so VCC has had 10 ms to settle.
  return CheckPowerGood();
}

bool PrepareFlashBus(int32_t vccPin) {
  if (!CycleFlashBusVcc(vccPin)) return false;
  ReadyFlashBus(kBusLinesBeforeAddress, kBusLinesAfterAddress);
  return true;
}

bool VerifyFlashBusBlocks(const FlashBusVerify& verify) {
  const AddressWindow& window = verify.window;
  int64_t k = window.bufferStart;
  for (int32_t block = 0; verify.blocks.Visits(block); block += kFlashBlockBytes) {
    ShowRunProgress(block);
    // Runs even for blocks skipped below. A skipped block sends no read, so with
    // skipBelowChipStart this callback has to set the address of the first block that is read.
    if (verify.beforeBlock != nullptr) verify.beforeBlock(block);
    // k needs no adjustment, because a block ending below chip start holds no window byte: with
    // chip start 0x4000, the blocks at 0 and 0x2000 are skipped.
    if (verify.skipBelowChipStart && block + kFlashBlockBytes <= window.chipStart) continue;
    if (block > window.chipEnd) break;
    if (!ReadFlashBlock(replyBuffer) || !CompareFlashBlock(verify.buffer, window, block, k)) return false;
  }
  return true;
}

void EndFlashBusCheck(int32_t progress) {
  ShowRunProgress(progress);
  SetAllPins(0);
  RouteVccToPin(0);
}

void RunFlashBusVerify(const FlashBusVerify& verify) {
  FlashBusReadState();
  SetFlashAddress(0);
  errorFlag = 0;
  if (VerifyFlashBusBlocks(verify)) EndFlashBusCheck();
}

bool BlankFlashBusBlocks(const FlashBusBlank& blank) {
  for (int32_t offset = 0; blank.blocks.Visits(offset); offset += kFlashBlockBytes) {
    ShowRunProgress(offset);
    // Offsets count from the address set beforehand, so after a start at 0x20000 a bad byte at
    // 0x20010 is reported as 0x10.
    if (!ReadFlashBlock(replyBuffer) || !FlashBlockBlank(offset)) return false;
    if (EndsAfter(blank, offset)) break;
  }
  return true;
}

void RunFlashBusBlank(int32_t address, const FlashBusBlank& blank, int32_t endProgress) {
  FlashBusReadState();
  SetFlashAddress(address);
  errorFlag = 0;
  if (BlankFlashBusBlocks(blank)) EndFlashBusCheck(endProgress);
}

// Whole blocks are stored, so the buffer needs room up to the end of the last block even when
// lastOffset falls inside it.
bool ReadFlashBusBlocks(const FlashBusBlank& read, uint8_t* buffer) {
  const int32_t bytes = read.blocks.BlockBytes();
  for (int32_t offset = 0; read.blocks.Visits(offset); offset += bytes) {
    ShowRunProgress(offset);
    if (!ReadFlashBusBlock(buffer + offset, read.blocks.units)) {
      RouteVccToPin(0);
      return false;
    }
    if (EndsAfter(read, offset)) break;
  }
  return true;
}

void EndFlashBusWrite() {
  ShowRunProgress(-1);
  RouteVppToPin(0);
  RouteVccToPin(0);
  RouteVccToPin(0);
  SetPinLow(28);
  SetPinLow(26);
}

void DescribeFlashBusChip(uint32_t* words, ScriptLines* lines, ScriptTable general, int32_t lastAddress,
                          int32_t gndPin, uint64_t contactMask) {
  FillDeviceOut(words, {.lastAddress = lastAddress, .gndPin = gndPin, .contactMask = contactMask});
  EmitOptionScript(lines, general, AddressSpaceLines(lastAddress), kOneGroupWithoutRows, ConfigGroupOfDevice());
}

}  // namespace memory
