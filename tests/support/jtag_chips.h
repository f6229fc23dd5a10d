#pragma once
// JTAG CPLDs behind the programmer model, on the JTAG designs' scans.
//
// A JtagChip follows the scans the design runs (the extended sub-codes 11 to 15):
// at a scan's begin its register captures; each batch of bytes shifted in is
// answered with as many captured bytes (appended to the reply queue, from which
// the design's ScanDrop removes them again), bit 0 first; at the scan's end the
// chip takes the bits shifted in (an instruction, or the data register of the
// instruction in force). Bits beyond a register read 1, and without a chip every
// capture reads 0xFF.
//
//   qeltest::Xc95xxChip chip(model, 32);
//   chip.rows[0x10] = {...};
//   ... run the module ...
//   EXPECT_EQ(chip.programmed.size(), 15u);
#include <cstdint>
#include <map>
#include <vector>

#include "support/programmer_model.h"

namespace qeltest {

class JtagChip {
 public:
  using Bytes = std::vector<uint8_t>;

  explicit JtagChip(ProgrammerModel& model);
  virtual ~JtagChip() = default;
  JtagChip(const JtagChip&) = delete;
  JtagChip& operator=(const JtagChip&) = delete;

  bool present = true;
  // Every scan completed: whether it was an instruction scan, its bit count and
  // the bytes shifted in.
  struct Scan {
    bool instruction;
    int bits;
    Bytes bytes;
  };
  std::vector<Scan> scans;

 protected:
  // What the register of the scan beginning captures (bit 0 of byte 0 first). The
  // bytes shifted in so far are given, so that a register can answer for the
  // address it is handed within the same batch.
  virtual Bytes Capture(bool instruction, const Bytes& shiftedSoFar) = 0;
  // The scan ended with these bits shifted in.
  virtual void Update(bool instruction, const Bytes& bytes, int bits) = 0;

 private:
  void OnExtended(ProgrammerModel& model, const Bytes& command);
  void Answer(ProgrammerModel& model, size_t count);

  bool instruction_ = false;
  Bytes shifted_;
  size_t answered_ = 0;
  int lastBits_ = 8;
};

// A 9500-type CPLD: 8-bit instructions (16-bit with a C8051F's identification
// instruction), rows of `dataBits` data bits addressed by the row scans.
class Xc95xxChip : public JtagChip {
 public:
  Xc95xxChip(ProgrammerModel& model, int dataBits);

  Bytes idCode = {0x93, 0x20, 0x50, 0x09};
  uint16_t idInstruction = 0xFE;
  // The erase passes (0xEC, then 0xED) end at these polls (1 = the first); 0 never.
  int eraseDonePoll[2] = {1, 1};
  // Row data scan images (bytes 0 .. dataBits / 8, control bits and the address
  // bits of the last byte cleared) by row address; rows not here read as
  // defaultRow (empty: 0).
  std::map<int32_t, Bytes> rows;
  Bytes defaultRow;
  // Every row programmed (instruction 0xEA): its address, control bits and image.
  struct Programmed {
    int32_t address;
    int control;
    Bytes image;
  };
  std::vector<Programmed> programmed;
  int polls[2] = {0, 0};  // erase polls seen in each pass (after the scan that starts it)

 protected:
  Bytes Capture(bool instruction, const Bytes& shiftedSoFar) override;
  void Update(bool instruction, const Bytes& bytes, int bits) override;

 private:
  int32_t AddressOf(const Bytes& bytes) const;
  Bytes MaskedImage(const Bytes& bytes) const;

  int dataBits_;
  uint16_t instruction_ = 0xFF;
  int32_t lastReadAddress_ = 0;
  bool started_[2] = {false, false};  // the scan that starts each erase pass came
};

// An M4A5 CPLD: 6-bit instructions, an 80-bit row-address register and a 378-bit
// data register. A row is stored as the data register reads it back (bit n of
// the capture); programming row a from the data register d stores bit n :=
// d[(373 - n) mod 384], so that the module's reorder gives back what it wrote
// (register bits from 378 on count as 1).
class M4a5Chip : public JtagChip {
 public:
  static constexpr int kRows = 80;
  static constexpr int kDataBits = 378;

  explicit M4a5Chip(ProgrammerModel& model);

  Bytes idCode = {0x17, 0x60, 0x00, 0x17};
  Bytes userCode = {0x11, 0x22, 0x33, 0x44};
  std::vector<std::vector<bool>> rows;  // kRows rows of kDataBits bits; erased: 1
  bool protectedChip = false;
  int erases = 0;
  std::vector<int> programmedRows;  // in programming order

  // The bits the module's reorder gives for a row that holds these buffer bits.
  void StoreBufferRow(int row, const uint8_t* bytes);

 protected:
  Bytes Capture(bool instruction, const Bytes& shiftedSoFar) override;
  void Update(bool instruction, const Bytes& bytes, int bits) override;

 private:
  std::vector<int> SelectedRows() const;

  uint8_t instruction_ = 0x3F;
  Bytes address_;
  std::vector<bool> data_;
};

}  // namespace qeltest
