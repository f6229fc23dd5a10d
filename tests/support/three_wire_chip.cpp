/*
 * Plays the chip inside the programmer model: a hook run after each command turns control-line
 * writes and transferred bytes into transfers. A falling edge starts a fresh in_, sent bytes
 * collect there, and Instruction and WordAddress read them back. Receive answers reads from words
 * as they come, while End stores a write on the rising edge.
 */
#include "support/three_wire_chip.h"

#include "link/protocol/command_stream.h"
#include "support/memory_design_opcodes.h"

namespace qeltest {

namespace {

constexpr uint8_t kSend = 0x38;
constexpr uint8_t kReceive = 0x39;
constexpr uint8_t kControlLines = 18;
constexpr uint8_t kTransferLine = 4;

uint8_t Reversed(uint8_t byte) {
  uint8_t reversed = 0;
  for (int bit = 0; bit < 8; ++bit) reversed = static_cast<uint8_t>(reversed | (byte >> bit & 1) << (7 - bit));
  return reversed;
}

}  // namespace

ThreeWireChip::ThreeWireChip(ProgrammerModel& model, int32_t count, Form form, int32_t addressStep)
    : words(static_cast<size_t>(count), 0xFFFF), model_(model), form_(form), addressStep_(addressStep) {
  model_.AddDesign(ThreeWireOpcodes());
  model_.AfterCommand([this](ProgrammerModel& m, const ProgrammerModel::Bytes& c) {
    if (c.size() >= 3 && c[0] == CmdWriteRegister && c[1] == kControlLines && (c[2] & 0x7F) == kTransferLine) {
      const bool high = (c[2] & 0x80) != 0;
      // Only a change of level counts, so a repeated low keeps the bytes already collected.
      if (!high && !open_) {
        in_.clear();
        readByte_ = 0;
      } else if (high && open_) {
        End();
      }
      open_ = !high;
    } else if (c[0] == kSend && c.size() >= 2 && open_) {
      in_.push_back(c[1]);
      // The address is taken once, as the second byte arrives; from then on Receive alone moves
      // readWord_.
      if (in_.size() == 2 && Instruction() == 0xA8) readWord_ = WordAddress();
    } else if (c[0] == kReceive) {
      m.AppendReply({open_ ? Receive() : static_cast<uint8_t>(0xFF)});
    }
  });
}

// The hook captured this, so an empty one replaces it before the chip goes away.
ThreeWireChip::~ThreeWireChip() { model_.AfterCommand({}); }

uint8_t ThreeWireChip::Instruction() const {
  if (form_ == Form::Ak64Sci) return static_cast<uint8_t>(in_[0] & 0xFC);
  if (words.size() == 512) return static_cast<uint8_t>(in_[0] & 0xFE);
  if (words.size() == 1024) return static_cast<uint8_t>(in_[0] & 0xFC);
  return in_[0];
}

// With 1024 words in Br90 form the two low address bits sit swapped in the instruction byte: 0xA9
// then 0x80 gives 1 << 2 | 1 << 1 | 0 = 6.
int32_t ThreeWireChip::WordAddress() const {
  if (form_ == Form::Ak64Sci) return ((in_[0] & 3) << 8 | in_[1]) / addressStep_;
  const int32_t rest = Reversed(in_[1]);
  if (words.size() == 512) return rest << 1 | (in_[0] & 1);
  if (words.size() == 1024) return rest << 2 | (in_[0] & 1) << 1 | (in_[0] >> 1 & 1);
  return rest;
}

uint8_t ThreeWireChip::Receive() {
  if (in_.size() < 2 || Instruction() != 0xA8) return 0xFF;
  const uint16_t word = words[static_cast<size_t>(readWord_) % words.size()];
  const bool firstByte = readByte_ == 0;
  readByte_ ^= 1;
  if (readByte_ == 0) ++readWord_;
  if (form_ == Form::Ak64Sci) return static_cast<uint8_t>(firstByte ? word >> 8 : word);
  return Reversed(static_cast<uint8_t>(firstByte ? word : word >> 8));
}

void ThreeWireChip::End() {
  if (in_.size() < 2) return;
  if (in_[0] == 0xA3 && in_[1] == 0x00) {
    writeEnabled_ = true;
    return;
  }
  if (Instruction() != 0xA4 || in_.size() < 4 || !writeEnabled_) return;
  const int32_t address = WordAddress();
  uint16_t value = 0;
  if (form_ == Form::Ak64Sci) {
    value = static_cast<uint16_t>(in_[2] << 8 | in_[3]);
  } else {
    value = static_cast<uint16_t>(Reversed(in_[3]) << 8 | Reversed(in_[2]));
  }
  // The index wraps at the chip's size, but writes records the address as decoded.
  words[static_cast<size_t>(address) % words.size()] = value;
  writes.emplace_back(address, value);
}

}  // namespace qeltest
