#pragma once
// The shift register of a chip on the serial programming designs, seated behind
// the programmer model: it takes the bits shifted in on MOSI (a whole byte by the
// design's shift command 0x66, or one bit per rising SCK after the line commands
// 0x64/0x65 and 0x63) while it shifts its answer out on MISO, most significant bit
// first; a sample command (CmdSampleBus, CmdSampleLines) queues the last 8 MISO
// bits as one reply byte. A chip kind says what it answers and what a byte does
// (Output, ByteIn): the AT89S chips (At89sSerialChip) and the AVR chips
// (AvrSerialChip).
#include <cstdint>

#include "support/programmer_model.h"

namespace qeltest {

class SerialShiftChip {
 public:
  virtual ~SerialShiftChip() = default;
  SerialShiftChip(const SerialShiftChip&) = delete;
  SerialShiftChip& operator=(const SerialShiftChip&) = delete;

  bool answers = true;    // false: no chip on the cable; nothing is taken, MISO stays low
  bool fastShift = true;  // false: the chip follows hand-clocked bits only

 protected:
  explicit SerialShiftChip(ProgrammerModel& model);

  // The byte the chip shifts out over the next 8 clocks (asked at the first of them).
  virtual uint8_t Output() const = 0;
  // A whole byte shifted in.
  virtual void ByteIn(uint8_t byte) = 0;

  // One clock: `bit` in on MOSI, the next answer bit out on MISO.
  void ShiftBit(int bit);
  // Eight clocks, most significant bit first.
  void ShiftByte(uint8_t byte);
  // A reset of the serial interface: the next clock begins a new byte.
  void RestartFraming() { bits_ = 0; }
  // The last 8 MISO bits.
  uint8_t Miso() const { return miso_; }
  void SetMosi(int bit) { mosi_ = bit; }
  int Mosi() const { return mosi_; }

  ProgrammerModel& model_;

 private:
  uint8_t in_ = 0;
  uint8_t out_ = 0;
  int bits_ = 0;
  uint8_t miso_ = 0;
  int mosi_ = 0;
};

}  // namespace qeltest
