#pragma once
// A page-programmed SPI memory on the SPI designs ("at25spi.bit" and kin): SPI
// flash of the AT26DF kind and 25-series SPI EEPROMs. Control line 4 low selects
// it, bytes go in with 0x38 and come out with 0x39, deselecting ends an
// instruction.
//
//   0x03 read (0x0B with address bit 8 where the address is one byte and bit 8
//        rides in the instruction), 0x02 / 0x0A page program, each with the
//        address as the chip takes it (three, two or one byte);
//   0x06 write enable; 0x01 write status register (needs write enable);
//   0x05 read status register: bit 0 busy, bit 1 write enabled, the rest as
//        written;
//   an erase instruction of `eraseInstructions` erases the chip;
//   0x9F four identification bytes; 0x90 and three address bytes the
//        manufacturer and device bytes in turn.
// A program or erase needs write enable and no block-protection bit (status
// bits 2 and 3); it ends write enable. Page data wrap within the page. After each
// program or erase the next `busyPolls` status reads show busy.
//
//   qeltest::SpiPageChip chip(model, 2048, 256, qeltest::SpiPageChip::Addressing::Three);
#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "support/memory_chips.h"
#include "support/programmer_model.h"

namespace qeltest {

class SpiPageChip : public SpiBusChip {
 public:
  enum class Addressing { Three, Two, One, Bit8InInstruction };

  SpiPageChip(ProgrammerModel& model, int32_t size, int32_t pageSize, Addressing addressing);

  std::vector<uint8_t> memory;  // erased: 0xFF
  bool eeprom = false;          // a program stores the byte (flash: ANDs it into the cell)
  bool protectAtPowerUp = false;  // power-up sets the block-protection bits
  bool statusLocked = false;      // status writes are ignored
  uint8_t status = 0;
  std::set<uint8_t> eraseInstructions = {0xC7, 0x60};
  std::array<uint8_t, 4> id = {0x1F, 0x45, 0x01, 0x00};
  int busyPolls = 0;
  std::vector<MemoryWrite> writes;
  std::vector<int32_t> pages;  // the address of every page program taken
  std::vector<uint8_t> statusWrites;
  int erases = 0;
  int statusReads = 0;

 private:
  void PowerUp() override;
  void Select() override;
  void Deselect() override;
  void Send(uint8_t byte) override;
  uint8_t Receive() override;
  int AddressBytes() const;
  int32_t AddressOf(const std::vector<uint8_t>& bytes) const;
  uint8_t Base(uint8_t instruction) const;

  int32_t pageSize_;
  Addressing addressing_;
  bool writeEnabled_ = false;
  int busyLeft_ = 0;
  int32_t readAddress_ = 0;
  int idIndex_ = 0;
  std::vector<uint8_t> instruction_;
};

}  // namespace qeltest
