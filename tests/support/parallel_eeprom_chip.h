#pragma once
// A byte-wide EEPROM, EPROM or static RAM on the universal parallel design, as the
// EPROM, EEPROM and SRAM modules drive it: the low address byte from port 1
// (bit-reversed), the higher bits from the chip's address pins, the design's own
// steps (0x28 and the page byte 0x53) within the 1024-byte block; reads by the
// 1024-byte block (0x27) or a byte per pin sample at the address set (CmdSamplePins).
//
// What writes a byte (the port-2 byte at the current address):
//  - a write strobe of the design (0x2B, 0x2C, 0x2D, 0x2E) or a page byte (0x53);
//  - a low pulse on the chip's WE pin (pin commands) while CE (socket pin 26) is
//    low; with VPP on OE (socket pin 28) that pulse erases the chip instead;
//  - the end of an active pulse on the EPROM program pin while VPP is routed to
//    the program VPP pin (the byte ANDed into the cell); with VPP on socket pin 30
//    (A9) that pulse erases the chip instead.
// Software data protection (with `protectionCommands`): AA, 55, A0 written at 0x5555, 0x2AAA, 0x5555 switch it
// on (the bytes written next are still taken), AA 55 80 AA 55 20 switch it off;
// while it is on, other writes are ignored. The command cycles are not stored.
//
//   qeltest::ParallelEepromChip chip(model, 0x8000, {31, 30, 27, 29, 8, 32, 7});
//   chip.wePin = 33;
//   ... run the module ...
//   EXPECT_EQ(chip.memory[0x123], codeBuffer[0x123]);
#include <cstdint>
#include <utility>
#include <vector>

#include "support/memory_chips.h"
#include "support/programmer_model.h"

namespace qeltest {

class ParallelEepromChip {
 public:
  ParallelEepromChip(ProgrammerModel& model, int32_t size, std::vector<int32_t> addressPins);
  ~ParallelEepromChip();
  ParallelEepromChip(const ParallelEepromChip&) = delete;
  ParallelEepromChip& operator=(const ParallelEepromChip&) = delete;

  int32_t Address() const;

  int32_t wePin = 0;  // 0: no write by pin pulse
  struct ProgramPulse {
    int32_t pin = 0;  // 0: no EPROM programming
    bool activeHigh = false;
    int32_t vppPin = 0;
  };
  ProgramPulse program;
  bool protectionCommands = false;  // the chip takes the software data protection commands

  std::vector<uint8_t> memory;    // erased: 0xFF
  bool dataProtection = false;    // software data protection on
  std::vector<MemoryWrite> writes;  // the bytes the chip took, in order
  std::vector<int32_t> blockReads;  // the address of each 1024-byte block read
  int erases = 0;

 private:
  void Watch(const ProgrammerModel::Bytes& command);
  void Write(uint8_t data);
  void Store(int32_t address, uint8_t data);
  void Erase();

  ProgrammerModel& model_;
  std::vector<int32_t> addressPins_;
  int32_t steps_ = 0;
  int weLevel_ = -1;
  int programLevel_ = -1;
  std::vector<std::pair<int32_t, uint8_t>> cycles_;  // command cycles since the last completed command
  bool unlocked_ = false;  // the bytes after AA 55 A0 are taken while protected
};

}  // namespace qeltest
