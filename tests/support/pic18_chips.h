#pragma once
// A PIC18 chip on the PIC18 designs, for tests that run the PIC18 modules end to
// end. The designs take a 4-bit command on port 0 and a 16-bit operand on ports 3
// (high) and 1 (low); a rising control line 1 runs the transfer: with line 3 high
// the command and operand go to the chip, with line 3 low the chip shifts 8 bits
// out, which the next CmdSamplePins returns. The chip runs the core instructions
// the modules send (MOVLW, MOVWF to TBLPTR/EEADR/EEDATA/TABLAT, BSF/BCF EECON1,
// MOVF, INCF TBLPTRL) and the table commands:
//  - 9 reads the byte at TBLPTR and steps it by one; 2 shifts TABLAT out;
//  - Flash: 13 latches a word at TBLPTR and steps by two; 15 latches a word and
//    programs the latched bytes (bits only cleared); in the configuration space
//    (0x300000 up) 12 and 15 write the one byte TBLPTR names (even: the operand's
//    low byte, odd: its high byte); writing 0x3C0004 starts an erase with the code
//    in 0x3C0005:0x3C0004 (chipEraseCode erases everything);
//  - Otp: 13 latches the operand as the word at TBLPTR and steps by one; the next
//    programming hold (line 1 rising while line 4 is high) programs the word.
// BSF EECON1,RD reads the data EEPROM at EEADRH:EEADR into EEDATA; BSF EECON1,WR
// with WREN set and EEPGD, CFGS clear writes EEDATA there. Routing VPP to a pin
// enters program mode (registers and pointer cleared).
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "support/programmer_model.h"

namespace qeltest {

class Pic18Chip {
 public:
  enum class Kind { Flash, Otp };

  Pic18Chip(ProgrammerModel& model, Kind kind, int32_t codeBytes, int32_t eeBytes = 0);
  ~Pic18Chip();
  Pic18Chip(const Pic18Chip&) = delete;
  Pic18Chip& operator=(const Pic18Chip&) = delete;

  std::vector<uint8_t> code;    // blank 0xFF
  std::vector<uint8_t> eeprom;  // blank 0xFF
  std::array<uint8_t, 16> config{};
  std::array<uint8_t, 8> ids{};
  uint8_t devid1 = 0x20;
  uint8_t devid2 = 0x04;
  uint16_t chipEraseCode = 0x0080;
  std::vector<uint16_t> eraseCodes;  // every erase started, its code
  std::vector<uint32_t> programmed;  // the address of every programming
  int entries = 0;                   // program-mode entries
  int eepromWrites = 0;

 private:
  uint8_t Byte(uint32_t address) const;
  void Program(uint32_t address, uint8_t value);
  void Transfer();
  void Core(uint16_t instruction);
  void Watch(const ProgrammerModel::Bytes& command);

  ProgrammerModel& model_;
  Kind kind_;
  std::map<uint8_t, bool> lines_;
  std::map<uint32_t, uint8_t> latch_;
  std::map<uint32_t, uint8_t> registers_;
  bool otpPending_ = false;
  uint32_t otpAddress_ = 0;
  uint16_t otpWord_ = 0;
  uint32_t tblptr_ = 0;
  uint8_t w_ = 0;
  uint8_t eeadr_ = 0;
  uint8_t eeadrh_ = 0;
  uint8_t eedata_ = 0;
  uint8_t eecon1_ = 0;
  uint8_t tablat_ = 0;
  uint8_t shifted_ = 0;
};

}  // namespace qeltest
