/*
 * Puts addresses on the socket and moves 1024-byte blocks for the parallel memory modules. The
 * check and read loops call the module's address routine before each block; checks compare in the
 * shared replyBuffer, while reads go straight into the caller's buffer. A difference is left in
 * errorFlag, errorAddress and errorData. The blank check and verify of a chip power it through
 * BeginParallelCheck, but a direct caller of the block loops must have it powered and selected
 * already.
 */
#include "modules/memory/parallel/universal_parallel.h"

#include <algorithm>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"
#include "modules/memory/memory_designs.h"

namespace memory {

int32_t VccLevelOfDevice() {
  const int32_t vcc = GetDeviceParam("vcc=");
  return vcc < 2500 ? 5000 : vcc;
}

uint8_t PutParallelAddress(uint32_t address, AddressPins pins) {
  const uint8_t low = ReversedAddressLow(address);
  PutPortCommand(1, low);
  // The shift is done before the mask: address 0x0500 raises pins[0] (A8) and pins[2] (A10) and
  // lowers the others. Address bits beyond the list are dropped.
  for (size_t k = 0; k < pins.size(); ++k) SetPinLevel(static_cast<int32_t>(address >> (8 + k) & 1), pins[k]);
  return low;
}

bool ReadParallelBlock(uint8_t* target) {
  PutCommandByte(CmdParReadBlock);
  // The block command only sits in the queue until this flush, so it has to go out before the
  // reply is awaited.
  FlushCommands();
  return ReadRawBlock(target, kParBlockBytes);
}

void ReportMismatch(int32_t address, uint8_t read) {
  RouteVccToPin(0);
  errorFlag = 1;
  errorAddress = address;
  errorData = read;
}

bool BeginParallelCheck(int32_t vccPin, const ParallelAddressRoutine& setAddress) {
  RouteVccToPin(vccPin);
  if (!CheckPowerGood()) return false;
  SetBusMode(kParBusRead);
  SetPinLow(kParPinCe);
  SetPinLow(kParPinOe);
  setAddress(0);
  errorFlag = 0;
  return true;
}

bool BlankCheckParallelChip(int32_t vccPin, int32_t size, const ParallelAddressRoutine& setAddress) {
  if (!BeginParallelCheck(vccPin, setAddress)) return false;
  return CheckParallelBlocks(setAddress, {.size = size, .window = WholeChip(size)});
}

bool VerifyParallelChip(int32_t vccPin, int32_t size, const uint32_t* record, const uint8_t* buffer,
                        const ParallelAddressRoutine& setAddress) {
  const AddressWindow window = ReadAddressWindow(record);
  if (!ChipRangeFits(window, size)) return false;
  if (!BeginParallelCheck(vccPin, setAddress)) return false;
  return CheckParallelBlocks(setAddress,
                             {.size = size, .window = window, .expected = buffer, .stopAboveChipEnd = true});
}

bool CheckParallelBlocks(const ParallelAddressRoutine& setAddress, const BlockCheck& check) {
  const AddressWindow& window = check.window;
  for (int32_t block = 0; block < check.size; block += kParBlockBytes) {
    // With chip end 0x5FF the blocks at 0 and 0x400 are read and 0x800 ends the loop. Blocks below
    // chip start are still read, but nothing in them is compared.
    if (check.stopAboveChipEnd && block > window.chipEnd) break;
    setAddress(block);
    ShowRunProgress(block);
    if (!ReadParallelBlock(replyBuffer)) {
      RouteVccToPin(0);
      return false;
    }
    if (const int32_t at = FirstBlockDifference(block, window, check.expected); at >= 0) {
      ReportMismatch(at, replyBuffer[at - block]);
      return false;
    }
  }
  return true;
}

int32_t FirstBlockDifference(int32_t block, const AddressWindow& window, const uint8_t* expected) {
  // Window 0x500..0x9FF and block 0x400 give 0x500..0x7FF, so replyBuffer[0x100] is compared with
  // expected[bufferStart]. A block outside the window gives first > last, and the result is -1.
  const int32_t first = std::max(block, window.chipStart);
  const int32_t last = std::min(block + kParBlockBytes - 1, window.chipEnd);
  for (int32_t a = first; a <= last; ++a) {
    const uint8_t want = expected == nullptr ? 0xFF : expected[window.bufferStart + (int64_t{a} - window.chipStart)];
    if (replyBuffer[a - block] != want) return a;
  }
  return -1;
}

bool ReadParallelBlocks(const ParallelAddressRoutine& setAddress, uint8_t* buffer, int32_t size, int64_t stopAbove) {
  for (int32_t block = 0; block < size; block += kParBlockBytes) {
    setAddress(block);
    ShowRunProgress(block);
    // Whole blocks are stored, so the buffer needs room for size rounded up to 1024: size 0x500
    // fills 0x800 bytes.
    if (!ReadParallelBlock(buffer + block)) {
      RouteVccToPin(0);
      return false;
    }
    // Tested after the read: with stopAbove 0x5FF the block at 0x800 is still read, then the loop
    // ends.
    if (block > stopAbove) break;
  }
  return true;
}

bool ChipRangeFits(const AddressWindow& window, int32_t size) {
  return WindowHoldsAddress(window, int64_t{size} - 1) &&
         ChipWindowFits(window, std::max(window.chipStart, 0), std::min(window.chipEnd, size - 1));
}

void ProgramBlockPositions(int32_t block, int32_t count, const AddressWindow& window, const uint8_t* buffer,
                           const std::function<void(uint8_t data)>& program) {
  // The caller must have set the chip address to `block`; this walk only steps it onward.
  for (int32_t a = block; a < block + count; ++a) {
    if (a >= window.chipStart && a <= window.chipEnd) {
      program(buffer[window.bufferStart + (int64_t{a} - window.chipStart)]);
    }
    PutCommandByte(CmdParNextAddress);
  }
}

}  // namespace memory
