/*
 * Simulates two serial EEPROMs bit by bit against the programmer model. The base class hands each
 * control-line write to the chip's Lines, which tracks the line levels and turns a rising clock
 * into Rise and a rising select into Deselect. Rise shifts bits in and, once an instruction asks
 * for data, shifts bits out through so_, which the next bus sample returns. Reads are answered
 * while the chip is selected, but writes and write enables act only in Deselect, so select must
 * fall before an instruction and rise after it.
 */
#include "support/line_serial_chips.h"

#include "link/protocol/command_stream.h"

namespace qeltest {

namespace {

constexpr uint8_t kControlLines = 18;

// The size check comes first, so a shorter command is never indexed past its end.
bool IsControlLineWrite(const ProgrammerModel::Bytes& c) {
  return c.size() >= 3 && c[0] == CmdWriteRegister && c[1] == kControlLines;
}

}  // namespace

// ---------------------------------------------------------------- LineSerialChip

LineSerialChip::LineSerialChip(ProgrammerModel& model) : model_(model) {
  model_.AfterCommand([this](ProgrammerModel&, const ProgrammerModel::Bytes& c) {
    if (IsControlLineWrite(c)) Lines(c[2]);
  });
  model_.OnCommand(CmdSampleBus, [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) { m.AppendReply({so_}); });
}

// Both handlers capture this, so they are replaced by empty ones before the object goes.
LineSerialChip::~LineSerialChip() {
  model_.AfterCommand({});
  model_.OnCommand(CmdSampleBus, {});
}

// ---------------------------------------------------------------- X5045Chip

X5045Chip::X5045Chip(ProgrammerModel& model) : LineSerialChip(model), memory(512, 0xFF) {}

void X5045Chip::Lines(uint8_t value) {
  const bool high = (value & 0x80) != 0;
  switch (value & 0x7F) {
    case 1:
      // The old level is compared before it is overwritten: a second write of high is no new clock
      // edge.
      if (high && !sck_) Rise();
      sck_ = high;
      break;
    case 2:
      si_ = high;
      break;
    case 3:
      // Only the transfer state starts afresh. writeEnabled_ survives, because the enable and the
      // write it allows come in separate selections.
      if (!high && cs_) {
        bits_ = 0;
        bytes_.clear();
        outBits_ = 0;
      } else if (high && !cs_) {
        Deselect();
      }
      cs_ = high;
      break;
    default:
      break;
  }
}

void X5045Chip::Rise() {
  if (cs_) return;
  // While output is pending, a clock only shifts out and the data line is ignored.
  if (outBits_ > 0) {
    so_ = out_ >> 7 & 1;
    out_ = static_cast<uint8_t>(out_ << 1);
    // A status read stops after its eight bits; a read loads the next byte, and the mask takes it
    // from 0x1FF back to 0.
    if (--outBits_ == 0 && (bytes_[0] & 0xF7) == 0x03) {  // a read runs on
      out_ = memory[static_cast<size_t>(readAddress_++ & 0x1FF)];
      outBits_ = 8;
    }
    return;
  }
  shift_ = static_cast<uint8_t>(shift_ << 1 | (si_ ? 1 : 0));
  if (++bits_ < 8) return;
  bits_ = 0;
  bytes_.push_back(shift_);
  const uint8_t instruction = bytes_[0];
  if (bytes_.size() == 1 && instruction == 0x05) {
    out_ = static_cast<uint8_t>(status | (writeEnabled_ ? 0x02 : 0));
    outBits_ = 8;
  } else if (bytes_.size() == 2 && (instruction & 0xF7) == 0x03) {
    // Bit 3 of the instruction becomes address bit 8: 0x0B followed by 0x34 gives 0x100 | 0x34 =
    // 0x134.
    readAddress_ = (instruction & 0x08) << 5 | bytes_[1];
    out_ = memory[static_cast<size_t>(readAddress_++ & 0x1FF)];
    outBits_ = 8;
  }
}

bool X5045Chip::Protected(int32_t address) const {
  // Status 0x04 gives 1 and protects the top quarter, 0x08 gives 2 and protects the upper half.
  switch (status >> 2 & 3) {
    case 1:
      return address >= 0x180;
    case 2:
      return address >= 0x100;
    case 3:
      return true;
    default:
      return false;
  }
}

void X5045Chip::Deselect() {
  // Bits short of a whole byte were never pushed, so they have no effect here.
  if (bytes_.empty()) return;
  const uint8_t instruction = bytes_[0];
  if (instruction == 0x06) {
    writeEnabled_ = true;
    return;
  }
  if (instruction == 0x04) {
    writeEnabled_ = false;
    return;
  }
  if (instruction == 0x01 && bytes_.size() >= 2) {
    if (writeEnabled_) {
      // Only bits 5..2 are kept in status, while statusWrites logs the byte as it was sent.
      status = static_cast<uint8_t>(bytes_[1] & 0x3C);
      statusWrites.push_back(bytes_[1]);
    }
    writeEnabled_ = false;
    return;
  }
  if ((instruction & 0xF7) == 0x02 && bytes_.size() >= 3) {
    const int32_t address = (instruction & 0x08) << 5 | bytes_[1];
    if (writeEnabled_) {
      for (size_t i = 2; i < bytes_.size(); ++i) {
        // The upper address bits stay fixed and the low four wrap: four bytes from 0x1E land at
        // 0x1E, 0x1F, 0x10 and 0x11.
        const int32_t at = (address & ~0x0F) | ((address + static_cast<int32_t>(i - 2)) & 0x0F);
        if (Protected(at)) continue;
        memory[static_cast<size_t>(at)] = bytes_[i];
        writes.push_back({at, bytes_[i]});
      }
    }
    // The enable is spent even when every byte was protected, so each write needs a new one.
    writeEnabled_ = false;
  }
}

// ---------------------------------------------------------------- M6M80021Chip

M6M80021Chip::M6M80021Chip(ProgrammerModel& model, int32_t count)
    : LineSerialChip(model), words(static_cast<size_t>(count), 0xFFFF) {}

void M6M80021Chip::Lines(uint8_t value) {
  const bool high = (value & 0x80) != 0;
  switch (value & 0x7F) {
    case 2:
      // clock_ starts high, so the line has to go low once before a rise can count.
      if (high && !clock_) Rise();
      clock_ = high;
      break;
    case 3:
      data_ = high;
      break;
    case 4:
      if (!high && cs_) {
        in_.clear();
        outBits_ = 0;
      } else if (high && !cs_) {
        Deselect();
      }
      cs_ = high;
      break;
    default:
      break;
  }
}

namespace {

// The value of `count` bits from `first` on, least significant first.
uint32_t BitsOf(const std::vector<bool>& bits, size_t first, size_t count) {
  uint32_t value = 0;
  // Bits past the end count as 0; the bits 1, 0, 1 in order of arrival give 5.
  for (size_t i = 0; i < count && first + i < bits.size(); ++i) value |= static_cast<uint32_t>(bits[first + i]) << i;
  return value;
}

}  // namespace

void M6M80021Chip::Rise() {
  if (cs_) return;
  if (outBits_ > 0) {
    so_ = out_ & 1;
    out_ >>= 1;
    --outBits_;
    return;
  }
  in_.push_back(data_);
  // The instruction is decoded just once, at the sixteenth bit; later bits pile up in in_ as write
  // data.
  if (in_.size() != 16) return;
  const uint32_t instruction = BitsOf(in_, 0, 8);
  const uint32_t operand = BitsOf(in_, 8, 8);
  if (instruction == 0x15) {
    out_ = words[operand % words.size()];
    outBits_ = 16;
  } else if (instruction == 0x95) {
    const bool bit = operand == 0 ? !busy : operand == 1 ? writesDisabled : false;
    out_ = bit ? 1 : 0;
    outBits_ = 1;
  }
}

void M6M80021Chip::Deselect() {
  if (in_.size() < 16) return;
  const uint32_t instruction = BitsOf(in_, 0, 8);
  const uint32_t operand = BitsOf(in_, 8, 8);
  if (instruction == 0xC5 && operand == 0) {
    ++writeOpenings;
  } else if (instruction == 0x25 && in_.size() >= 32 && !busy && !writesDisabled) {
    const auto value = static_cast<uint16_t>(BitsOf(in_, 16, 16));
    // The index wraps at the chip's size, but the log keeps the operand as sent: with 64 words,
    // operand 70 changes word 6 and is logged as 70.
    words[operand % words.size()] = value;
    writes.emplace_back(static_cast<int32_t>(operand), value);
  }
}

}  // namespace qeltest
