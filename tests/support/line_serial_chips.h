#pragma once
// Serial EEPROMs whose designs leave every bit to the module: the module drives
// the chip's clock, data and select through the control lines (RegControlLines,
// line for low, line | 0x80 for high) and reads the chip's output as bit 0 of
// each CmdSampleBus sample. The chips latch a bit at each rising clock edge and
// present their next output bit at the same edge, so that a sample queued after
// the rise reads it.
//
//   qeltest::X5045Chip chip(model);
//   qeltest::M6M80021Chip chip(model, 64);
#include <cstdint>
#include <vector>

#include "support/memory_chips.h"
#include "support/programmer_model.h"

namespace qeltest {

// What both chips share: they watch the control-line writes and answer each
// CmdSampleBus with their output bit.
class LineSerialChip {
 public:
  virtual ~LineSerialChip();
  LineSerialChip(const LineSerialChip&) = delete;
  LineSerialChip& operator=(const LineSerialChip&) = delete;

 protected:
  explicit LineSerialChip(ProgrammerModel& model);
  // A control-line write: line in bits 0..6, bit 7 set for high.
  virtual void Lines(uint8_t value) = 0;

  ProgrammerModel& model_;
  uint8_t so_ = 0;  // the output bit a sample reads
};

// An X5045/X5043 (512 bytes, 16-byte pages) on "x5045dip08.bit" or
// "x5045dip14.bit": line 1 SCK, line 2 SI, line 3 CS (active low), bytes most
// significant bit first. 0x03 / 0x0B read (0x0B: address bit 8), 0x02 / 0x0A
// write, 0x06 write enable, 0x04 write disable, 0x05 read status, 0x01 write
// status. Writes need write enable, take effect when CS rises, wrap within
// their page and skip the range the BP bits (status bits 3..2) protect.
class X5045Chip : public LineSerialChip {
 public:
  explicit X5045Chip(ProgrammerModel& model);

  std::vector<uint8_t> memory;  // 512 bytes, erased: 0xFF
  uint8_t status = 0;           // WD1 WD0 BP1 BP0 in bits 5..2
  std::vector<MemoryWrite> writes;
  std::vector<uint8_t> statusWrites;

 private:
  void Lines(uint8_t value) override;
  void Rise();
  void Deselect();
  bool Protected(int32_t address) const;

  bool cs_ = true;
  bool sck_ = false;
  bool si_ = false;
  bool writeEnabled_ = false;
  int bits_ = 0;
  uint8_t shift_ = 0;
  std::vector<uint8_t> bytes_;  // bytes in since CS fell
  uint8_t out_ = 0;             // the byte being shifted out
  int outBits_ = 0;
  int32_t readAddress_ = 0;
};

// An M6M80021 (16-bit words) on "m6m80021_8pin.bit" or "m6m80021_10pin.bit":
// line 4 CS (active low), line 2 clock, line 3 data in, all least significant
// bit first. 0x15 and an address byte read a word (16 clocks out); 0x25, an
// address byte and 16 data bits write a word when CS rises; 0xC5 0x00 opens
// writing; 0x95 and n read status bit n in one clock: bit 0 is 1 when the chip
// is ready, bit 1 is 1 when writes are disabled.
class M6M80021Chip : public LineSerialChip {
 public:
  M6M80021Chip(ProgrammerModel& model, int32_t words);

  std::vector<uint16_t> words;  // erased: 0xFFFF
  bool busy = false;
  bool writesDisabled = false;
  std::vector<std::pair<int32_t, uint16_t>> writes;
  int writeOpenings = 0;  // 0xC5 0x00 instructions taken

 private:
  void Lines(uint8_t value) override;
  void Rise();
  void Deselect();

  bool cs_ = true;
  bool clock_ = true;
  bool data_ = false;
  std::vector<bool> in_;  // bits in since CS fell
  uint32_t out_ = 0;      // the bits being shifted out, next one in bit 0
  int outBits_ = 0;
};

}  // namespace qeltest
