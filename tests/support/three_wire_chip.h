#pragma once
// A three-wire word EEPROM on the "ak6420" designs: control line 4 low opens a
// transfer and high ends it, bytes go in with 0x38 and come out with 0x39. The
// chip takes the transfer's first byte as instruction (0xA8 read, 0xA4 write,
// 0xA3 and 0x00 write enable) with the address after it:
//   - Br90 form: the word address least significant bit first, its low bits in
//     the instruction byte by the word count (none up to 256 words, one at 512,
//     two at 1024), data bits least significant first;
//   - Ak64Sci form: the address in units of `addressStep` bytes per word, bits
//     8 and up in the instruction byte; the high byte goes first.
// A read runs on from the address word by word; a write needs write enable and
// takes effect when the transfer ends.
#include <cstdint>
#include <vector>

#include "support/programmer_model.h"

namespace qeltest {

class ThreeWireChip {
 public:
  enum class Form { Br90, Ak64Sci };

  ThreeWireChip(ProgrammerModel& model, int32_t words, Form form, int32_t addressStep = 2);
  ~ThreeWireChip();
  ThreeWireChip(const ThreeWireChip&) = delete;
  ThreeWireChip& operator=(const ThreeWireChip&) = delete;

  std::vector<uint16_t> words;  // erased: 0xFFFF
  std::vector<std::pair<int32_t, uint16_t>> writes;

 private:
  void End();
  uint8_t Receive();
  uint8_t Instruction() const;
  int32_t WordAddress() const;

  ProgrammerModel& model_;
  Form form_;
  int32_t addressStep_;
  bool open_ = false;
  bool writeEnabled_ = false;
  std::vector<uint8_t> in_;
  int32_t readWord_ = 0;
  int readByte_ = 0;
};

}  // namespace qeltest
