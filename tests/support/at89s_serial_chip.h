#pragma once
// An AT89S chip on the serial designs, seated behind the programmer model: on the
// shift register of SerialShiftChip it runs the instructions the bytes shifted in
// form and shifts its answers out on MISO.
//
//   qeltest::At89sSerialChip chip(model, qeltest::At89sSerialChip::Kind::S52, 8192);
//   chip.signature = {{0, 0x1E}, {1, 0x52}, {2, 0x06}};
//   ... run the module ...
//   EXPECT_EQ(chip.memory[0x123], codeBuffer[0x123]);
#include <cstdint>
#include <map>
#include <vector>

#include "support/serial_shift_chip.h"

namespace qeltest {

class At89sSerialChip : public SerialShiftChip {
 public:
  // S52: 256-byte pages (0x30/0x50, page); signature 0x28 a 0 x; lock read 0x24.
  // S8253: 64-byte pages with high and low address byte; signature 0x28 x a x;
  //        programming enable echoes 0x53 in its third byte; fuses 0x21 and 0xAC 0x1x.
  // S8252: byte read ((a / 256) * 8) | 1, a & 0xFF, x; enable and erase of three
  //        bytes; 64-byte page reads as S8253, 256-byte page writes as S52.
  enum class Kind { S52, S8253, S8252 };

  At89sSerialChip(ProgrammerModel& model, Kind kind, int32_t size);

  std::vector<uint8_t> memory;           // erased: 0xFF
  std::map<int32_t, uint8_t> signature;  // by signature address (others 0)
  uint8_t lockByte = 0;                  // S52: bits 2-4 = LB1-LB3; S8253: bits 0-2
  uint8_t fuseByte = 0x0F;
  int erases = 0;
  std::vector<std::vector<uint8_t>> instructions;  // every instruction completed (page data left out)

 private:
  void ByteIn(uint8_t byte) override;
  uint8_t Output() const override;
  size_t Length() const;
  int32_t PageAddress() const;
  size_t ReadHeader() const;
  size_t ReadCount() const;
  size_t WriteHeader() const;
  size_t WriteCount() const;

  Kind kind_;
  std::vector<uint8_t> current_;
};

}  // namespace qeltest
