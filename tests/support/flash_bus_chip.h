#pragma once
// A JEDEC-command flash on the flash-bus designs, seated on the programmer model:
// the address from registers 21..23 (a word address on 16-bit chips unless the
// design takes byte addresses), advanced by the block read (0x41), the program
// opcodes (0x42, 0x43) and the page paths; the bus lines through port 2.
//
//   qeltest::FlashBusChip chip(model, 0x20000, 16);
//   ... run the module ...
//   EXPECT_EQ(chip.memory[0x123], codeBuffer[0x123]);
//
// What it takes:
//   command slots       (CmdPort2, slot x 16 + 7) and a rising edge of control line 4;
//                       1 2 4 1 2 5 erase the chip, 1 2 7 enter identification
//                       (left at the next VCC routing off), 1 2 3 arm a page,
//                       1 2 4 1 2 8 switch the write protection off
//   0x41 n              n x 64 bytes from the address (the identification bytes
//                       first while identifying)
//   0x42 lo hi / 0x43 b a word or byte programmed (ANDed into the cells), then the
//                       next address; with `byteOpcodeDrives` 0x43 only drives the byte;
//                       0x47 and 0x48 (the Intel-type program opcodes) and a
//                       `programOpcode` triple the same
//   0x46                the next address
//   0x45 lo hi          the word driven; the next rising edge of bus line 4 writes it
//                       at the address (busWrites); with VPP routed to `protectPin`,
//                       0xFFFF at an address with bit 1 set protects the sector there,
//                       at one whose low byte is 0x42 unprotects every sector; with
//                       `busCommands` the writes are the chip's commands: 0x20, 0xD0
//                       erase the block at the address (`blockUnitsAt` units), 0x60,
//                       0xD0 unlock it, 0x60, 0x2F lock it down, 0x90 identification,
//                       0xFF read mode
//   program pulses      bus line `programLine` low then high with VPP on `vppPin`:
//                       the driven word programmed at the address (an EPROM; a line-4
//                       pulse is then no bus write)
//   CmdSampleBus        while identifying: bit 0 = the protection of the address's sector
//   CmdSamplePins       DQ7 in bit 7: 0 for `busyPolls` polls after a chip or block
//                       erase, then 1
//   page paths          (CmdPort0, 0xFF) stores the port-3 byte, (CmdPort1, 0xFF) the
//                       port-3/port-4 word, then the next address; CmdExtended 23 or 24
//                       (sub-code, count >> 8, count) stores the uploaded bytes there
//
// One chip on a model at a time; it leaves the model when it is destroyed.
#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "support/memory_chips.h"
#include "support/programmer_model.h"

namespace qeltest {

class FlashBusChip {
 public:
  FlashBusChip(ProgrammerModel& model, int32_t size, int busWidth);
  ~FlashBusChip();
  FlashBusChip(const FlashBusChip&) = delete;
  FlashBusChip& operator=(const FlashBusChip&) = delete;

  // The address the design holds now, in the chip's address units.
  int32_t Address() const;

  std::vector<uint8_t> memory;  // erased: 0xFF
  std::array<uint8_t, 4> id = {0x01, 0x22, 0x7E, 0x10};
  bool byteAddressed = false;     // the design takes byte addresses on a 16-bit chip
  bool byteOpcodeDrives = false;  // 0x43 drives its byte for a bus-line-4 write
  int32_t protectPin = 0;         // VPP on this pin makes the 0xFFFF pulses act
  int busyPolls = 0;              // DQ7 reads 0 this often after an erase
  bool busCommands = false;       // bus-line-4 writes are the chip's commands
  uint8_t programOpcode = 0;      // a further word-programming opcode; 0: none
  uint8_t programLine = 0;        // the EPROM's program line; 0: none
  int32_t vppPin = 0;             // VPP on this pin makes the program pulses act
  // The units a block erase at a unit address clears; null: nothing cleared.
  std::function<int32_t(int32_t unitAddress)> blockUnitsAt;

  std::vector<uint8_t> slots;                           // every command slot issued
  std::vector<std::pair<int32_t, uint16_t>> busWrites;  // (address, word) of bus-line-4 writes
  std::set<int32_t> protectedSectors;                   // addresses of protect pulses, bit 1 cleared
  std::vector<MemoryWrite> writes;                      // program writes, byte addresses
  std::vector<int32_t> blockErases;                     // unit addresses
  std::vector<int32_t> unlocks;                         // unit addresses
  std::vector<int32_t> lockDowns;                       // unit addresses
  int erases = 0;
  int polls = 0;
  int programPulses = 0;
  bool identifying = false;
  bool writeProtected = true;

 private:
  void Watch(const ProgrammerModel::Bytes& command);
  void Slot(uint8_t slot);
  void BusLine4(bool high);
  void ProgramLine(bool high);
  void Command(int32_t address, uint16_t word);
  void ProgramWord(uint8_t low, uint8_t high);
  void Store(int64_t byteAddress, uint8_t value);
  int32_t UnitBytes() const { return wide_ && !byteAddressed ? 2 : 1; }
  int64_t ByteOffset() const { return static_cast<int64_t>(Address()) * UnitBytes(); }

  ProgrammerModel& model_;
  bool wide_;
  int32_t steps_ = 0;  // units the design advanced since the address was set
  std::vector<uint8_t> cycle_;
  bool pageArmed_ = false;
  bool driven_ = false;
  uint16_t busWord_ = 0;
  bool line4High_ = true;
  bool control4High_ = true;
  int busyLeft_ = 0;
  bool programLineHigh_ = true;
  uint8_t pendingCommand_ = 0;
};

}  // namespace qeltest
