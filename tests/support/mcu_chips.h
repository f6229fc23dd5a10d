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
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>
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

// A Sonix SN8P2602-family chip on its serial design. VPP routed to a pin starts
// the mode entry: eight pattern pairs clocked in on the rising edges of control
// line 2, line 1 giving the first byte and line 5 the second, most significant
// bit first; the last pair's first byte is the mode (0x97 read, 0x96 program).
// After it the chip takes the bytes of (0x38, byte), each bit doubled, as
// 16-bit words. Read mode with line 4 high: a CmdSampleBus after an address
// word and two bytes answers the word's high byte, the next one after two more
// bytes its low byte; one after two bytes without a word answers the next
// identification byte. Program mode: line 5 rising after an address word and a
// data word programs the word. VCC routed off ends the mode. Without a mode a
// sample reads 0xFF (no chip).
class SonixSerialChip {
 public:
  SonixSerialChip(ProgrammerModel& model, int programWords, std::array<uint8_t, 2> id);
  std::vector<uint16_t> program;
  std::array<uint8_t, 2> id;
  std::vector<std::pair<uint8_t, uint8_t>> pattern;  // the pairs of the last mode entry
  int burns = 0;
  // The 16-bit word of four bit-doubled bytes.
  static int Word(const uint8_t* bytes);

 private:
  ProgrammerModel& model_;
  std::vector<uint8_t> shifted_;
  int entryBits_ = -1;  // pattern bits clocked in; -1: no entry under way
  uint8_t first_ = 0;
  uint8_t second_ = 0;
  int mode_ = 0;
  int pendingWord_ = -1;  // the word whose low byte the next sample gives
  size_t idIndex_ = 0;
  bool clockHigh_ = false;
  bool pulseHigh_ = false;
};

// A Sonix SN8P1602-family chip on its port design: port 2 sets the control lines
// (the line number, | 0x80 for high). Its address counter starts at 0 when VPP is
// routed to a pin and moves on at each rise of line 7. Byte-wide: the counter
// counts bytes, CmdSampleBus answers the byte and the rise of line 9 programs
// port 0 into it. Word-wide (`wordSelect`): the counter counts words, a sample
// answers the low byte while line 3 is low and the high byte while it is high;
// port 0 is taken as the low byte when line 3 falls and as the high byte when it
// rises, and the rise of line 9 programs the word.
class SonixParallelChip {
 public:
  SonixParallelChip(ProgrammerModel& model, int programBytes, bool wordSelect);
  std::vector<uint8_t> memory;  // the words, little-endian
  int burns = 0;
  bool wordSelect;

 private:
  bool LineHigh(uint8_t line) const;
  ProgrammerModel& model_;
  std::vector<bool> lines_ = std::vector<bool>(16, true);
  size_t counter_ = 0;
  uint8_t low_ = 0xFF;
  uint8_t high_ = 0xFF;
};

// A Samsung S3 chip in its serial programming mode, on the control lines of
// its design: line 1 the data, line 2 the clock. With VCC on, lines 3 and 5
// pulsed high and VPP routed to a pin, the mode starts (`entries` counts it);
// VCC routed off ends it. Each rise of line 2 takes line 1 as the next bit,
// most significant first; eight bits are a byte and the ninth clock delivers
// it. Line 1 changing while line 2 is high ends a transfer: the next byte is a
// command again. Commands: 0x60 and a two-byte address (each later byte
// programmed there, the address moving on; bits only clear); 0x61 and an
// address (with line 4 high, a CmdSampleBus after a byte's eight clocks
// answers the byte at the address, and the ninth clock moves on); 0xE0 0x15
// 0x55 0xAA erases (0xFF, protections cleared); 0xE0 0x0E, a code and 0x00
// programs a protection. Outside a read a sample reads 0xFF.
class SamsungS3Chip {
 public:
  SamsungS3Chip(ProgrammerModel& model, int bytes);
  std::vector<uint8_t> memory;
  std::vector<uint8_t> protections;  // the codes programmed, in order
  int entries = 0;
  int erases = 0;
  int burns = 0;

 private:
  void Deliver(uint8_t byte);
  ProgrammerModel& model_;
  bool vccOn_ = false;
  bool pulsed_ = false;  // lines 3 and 5 went high since VCC came
  bool mode_ = false;
  bool dataHigh_ = false;
  bool clockHigh_ = false;
  int bits_ = 0;
  uint8_t byte_ = 0;
  std::vector<uint8_t> command_;
  enum class Transfer { Command, Write, Read } transfer_ = Transfer::Command;
  size_t address_ = 0;
};

// A CR80 chip on "cr80px00.bit": port 2 sets the control lines (the line number,
// | 0x80 for high) of the wiring the chip sits on. When VPP is routed to a pin
// the data port gives the area (0 program memory, 1 identification words, 2
// configuration, 5 security) and the rises of line F start being counted: the
// word (rises - leadPulses) / 4 is the one read and programmed. The sample
// command answers bits 0 to 6 while line C is low and bits 7 to 13 while it is
// high (the other sample command reads 0); the rise of line E takes the data
// port as the low half while line C is low and programs the word while it is high.
class Cr80Chip {
 public:
  struct Wiring {
    uint8_t lineC, lineE, lineF;
    int dataPort;
    uint8_t sampleOpcode;
    int leadPulses;
  };
  Cr80Chip(ProgrammerModel& model, Wiring wiring, int programWords);
  std::map<int, std::vector<uint16_t>> areas;  // by mode, blank 0x3FFF
  int burns = 0;

 private:
  uint16_t& Word();
  ProgrammerModel& model_;
  Wiring wiring_;
  std::vector<bool> lines_ = std::vector<bool>(16, false);
  int area_ = 0;
  int rises_ = -1;  // -1: no VPP yet
  uint8_t lowHalf_ = 0x7F;
  uint16_t spare_ = 0x3FFF;
};

// An MSP430 behind its JTAG design: control line 1 is TCK, line 2 TDI (TCLK
// between shifts), line 3 TMS. A TAP state machine moves on each rise of TCK;
// a shift takes TDI most significant bit first and is done at Update, where the
// design's capture is set: CmdSampleBus and CmdSampleLines answer its low and
// high byte. An instruction shift captures `jtagId`. A data shift captures, by
// the instruction: 0x28 the next of `fuseAnswers` while 0xAAAA is shifted (then
// `controlCapture`), else `controlCapture`; 0xC8 sets the control signals; 0x82
// loads the CPU's data (0x4030, then a word: the program counter); 0xC1 the
// address; 0xA1 reads the word at the address under a read control signal (bit
// 0 set) or writes it; 0xC2 reads the word at the quick address, which its
// instruction sets 2 bytes past the program counter and each TCLK rise in
// Run-Test/Idle moves on by 2.
class Msp430Chip {
 public:
  explicit Msp430Chip(ProgrammerModel& model);
  std::map<uint16_t, uint16_t> memory;  // words by byte address; others read 0x3FFF
  uint8_t jtagId = 0x89;
  std::deque<uint16_t> fuseAnswers;
  uint16_t controlCapture = 0x0281;
  std::vector<uint8_t> instructions;  // every instruction shifted, in order
  std::vector<uint16_t> dataWords;    // every data word shifted, in order

 private:
  enum class Tap {
    Reset, Idle, SelectDr, CaptureDr, ShiftDr, Exit1Dr, PauseDr, Exit2Dr, UpdateDr,
    SelectIr, CaptureIr, ShiftIr, Exit1Ir, PauseIr, Exit2Ir, UpdateIr,
  };
  static Tap Next(Tap tap, bool tms);
  void Clock();
  void UpdateData(uint16_t value);
  uint16_t Read(uint16_t address) const;
  ProgrammerModel& model_;
  Tap tap_ = Tap::Reset;
  bool tck_ = false;
  bool tdi_ = false;
  bool tms_ = false;
  uint32_t shift_ = 0;
  uint8_t ir_ = 0;
  uint16_t control_ = 0;
  uint16_t address_ = 0;
  uint16_t pc_ = 0;
  uint16_t quick_ = 0;
  bool loadPc_ = false;
  uint16_t captured_ = 0;
};

// A Holtek one-time-programmable chip on its nibble design: port 0 carries a
// nibble, the rise of control line 1 clocks it, line 3 is the mode line. When
// VPP is routed to a pin the chip takes an address, least significant nibble
// first, clocked while line 3 is low: 4 nibbles with the area in bits 14 and 15,
// or 5 with the area in bits 18 and 19 on a chip of more than 0x4000 words
// (area 0 code, 2 options). Then nibbles clocked while line 3 is low fill a word,
// least significant first, and line 3 falling after them programs it (bits are
// set: a blank chip reads 0; the code words keep 14 bits) and moves on to the
// next word; with line 3 high and no word filled, each CmdSampleBus answers the
// next nibble of the current word and the rise after its fourth moves on. Line
// 3 rising before any address nibble starts the identification: sample j
// answers bit j of `id` in bit 0. VPP routed off ends it all.
class HoltekChip {
 public:
  HoltekChip(ProgrammerModel& model, int codeWords);
  std::vector<uint16_t> code;
  std::vector<uint16_t> options = std::vector<uint16_t>(64, 0);
  uint8_t id = 0xAD;
  std::vector<std::pair<int, uint32_t>> addresses;  // area and word address of every address taken
  int burns = 0;

 private:
  enum class Phase { Off, Address, Words, Identification };
  uint16_t& Word();
  ProgrammerModel& model_;
  int addressNibbles_;
  std::vector<bool> lines_ = std::vector<bool>(16, false);
  Phase phase_ = Phase::Off;
  int nibbles_ = 0;
  uint32_t address_ = 0;
  int area_ = 0;
  uint32_t counter_ = 0;
  uint32_t latch_ = 0;
  int latched_ = 0;
  int readNibble_ = 0;
  int idBit_ = 0;
  uint16_t spare_ = 0;
};

}  // namespace qeltest
