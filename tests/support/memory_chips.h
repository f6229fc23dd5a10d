#pragma once
// Memory chips seated on the programmer model, for tests that run module
// operations end to end, and a reply builder that serves a chip image to scripted
// reads. Each chip watches the command stream the model receives (pins, ports,
// control lines and the loaded design's commands) and answers the design's reads
// from its memory, so that Read, Blank and Verify get what a real chip would give
// and Write and Erase change what later reads return.
//
//   qeltest::ParallelMemoryChip chip(model, 0x8000, qeltest::ParallelMemoryChip::EpromAddressPins());
//   chip.program = {.pin = 26, .activeHigh = false, .vppPin = 7};
//   ... run the module ...
//   EXPECT_EQ(chip.memory[0x123], codeBuffer[0x123]);
//
// One chip (or reply builder) on a model at a time; it leaves the model when it is
// destroyed.
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "support/programmer_model.h"

namespace qeltest {

// A reply builder: every `opcode` the model runs appends the next
// `bytesPerCommand` bytes of `image` (0xFF past its end) to the reply, from
// `position` on: a raw block per block-read opcode, a byte per serial receive, a
// word per PIC word read.
class ImageReplies {
 public:
  ImageReplies(ProgrammerModel& model, uint8_t opcode, int32_t bytesPerCommand, std::vector<uint8_t> image);
  ~ImageReplies();
  ImageReplies(const ImageReplies&) = delete;
  ImageReplies& operator=(const ImageReplies&) = delete;

  std::vector<uint8_t> image;
  size_t position = 0;
  ProgrammerModel& model;
  uint8_t opcode;
  int commands = 0;  // opcodes answered
};

// A write as the chip took it.
struct MemoryWrite {
  int32_t address;
  uint8_t data;
  bool operator==(const MemoryWrite&) const = default;
};

// The address a chip of `size` bytes (a power of two) sees on the universal
// parallel design: the low byte from port 1 (bit-reversed), A8 and up from
// `addressPins` driven high, and `steps` design steps (0x28, 0x53) counted
// within the 1024-byte block.
int32_t UniversalParallelAddress(const ProgrammerModel& model, const std::vector<int32_t>& addressPins,
                                 int32_t steps, int32_t size);

// A byte-wide EPROM or JEDEC flash on the universal parallel design: the low
// address byte from port 1 (bit-reversed), the higher bits from its address pins,
// the design's own steps (0x28) within the 1024-byte block, the 1024-byte block
// read (0x27). An EPROM programs the port-2 byte at the end of a pulse on its
// program pin while VPP is routed to its VPP pin; a JEDEC flash takes the
// command cycles (0x29 at 0x5555, 0x2A at 0x2AAA) and the WE strobe (0x2B):
// AA 55 A0 and a strobe program a byte, AA 55 80 AA 55 10 erase the chip. With VPP
// on socket pin 30 (A9 at high voltage) reads give the signature bytes.
class ParallelMemoryChip {
 public:
  // Socket pins of A8, A9 ... as the modules drive them.
  static std::vector<int32_t> EpromAddressPins();  // 27xx: A8..A19
  static std::vector<int32_t> FlashAddressPins();  // 29F: A8..A18
  static std::vector<int32_t> Flash28PinAddressPins();  // 28-pin flash: A8..A14

  ParallelMemoryChip(ProgrammerModel& model, int32_t size, std::vector<int32_t> addressPins);
  ~ParallelMemoryChip();
  ParallelMemoryChip(const ParallelMemoryChip&) = delete;
  ParallelMemoryChip& operator=(const ParallelMemoryChip&) = delete;

  int32_t Address() const;

  struct ProgramPulse {
    int32_t pin = 0;  // 0: no EPROM programming
    bool activeHigh = false;
    int32_t vppPin = 0;
  };
  ProgramPulse program;
  bool jedecCommands = false;
  // A 28F-command flash: each WE# strobe (0x2B) writes the port-2 byte as a
  // command; 0x40 and the next strobe program the byte, 0x20 or 0x30 twice erase
  // the chip, 0x20 and 0xD0 erase the 256-byte sector addressed.
  bool commands28F = false;
  // A page-write flash: each page byte (0x53) stores its byte at the address and
  // steps it; CmdExtended 25 stores the uploaded bytes from the address upward.
  bool pageWrites = false;
  int uploadedPages = 0;

  std::vector<uint8_t> memory;           // erased: 0xFF
  std::map<int32_t, uint8_t> signature;  // bytes read with A9 at high voltage
  // What a program cycle stores (default: the byte ANDed into the cell); a weak
  // cell stores something else.
  std::function<uint8_t(int32_t address, uint8_t value)> programmed;
  std::vector<MemoryWrite> writes;
  int erases = 0;

 private:
  void Watch(const ProgrammerModel::Bytes& command);
  void Program();
  void Command(int32_t address, uint8_t data);
  void Store(int32_t address, uint8_t value);

  ProgrammerModel& model_;
  std::vector<int32_t> addressPins_;
  int32_t steps_ = 0;
  int programLevel_ = -1;
  std::vector<std::pair<int32_t, uint8_t>> cycles_;  // JEDEC cycles since the last completed command
  bool programArmed_ = false;
  uint8_t command28F_ = 0;  // the 28F command waiting for its second write
  void Command28F(uint8_t data);
};

// A 24Cxx I2C EEPROM on the I2C design: START (0x1E), bytes in (0x3A) and out
// (0x3B), and the STOP made by the control lines (line 1 SDA rising while line 2,
// SCL, is high). After START the device byte 0xA0 | block << 1 | read, then one
// address byte (chips of 2 KiB and less, block bits A8..A10 in the device byte) or
// two; a byte whose top bits are not 0xA0 is the one-byte form of the 24C01A
// (address << 1 | read). Written bytes take effect at STOP, wrapping within the
// chip's page; reads run on from the address counter.
class I2cEepromChip {
 public:
  I2cEepromChip(ProgrammerModel& model, int32_t size, int32_t pageSize);
  ~I2cEepromChip();
  I2cEepromChip(const I2cEepromChip&) = delete;
  I2cEepromChip& operator=(const I2cEepromChip&) = delete;

  std::vector<uint8_t> memory;  // erased: 0xFF
  int32_t counter = 0;          // the chip's address counter
  std::vector<MemoryWrite> writes;
  int stops = 0;

 private:
  void Byte(uint8_t byte);
  void ControlLines(uint8_t value);

  ProgrammerModel& model_;
  int32_t pageSize_;
  bool sda_ = true;
  bool scl_ = true;
  int phase_ = 0;  // bytes since START
  bool reading_ = false;
  int addressBytes_ = 0;
  std::vector<MemoryWrite> pending_;
};

// A chip on the SPI designs as it sees the command stream: control line 4 low
// selects it and high again ends the instruction (Deselect, only while it is
// selected); SpiSend bytes reach it while it is selected, and every SpiReceive
// is answered (0xFF while it is not). VCC switched on calls PowerUp.
class SpiBusChip {
 public:
  SpiBusChip(const SpiBusChip&) = delete;
  SpiBusChip& operator=(const SpiBusChip&) = delete;

 protected:
  explicit SpiBusChip(ProgrammerModel& model);
  virtual ~SpiBusChip();

  virtual void PowerUp() = 0;
  virtual void Select() = 0;
  virtual void Deselect() = 0;
  virtual void Send(uint8_t byte) = 0;
  virtual uint8_t Receive() = 0;

  ProgrammerModel& model_;

 private:
  bool selected_ = false;
  bool powered_ = false;
};

// An SST25VF-type SPI flash on the SPI design: control line 4 low selects it,
// bytes go in with 0x38 and come out with 0x39, deselecting ends an instruction.
// 0x03 reads from a 24-bit address; 0x06 and 0x04 set and clear write enable;
// 0x50 then 0x01 write the status register; 0xAF programs a byte at a 24-bit
// address and, while write enable holds, each further 0xAF the next byte
// (auto-address increment, ended by 0x04); 0x60 erases the chip; 0x90 reads the
// identification. While a block-protection bit (status bits 2..5) is set nothing
// is programmed or erased; power-up (VCC routed off and on) sets them again.
class SpiFlashChip : public SpiBusChip {
 public:
  SpiFlashChip(ProgrammerModel& model, int32_t size);

  std::vector<uint8_t> memory;  // erased: 0xFF
  uint8_t manufacturer = 0xBF;
  uint8_t device = 0x49;
  uint8_t status = 0x0C;
  std::vector<MemoryWrite> writes;
  int erases = 0;

 private:
  void PowerUp() override;
  void Select() override;
  void Deselect() override;
  void Send(uint8_t byte) override;
  uint8_t Receive() override;

  bool writeEnabled_ = false;
  bool autoIncrement_ = false;
  bool statusWriteEnabled_ = false;
  int32_t aaiAddress_ = 0;
  int32_t readAddress_ = 0;
  std::vector<uint8_t> instruction_;
};

}  // namespace qeltest
