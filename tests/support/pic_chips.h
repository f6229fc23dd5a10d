#pragma once
// A 14-bit flash PIC on a serial PIC design, seated on the programmer model, for
// tests that run PIC module operations end to end: it takes the chip commands
// the design clocks out (0x31 alone, 0x32 with a word read, 0x33 with a word
// written) and answers the reads from its memories.
//
//   qeltest::PicFlashChip chip(model, 0x1000, 256);
//   chip.config[6] = 0x0E20;   // the device ID at 0x2006
//   ... run the module ...
//   EXPECT_EQ(chip.program[5], 0x1234);
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "support/programmer_model.h"

namespace qeltest {

// Program-mode entry (0x34) puts the address counter at program word 0. Chip
// commands: 0x00 load configuration (counter to 0x2000, latch the word), 0x02 load
// data for program memory, 0x03 load data for data memory, 0x04 read program
// memory (or configuration memory from 0x2000), 0x05 read data memory, 0x06
// increment, 0x08 begin erase/programming (the latched word replaces the cell; after
// 0x1F it erases the chip instead: program and data memory and, when the counter
// is in the configuration space, the ID locations and the configuration word),
// 0x18 begin programming only (the latched word ANDed into the cell; a data byte
// replaces its cell), 0x17 end programming, 0x1F chip erase.
//
// The chips of the PIC12F629 kind (CommandSet::Pic12F629) see only the low four
// bits of a command: 0x08 begin programming (the latched word or byte replaces
// the cell), 0x09 bulk erase of the program memory (and, from 0x2000, of the ID
// locations and configuration words), 0x0B bulk erase of the data memory, 0x0A
// end programming; a begin programming right after a bulk erase starts nothing
// more. Their configuration space reaches 0x2009.
//
// The chips the ICSP engine drives (CommandSet::Icsp) take their commands with
// the upper two of the six bits as don't-care, save 0x18 (begin programming only:
// the latched word ANDed into the cell): 0x00 load configuration, 0x02 and 0x03
// load data, 0x04 and 0x05 read, 0x06 increment, 0x08 begin erase/programming (the
// latched word replaces the cell), 0x09 bulk erase of the program memory (from
// the configuration space also of the ID locations and configuration words; a
// begin that follows starts nothing more), 0x0E end programming, and the bulk
// erase set-up 0x01, 0x07 followed by 0x08: the program memory (and from the
// configuration space the ID locations and configuration word) or, after a load
// of data memory, the data memory.
class PicFlashChip {
 public:
  enum class CommandSet { Pic16F87x, Pic12F629, Icsp };
  PicFlashChip(ProgrammerModel& model, int32_t words, int32_t dataBytes,
               CommandSet commands = CommandSet::Pic16F87x);
  ~PicFlashChip();
  PicFlashChip(const PicFlashChip&) = delete;
  PicFlashChip& operator=(const PicFlashChip&) = delete;

  std::vector<uint16_t> program;  // erased: 0x3FFF
  std::vector<uint8_t> data;      // erased: 0xFF
  // 0x2000..0x2009: four ID locations, two reserved, the device ID, the
  // configuration words (one on most chips).
  std::array<uint16_t, 10> config = {0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF};
  int32_t counter = 0;
  // What a data location stores when programmed (default: the byte); a weak
  // cell stores something else.
  std::function<uint8_t(int32_t location, uint8_t value)> dataProgrammed;
  int entries = 0;  // program-mode entries
  int erases = 0;
  int programCycles = 0;

 private:
  void Command(uint8_t command);
  void ProgramLatch(bool replace);
  uint16_t ReadProgram() const;

  uint8_t ChipCommand(uint8_t byte) const {
    if (commands_ == CommandSet::Icsp) return (byte & 0x3F) == 0x18 ? 0x18 : byte & 0x0F;
    return byte & (commands_ == CommandSet::Pic12F629 ? 0x0F : 0x3F);
  }
  void IcspCommand(uint8_t command);
  void BulkErase(uint8_t command);

  ProgrammerModel& model_;
  CommandSet commands_;
  bool configSpace_ = false;
  bool dataLatch_ = false;
  uint16_t latch_ = 0x3FFF;
  bool erasePending_ = false;
  int eraseSetup_ = 0;  // Icsp: 0x01, then 0x07 seen
};

}  // namespace qeltest
