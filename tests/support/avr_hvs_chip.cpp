/*
 * Models an AVR chip in serial high-voltage programming mode, one frame at a time. Frame sorts
 * each SDI byte by its SII byte into the command, address and data registers, or starts Read or
 * Program on them. The read result waits in sdo_ until the line sample command fetches it, so a
 * sample must come before the next frame replaces it.
 */
#include "support/avr_hvs_chip.h"

#include <algorithm>

#include "link/protocol/command_stream.h"

namespace qeltest {

namespace {

constexpr uint8_t kControlLineRegister = 18;
constexpr uint8_t kFrameLine = 5;

}  // namespace

AvrHvsChip::AvrHvsChip(ProgrammerModel& model, int32_t flashBytes, int32_t eepromBytes)
    : flash(static_cast<size_t>(flashBytes), 0xFF), eeprom(static_cast<size_t>(eepromBytes), 0xFF), model_(model) {
  model_.AfterCommand([this](ProgrammerModel& m, const ProgrammerModel::Bytes& c) {
    if (c.size() == 3 && c[0] == CmdWriteRegister && c[1] == kControlLineRegister && c[2] == (kFrameLine | 0x80)) {
      Frame(m.Port(1).value_or(0), m.Port(0).value_or(0));
    }
  });
  model_.OnCommand(CmdSampleLines, [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) { m.AppendReply({sdo_}); });
}

void AvrHvsChip::Frame(uint8_t sdi, uint8_t sii) {
  frames.emplace_back(sdi, sii);
  // Frames that read nothing answer 0, not the byte of an earlier read.
  sdo_ = 0;
  switch (sii) {
    case 0x4C: command_ = sdi; break;
    case 0x0C: addressLow_ = sdi; break;
    case 0x1C: addressHigh_ = sdi; break;
    case 0x2C: dataLow_ = sdi; break;
    case 0x3C: dataHigh_ = sdi; break;
    case 0x68: sdo_ = Read(false); break;
    case 0x78: sdo_ = Read(true); break;
    // This byte ends both a read and a write; the frame just before it decides which, so lastSii_
    // may change only after the switch.
    case 0x6C:
      if (lastSii_ == 0x68) sdo_ = Read(false);
      if (lastSii_ == 0x64) Program(false);
      break;
    case 0x7C:
      if (lastSii_ == 0x78) sdo_ = Read(true);
      if (lastSii_ == 0x74) Program(true);
      break;
    default: break;
  }
  lastSii_ = sii;
}

// Word 0x91 with the high byte asked for gives flash byte 0x123. EEPROM uses the low address byte
// alone.
uint8_t AvrHvsChip::Read(bool high) const {
  const int32_t word = addressHigh_ << 8 | addressLow_;
  auto byteOf = [](const std::vector<uint8_t>& bytes, int32_t address) {
    return address < static_cast<int32_t>(bytes.size()) ? bytes[static_cast<size_t>(address)] : uint8_t{0xFF};
  };
  switch (command_) {
    case 0x02: return byteOf(flash, word * 2 + (high ? 1 : 0));
    case 0x03: return byteOf(eeprom, addressLow_);
    case 0x08: return high ? calibration : (addressLow_ < 3 ? signature[addressLow_] : uint8_t{0xFF});
    case 0x04: return fuse;
    default: return 0;
  }
}

// Writes past the end are dropped, not wrapped.
void AvrHvsChip::Store(char memory, std::vector<uint8_t>& bytes, int32_t address, uint8_t value) {
  if (address >= static_cast<int32_t>(bytes.size())) return;
  bytes[static_cast<size_t>(address)] = programmed ? programmed(memory, address, value) : value;
}

void AvrHvsChip::Program(bool high) {
  const int32_t word = addressHigh_ << 8 | addressLow_;
  switch (command_) {
    case 0x80:
      // The erase resets the lock byte but leaves the fuse as it is.
      std::fill(flash.begin(), flash.end(), 0xFF);
      std::fill(eeprom.begin(), eeprom.end(), 0xFF);
      lockByte = 0xFF;
      ++erases;
      break;
    case 0x10: Store('F', flash, word * 2 + (high ? 1 : 0), high ? dataHigh_ : dataLow_); break;
    case 0x11: Store('E', eeprom, addressLow_, dataLow_); break;
    case 0x40: fuse = dataLow_; break;
    case 0x20: lockByte = dataLow_; break;
    default: break;
  }
}

}  // namespace qeltest
