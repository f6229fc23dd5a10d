#pragma once
// Chips of the other microcontroller modules seated on the programmer model: each
// watches the command stream the model receives and answers the design's reads
// from its memory, so that a Blank, Verify or Read gets what a chip of that kind
// gives and a Write changes what later reads return. They are one-time
// programmable: programming clears bits, it never sets them.
//
//   qeltest::Em78SerialChip chip(model, 1, 4096, 2);   // area on aux line 1
//   ... run the module ...
//   EXPECT_EQ(chip.program[5], 0x1234);
//
// Each chip starts its word counter at 0 and takes its area (program memory or
// configuration words) when VPP is routed to a pin; every word read or
// programmed moves the counter on by one.
#include <cstdint>
#include <deque>
#include <vector>

#include "support/programmer_model.h"

namespace qeltest {

// A word store with the two areas and the counter.
class OtpWords {
 public:
  OtpWords(int programWords, int configWords, uint16_t blank);
  std::vector<uint16_t> program;
  std::vector<uint16_t> config;
  int burns = 0;  // program pulses since seated

  void Enter(bool configArea);
  uint16_t Current() const;
  // Programs the word at the counter (its zero bits clear the chip's).
  void Burn(uint16_t word);
  // Burns and moves on.
  void Program(uint16_t word) {
    Burn(word);
    Next();
  }
  void Next() { ++counter_; }

 private:
  bool configArea_ = false;
  size_t counter_ = 0;
  uint16_t blank_;
};

// An EM78 chip on a serial design: ShiftOutBits (0x35) gives the word in two
// shifts (bits 12..8, then 7..0), the program pulse on aux line 3 programs it;
// ShiftInBits (0x36) of 5 bits answers bits 12..8, of 8 bits bits 7..0, and the
// word is done. The area is the level of `areaLine` when VPP comes.
class Em78SerialChip : public OtpWords {
 public:
  Em78SerialChip(ProgrammerModel& model, uint8_t areaLine, int programWords, int configWords);

 private:
  ProgrammerModel& model_;
  uint8_t areaLine_;
  uint8_t high_ = 0;
  uint8_t low_ = 0;
  bool pulseLow_ = false;
};

// The EM78P451 on its port design: port 0 carries bits 12..7 while control line 2
// is high and bits 6..0 once it is low; a low pulse on line 4 programs the word.
// CmdSampleBus answers bits 6..0 while line 2 is low and bits 12..7 while it is
// high (the word is then done). The area is port 0 when VPP comes (2: configuration).
class Em78P451Chip : public OtpWords {
 public:
  Em78P451Chip(ProgrammerModel& model, int programWords);

 private:
  ProgrammerModel& model_;
  uint8_t upper_ = 0;
  bool pulseLow_ = false;
};

// An MDT2000-family chip: the data port carries bits 6..0 while the half-select
// line is low and bits 13..7 while it is high; a strobe pulse latches the low
// half or programs the word. The sample command answers bits 6..0 (half select
// low) or bits 13..7 (high; the word is then done). The area is the data port
// when VPP comes (1: configuration).
class MdtParallelChip : public OtpWords {
 public:
  struct Wiring {
    int port;               // 0 or 1
    uint8_t sampleOpcode;   // CmdSampleBus or CmdSampleLines
    uint8_t strobeLine;
    uint8_t halfLine;
  };
  MdtParallelChip(ProgrammerModel& model, Wiring wiring, int programWords);

 private:
  ProgrammerModel& model_;
  Wiring wiring_;
  uint8_t lowHalf_ = 0;
  bool strobeLow_ = false;
};

// An MDT10P chip behind its frame design: control line 2 going high sends port 0
// (and port 1) to the chip, as a 13-bit frame while line 5 is high and as a bare
// command while it is low; the command's five bits arrive reversed. Commands:
// 10 (data: area) and 4 choose the area, 2 and 18 load the low and high parts,
// 12 programs (28 ends it), 6 and 22 read the low and high parts for the next
// CmdSampleBus (seven bits in bits 7..1), 20 moves to the next word.
class Mdt10PChip : public OtpWords {
 public:
  Mdt10PChip(ProgrammerModel& model, int programWords);
  std::vector<int> commands;  // every command the chip received, in order

 private:
  void Command(int command, int data);
  ProgrammerModel& model_;
  int low_ = 0xFF;   // data of command 2
  int high_ = 0xFF;  // data of command 18
  int area_ = 0;     // data of command 10
  int readPart_ = 0;  // 6 or 22: the part the next sample gives
  bool strobeLow_ = false;
};

// The UART side of a serial bootloader: every byte sent (0x68) is kept; each
// UartReceive (0x69) answers the next scripted reply (its count byte first),
// or `idle` when none is left.
class UartBootloaderChip {
 public:
  explicit UartBootloaderChip(ProgrammerModel& model);
  std::vector<uint8_t> received;                // what the programmer sent, in order
  std::deque<std::vector<uint8_t>> replies;     // reply bytes, count first
  std::vector<uint8_t> idle = {0};              // the answer when no reply is scripted
  int receives = 0;                             // UartReceive commands seen

  // A reply of the bytes given: their count, then the bytes.
  static std::vector<uint8_t> Received(const std::vector<uint8_t>& bytes);
  // A well-formed frame from the chip (0x46 0xB9 0x68, length, command and
  // parameters, checksum, 0x16).
  static std::vector<uint8_t> Frame(const std::vector<uint8_t>& body);

 private:
  ProgrammerModel& model_;
};

}  // namespace qeltest
