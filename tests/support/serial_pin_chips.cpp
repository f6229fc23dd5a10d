/*
 * Two bus-level EEPROM models turn single pin commands into memory changes and sampled reply bits.
 * Each hooks the programmer model twice: a callback after commands feeds pin levels in, and a
 * handler on the sample opcode sends the output level back. The two-wire chip assembles bytes from
 * clock edges, and each finished byte either moves its state on or queues data for STOP. The
 * Microwire chip collects bits while selected, prepares READ output as soon as the address is
 * complete, and decodes the whole instruction when CS falls.
 */
#include "support/serial_pin_chips.h"

#include <algorithm>

#include "link/protocol/command_stream.h"

namespace qeltest {

namespace {

constexpr int kSda = 21;
constexpr int kScl = 22;
constexpr uint8_t kSdaSampleBit = 0x08;

bool IsPinCommand(const ProgrammerModel::Bytes& c) {
  return c.size() >= 2 && (c[0] == CmdPinHigh || c[0] == CmdPinLow);
}

}  // namespace

// ---------------------------------------------------------------- PinI2cEepromChip

PinI2cEepromChip::PinI2cEepromChip(ProgrammerModel& model, int32_t size, Form form)
    : memory(static_cast<size_t>(size), 0xFF), model_(model), form_(form) {
  model_.AfterCommand([this](ProgrammerModel&, const ProgrammerModel::Bytes& c) {
    if (IsPinCommand(c)) Pin(c[1], c[0] == CmdPinHigh);
  });
  model_.OnCommand(CmdSamplePins, [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) {
    m.AppendReply({static_cast<uint8_t>(Output() ? kSdaSampleBit : 0)});
  });
}

// Both callbacks capture this, so they are emptied before the chip's storage goes.
PinI2cEepromChip::~PinI2cEepromChip() {
  model_.AfterCommand({});
  model_.OnCommand(CmdSamplePins, {});
}

// Outside a data byte the line reads back the level last driven by the programmer, acknowledge
// clocks included.
bool PinI2cEepromChip::Output() const { return sending_ ? (out_ >> outBit_ & 1) != 0 : sda_; }

// Edges are found by comparing the new level with the stored one, so sda_ and scl_ are updated
// only after the checks.
void PinI2cEepromChip::Pin(int pin, bool high) {
  if (pin == kSda) {
    if (scl_ && sda_ && !high) {  // START
      // counter_ survives a START, which lets a write command set the address and a read command
      // after a repeated START use it. Queued bytes not yet closed by a STOP are dropped.
      started_ = true;
      sending_ = false;
      bits_ = 0;
      value_ = 0;
      byteIndex_ = 0;
      reading_ = writing_ = false;
      addressBytes_ = 0;
      pending_.clear();
    } else if (scl_ && !sda_ && high) {  // STOP
      for (const MemoryWrite& write : pending_) {
        memory[static_cast<size_t>(write.address)] = write.data;
        writes.push_back(write);
      }
      pending_.clear();
      ++stops;
      started_ = false;
      sending_ = false;
    }
    sda_ = high;
  } else if (pin == kScl) {
    if (high && !scl_ && started_ && !sending_) {
      // The ninth clock is counted but not shifted in, so an acknowledge leaves value_ intact.
      if (bits_ < 8) value_ = static_cast<uint8_t>(value_ << 1 | (sda_ ? 1 : 0));
      ++bits_;
    } else if (!high && scl_) {
      if (sending_) {
        // Bit 7 is already out when sending begins, so the eighth fall ends the byte. Clearing
        // started_ then limits a read to one byte per START.
        if (--outBit_ < 0) {
          sending_ = false;
          started_ = false;
        }
      } else if (started_ && bits_ == (form_ == Form::Command24C00 ? 8 : 9)) {
        Byte(value_);
        bits_ = 0;
        value_ = 0;
      }
    }
    scl_ = high;
  }
}

void PinI2cEepromChip::Byte(uint8_t byte) {
  const int32_t size = static_cast<int32_t>(memory.size());
  auto send = [&] {
    sending_ = true;
    out_ = memory[static_cast<size_t>(counter_ % size)];
    outBit_ = 7;
    counter_ = (counter_ + 1) % size;
  };
  if (byteIndex_++ == 0) {
    commandBytes.push_back(byte);
    if (form_ == Form::Command24C00) {
      // For example, 0x94 has bit 7 set and 0x94 >> 2 & 0x0F = 5, so it reads cell 5; 0x54 selects
      // the same cell for writing.
      counter_ = (byte >> 2 & 0x0F) % size;
      if (byte & 0x80) {
        send();
      } else {
        writing_ = (byte & 0x40) != 0;
      }
    } else if (form_ == Form::OneByte) {
      counter_ = (byte >> 1) % size;
      if (byte & 1) send(); else writing_ = true;
    } else if ((byte & 0xF0) == 0xA0) {
      // Any other device code leaves writing_ false, so the bytes after it are ignored until the
      // next START.
      if (byte & 1) {
        send();
      } else {
        writing_ = true;
        addressBytes_ = size <= 2048 ? 1 : 2;
        // Device byte 0xA6 gives block 3, so counter_ becomes 0x300; an address byte 0x10 then
        // makes it 0x310.
        if (size <= 2048) counter_ = (byte >> 1 & 7) << 8;
      }
    }
    return;
  }
  if (!writing_) return;
  if (addressBytes_ == 2) {
    // The high byte comes first: 0x12 then 0x34 gives 0x1234, reduced modulo the size by the next
    // step.
    counter_ = byte << 8;
    addressBytes_ = 1;
  } else if (addressBytes_ == 1) {
    counter_ = ((counter_ & ~0xFF) | byte) % size;
    addressBytes_ = 0;
  } else if (form_ == Form::Command24C00) {
    memory[static_cast<size_t>(counter_)] = byte;
    writes.push_back({counter_, byte});
    writing_ = false;
  } else {
    pending_.push_back({counter_, byte});
    // The address wraps from the last cell to 0; no page boundary is modelled.
    counter_ = (counter_ + 1) % size;
  }
}

// ---------------------------------------------------------------- MicrowireChip

MicrowireChip::Pins MicrowireChip::DesignPins() { return {}; }

MicrowireChip::Pins MicrowireChip::SocketPins() {
  return {.cs = 15, .sk = 16, .di = 17, .org = 24, .sampleOpcode = CmdSamplePins, .sampleBit = 1};
}

MicrowireChip::Pins MicrowireChip::ProtectPins() { return {.org = 0, .pe = 22, .pre = 23}; }

MicrowireChip::MicrowireChip(ProgrammerModel& model, Pins pins, int addrBits, int dataBits, int cells)
    : memory(static_cast<size_t>(cells), static_cast<uint16_t>((1u << dataBits) - 1)),
      model_(model),
      pins_(pins),
      addrBits_(addrBits),
      dataBits_(dataBits) {
  model_.AfterCommand([this](ProgrammerModel&, const ProgrammerModel::Bytes& c) {
    if (!IsPinCommand(c)) return;
    const bool high = c[0] == CmdPinHigh;
    if (c[1] == pins_.cs) {
      if (high && !selected_) {
        selected_ = true;
        started_ = false;
        outputting_ = false;
        bits_.clear();
      } else if (!high && selected_) {
        Deselect();
        selected_ = false;
        outputting_ = false;
      }
    } else if (c[1] == pins_.sk) {
      if (high && !sk_ && selected_) Clock();
      // SK is tracked while deselected too, so a clock already high at selection is not mistaken
      // for a rise.
      sk_ = high;
    }
  });
  model_.OnCommand(pins_.sampleOpcode, [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) {
    int level = 1;
    // Index 0 is the zero bit before the data; with 16 data bits, index 1 gives bit 15 and index
    // 16 gives bit 0. Without READ output the level is 1.
    if (outputting_) level = outIndex_ >= 1 && outIndex_ <= dataBits_ ? out_ >> (dataBits_ - outIndex_) & 1 : 0;
    m.AppendReply({static_cast<uint8_t>(level << pins_.sampleBit)});
  });
}

MicrowireChip::~MicrowireChip() {
  model_.AfterCommand({});
  model_.OnCommand(pins_.sampleOpcode, {});
}

bool MicrowireChip::Level(int pin) const { return pin != 0 && model_.DrivenLevel(pin).value_or(0) != 0; }

void MicrowireChip::Clock() {
  // Clocks during output are not added to bits_, so a READ is recorded with its opcode and address
  // bits only.
  if (outputting_) {
    ++outIndex_;
    return;
  }
  const bool di = Level(pins_.di);
  peAtLastClock_ = pins_.pe == 0 || Level(pins_.pe);
  if (!started_) {
    // Zeros before the start bit are skipped, and the start bit itself is not stored.
    started_ = di;
    return;
  }
  bits_.push_back(di ? 1 : 0);
  if (static_cast<int>(bits_.size()) == 2 + addrBits_ && bits_[0] == 1 && bits_[1] == 0) {
    int address = 0;
    for (int i = 0; i < addrBits_; ++i) address = address << 1 | bits_[static_cast<size_t>(2 + i)];
    out_ = pins_.pre != 0 && Level(pins_.pre) ? protectRegister : memory[static_cast<size_t>(address) % memory.size()];
    outputting_ = true;
    outIndex_ = 0;
  }
}

void MicrowireChip::Deselect() {
  if (!started_) return;
  const int n = static_cast<int>(bits_.size());
  if (n < 2 + addrBits_) return;  // no whole instruction
  // ORG must be high for 16-bit cells and low otherwise.
  if (pins_.org != 0 && Level(pins_.org) != (dataBits_ == 16)) ++orgMismatches;
  int address = 0;
  for (int i = 0; i < addrBits_; ++i) address = address << 1 | bits_[static_cast<size_t>(2 + i)];
  uint32_t data = 0;
  const bool hasData = n >= 2 + addrBits_ + dataBits_;
  for (int i = 2 + addrBits_; i < n && i < 2 + addrBits_ + dataBits_; ++i) data = data << 1 | bits_[static_cast<size_t>(i)];
  const uint16_t mask = static_cast<uint16_t>((1u << dataBits_) - 1);
  const size_t cell = static_cast<size_t>(address) % memory.size();
  const bool mayWrite = writeEnabled && peAtLastClock_;
  const int opcode = bits_[0] << 1 | bits_[1];
  // With PRE high the instruction returns here, leaving the cells and writeEnabled untouched.
  if (pins_.pre != 0 && Level(pins_.pre)) {
    instructions.push_back({"PRE " + ProtectInstruction(opcode, address, peAtLastClock_), address, data, n});
    return;
  }
  // The words below the protect register, in turn.
  auto fill = [this](uint16_t value) {
    for (size_t k = 0; k < memory.size(); ++k) {
      if (!Protected(k)) memory[k] = value;
    }
  };
  std::string name;
  if (opcode == 2) {
    name = "READ";
  } else if (opcode == 1) {
    name = "WRITE";
    if (mayWrite && hasData && !Protected(cell)) memory[cell] = static_cast<uint16_t>(data & mask);
  } else if (opcode == 3) {
    name = "ERASE";
    if (mayWrite && !Protected(cell)) memory[cell] = mask;
  } else {
    // The top two address bits select the instruction: with 6 address bits, 110000 >> 4 = 3 is
    // EWEN.
    switch (address >> (addrBits_ - 2) & 3) {
      case 3:
        name = "EWEN";
        writeEnabled = true;
        break;
      case 0:
        name = "EWDS";
        writeEnabled = false;
        break;
      case 2:
        name = "ERAL";
        if (mayWrite) fill(mask);
        break;
      default:
        name = "WRAL";
        if (mayWrite && hasData) fill(static_cast<uint16_t>(data & mask));
        break;
    }
  }
  instructions.push_back({name, address, data, n});
}

std::string MicrowireChip::ProtectInstruction(int opcode, int address, bool pe) {
  const bool enabled = protectEnabled_ && pe;
  // The enable is consumed by whichever instruction follows it; only another EWEN with PE high
  // sets it again.
  protectEnabled_ = false;
  const int allOnes = (1 << addrBits_) - 1;
  switch (opcode) {
    case 2:
      return "READ";
    case 1:
      if (enabled) protectRegister = static_cast<uint16_t>(address);
      return "WRITE";
    case 3:
      if (enabled && address == allOnes) protectRegister = 0xFFFF;
      return "ERASE";
    default:
      switch (address >> (addrBits_ - 2) & 3) {
        case 3:
          protectEnabled_ = pe;
          return "EWEN";
        case 0:
          return "EWDS";
        case 2:
          return "ERAL";
        default:
          return "WRAL";
      }
  }
}

}  // namespace qeltest
