#pragma once
// An AVR chip in low-voltage serial programming mode, seated behind the programmer
// model on the shift register of SerialShiftChip: it runs the four-byte
// serial programming instructions the bytes shifted in form and answers reads in
// their fourth byte; the programming enable (0xAC 0x53 ...) echoes 0x53 in its
// third byte.
//
//   qeltest::AvrSerialChip chip(model, 1024, 64, 16, 4);  // flash, EEPROM, page words, EEPROM page
//   chip.signature = {0x1E, 0x93, 0x07};
//   ... run the module ...
//   EXPECT_EQ(chip.flash[0x123], codeBuffer[0x123]);
//
// Besides the design's shift and line commands it follows the bit path by ports
// (port 5 bit 7 MOSI, port 3 SCK high, port 2 SCK low), the byte commands of the
// SPI byte design (0x38 send, 0x39 receive into the reply), and a rising RESET
// (port 0 to 1, or control line 3 high) restarts its byte framing.
//
// Instructions: 0xAC 0x80 erases flash and EEPROM; 0xAC 0xA0/0xA8/0xA4 ... d write
// fuse low, high, extended; 0xAC 0xE0 0xFF d the lock byte; 0x20/0x28 read the low
// and high flash byte of word aH:aL; 0x40/0x48 load the page buffer (a chip with
// pages: word w of the third byte) or write the flash byte (without pages);
// 0x4C writes the page that holds word aH:aL; 0xA0/0xC0 read and write an EEPROM
// byte; 0xC1 loads the EEPROM page buffer, 0xC2 writes it; 0x30/0x38 signature and
// calibration byte s; 0x50 0x00 fuse low, 0x58 0x08 fuse high, 0x50 0x08 extended
// fuse, 0x58 0x00 lock. 0xAC 0xE1..0xFF (or 0xE0 without 0xFF after it) takes the
// lock byte from its second byte (the AT90S chips and the ATtiny26); an AT90S chip
// (at90s) takes its fuse bits from the second byte of 0xAC 0xA0..0xBF.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "support/avr_chips.h"
#include "support/serial_shift_chip.h"

namespace qeltest {

class AvrSerialChip : public SerialShiftChip, public AvrChipMemories {
 public:
  AvrSerialChip(ProgrammerModel& model, int32_t flashBytes, int32_t eepromBytes, int32_t flashPageWords = 0,
                int32_t eepromPageBytes = 0);

  bool at90s = false;
  int erases = 0;
  // What a write stores (default: the byte given); a weak cell stores something
  // else. 'F' with a flash byte address, 'E' with an EEPROM address.
  std::function<uint8_t(char memory, int32_t address, uint8_t value)> programmed;
  std::vector<std::array<uint8_t, 4>> instructions;  // every instruction completed

 private:
  uint8_t Output() const override;
  void ByteIn(uint8_t byte) override;
  void Run(const std::array<uint8_t, 4>& instruction);
  void Store(char memory, std::vector<uint8_t>& bytes, int32_t address, uint8_t value);
  void Watch(const ProgrammerModel::Bytes& command);

  int32_t flashPageWords_;
  int32_t eepromPageBytes_;
  std::vector<uint8_t> current_;
  std::map<int32_t, uint8_t> flashPage_;   // by byte index in the page
  std::map<int32_t, uint8_t> eepromPage_;  // by byte index in the page
};

}  // namespace qeltest
