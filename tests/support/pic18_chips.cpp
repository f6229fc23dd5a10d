#include "support/pic18_chips.h"

#include "support/pic_design_opcodes.h"

namespace qeltest {

namespace {

constexpr uint8_t kWriteRegister = 0x0A;
constexpr uint8_t kSetting = 0x0E;
constexpr uint8_t kSamplePins = 0x03;
constexpr uint8_t kControlLines = 18;
constexpr uint8_t kVppPin = 20;

constexpr uint32_t kIds = 0x200000;
constexpr uint32_t kConfig = 0x300000;
constexpr uint32_t kEraseLow = 0x3C0004;

// EECON1 bits.
constexpr uint8_t kEepgd = 0x80;
constexpr uint8_t kCfgs = 0x40;
constexpr uint8_t kWren = 0x04;
constexpr uint8_t kWr = 0x02;
constexpr uint8_t kRd = 0x01;

}  // namespace

Pic18Chip::Pic18Chip(ProgrammerModel& model, Kind kind, int32_t codeBytes, int32_t eeBytes)
    : model_(model), kind_(kind) {
  code.assign(static_cast<size_t>(codeBytes), 0xFF);
  eeprom.assign(static_cast<size_t>(eeBytes), 0xFF);
  config.fill(0xFF);
  ids.fill(0xFF);
  model_.AddDesign(Pic18Opcodes());
  model_.OnCommand(kSamplePins, [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) { m.AppendReply({shifted_}); });
  model_.AfterCommand([this](ProgrammerModel&, const ProgrammerModel::Bytes& c) { Watch(c); });
}

Pic18Chip::~Pic18Chip() {
  // The handlers point to this chip, so they are taken out of the model before it disappears.
  model_.OnCommand(kSamplePins, {});
  model_.AfterCommand({});
}

uint8_t Pic18Chip::Byte(uint32_t address) const {
  if (address < code.size()) return code[address];
  if (address >= kIds && address < kIds + ids.size()) return ids[address - kIds];
  if (address >= kConfig && address < kConfig + config.size()) return config[address - kConfig];
  if (address == 0x3FFFFE) return devid1;
  if (address == 0x3FFFFF) return devid2;
  // Addresses with nothing behind them read as blank, and Program silently drops writes to them.
  return 0xFF;
}

// Code and ID bytes only lose bits; configuration bytes take the value.
void Pic18Chip::Program(uint32_t address, uint8_t value) {
  if (address < code.size()) {
    code[address] &= value;
  } else if (address >= kIds && address < kIds + ids.size()) {
    ids[address - kIds] &= value;
  } else if (address >= kConfig && address < kConfig + config.size()) {
    config[address - kConfig] = value;
  }
}

void Pic18Chip::Core(uint16_t ins) {
  const uint8_t literal = static_cast<uint8_t>(ins);
  if ((ins & 0xFF00) == 0x0E00) {
    w_ = literal;
  } else if ((ins & 0xFF00) == 0x6E00) {
    switch (literal) {
      // Each of the three pointer bytes replaces its own part: with 0x30 in w_, this case turns
      // 0x000012 into 0x300012.
      case 0xF8: tblptr_ = (tblptr_ & 0x00FFFF) | static_cast<uint32_t>(w_) << 16; break;
      case 0xF7: tblptr_ = (tblptr_ & 0xFF00FF) | static_cast<uint32_t>(w_) << 8; break;
      case 0xF6: tblptr_ = (tblptr_ & 0xFFFF00) | w_; break;
      case 0xA9: eeadr_ = w_; break;
      case 0xAA: eeadrh_ = w_; break;
      case 0xA8: eedata_ = w_; break;
      case 0xF5: tablat_ = w_; break;
      default: break;
    }
  } else if (literal == 0xA6 && ((ins & 0xF100) == 0x8000 || (ins & 0xF100) == 0x9000)) {
    // Bits 9 to 11 of the instruction hold the bit number: 0x84A6 gives 2, so the mask is 0x04,
    // which is kWren.
    const auto bit = static_cast<uint8_t>(1 << (ins >> 9 & 7));
    if ((ins & 0xF000) == 0x8000) {
      eecon1_ |= bit;
    } else {
      eecon1_ &= static_cast<uint8_t>(~bit);
    }
    const size_t address = static_cast<size_t>(eeadrh_) << 8 | eeadr_;
    if ((eecon1_ & kRd) != 0) {
      eedata_ = address < eeprom.size() ? eeprom[address] : 0xFF;
      // The read finishes at once and its start bit drops, so the next EECON1 access does not
      // repeat it.
      eecon1_ &= static_cast<uint8_t>(~kRd);
    }
    if ((eecon1_ & kWr) != 0) {
      if ((eecon1_ & (kEepgd | kCfgs)) == 0 && (eecon1_ & kWren) != 0 && address < eeprom.size()) {
        eeprom[address] = eedata_;
        ++eepromWrites;
      }
      // WR drops even when the write was refused, so a module polling EECON1 sees it end;
      // eepromWrites tells whether a byte was taken.
      eecon1_ &= static_cast<uint8_t>(~kWr);
    }
  } else if (ins == 0x50A8) {
    w_ = eedata_;
  } else if (ins == 0x50A6) {
    w_ = eecon1_;
  } else if (ins == 0x2AF6) {
    // The carry stops at the low byte: 0x0012FF becomes 0x001200, not 0x001300.
    tblptr_ = (tblptr_ & 0xFFFF00) | ((tblptr_ + 1) & 0xFF);
  }
}

void Pic18Chip::Transfer() {
  const uint8_t command = model_.Port(0).value_or(0) & 0x0F;
  const bool operand = lines_[3];
  if (!operand) {
    if (command == 0x9) {
      shifted_ = Byte(tblptr_);
      // The pointer is 22 bits wide, so reading at 0x3FFFFF brings it back to 0.
      tblptr_ = (tblptr_ + 1) & 0x3FFFFF;
    } else if (command == 0x2) {
      shifted_ = tablat_;
    }
    return;
  }
  const uint8_t low = model_.Port(1).value_or(0);
  const uint8_t high = model_.Port(3).value_or(0);
  // This runs before the switch, so it programs the word latched by an earlier transfer; the
  // command on the ports is still carried out afterwards. The address is made even, so a word
  // latched at 0x101 fills 0x100 with its low byte and 0x101 with its high byte.
  if (lines_[4] && kind_ == Kind::Otp && otpPending_) {  // the programming hold's transfer
    Program(otpAddress_ & ~1u, static_cast<uint8_t>(otpWord_));
    Program((otpAddress_ & ~1u) + 1, static_cast<uint8_t>(otpWord_ >> 8));
    programmed.push_back(otpAddress_ & ~1u);
    otpPending_ = false;
  }
  const uint8_t single = (tblptr_ & 1) != 0 ? high : low;
  switch (command) {
    case 0x0:
      Core(static_cast<uint16_t>(high << 8 | low));
      break;
    case 0xC:
      registers_[tblptr_] = single;
      if (tblptr_ >= kConfig && tblptr_ < kConfig + config.size()) config[tblptr_ - kConfig] = single;
      if (tblptr_ == kEraseLow) {
        // The high half of the code must already be in registers_ when the low byte arrives: 0x00
        // at 0x3C0005, then 0x80 at 0x3C0004, gives 0x0080. A high half not written since entry
        // counts as 0. Codes other than chipEraseCode are recorded but erase nothing.
        const auto erase = static_cast<uint16_t>(registers_[kEraseLow + 1] << 8 | single);
        eraseCodes.push_back(erase);
        if (erase == chipEraseCode) {
          std::fill(code.begin(), code.end(), 0xFF);
          std::fill(eeprom.begin(), eeprom.end(), 0xFF);
          config.fill(0xFF);
          ids.fill(0xFF);
        }
      }
      break;
    case 0xD:
      if (kind_ == Kind::Otp) {
        otpPending_ = true;
        otpAddress_ = tblptr_;
        otpWord_ = static_cast<uint16_t>(high << 8 | low);
        tblptr_ += 1;
      } else {
        // Words collect in latch_ without touching memory until command 15 programs them together.
        latch_[tblptr_] = low;
        latch_[tblptr_ + 1] = high;
        tblptr_ += 2;
      }
      break;
    case 0xF:
      // Configuration bytes are programmed singly and leave latch_ alone, while ID locations lie
      // below kConfig and take the latched path.
      if (tblptr_ >= kConfig) {
        Program(tblptr_, single);
        programmed.push_back(tblptr_);
        break;
      }
      latch_[tblptr_] = low;
      latch_[tblptr_ + 1] = high;
      for (const auto& [address, value] : latch_) Program(address, value);
      // The pointer does not move here, so the address recorded is that of the last word, not the
      // start of the latched row.
      programmed.push_back(tblptr_);
      latch_.clear();
      break;
    default:
      break;
  }
}

void Pic18Chip::Watch(const ProgrammerModel::Bytes& c) {
  // Entering program mode drops latched data that was never programmed, but memory contents, w_
  // and the EEPROM address registers stay.
  if (c[0] == kSetting && c.size() >= 3 && c[1] == kVppPin && c[2] != 0) {
    ++entries;
    tblptr_ = 0;
    eecon1_ = 0;
    registers_.clear();
    latch_.clear();
    otpPending_ = false;
    return;
  }
  if (c[0] != kWriteRegister || c.size() < 3 || c[1] != kControlLines) return;
  const uint8_t line = c[2] & 0x7F;
  const bool high = (c[2] & 0x80) != 0;
  const bool was = lines_[line];
  lines_[line] = high;
  // Comparing with the previous level keeps a repeated 0x81 from running the same transfer twice.
  if (line == 1 && high && !was) Transfer();
}

}  // namespace qeltest
