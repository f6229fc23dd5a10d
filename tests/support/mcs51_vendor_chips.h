#pragma once
// 8051 chips of the vendor families whose modules drive designs of their own
// or use the 40-pin design their own way (MSU2964, SM894051, PT28, the STC
// chips, the W79E chips in parallel and in-circuit mode), seated behind the
// programmer model: each follows the commands its module's design takes (ports,
// control lines, bus puts, serial bytes), keeps its flash and answers the reads.
//
//   qeltest::Stc2009Chip chip(model);
//   ... run the module ...
//   EXPECT_EQ(chip.memory[0x123], codeBuffer[0x123]);
//
// A chip starts erased (0xFF).
#include <array>
#include <cstdint>
#include <vector>

#include "support/programmer_model.h"

namespace qeltest {

// The MSU2964 on the 40-pin design: the address's low byte is the byte last put
// on the data bus (0x21), its high byte on pins 21..28; the bus sample (0x01)
// gives the byte there. A write cycle (port 0's byte, P3.7 low) after the
// unlock cycles 0xAA at 0x5555 and 0x55 at 0x2AAA programs on 0xA0 the next
// cycle's byte at its address and erases the chip on 0x80, unlock, 0x10.
class Msu2964Chip {
 public:
  Msu2964Chip(ProgrammerModel& model, int32_t size);

  std::vector<uint8_t> memory;
  int erases = 0;

 private:
  int32_t Address(const ProgrammerModel& model) const;
  void Cycle(int32_t address, uint8_t value);

  uint8_t low_ = 0;
  std::vector<std::pair<int32_t, uint8_t>> cycles_;  // the cycles since the last command ended
};

// The 20-pin SM894051 kind: P1's byte is clocked in by XTAL1 (pin 15) rising,
// taken by P3.1 and P3.0 (pins 13, 12) as the address's high byte (low, low),
// its low byte (low, high), data (high, low) or a command (high, high); P3.3
// (pin 17) low runs the command: 0x00 puts the byte at the address on P1 for
// the sample 0x25, 0x23 programs the data byte, 0x83 erases, 0x13 locks.
class Sm894051Chip {
 public:
  Sm894051Chip(ProgrammerModel& model, int32_t size);

  std::vector<uint8_t> memory;
  bool locked = false;
  int erases = 0;

 private:
  void Latch(const ProgrammerModel& model);
  void Run();

  uint8_t latch_ = 0;
  int32_t address_ = 0;
  uint8_t data_ = 0;
  uint8_t command_ = 0xFF;
};

// A PT2804/PT2808 on the PT design: ports 0 and 1 hold the address, port 2 the
// control byte C0..C7, whose bit 6 is address bit 16 in a 128 KiB chip.
// CmdReply256 gives the 256 bytes from the address; C1 rising while C2 is 1 and
// C5 and C7 are 0 programs the byte last put on the data bus (0x21).
class PtChip {
 public:
  PtChip(ProgrammerModel& model, int32_t size);

  std::vector<uint8_t> memory;

 private:
  int32_t Address(const ProgrammerModel& model) const;

  uint8_t control_ = 0;
  uint8_t bus_ = 0;
};

// The STC89C52RC of the 2009 mark on its design: ports 3 and 4 set the chip's
// address, a write of port 5 steps it. With port 2 at 0x0D: port 1 = 0xF2 puts
// the code byte on the bus for CmdSampleBus, 0x72 an option byte; 0xD9 programs
// port 0's byte; 0x85 erases. With port 2 at 0x05, port 1 = 0x59 programs port
// 0's byte as an option byte.
class Stc2009Chip {
 public:
  explicit Stc2009Chip(ProgrammerModel& model);

  std::vector<uint8_t> memory;
  std::array<uint8_t, 2> options = {0xFF, 0xFF};
  std::vector<int32_t> programmed;
  int erases = 0;

 private:
  int32_t address_ = 0;
};

// An STC89LE5xAD on the 40-pin design: address bits 8-15 on socket pins 10-17,
// the low byte the bus byte latched by pin 8 going high. With pin 25 low a bus
// sample reads, by the mode pins (28-21, 3, 7): the code, the option bytes or
// the identification; while powered, pin 27 rising programs the bus byte (code
// or option byte), pin 21 falling in erase mode erases.
class Stc89LeChip {
 public:
  explicit Stc89LeChip(ProgrammerModel& model);

  std::vector<uint8_t> memory;
  std::array<uint8_t, 2> id = {0xD0, 0x7E};
  std::array<uint8_t, 2> options = {0xFF, 0xFF};
  std::vector<int32_t> programmed;  // the addresses of the code pulses
  int erases = 0;

 private:
  static bool Is(const ProgrammerModel& model, const char* levels);
  int32_t Address(const ProgrammerModel& model) const;
  uint8_t Sample(const ProgrammerModel& model) const;
  void Program(const ProgrammerModel& model);

  uint8_t bus_ = 0;
  uint8_t low_ = 0;
};

// An STC12C5x chip on its design: it takes port 1's byte when control line 7
// rises. After a reset (line 9 rising) the first eight are the access code
// (`key`); then with line 5 high the address's high byte, with line 2 high its
// low byte, with line 6 high a command (0xF0 read, 0x88 .. 0x81 0x00 program,
// 0x86 0x87 erase), else the data byte or, while reading, a step of the
// address. CmdSampleLines reads the byte at the address; the option bytes sit
// at 0xF000-0xF003.
class Stc12Chip {
 public:
  Stc12Chip(ProgrammerModel& model, std::vector<uint8_t> key);

  std::vector<uint8_t> memory;
  std::array<uint8_t, 4> options = {0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<int32_t> programmed;
  int erases = 0;

 private:
  uint8_t& At(int32_t address);
  void Strobe(const ProgrammerModel& model);
  void Command(uint8_t command);

  std::vector<uint8_t> key_;
  std::vector<uint8_t> keyBytes_;
  bool open_ = false;
  bool reading_ = false;
  int32_t address_ = 0;
  uint8_t data_ = 0xFF;
  uint8_t last_ = 0;
};

// A W79E chip in its parallel programming mode on the W79E designs: the bus is
// FPGA port 1, the chip's pins are control lines 1..10. A fall of line 3 after
// it was high latches the bus: with line 1 and line 2 low an address byte (line
// 1 high: the high byte), with line 1 low and line 2 high a command; it steps
// the address during a read cycle (line 7 high) and after a program cycle. The
// 4-bit bus takes nibbles instead, as line 8 selects, and steps with line 5 low.
// A fall of line 4 runs a program command (1 the code, 65 the loader flash, 193
// the data flash) or the chip erase (6); CmdSampleLines reads from the area of
// the read command (0, 64, 192; 11 and 12 the identification) at the address.
// The configuration bytes are the code area's bytes at the module's address.
class W79eChip {
 public:
  enum class Bus { Bits8, Bits4 };
  W79eChip(ProgrammerModel& model, Bus bus);

  std::vector<uint8_t> memory;  // code area and configuration, 64 KiB
  std::vector<uint8_t> loader;  // LD flash and the W79E225 configuration, 64 KiB
  std::vector<uint8_t> data;    // the W79E225 data flash
  std::array<uint8_t, 3> identification = {0xDA, 0x51, 0x20};
  int erases = 0;

 private:
  void Line(const ProgrammerModel& model, int line, bool high);
  void Latch(const ProgrammerModel& model);
  void Program(const ProgrammerModel& model);
  uint8_t& At(uint8_t command);
  uint8_t Sample();

  Bus bus_;
  std::array<int, 11> level_{};  // -1 unknown, 0 low, 1 high
  int32_t address_ = 0;
  int command_ = -1;
  uint8_t nibble_ = 0;
};

// A W79E chip on the in-circuit designs: (0x66, v) shifts a byte in; after two
// address bytes seven command bits follow (0x60 a 0, 0x61 a 1). A sample
// (CmdSampleBus) reads the byte at the address for the command (0 code and
// configuration, 64 data flash, 11 the company ID 0xDA, 12 the device ID); the
// 0x60 that ends a read steps the address. 0x62 starts the pulse that programs
// the byte shifted before 0x64 (33 code and configuration, 97 data flash) or
// erases the chip (38); 0x63 ends it and steps the address.
class W79eIcpChip {
 public:
  explicit W79eIcpChip(ProgrammerModel& model);

  std::vector<uint8_t> memory;  // code area and configuration, 64 KiB
  std::vector<uint8_t> data;    // data flash, by its address from 0xFC00
  uint8_t company = 0xDA;
  std::array<uint8_t, 2> device = {0x25, 0x8A};
  int erases = 0;

 private:
  void Bit(int bit);
  uint8_t Read() const;
  uint8_t* Cell();

  std::vector<uint8_t> shifted_;
  int bits_ = -1;  // command bits collected, -1 when none are due
  int command_ = -1;
  int32_t address_ = 0;
  bool sampled_ = false;
  uint8_t data_ = 0xFF;
};

}  // namespace qeltest
