#pragma once
// Serial EEPROMs whose bus the modules make with single pin commands, seated on
// the programmer model: each chip follows the CmdPinHigh/CmdPinLow levels of its
// pins as the model runs them, and answers the sample opcode with its output pin
// in the sample bit, so that reads get what a real chip would give and writes
// change what later reads return.
//
//   qeltest::PinI2cEepromChip chip(model, 256, qeltest::PinI2cEepromChip::Form::Standard);
//   qeltest::MicrowireChip chip(model, qeltest::MicrowireChip::DesignPins(), 6, 16, 64);
//
// One chip on a model at a time; it leaves the model when it is destroyed.
#include <cstdint>
#include <string>
#include <vector>

#include "support/memory_chips.h"
#include "support/programmer_model.h"

namespace qeltest {

// A two-wire EEPROM on socket pins 21 (SDA) and 22 (SCL), sampled with
// CmdSamplePins (bit 3 = SDA). START and STOP are SDA edges while SCL is high; a
// bit is taken at each SCL rise, and the chip puts its output bits on SDA after
// SCL falls. Forms:
//  - Standard: the 24Cxx device byte 0xA0 | block << 1 | read, one address byte
//    (chips of 2 KiB and less, A8..A10 in the device byte) or two, each byte
//    followed by an acknowledge clock; written bytes take effect at STOP.
//  - OneByte: the X24C01's command byte address << 1 | read, with acknowledge
//    clocks; written bytes take effect at STOP.
//  - Command24C00: the 24C00's command byte (address in bits 2..5, bit 7 read,
//    bit 6 write) with no acknowledge clock; a written byte takes effect at once.
class PinI2cEepromChip {
 public:
  enum class Form { Standard, OneByte, Command24C00 };
  PinI2cEepromChip(ProgrammerModel& model, int32_t size, Form form);
  ~PinI2cEepromChip();
  PinI2cEepromChip(const PinI2cEepromChip&) = delete;
  PinI2cEepromChip& operator=(const PinI2cEepromChip&) = delete;

  std::vector<uint8_t> memory;  // erased: 0xFF
  std::vector<MemoryWrite> writes;
  std::vector<uint8_t> commandBytes;  // the first byte after each START
  int stops = 0;

 private:
  void Pin(int pin, bool high);
  void Byte(uint8_t byte);
  bool Output() const;

  ProgrammerModel& model_;
  Form form_;
  bool sda_ = true;
  bool scl_ = true;
  bool started_ = false;
  bool sending_ = false;  // the chip drives SDA with a data byte
  int bits_ = 0;          // clocks of the byte in progress
  uint8_t value_ = 0;
  int byteIndex_ = 0;  // bytes since START
  bool reading_ = false;
  bool writing_ = false;
  int addressBytes_ = 0;
  int32_t counter_ = 0;
  uint8_t out_ = 0xFF;
  int outBit_ = 7;
  std::vector<MemoryWrite> pending_;
};

// A Microwire EEPROM (93Cxx, 93Sxx): CS high selects it; on each SK rise while
// selected it takes DI, from the first 1 (the start bit): two opcode bits, the
// address, and for WRITE and WRAL the data. READ (10) puts the addressed cell on
// DO bit by bit, most significant first, one bit per SK rise after the address;
// with PRE high it reads the protect register instead. WRITE (01), ERAL (00 10)
// and WRAL (00 01) take effect when CS falls, while EWEN (00 11) holds and, on a
// chip with a PE pin, PE was high at the last clock; EWDS (00 00) ends EWEN.
// On a chip with a PRE pin, the instructions taken while PRE is high work on the
// protect register, each with PE high at its last clock: 00 11 (protect-register
// enable) allows the next one, 01 with an address writes the register (the words
// from that address up refuse writes and erases), 11 with all address bits set
// clears it (all ones: nothing protected).
// DO is answered in `sampleBit` of each sample.
class MicrowireChip {
 public:
  struct Pins {
    int cs = 17;
    int sk = 18;
    int di = 19;
    int org = 22;  // 0: the chip has no ORG pin
    int pe = 0;    // 93Sxx: program enable (chip pin 6)
    int pre = 0;   // 93Sxx: protect register select (chip pin 7)
    uint8_t sampleOpcode = 0x01;  // CmdSampleBus
    int sampleBit = 0;
  };
  // The Microwire design: chip at socket pins 17..24, CmdSampleBus bit 0.
  static Pins DesignPins();
  // The socket variant: chip at socket pins 15..18 and 23..26, CmdSamplePins bit 1.
  static Pins SocketPins();
  // The 93Sxx: PE on socket pin 22, PRE on 23, no ORG.
  static Pins ProtectPins();

  MicrowireChip(ProgrammerModel& model, Pins pins, int addrBits, int dataBits, int cells);
  ~MicrowireChip();
  MicrowireChip(const MicrowireChip&) = delete;
  MicrowireChip& operator=(const MicrowireChip&) = delete;

  // An instruction as the chip took it, when CS fell.
  struct Instruction {
    std::string name;  // "READ", "WRITE", "ERASE", "EWEN", "EWDS", "ERAL", "WRAL"
    int address = 0;
    uint32_t data = 0;
    int bits = 0;  // bits clocked after the start bit
    bool operator==(const Instruction&) const = default;
  };

  std::vector<uint16_t> memory;  // erased: all ones
  // The first protected word address (all ones: none); a read with PRE high
  // answers it.
  uint16_t protectRegister = 0xFFFF;
  std::vector<Instruction> instructions;
  int orgMismatches = 0;  // instructions with ORG at the other organisation's level
  bool writeEnabled = false;

 private:
  void Clock();
  void Deselect();
  // An instruction taken with PRE high: the protect register's (a name for it).
  std::string ProtectInstruction(int opcode, int address, bool pe);
  bool Protected(size_t cell) const { return pins_.pre != 0 && cell >= protectRegister; }
  bool Level(int pin) const;

  ProgrammerModel& model_;
  Pins pins_;
  int addrBits_;
  int dataBits_;
  bool selected_ = false;
  bool sk_ = false;
  bool started_ = false;
  std::vector<int> bits_;
  bool peAtLastClock_ = false;
  bool protectEnabled_ = false;  // the protect-register enable was taken last
  bool outputting_ = false;
  int outIndex_ = 0;
  uint16_t out_ = 0;
};

}  // namespace qeltest
