#pragma once
// An 8-pin AVR chip in high-voltage serial programming mode, seated behind the
// programmer model: it watches the frames the design makes (a rise of control
// line 5 starts a frame of the SDI byte on port 1 and the SII byte on port 0),
// runs the chip's programming commands and answers CmdSampleLines with the byte it
// shifted out on SDO during the last frame.
//
//   qeltest::AvrHvsChip chip(model, 1024, 64);
//   chip.signature = {0x1E, 0x90, 0x05};
//   ... run the module ...
//   EXPECT_EQ(chip.flash[0x123], codeBuffer[0x123]);
//
// Frames: SII 0x4C loads the command in SDI; 0x0C and 0x1C the address low and
// high byte; 0x2C and 0x3C the data low and high byte. A 0x68 or 0x78 frame (the
// low or the high byte) reads: it and the 0x6C or 0x7C frame after it shift out
// the flash byte of the word address, the EEPROM byte, the signature byte of the
// low address byte (0x78: the calibration byte) or the fuse byte. A 0x64 or 0x74
// frame followed by 0x6C or 0x7C programs: the flash byte, the EEPROM byte, the
// fuse or lock byte, or the chip erase.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "support/programmer_model.h"

namespace qeltest {

class AvrHvsChip {
 public:
  AvrHvsChip(ProgrammerModel& model, int32_t flashBytes, int32_t eepromBytes);

  std::vector<uint8_t> flash;   // erased: 0xFF
  std::vector<uint8_t> eeprom;  // erased: 0xFF
  std::array<uint8_t, 3> signature = {0x1E, 0x90, 0x05};
  uint8_t calibration = 0xA7;
  uint8_t fuse = 0x52;
  uint8_t lockByte = 0xFF;
  int erases = 0;
  // What a write stores (default: the byte given). 'F' with a flash byte address,
  // 'E' with an EEPROM address.
  std::function<uint8_t(char memory, int32_t address, uint8_t value)> programmed;
  std::vector<std::pair<uint8_t, uint8_t>> frames;  // every frame, (SDI, SII)

 private:
  void Frame(uint8_t sdi, uint8_t sii);
  uint8_t Read(bool high) const;
  void Program(bool high);
  void Store(char memory, std::vector<uint8_t>& bytes, int32_t address, uint8_t value);

  ProgrammerModel& model_;
  uint8_t command_ = 0;
  uint8_t addressLow_ = 0, addressHigh_ = 0;
  uint8_t dataLow_ = 0, dataHigh_ = 0;
  uint8_t lastSii_ = 0;
  uint8_t sdo_ = 0;
};

}  // namespace qeltest
