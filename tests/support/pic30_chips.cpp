#include "support/pic30_chips.h"

#include <iterator>

#include "support/pic_design_opcodes.h"

namespace qeltest {

namespace {

constexpr uint8_t kWriteRegister = 0x0A;
constexpr uint8_t kSetting = 0x0E;
constexpr uint8_t kSamplePins = 0x03;
constexpr uint8_t kSampleHigh = 0x04;
constexpr uint8_t kControlLines = 18;
constexpr uint8_t kVppPin = 20;

constexpr uint32_t kDataEeprom = 0x7FF000;
constexpr uint32_t kConfig = 0xF80000;

// Picks the blank value for a missing word: 0xFFFF in the data EEPROM and from kConfig up,
// 0xFFFFFF elsewhere.
bool SixteenBit(uint32_t address) { return (address >= kDataEeprom && address < 0x800000) || address >= kConfig; }

}  // namespace

Pic30Chip::Pic30Chip(ProgrammerModel& model) : model_(model) {
  model_.AddDesign(DsPicOpcodes());
  model_.OnCommand(kSamplePins, [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) {
    m.AppendReply({static_cast<uint8_t>(shifted_)});
  });
  model_.OnCommand(kSampleHigh, [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) {
    m.AppendReply({static_cast<uint8_t>(shifted_ >> 8)});
  });
  model_.AfterCommand([this](ProgrammerModel&, const ProgrammerModel::Bytes& c) { Watch(c); });
}

Pic30Chip::~Pic30Chip() {
  model_.OnCommand(kSamplePins, {});
  model_.OnCommand(kSampleHigh, {});
  model_.AfterCommand({});
}

uint32_t Pic30Chip::Word(uint32_t address) const {
  // Both addresses of a pair name the same word, so 0x101 reads what is stored at 0x100. The two
  // ID words are answered before the map is searched, so SetWord cannot change them.
  address &= ~1u;
  if (address == 0xFF0000) return devid;
  if (address == 0xFF0002) return devrev;
  const auto at = memory.find(address);
  if (at != memory.end()) return at->second;
  return SixteenBit(address) ? 0xFFFF : 0xFFFFFF;
}

uint32_t Pic30Chip::DataWord(uint32_t address) const { return DataByte(address) | DataByte(address + 1) << 8; }

uint8_t Pic30Chip::DataByte(uint32_t address) const {
  // The W registers overlay the first 32 data bytes, low byte first: address 3 is the upper half
  // of w_[1].
  if (address < 0x20) return static_cast<uint8_t>(w_[address / 2] >> (8 * (address % 2)));
  const auto at = scratch_.find(address);
  return at == scratch_.end() ? 0 : at->second;
}

void Pic30Chip::SetDataWord(uint32_t address, uint32_t value) {
  SetDataByte(address, static_cast<uint8_t>(value));
  SetDataByte(address + 1, static_cast<uint8_t>(value >> 8));
}

void Pic30Chip::SetDataByte(uint32_t address, uint8_t value) {
  if (address < 0x20) {
    const int shift = 8 * (address % 2);
    // The other half of the register survives: writing 0xAB to address 3 with w_[1] at 0x1234
    // leaves 0xAB34.
    w_[address / 2] = static_cast<uint16_t>((w_[address / 2] & ~(0xFF << shift)) | value << shift);
  } else {
    scratch_[address] = value;
  }
}

// Modes: 0 Wn, 1 [Wn], 2 [Wn--], 3 [Wn++], 4 [--Wn], 5 [++Wn].
uint32_t Pic30Chip::EffectiveAddress(uint32_t mode, uint32_t reg, uint32_t step) {
  // The reference makes the step lasting. With Wn at 0x10 and a step of 2, mode 3 returns 0x10 and
  // mode 5 returns 0x12; both leave 0x12. The result wraps at 16 bits and does not carry into
  // tblpag_.
  uint16_t& w = w_[reg];
  uint32_t ea = w;
  switch (mode) {
    case 2: w = static_cast<uint16_t>(w - step); break;
    case 3: w = static_cast<uint16_t>(w + step); break;
    case 4: w = static_cast<uint16_t>(w - step); ea = w; break;
    case 5: w = static_cast<uint16_t>(w + step); ea = w; break;
    default: break;
  }
  return ea;
}

void Pic30Chip::TableOperation(uint32_t ins) {
  const bool read = (ins >> 16) == 0xBA;
  const bool high = (ins & 0x8000) != 0;
  const bool byte = (ins & 0x4000) != 0;
  // In both directions q and d give the destination mode and register, p and s those of the
  // source. The source address is worked out first, which matters when both use the same register.
  const uint32_t q = ins >> 11 & 7, d = ins >> 7 & 0xF, p = ins >> 4 & 7, s = ins & 0xF;
  const uint32_t step = byte ? 1 : 2;
  if (read) {
    const uint32_t address = tblpag_ << 16 | EffectiveAddress(p, s, step);
    const uint32_t word = Word(address);
    uint32_t value;
    if (high) {
      // The upper table word has one real byte, bits 16 to 23; a byte read at the odd address
      // gives 0.
      value = byte && (address & 1) != 0 ? 0 : word >> 16 & 0xFF;
    } else {
      value = byte ? (word >> (8 * (address & 1)) & 0xFF) : word & 0xFFFF;
    }
    if (q == 0) {
      // A byte read into a register keeps that register's upper half.
      w_[d] = static_cast<uint16_t>(byte ? (w_[d] & 0xFF00) | value : value);
    } else if (byte) {
      SetDataByte(EffectiveAddress(q, d, step), static_cast<uint8_t>(value));
    } else {
      SetDataWord(EffectiveAddress(q, d, step), value);
    }
    return;
  }
  uint32_t value;
  if (p == 0) {
    value = byte ? w_[s] & 0xFFu : w_[s];
  } else {
    const uint32_t ea = EffectiveAddress(p, s, step);
    value = byte ? DataByte(ea) : DataWord(ea);
  }
  // The destination of a table write is a program address, so mode 0 is treated as [Wn] here.
  const uint32_t address = tblpag_ << 16 | EffectiveAddress(q == 0 ? 1 : q, d, step);
  // A new latch starts with no bits marked; just the marked bits change memory later.
  auto& [latched, bits] = latches_[address & ~1u];
  uint32_t mask;
  uint32_t shifted;
  if (high) {
    if (byte && (address & 1) != 0) return;  // the phantom byte
    mask = 0xFF0000;
    shifted = (value & 0xFF) << 16;
  } else if (byte) {
    mask = (address & 1) != 0 ? 0xFF00 : 0xFF;
    shifted = (address & 1) != 0 ? value << 8 : value;
  } else {
    mask = 0xFFFF;
    shifted = value;
  }
  // Partial writes add up: 0x1234 through the low form and 0x56 through the high form make
  // 0x561234 with all 24 bits marked.
  latched = (latched & ~mask) | (shifted & mask);
  bits |= mask;
}

void Pic30Chip::Run(uint32_t ins) {
  if ((ins & 0xF00000) == 0x200000) {
    // The literal sits in bits 4 to 19: 0x212345 loads 0x1234 into w_[5].
    w_[ins & 0xF] = static_cast<uint16_t>(ins >> 4);
  } else if ((ins & 0xF80000) == 0x880000) {
    // The instruction holds a word address, doubled here to a byte address: a field of 0x3B0
    // becomes 0x760, the register kept in nvmcon_.
    const uint32_t file = (ins >> 4 & 0x7FFF) << 1;
    const uint16_t value = w_[ins & 0xF];
    if (file == 0x0032) tblpag_ = value & 0xFF;
    if (file == 0x0784) visi_ = value;
    if (file == 0x0760) nvmcon_ = value;
  } else if ((ins & 0xFFF87F) == 0xEB0000) {
    w_[ins >> 7 & 0xF] = 0;
  } else if ((ins >> 16) == 0xBA || (ins >> 16) == 0xBB) {
    TableOperation(ins);
  } else if (ins == 0xA8E761) {
    nvmOperations.push_back(nvmcon_);
    if (nvmcon_ == 0x407F) {
      // Removing an entry makes it blank again. Entries from kConfig up stay, so configuration
      // words survive this erase.
      for (auto at = memory.begin(); at != memory.end();) at = at->first < kConfig ? memory.erase(at) : std::next(at);
    } else {
      for (const auto& [address, latch] : latches_) {
        const uint32_t old = Word(address);
        // Marked bits replace the old ones, the rest are kept: 0x1234 with mask 0xFFFF over
        // 0xFFFFFF stores 0xFF1234.
        memory[address] = (old & ~latch.second) | (latch.first & latch.second);
      }
    }
    // Latches are emptied after an erase too, so data for a row must be loaded after it.
    latches_.clear();
  }
}

void Pic30Chip::Watch(const ProgrammerModel::Bytes& c) {
  if (c[0] == kSetting && c.size() >= 3 && c[1] == kVppPin && c[2] != 0) {
    latches_.clear();
    return;
  }
  if (c[0] != kWriteRegister || c.size() < 3 || c[1] != kControlLines || (c[2] & 0x7F) != 1) return;
  const bool high = (c[2] & 0x80) != 0;
  const bool rising = high && !line1_;
  line1_ = high;
  if (!rising) return;
  const uint8_t command = model_.Port(1).value_or(0) & 0x0F;
  // Ports 3, 4 and 5 at 0x45, 0x23 and 0x21 form the instruction 0x212345.
  const uint32_t data = static_cast<uint32_t>(model_.Port(3).value_or(0) | model_.Port(4).value_or(0) << 8 |
                                              model_.Port(5).value_or(0) << 16);
  if (command == 0) {
    Run(data);
  } else if (command == 1) {
    // Takes a copy, so both sample commands return halves of the same value even if visi_ changes
    // in between.
    shifted_ = static_cast<uint16_t>(visi_);
  }
}

}  // namespace qeltest
