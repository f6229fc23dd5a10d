/*
 * Plays a page-programmed SPI memory behind the bus callbacks of its base class. Send gathers the
 * bytes of one selection in instruction_, and the first of them decides what the rest mean.
 * Receive answers reads while the chip is still selected, whereas programs, erases, status writes
 * and write enable take effect in Deselect, when the instruction is complete. The write-enable
 * flag and the busy count outlast a selection, so a program needs a write enable sent in an
 * earlier selection of its own.
 */
#include "support/spi_page_chip.h"

#include <algorithm>

namespace qeltest {

SpiPageChip::SpiPageChip(ProgrammerModel& model, int32_t size, int32_t pageSize, Addressing addressing)
    : SpiBusChip(model), memory(static_cast<size_t>(size), 0xFF), pageSize_(pageSize), addressing_(addressing) {}

void SpiPageChip::PowerUp() {
  writeEnabled_ = false;
  busyLeft_ = 0;
  if (protectAtPowerUp) status = static_cast<uint8_t>(status | 0x0C);
}

void SpiPageChip::Select() {
  instruction_.clear();
  idIndex_ = 0;
}

int SpiPageChip::AddressBytes() const {
  switch (addressing_) {
    case Addressing::Three:
      return 3;
    case Addressing::Two:
      return 2;
    default:
      return 1;
  }
}

// Folds 0x0B into 0x03 and 0x0A into 0x02, so the callers compare one value for each instruction.
// AddressOf still looks at the unfolded byte, where bit 3 carries address bit 8.
uint8_t SpiPageChip::Base(uint8_t instruction) const {
  if (addressing_ == Addressing::Bit8InInstruction && (instruction == 0x0B || instruction == 0x0A)) {
    return static_cast<uint8_t>(instruction & ~0x08);
  }
  return instruction;
}

// Needs the instruction byte and all address bytes in `bytes`; the callers check the size first.
// High byte first: 0x03 0x01 0x02 with two address bytes gives 0x0102, and 0x0B 0x20 with bit 8 in
// the instruction gives 0x120.
int32_t SpiPageChip::AddressOf(const std::vector<uint8_t>& bytes) const {
  int32_t address = 0;
  for (int i = 1; i <= AddressBytes(); ++i) address = address << 8 | bytes[static_cast<size_t>(i)];
  if (addressing_ == Addressing::Bit8InInstruction && (bytes[0] & 0x08) != 0) address |= 0x100;
  return address;
}

void SpiPageChip::Send(uint8_t byte) {
  instruction_.push_back(byte);
  // The size matches once, at the last address byte, so bytes clocked in later do not move a read
  // under way.
  if (Base(instruction_[0]) == 0x03 && instruction_.size() == static_cast<size_t>(AddressBytes()) + 1) {
    readAddress_ = AddressOf(instruction_);
  }
}

uint8_t SpiPageChip::Receive() {
  if (instruction_.empty()) return 0xFF;
  const uint8_t instruction = Base(instruction_[0]);
  if (instruction == 0x05) {
    ++statusReads;
    uint8_t value = status;
    if (writeEnabled_) value = static_cast<uint8_t>(value | 0x02);
    if (busyLeft_ > 0) {
      --busyLeft_;
      value = static_cast<uint8_t>(value | 0x01);
    }
    return value;
  }
  if (instruction == 0x9F) return id[static_cast<size_t>(idIndex_++ % 4)];
  if (instruction == 0x90 && instruction_.size() >= 4) return id[static_cast<size_t>(idIndex_++ % 2)];
  if (instruction == 0x03 && instruction_.size() > static_cast<size_t>(AddressBytes())) {
    return memory[static_cast<size_t>(readAddress_++) % memory.size()];
  }
  return 0xFF;
}

void SpiPageChip::Deselect() {
  if (instruction_.empty()) return;
  const uint8_t instruction = Base(instruction_[0]);
  const bool protectedChip = (status & 0x0C) != 0;
  if (instruction == 0x06) {
    writeEnabled_ = true;
  } else if (instruction == 0x04) {
    writeEnabled_ = false;
  } else if (instruction == 0x01) {
    if (instruction_.size() >= 2 && writeEnabled_ && !statusLocked) {
      // Bits 0 and 1 are dropped because Receive adds them from the live state; statusWrites keeps
      // the byte as sent.
      status = static_cast<uint8_t>(instruction_[1] & 0xFC);
      statusWrites.push_back(instruction_[1]);
    }
    writeEnabled_ = false;
  } else if (instruction == 0x02) {
    const size_t header = static_cast<size_t>(AddressBytes()) + 1;
    if (writeEnabled_ && !protectedChip && instruction_.size() > header) {
      const int32_t address = AddressOf(instruction_);
      pages.push_back(address);
      const int32_t page = pageSize_ > 0 ? pageSize_ : 1;
      const int32_t base = address - address % page;
      for (size_t i = header; i < instruction_.size(); ++i) {
        // With a 256-byte page and address 0x1FE, base is 0x100 and the third data byte lands at
        // 0x100 + (254 + 2) % 256 = 0x100, not at 0x200.
        const int32_t at = base + (address - base + static_cast<int32_t>(i - header)) % page;
        uint8_t& cell = memory[static_cast<size_t>(at) % memory.size()];
        cell = eeprom ? instruction_[i] : static_cast<uint8_t>(cell & instruction_[i]);
        writes.push_back({at, instruction_[i]});
      }
      busyLeft_ = busyPolls;
    }
    writeEnabled_ = false;
  } else if (eraseInstructions.count(instruction) != 0) {
    if (writeEnabled_ && !protectedChip) {
      std::fill(memory.begin(), memory.end(), 0xFF);
      ++erases;
      busyLeft_ = busyPolls;
    }
    writeEnabled_ = false;
  }
}

}  // namespace qeltest
