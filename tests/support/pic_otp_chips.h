#pragma once
// One-time-programmable PICs seated on the programmer model, for tests that run
// the OTP modules' operations end to end. Programming only clears bits: a program
// pulse ANDs the latched word into the cell, so a cell takes a second word only
// where it keeps the bits at 0. Each pulse is recorded with the cell it hit.
//
//   qeltest::PicSerialOtpChip chip(model, qeltest::PicSerialOtpChip::Core::Baseline, 512);
//   chip.program[511] = 0x0C25;   // the calibration instruction
//   ... run the module ...
//   EXPECT_EQ(chip.ids[0], 0x001);
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/programmer_model.h"

namespace qeltest {

// A program pulse as a chip saw it.
struct OtpPulse {
  int32_t address;  // program word n; -1 the configuration word; 0x2000.. or the ID words past the program memory
  uint16_t word;    // the word latched
  std::string wait; // the waits queued during the pulse ("100us x2", "10ms x1"); empty when not known
};

// A chip on a serial PIC design: it takes the chip commands the design clocks out
// (0x31 a command alone, 0x32 with a word read, 0x33 with a word written) and
// CmdPicBegin (0x34), the program-mode entry.
//  - Midrange (14-bit words): the entry puts the counter at word 0; load
//    configuration (0x00) moves it to 0x2000: four ID words, three reserved
//    words, the configuration word (configArea).
//  - Baseline (12-bit words): the entry puts the counter at the configuration word
//    (config, counter -1); one increment moves it to word 0, and the four ID words
//    (ids) follow the program memory.
// Chip commands: 0x02 load data, 0x04 read, 0x06 increment, 0x08 begin programming
// (the pulse; it programs only while VPP is routed to mclrPin, when that is set),
// 0x0E end programming; the baseline chips see only bits 0..3 of a command.
class PicSerialOtpChip {
 public:
  enum class Core { Midrange, Baseline };

  PicSerialOtpChip(ProgrammerModel& model, Core core, int32_t words);
  ~PicSerialOtpChip();
  PicSerialOtpChip(const PicSerialOtpChip&) = delete;
  PicSerialOtpChip& operator=(const PicSerialOtpChip&) = delete;

  uint16_t Blank() const { return blank_; }  // 0x3FFF or 0x0FFF

  std::vector<uint16_t> program;
  std::array<uint16_t, 8> configArea{};  // Midrange: 0x2000 .. 0x2007
  uint16_t config = 0;                   // Baseline: the configuration word
  std::array<uint16_t, 4> ids{};         // Baseline: the ID words
  int32_t counter = 0;
  // Bits above the word's width that the chip puts into the second reply byte of
  // every read (the modules must mask them away).
  uint8_t replyHighBits = 0;
  int32_t mclrPin = 0;  // the socket pin VPP must be routed to for a pulse to program; 0: not checked
  int entries = 0;      // program-mode entries (CmdPicBegin)
  // The flash chips of the same cores also take 0x09, bulk erase: the program
  // memory and, from the configuration word, the configuration and ID words.
  int bulkErases = 0;
  std::vector<OtpPulse> pulses;

 private:
  uint16_t* Cell();
  void Command(uint8_t command);
  // The command the chip sees: bits 0..5 reach it, and the baseline chips ignore
  // the upper two of those (0xF6 acts as the increment 0x06).
  uint8_t ChipCommand(uint8_t byte) const { return byte & (core_ == Core::Baseline ? 0x0F : 0x3F); }

  ProgrammerModel& model_;
  Core core_;
  uint16_t blank_;
  uint16_t latch_ = 0;
  uint16_t spare_ = 0;  // a cell outside the memories
  bool pulsing_ = false;
  int waits100us_ = 0;
  int waits10ms_ = 0;
};

// A PIC16C54-type chip on the parallel design "pic16c54dip18.bit": the word to
// program in programmer registers 16 (bits 0..3) and 17 (bits 4..11); control
// line 4 rising enters program mode (counter at the configuration word, -1); line
// 3 falling advances the counter (word 0 follows the configuration word, the four
// ID words the program memory); line 2 low and high again while line 1 is low is
// a program pulse; CmdSampleBus reads bits 0..7 of the word at the counter and
// CmdSampleLines bits 8..11 (with replyHighBits above them).
class Pic16C54Chip {
 public:
  Pic16C54Chip(ProgrammerModel& model, int32_t words);
  ~Pic16C54Chip();
  Pic16C54Chip(const Pic16C54Chip&) = delete;
  Pic16C54Chip& operator=(const Pic16C54Chip&) = delete;

  std::vector<uint16_t> program;  // blank: 0xFFF
  uint16_t config = 0xFFF;
  std::array<uint16_t, 4> ids = {0xFFF, 0xFFF, 0xFFF, 0xFFF};
  int32_t counter = -1;
  uint8_t replyHighBits = 0;
  int entries = 0;
  std::vector<OtpPulse> pulses;

 private:
  uint16_t* Cell();
  void Watch(const ProgrammerModel::Bytes& command);

  ProgrammerModel& model_;
  std::map<uint8_t, bool> lines_;  // control lines as written
  uint16_t spare_ = 0;
  bool pulsing_ = false;
  int waits100us_ = 0;
  int waits10ms_ = 0;
};

// A PIC17C4x on the PIC17 designs: ports 0 and 1 hold the high and low byte of
// an address or word; a rising control line 3 loads the address from the ports
// while line 4 is high and clocks the chip otherwise (three clocks a word); a
// rising line 2 programs the word on the ports into the location (bits only
// cleared), CmdSampleLines and CmdSampleBus read its low and high byte after the
// word's first clock. Locations are 16-bit words, blank 0xFFFF.
class Pic17Chip {
 public:
  explicit Pic17Chip(ProgrammerModel& model);
  ~Pic17Chip();
  Pic17Chip(const Pic17Chip&) = delete;
  Pic17Chip& operator=(const Pic17Chip&) = delete;

  uint16_t Word(uint32_t location) const;
  std::map<uint32_t, uint16_t> words;  // the programmed locations
  std::vector<uint32_t> programmed;    // every pulse's location, in order

 private:
  uint32_t Location(bool sampling) const;
  void Watch(const ProgrammerModel::Bytes& command);

  ProgrammerModel& model_;
  std::map<uint8_t, bool> lines_;
  uint32_t address_ = 0;
  int32_t clocks_ = 0;
};

}  // namespace qeltest
