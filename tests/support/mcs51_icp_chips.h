#pragma once
// 8051 chips reached over a serial or in-circuit programming interface, seated
// behind the programmer model: each takes the design commands its design gives
// (C2 strobes, Megawin frames, LPC90x and lp76x command bytes), keeps its flash
// and answers the reads.
//
//   qeltest::C2Chip chip(model, 0x4000);
//   chip.deviceId = 0x0A;
//   ... run the module ...
//   EXPECT_EQ(chip.memory[0x123], codeBuffer[0x123]);
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "support/programmer_model.h"

namespace qeltest {

// A C8051F chip on the C2 designs. Strobes form frames: START, two instruction
// bits (least significant first: 0 data read, 1 data write, 2 address read, 3
// address write) and the frame's fields; data and addresses travel least
// significant bit first. A data write to FPDAT (0xB4) drives the flash
// programming interface: 0x06 block read, 0x07 block write, 0x03 device erase,
// each answered with 0x0D, then the address high and low byte and the length.
class C2Chip {
 public:
  C2Chip(ProgrammerModel& model, int32_t size);

  std::vector<uint8_t> memory;  // erased: 0xFF
  uint8_t deviceId = 0x0A;
  uint8_t revision = 0x02;
  bool present = true;           // false: every read gives 0xFF
  bool neverReady = false;       // true: InBusy stays set, OutReady never comes
  int busyPolls = 0;             // address reads that show InBusy before it clears
  uint8_t commandAnswer = 0x0D;  // the answer to a command byte ("Error 01" when not 0x0D)
  uint8_t addressAnswer = 0x0D;  // the answer to address and length ("Error 02")
  uint8_t eraseAnswer = 0x0D;    // the answer to the device-erase command
  int erases = 0;
  std::vector<uint8_t> fpctlWrites;        // values written to FPCTL (0x02)
  std::vector<uint8_t> addressesWritten;   // every address write, as the chip took it
  std::vector<int32_t> blockReads;         // the address of every block read accepted, in order
  std::vector<int32_t> blockWrites;        // ... and of every block write

 private:
  enum class Field { Idle, Instruction, Frame };
  void Strobe(int bit);
  void DataWritten(uint8_t value);
  void Flash(uint8_t value);
  uint8_t DataRead();
  uint8_t Status();

  ProgrammerModel& model_;
  Field field_ = Field::Idle;
  int instruction_ = 0;
  int bitsLeft_ = 0;
  int bitIndex_ = 0;
  uint8_t shift_ = 0;
  uint8_t address_ = 0;
  uint8_t readByte_ = 0;
  std::deque<uint8_t> output_;
  // The flash interface: the command and the bytes that followed it.
  uint8_t command_ = 0;
  std::vector<uint8_t> parameters_;
  int32_t blockAddress_ = 0;
  int32_t blockLeft_ = 0;
};

// A Megawin chip on its two-wire designs. A frame runs from a start (SDA low,
// then SCL low) to a stop (SDA low, SCL high, SDA high); every byte carries a
// ninth bit. Frames 0x80 a0 a1 a2 set the address, 0x88 v latches a byte, 0x84
// 0xC9 programs it, 0x84 0x84 and 0x84 0x85 right after the address erase the
// page there (512 bytes, or all option bytes at 0xFFF000), 0x84 0xF0 then a
// frame 0x47 reads from the address on. CmdSampleLines answers the ninth bit
// the chip drives (1 after 0xFF, else 0; always 1 without a chip).
class MegawinChip {
 public:
  explicit MegawinChip(ProgrammerModel& model);

  std::vector<uint8_t> memory;                // 64 KiB, erased: 0xFF
  std::map<int32_t, uint8_t> options;         // 0xFFF000..: erased 0xFF
  bool present = true;
  std::vector<int32_t> erasedPages;           // page addresses in order
  std::vector<std::pair<int32_t, uint8_t>> programmed;  // (address, value) in order
  int badNinthBits = 0;                       // address bytes whose ninth bit is not the next address bit

 private:
  void FrameEnd();
  uint8_t ReadAt(int32_t address) const;
  void ProgramAt(int32_t address, uint8_t value);

  ProgrammerModel& model_;
  std::vector<std::pair<uint8_t, int>> frame_;  // (byte, ninth bit)
  uint8_t lastLine_ = 0;
  uint8_t lineBefore_ = 0;
  bool inFrame_ = false;
  int32_t address_ = 0;
  uint8_t latch_ = 0;
  bool reading_ = false;
  bool readPrepared_ = false;
  int32_t readAt_ = 0;
  bool addressSet_ = false;         // the last frame set the address
  bool armedAfterAddress_ = false;  // 0x84 0x84 followed it: 0x84 0x85 erases
};

// An LPC90x chip on its byte engine: command bytes arrive bit-reversed (8 address
// low, 10 address high, 14 control, 12 configuration data, 4 page data) and the
// answers of 13 (configuration byte), 5 (blank result) and 15 (status) go back
// bit-reversed.
class Lpc90xChip {
 public:
  Lpc90xChip(ProgrammerModel& model, int32_t size);

  std::vector<uint8_t> memory;     // erased: 0xFF
  uint8_t config[19] = {};         // configuration bytes; 16-18 identification
  uint8_t status = 0xF0;           // the controller status after a command
  std::map<int, uint8_t> configStatus;  // a status of its own for a configuration byte
  int erases = 0;
  std::vector<std::vector<uint8_t>> commands;  // every command byte with its data byte, as the chip took them

 private:
  void Byte(uint8_t value);
  void Control(uint8_t value);
  uint8_t Answer(uint8_t command);

  ProgrammerModel& model_;
  int pendingCommand_ = -1;  // a command waiting for its data byte
  uint8_t queryCommand_ = 0;
  uint8_t addressLow_ = 0;
  uint8_t addressHigh_ = 0;
  uint8_t control_ = 0;
  std::vector<uint8_t> page_;
  uint8_t lastStatus_ = 0xF0;
};

// A P89LPC932 on its design of two ports: port 0 selects a flash-controller
// register (0 address low, 1 address high, 2 data, 3 control) and, while control
// line 1 is low, a pulse of control line 3 after a write of port 1 writes port
// 1's byte into it; writes of the data register fill the page (a control byte
// of 0x00 starts it anew). Line 1 rising runs the control byte written since it
// fell: 0x48 programs the page at the address, 0x72 erases, 0x6C reads
// configuration bytes from the address low byte on (or, after a data write,
// writes that byte there), 0x80 reads the flash from the address on. A sample
// (CmdSampleLines) with the data register selected reads the next byte; with
// another register the status (0x00: ready).
class Lpc932Chip {
 public:
  Lpc932Chip(ProgrammerModel& model, int32_t size);

  std::vector<uint8_t> memory;  // erased: 0xFF
  uint8_t config[19] = {};      // configuration bytes; 16-18 identification
  int erases = 0;

 private:
  void Strobe(const ProgrammerModel& model);
  void Run();

  uint8_t registers_[4] = {};
  bool portWritten_ = false;
  bool commandWritten_ = false;
  bool readingConfig_ = false;
  int32_t pointer_ = 0;
  std::vector<uint8_t> page_;
};

// A P87LPC76x chip on the lp76x designs: 8 and 10 set the address low and high
// byte, 4 reads the byte there (0x30 gives it), 6 steps the address, 2 v 12 ...
// 14 programs v (one-time programmable: bits only go from 1 to 0).
class Lp76xChip {
 public:
  explicit Lp76xChip(ProgrammerModel& model);

  std::vector<uint8_t> memory;  // the whole 64 KiB map: code, 0xFC30 identification, user, configuration
  std::vector<int32_t> programmedAt;  // addresses programmed, in order

 private:
  void Byte(uint8_t value);

  ProgrammerModel& model_;
  int pendingCommand_ = -1;
  int32_t address_ = 0;
  uint8_t latch_ = 0;
  uint8_t readLatch_ = 0xFF;
  bool programStarted_ = false;
};

}  // namespace qeltest
