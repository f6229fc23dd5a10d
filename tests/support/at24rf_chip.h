#pragma once
// An AT24RF I2C EEPROM on the I2C design: START (0x1E), bytes in (0x3A) and out
// (0x3B), STOP made by the control lines (line 1 SDA rising while line 2, SCL, is
// high). The device byte 0xA8 | block << 1 (block: address bits 8 and 9) with
// one address byte reaches the main memory, 0xB8 the 32-byte APP,ID area;
// 0xA9 and 0xB9 read on from the address counter. Written bytes take effect at
// STOP, wrapping within a 16-byte page.
#include <cstdint>
#include <vector>

#include "support/memory_chips.h"
#include "support/programmer_model.h"

namespace qeltest {

class At24RfChip {
 public:
  At24RfChip(ProgrammerModel& model, int32_t size);
  ~At24RfChip();
  At24RfChip(const At24RfChip&) = delete;
  At24RfChip& operator=(const At24RfChip&) = delete;

  std::vector<uint8_t> memory;  // erased: 0xFF
  std::vector<uint8_t> appId;   // 32 bytes
  std::vector<MemoryWrite> writes;
  std::vector<MemoryWrite> appIdWrites;
  std::vector<uint8_t> deviceBytes;  // the first byte after each START

 private:
  void Byte(uint8_t byte);
  uint8_t Receive();

  ProgrammerModel& model_;
  bool sda_ = true;
  bool scl_ = true;
  int phase_ = 0;
  bool app_ = false;
  bool reading_ = false;
  int32_t counter_ = 0;
  int32_t appCounter_ = 0;
  std::vector<MemoryWrite> pending_;
  bool pendingApp_ = false;
};

}  // namespace qeltest
