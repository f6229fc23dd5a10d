#pragma once
// A firmware-hub flash on the firmware-hub design ("i82802.bit"), seated on the
// programmer model: the address from ports 3..5 (bits 0..7, 8..15, 16..23),
// advanced by the block read (0x37: 1024 bytes from the address) and by the
// program opcodes (0x3C, 0x3D: the byte ANDed into the cell, then the next
// address). The chip's command writes (identification, erase) are not modelled:
// it reads its cells whatever was commanded.
//
//   qeltest::FirmwareHubChip chip(model, 0x40000);
//   ... run the module ...
//   EXPECT_EQ(chip.memory[0x123], codeBuffer[0x123]);
//
// One chip on a model at a time; it leaves the model when it is destroyed.
#include <cstdint>
#include <vector>

#include "support/memory_chips.h"
#include "support/programmer_model.h"

namespace qeltest {

class FirmwareHubChip {
 public:
  FirmwareHubChip(ProgrammerModel& model, int32_t size);
  ~FirmwareHubChip();
  FirmwareHubChip(const FirmwareHubChip&) = delete;
  FirmwareHubChip& operator=(const FirmwareHubChip&) = delete;

  // The address the design holds now.
  int32_t Address() const;

  std::vector<uint8_t> memory;  // erased: 0xFF
  std::vector<MemoryWrite> writes;
  int blockReads = 0;

 private:
  void Watch(const ProgrammerModel::Bytes& command);

  ProgrammerModel& model_;
  int32_t steps_ = 0;  // bytes the design advanced since the address was set
};

}  // namespace qeltest
