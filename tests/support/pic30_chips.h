#pragma once
// A dsPIC30F on the dsPIC designs, for tests that run the Pic30F module end to
// end. A rising control line 1 runs a transfer: the 4-bit command on port 1, 24
// data bits on ports 3, 4 and 5 (low byte first). Command 0 (SIX) runs the data
// as an instruction; command 1 (REGOUT) shifts VISI out, whose low byte the next
// CmdSamplePins and whose high byte the next 0x04 return.
//
// The instructions the chip runs: NOP, GOTO, MOV #lit16,Wn, MOV Wn,f (TBLPAG,
// VISI, NVMKEY, NVMCON), CLR Wn, TBLRDL/TBLRDH and TBLWTL/TBLWTH with their
// byte forms and addressing modes (the W registers are data memory 0..0x1F),
// BSET/BCLR NVMCON,#15. Table writes fill write latches; BSET NVMCON,#15 stores
// the latches (NVMCON 0x4001 a code row, 0x4005 a data EEPROM row, 0x4008 a
// configuration word) or, with 0x407F, erases code and data EEPROM.
//
// Memory by program address: code instructions (24 bits, blank 0xFFFFFF), the
// data EEPROM words at 0x7FF000..0x7FFFFE and the configuration registers at
// 0xF80000.. (16 bits, blank 0xFFFF), DEVID and DEVREV at 0xFF0000 and 0xFF0002.
#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "support/programmer_model.h"

namespace qeltest {

class Pic30Chip {
 public:
  explicit Pic30Chip(ProgrammerModel& model);
  ~Pic30Chip();
  Pic30Chip(const Pic30Chip&) = delete;
  Pic30Chip& operator=(const Pic30Chip&) = delete;

  // The word at a program address: 24 bits of code, 16 of data EEPROM, configuration or ID.
  uint32_t Word(uint32_t address) const;
  void SetWord(uint32_t address, uint32_t value) { memory[address & ~1u] = value; }

  std::map<uint32_t, uint32_t> memory;  // what differs from blank
  uint16_t devid = 0x0101;
  uint16_t devrev = 0x3003;
  std::vector<uint32_t> nvmOperations;  // NVMCON at every write started

 private:
  uint32_t DataWord(uint32_t address) const;
  uint8_t DataByte(uint32_t address) const;
  void SetDataWord(uint32_t address, uint32_t value);
  void SetDataByte(uint32_t address, uint8_t value);
  uint32_t EffectiveAddress(uint32_t mode, uint32_t reg, uint32_t step);
  void TableOperation(uint32_t instruction);
  void Run(uint32_t instruction);
  void Watch(const ProgrammerModel::Bytes& command);

  ProgrammerModel& model_;
  std::array<uint16_t, 16> w_{};
  std::map<uint32_t, uint8_t> scratch_;
  uint32_t tblpag_ = 0;
  uint32_t visi_ = 0;
  uint32_t nvmcon_ = 0;
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> latches_;  // address: value, bits written
  uint16_t shifted_ = 0;
  bool line1_ = false;
};

}  // namespace qeltest
