#pragma once
// What the byte-wide EPROM, EEPROM and SRAM modules on the universal parallel
// design ("qel6620.bit") do alike: putting an address on the socket from a
// module's own list of address pins, reading 1024-byte blocks, reporting the first
// byte that differs, the blank check and verify of whole blocks, the read of the
// chip into the buffer and the walk over the positions of a programmed block.
//
// Each module keeps its own address routine (its pin map, its fill bits, the pins
// it raises after the address) and hands it to the loops here.
#include <cstdint>
#include <functional>
#include <span>

#include "modules/common/module_kit.h"

namespace memory {

// The write-speed list of the page-write and high-voltage EEPROMs (choice list 1,
// option word 128): Nomal, Mid, Slow.
inline constexpr const char* kWriteSpeedChoice[] = {"$Radio1:00,Speed(写速度)", "Nomal(标准速度)", "Mid(中速)",
                                                    "Slow(慢速)"};
constexpr int32_t kWriteSpeedChoiceWord = 128;
constexpr int32_t kWriteSpeedChoices = 3;

// The VCC level the device line asks for ("vcc=" in millivolts); a value below
// 2500, or none, gives 5000.
int32_t VccLevelOfDevice();

// Socket pins of the address lines above A7, A8 first.
using AddressPins = std::span<const int32_t>;

// Puts `address` on the socket: its low byte bit-reversed on port 1 (A0 in bit 7),
// then bit 8 + k on pins[k] with SetPinLevel, in the order of the list. Returns
// the port-1 byte. Nothing is flushed.
uint8_t PutParallelAddress(uint32_t address, AddressPins pins);

// A module's address routine: everything it queues to put a chip address on the
// socket.
using ParallelAddressRoutine = std::function<void(int32_t address)>;

// One 1024-byte block from the address last set (0x27, a flush, the raw block)
// into target; false when it came back short (the operation has failed, see
// ReadRawBlock).
bool ReadParallelBlock(uint8_t* target);

// A compare that found `read` at chip address `address`: VCC routing off,
// errorFlag 1, the address and the value read.
void ReportMismatch(int32_t address, uint8_t read);

// How the blank checks and verifies of several modules begin: VCC routed to
// `vccPin` and the power checked (false when it failed: the operation ends), then
// the data lines read, CE and OE low, the address 0 and errorFlag 0.
bool BeginParallelCheck(int32_t vccPin, const ParallelAddressRoutine& setAddress);

// The window of a check over the whole chip: chip address a is buffer byte a.
constexpr AddressWindow WholeChip(int32_t size) { return {0, size - 1, 0}; }

// The first chip address of the block just read into replyBuffer (from chip
// address `block`) whose byte differs from what is expected there: its buffer byte
// buffer[bufferStart + (a - chipStart)], or 0xFF when `expected` is null. Only the
// addresses inside chip start..chip end count; -1 when none differs.
int32_t FirstBlockDifference(int32_t block, const AddressWindow& window, const uint8_t* expected);

struct BlockCheck {
  int32_t size = 0;       // block starts b = 0, 1024 ... below size
  AddressWindow window;   // the addresses compared: chip start..chip end
  const uint8_t* expected = nullptr;  // buffer[bufferStart + (a - chipStart)]; null: every byte 0xFF
  bool stopAboveChipEnd = false;      // no block that starts above chip end is read
};

// For each block: the address b, ShowRunProgress(b), the block read, and the
// compare of its bytes inside the window. The first difference is reported
// (ReportMismatch); a short block turns VCC routing off. True when every byte
// compared was as expected.
bool CheckParallelBlocks(const ParallelAddressRoutine& setAddress, const BlockCheck& check);

// The blank check of the whole chip of `size` bytes, whatever chip start and chip
// end say: BeginParallelCheck, then every block compared with 0xFF. True when the
// chip is blank; false when the operation ended (power, a difference, a short block).
bool BlankCheckParallelChip(int32_t vccPin, int32_t size, const ParallelAddressRoutine& setAddress);
// The verify of chip start..chip end against the buffer: the window checked
// (ChipRangeFits), BeginParallelCheck, the blocks compared, none that starts above
// chip end read. True when every byte matched; false when the operation ended.
bool VerifyParallelChip(int32_t vccPin, int32_t size, const uint32_t* record, const uint8_t* buffer,
                        const ParallelAddressRoutine& setAddress);

// The chip read into `buffer` at its own addresses: for block starts b = 0,
// 1024 ... below size the address b, ShowRunProgress(b) and the block read into
// buffer + b; the loop ends after the block that starts above `stopAbove`. A short
// block turns VCC routing off and returns false.
bool ReadParallelBlocks(const ParallelAddressRoutine& setAddress, uint8_t* buffer, int32_t size,
                        int64_t stopAbove = INT64_MAX);

// The window of a write or verify over chip start..chip end (clipped to the chip
// of `size` bytes): it holds an address of the chip (WindowHoldsAddress) and the
// buffer bytes its loop reaches stay inside the code buffer (ChipWindowFits); else
// the operation fails before it sends anything.
bool ChipRangeFits(const AddressWindow& window, int32_t size);

// The positions block .. block + count - 1 of a block being programmed: for each
// position inside chip start..chip end the module's program steps with its buffer
// byte, and for every position the design's next-address opcode (0x28), so that
// the design's address follows the position.
void ProgramBlockPositions(int32_t block, int32_t count, const AddressWindow& window, const uint8_t* buffer,
                           const std::function<void(uint8_t data)>& program);

}  // namespace memory
