/*
 * Simulates the serial programming instructions of three chip kinds that differ in header lengths,
 * page sizes and erase codes. ByteIn gathers bytes in current_ until Length says the instruction
 * is complete, then logs it, applies its effect and starts afresh. Output works out the reply from
 * the bytes gathered so far, so both depend on current_ beginning with an opcode.
 */
#include "support/at89s_serial_chip.h"

#include <algorithm>

namespace qeltest {

At89sSerialChip::At89sSerialChip(ProgrammerModel& model, Kind kind, int32_t size)
    : SerialShiftChip(model), memory(static_cast<size_t>(size), 0xFF), kind_(kind) {}

size_t At89sSerialChip::ReadHeader() const { return kind_ == Kind::S52 ? 2 : 3; }
size_t At89sSerialChip::ReadCount() const { return kind_ == Kind::S52 ? 256 : 64; }
size_t At89sSerialChip::WriteHeader() const { return kind_ == Kind::S8253 ? 3 : 2; }
size_t At89sSerialChip::WriteCount() const { return kind_ == Kind::S8253 ? 64 : 256; }

// Needs the header complete. With a low address byte, 0x12 0x40 gives 0x1240; without one, 0x12
// gives 0x1200.
int32_t At89sSerialChip::PageAddress() const {
  const bool withLow = current_[0] == 0x30 ? ReadHeader() == 3 : WriteHeader() == 3;
  return current_[1] * 256 + (withLow && current_.size() > 2 ? current_[2] : 0);
}

size_t At89sSerialChip::Length() const {
  switch (current_[0]) {
    case 0xAC:
      // Asked again after each byte, so the length may drop from 4 to 3 once the second byte is
      // known.
      if (kind_ == Kind::S8252 && current_.size() > 1 && (current_[1] == 0x53 || current_[1] == 0x04)) return 3;
      return 4;
    case 0x28:
    case 0x24:
    case 0x21:
      return 4;
    case 0x30:
      return ReadHeader() + ReadCount();
    case 0x50:
      return WriteHeader() + WriteCount();
    default:
      // The opcode's top five bits are the high address: 0x29 then 0x10 reads 0x0510.
      if (kind_ == Kind::S8252 && (current_[0] & 0x07) == 0x01) return 3;
      return 1;
  }
}

uint8_t At89sSerialChip::Output() const {
  // MISO idles high between instructions and through instructions it does not know.
  if (current_.empty()) return 0xFF;
  // Counts the bytes already in, so it is also the index of the byte now being answered.
  const size_t at = current_.size();
  const uint8_t op = current_[0];
  auto sig = [this](int32_t a) {
    const auto found = signature.find(a);
    return found == signature.end() ? uint8_t{0} : found->second;
  };
  auto byteAt = [this](int32_t a) { return a < static_cast<int32_t>(memory.size()) ? memory[a] : uint8_t{0xFF}; };
  switch (op) {
    case 0xAC:
      return kind_ == Kind::S8253 && at == 2 && current_[1] == 0x53 ? 0x53 : 0;
    case 0x28:
      return at == 3 ? sig(kind_ == Kind::S8253 ? current_[2] : current_[1]) : 0;
    case 0x24:
      return at == 3 ? lockByte : 0;
    case 0x21:
      return at == 3 ? fuseByte : 0;
    case 0x30:
      return at >= ReadHeader() ? byteAt(PageAddress() + static_cast<int32_t>(at - ReadHeader())) : 0;
    default:
      if (kind_ == Kind::S8252 && (op & 0x07) == 0x01) return at == 2 ? byteAt((op >> 3) * 256 + current_[1]) : 0;
      return 0xFF;
  }
}

void At89sSerialChip::ByteIn(uint8_t byte) {
  current_.push_back(byte);
  const uint8_t op = current_[0];
  if (op == 0x50 && current_.size() > WriteHeader()) {
    // The new byte is already in current_, so the first data byte gets offset 0. Data is stored as
    // it arrives, before the page is complete.
    const int32_t address = PageAddress() + static_cast<int32_t>(current_.size() - WriteHeader() - 1);
    if (address < static_cast<int32_t>(memory.size())) memory[address] = byte;
  }
  if (current_.size() < Length()) return;
  std::vector<uint8_t> done = current_;
  // Page instructions are logged by their header alone, without the data.
  if (op == 0x30 || op == 0x50) done.resize(op == 0x30 ? ReadHeader() : WriteHeader());
  instructions.push_back(done);
  if (op == 0xAC) {
    const uint8_t what = current_[1];
    if ((kind_ != Kind::S8252 && what == 0x80) || (kind_ == Kind::S8252 && what == 0x04)) {
      std::fill(memory.begin(), memory.end(), 0xFF);
      lockByte = 0;
      ++erases;
    } else if ((what & 0xE0) == 0xE0) {
      if (kind_ == Kind::S8253) {
        lockByte = what & 0x07;
      } else if ((what & 0x03) != 0) {
        // Modes 1, 2 and 3 set bits 2, 3 and 4 (0xE1 sets 0x04), which add up until an erase
        // clears them.
        lockByte = static_cast<uint8_t>(lockByte | (1 << ((what & 0x03) + 1)));
      }
    } else if ((what & 0xF0) == 0x10) {
      fuseByte = what & 0x0F;
    }
  }
  current_.clear();
}

}  // namespace qeltest
