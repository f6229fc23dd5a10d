#pragma once
// The bus steps every module on the flash-bus designs sends the same way: the bus
// lines through port 2, the chip address in registers 21..23, one write cycle of a
// word put on the bus, the read and write states and runs of command slots. Each
// queues commands only; nothing is flushed.
#include <cstdint>
#include <initializer_list>
#include <span>

#include "modules/common/module_kit.h"

namespace memory {

// Bus line n high ((CmdPort2, n | 0x80)) or low ((CmdPort2, n)).
void SetBusLineHigh(uint8_t line);
void SetBusLineLow(uint8_t line);

// The chip address: register 21 := bits 0..7, 22 := bits 8..15, 23 := bits
// 16..23. A word address on 16-bit chips, a byte address on 8-bit chips.
void SetFlashAddress(int32_t address);

// One write cycle of `data` at the current address: the word driven onto the bus
// (0x45, low, high), then line 4 low and high.
void FlashBusWrite(uint16_t data);

// Write state: line 1 low, line 3 high, line 2 low.
void FlashBusWriteState();
// Read state: line 1 high, line 3 low, line 2 low.
void FlashBusReadState();

// The command slots in turn (IssueFlashCommandCycle each).
void IssueFlashSlots(std::initializer_list<uint8_t> slots);

// (0x41, n): n x 64 bytes read upward from the address, a raw block.
void QueueFlashBlockRead(uint8_t units);

// What one unit of 0x41 moves, and one (0x41, 128).
constexpr int32_t kFlashUnitBytes = 64;
constexpr uint8_t kFlashBlockUnits = 128;
constexpr int32_t kFlashBlockBytes = kFlashBlockUnits * kFlashUnitBytes;

// (0x41, units), sent, and the raw block of units x 64 bytes into target; false
// when it came back short (the operation has failed, see ReadRawBlock).
bool ReadFlashBusBlock(uint8_t* target, uint8_t units);

// One 8192-byte block from the address into target, sent and read; false when it
// came back short (VCC routed off, the operation has failed).
bool ReadFlashBlock(uint8_t* target);

// The highest byte address that 8192-byte blocks from 0 while below lastAddress
// reach; -1 when there are none.
int64_t FlashBlocksEnd(int32_t lastAddress);

// The block just read into replyBuffer, chip addresses offset.., must read 0xFF;
// at the first other byte VCC is routed off, errorFlag set, errorAddress =
// errorBase + its index, errorData = the byte, and false returned.
bool FlashBlockBlank(int32_t errorBase);

// The bytes of the block just read into replyBuffer whose chip address offset + i
// lies in chip start..chip end, compared with buffer[k++] (k from buffer start);
// at the first difference VCC is routed off, errorFlag set, errorAddress the chip
// address, errorData the chip's byte, and false returned.
bool CompareFlashBlock(const uint8_t* buffer, const AddressWindow& window, int32_t offset, int64_t& k);

// The window of a write or verify: chip start..chip end holds an address of
// 0..lastChipAddress (WindowHoldsAddress), and the buffer bytes that a loop taking
// buffer[k++] from buffer start, for chip addresses from chip start (at least 0) to
// `lastChipAddress`, stay inside the code buffer; else the operation fails before
// it sends anything.
bool FlashWindowFits(const AddressWindow& window, int64_t lastChipAddress);

// Where the identification read sets the address 0.
enum class FlashIdAddress {
  BeforeWriteStateAndLine3,  // before the write state, and again before line 3 low
  AfterLine3,                // once, after line 3 low
};

// The identification read on a prepared, powered bus: write state, slots 1, 2, 7,
// line 1 high, line 3 low and the address 0 (in `order`), slot 0, sent; then 512
// bytes read, their first four kept in chipId and logged as "MFG ID =  %02X,...";
// VPP and VCC routed off. False when the block came back short.
bool ReadFlashBusId(FlashIdAddress order);

// ---------------------------------------------------------------- preparation

// A bus line and the level a preparation sets it to.
struct BusLineLevel {
  uint8_t line = 0;
  bool high = false;
};

// The bus lines of most preparations: lines 2, 4, 3 and 5 high and line 6 low
// before the address, line 1 high and line 3 low after it.
inline constexpr BusLineLevel kBusLinesBeforeAddress[] = {{2, true}, {4, true}, {3, true}, {5, true}, {6, false}};
inline constexpr BusLineLevel kBusLinesAfterAddress[] = {{1, true}, {3, false}};

// The end of a preparation, after its power check: command slot 0, the lines of
// `before` in order, address 0, the lines of `after`, bus mode 0 and a flush.
void ReadyFlashBus(std::span<const BusLineLevel> before, std::span<const BusLineLevel> after);

// VCC routed off, 10 ms, VCC routed to `vccPin`, 10 ms, the power check (false
// when it failed: the operation ends).
bool CycleFlashBusVcc(int32_t vccPin);

// The preparation of several modules at the start of every operation: VCC cycled
// (CycleFlashBusVcc), then the bus made ready with the usual lines
// (kBusLinesBeforeAddress, kBusLinesAfterAddress). False when the power failed.
bool PrepareFlashBus(int32_t vccPin);

// ---------------------------------------------------------------- block loops

// The block offsets a loop visits: 0, 64 x units, ... while the offset is below
// lastAddress (at most lastAddress when `throughLastAddress`).
struct FlashBusBlocks {
  int32_t lastAddress = 0;
  bool throughLastAddress = false;
  uint8_t units = kFlashBlockUnits;  // each block: (0x41, units)

  int32_t BlockBytes() const { return units * kFlashUnitBytes; }
  bool Visits(int64_t offset) const { return throughLastAddress ? offset <= lastAddress : offset < lastAddress; }
  // The last chip address 8192-byte blocks read (FlashBlocksEnd).
  int64_t LastRead() const { return FlashBlocksEnd(throughLastAddress ? lastAddress + 1 : lastAddress); }
};

// A verify over 8192-byte blocks, the address set once before it (or by
// `beforeBlock`): the bytes of each block whose address lies in chip start..chip
// end compared with the buffer from buffer start on (CompareFlashBlock).
struct FlashBusVerify {
  FlashBusBlocks blocks;
  AddressWindow window;
  const uint8_t* buffer = nullptr;
  // Run for each block before anything else of it (the address of the block).
  void (*beforeBlock)(int32_t block) = nullptr;
  // Blocks that end below chip start are not read.
  bool skipBelowChipStart = false;
};
// True when every byte compared was equal; false after a difference or a short
// block (VCC routing off either way).
bool VerifyFlashBusBlocks(const FlashBusVerify& verify);

// The end of a check that went well: ShowRunProgress(progress) (-1 closes the
// bar), every socket pin low, VCC routing off.
void EndFlashBusCheck(int32_t progress = -1);

// A verify after the module's preparation: the read state, address 0, errorFlag
// 0, the blocks, and the end of a check when every byte compared was equal.
void RunFlashBusVerify(const FlashBusVerify& verify);

// A blank check (8192-byte blocks) or a read from the address set before it; the
// loop ends after the block that reaches past offset `lastOffset` (chip end - chip
// start, or no end).
struct FlashBusBlank {
  FlashBusBlocks blocks;
  int64_t lastOffset = INT64_MAX;
};
// Every byte of each block must be 0xFF; the first other byte: VCC routing off,
// errorFlag 1, errorAddress its offset from the first byte read, errorData the byte.
bool BlankFlashBusBlocks(const FlashBusBlank& blank);

// A blank check after the module's preparation: the read state, `address`, errorFlag
// 0, the blocks, and the end of a check (showing `endProgress`) when they were
// blank.
void RunFlashBusBlank(int32_t address, const FlashBusBlank& blank, int32_t endProgress = -1);

// The blocks read into buffer + offset. False after a short block (VCC routing off).
bool ReadFlashBusBlocks(const FlashBusBlank& read, uint8_t* buffer);

// The end of a write that programs from the buffer without reading back:
// ShowRunProgress(-1), VPP routing off, VCC routing off twice, socket pins 28 (OE)
// and 26 (CE) low.
void EndFlashBusWrite();

// DeviceOut (the code area, bytes, the ground pin and contact mask of the contact
// test) and the script: the general lines, the address-space block, the "cfg="
// group of the one group without rows.
void DescribeFlashBusChip(uint32_t* words, ScriptLines* lines, ScriptTable general, int32_t lastAddress,
                          int32_t gndPin, uint64_t contactMask);

}  // namespace memory
