/*
 * Models an AVR chip in parallel programming mode by turning the programmer's commands into signal
 * edges. Watch compares the line levels with the stored ones and passes edges on: Latch fills the
 * command, address and data registers, LatchPage the page buffers, and RunCycle changes the
 * memories. Bus samples are answered by Output from those same registers, levels and memories. A
 * command has to be latched before the page words meant for it, since loading a command empties
 * the page buffers.
 */
#include "support/avr_chips.h"

#include <algorithm>

#include "link/protocol/command_stream.h"
#include "support/avr_design_opcodes.h"

namespace qeltest {

namespace {

constexpr uint8_t kControlLineRegister = 18;

}  // namespace

AvrHvWiring AvrHvWiring::ControlLines() {
  AvrHvWiring wiring;
  wiring.oe = 2;
  wiring.wr = 3;
  wiring.bs1 = 4;
  wiring.xa0 = 5;
  wiring.xa1 = 6;
  wiring.xtal1 = 7;
  wiring.pagel = 9;
  wiring.bs2 = 10;
  return wiring;
}

AvrHvWiring AvrHvWiring::Tiny2313Lines() {
  AvrHvWiring wiring = ControlLines();
  wiring.pagel = 4;
  wiring.bs2 = 6;
  return wiring;
}

// PAGEL and BS2 stay 0 and so read low: no page word is latched, and a WR pulse with 0x10 or 0x11
// stores a single byte.
AvrHvWiring AvrHvWiring::PinMap(int oe, int wr, int bs, int xa0, int xa1, int xtal1, uint8_t busPut,
                                uint8_t busSample, int readBusMode) {
  AvrHvWiring wiring;
  wiring.viaPins = true;
  wiring.oe = oe;
  wiring.wr = wr;
  wiring.bs1 = bs;
  wiring.xa0 = xa0;
  wiring.xa1 = xa1;
  wiring.xtal1 = xtal1;
  wiring.busPut = busPut;
  wiring.busSample = busSample;
  wiring.busReadLine = 0;
  wiring.readBusMode = readBusMode;
  return wiring;
}

// At least one EEPROM byte is kept so that the address wrap by eeprom.size() has no zero divisor
// on a chip without EEPROM. The callbacks hold this object's address, so it must stay in place
// while the model runs commands.
AvrHvChip::AvrHvChip(ProgrammerModel& model, AvrHvWiring wiring, int32_t flashBytes, int32_t eepromBytes,
                     int32_t flashPageWords, int32_t eepromPageBytes)
    : AvrChipMemories(flashBytes, std::max(eepromBytes, 1)),
      model_(model),
      wiring_(wiring),
      flashPageWords_(flashPageWords),
      eepromPageBytes_(eepromPageBytes) {
  model_.OnCommand(wiring_.busSample,
                   [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) { m.AppendReply({Output()}); });
  model_.OnCommand(CmdSampleLines, [this](ProgrammerModel& m, const ProgrammerModel::Bytes&) {
    m.AppendReply({static_cast<uint8_t>(clockEchoes && Level(wiring_.xtal1) ? 1 : 0)});
  });
  model_.AfterCommand([this](ProgrammerModel&, const ProgrammerModel::Bytes& command) { Watch(command); });
}

// A line or pin with no level driven yet reads low, like an unconnected signal.
bool AvrHvChip::Level(int source) const {
  if (source == 0) return false;
  if (wiring_.viaPins) return model_.DrivenLevel(source).value_or(0) != 0;
  return model_.Line(kControlLineRegister, static_cast<uint8_t>(source)).value_or(false);
}

AvrHvChip::Levels AvrHvChip::ReadLevels() const {
  Levels levels;
  levels.oe = Level(wiring_.oe);
  levels.wr = Level(wiring_.wr);
  levels.bs1 = Level(wiring_.bs1);
  levels.bs2 = Level(wiring_.bs2);
  levels.xa0 = Level(wiring_.xa0);
  levels.xa1 = Level(wiring_.xa1);
  levels.xtal1 = Level(wiring_.xtal1);
  levels.pagel = Level(wiring_.pagel);
  return levels;
}

bool AvrHvChip::ChipDrivesBus() const {
  if (wiring_.viaPins) return model_.BusMode() == wiring_.readBusMode;
  return Level(wiring_.busReadLine);
}

void AvrHvChip::Watch(const ProgrammerModel::Bytes& command) {
  if (command.size() >= 2 && command[0] == wiring_.busPut) bus_ = command[1];
  const Levels before = levels_;
  // The levels are stored even without VPP, so a change made before the voltage came is not taken
  // for an edge afterwards.
  levels_ = ReadLevels();
  // Only 12 V on RESET puts the chip into programming mode.
  if (model_.VppPins().empty()) return;
  if (!before.xtal1 && levels_.xtal1) Latch();
  if (before.pagel && !levels_.pagel) LatchPage();
  if (before.wr && !levels_.wr) RunCycle();
}

// With XA1 and XA0 both high a clock loads nothing.
void AvrHvChip::Latch() {
  if (levels_.xa1 && !levels_.xa0) {
    command_ = bus_;
    commands.push_back(bus_);
    // Words left from an earlier command must not reach the next one; an empty buffer is also what
    // makes RunCycle store a single byte.
    flashPage_.clear();
    eepromPage_.clear();
  } else if (!levels_.xa1 && !levels_.xa0) {
    (levels_.bs1 ? addressHigh_ : addressLow_) = bus_;
  } else if (!levels_.xa1 && levels_.xa0) {
    (levels_.bs1 ? dataHigh_ : dataLow_) = bus_;
    lastData_ = bus_;
  }
}

void AvrHvChip::LatchPage() {
  if (command_ == 0x10) {
    const int32_t word = Address();
    // The key is the place within the page: with 16-word pages, word 0x23 is kept at 3. A word
    // latched twice keeps the later value.
    flashPage_[flashPageWords_ > 0 ? word % flashPageWords_ : word] = static_cast<uint16_t>(dataHigh_ << 8 | dataLow_);
  } else if (command_ == 0x11) {
    const int32_t address = Address();
    eepromPage_[eepromPageBytes_ > 0 ? address % eepromPageBytes_ : address] = dataLow_;
  }
}

void AvrHvChip::RunCycle() {
  // Recorded before the command is looked at, so pulses with an unknown command are listed too.
  cycles.push_back({command_, Address(), lastData_});
  switch (command_) {
    case 0x80:
      std::fill(flash.begin(), flash.end(), 0xFF);
      std::fill(eeprom.begin(), eeprom.end(), 0xFF);
      lockByte = 0xFF;
      break;
    case 0x40:
      // With BS1 and BS2 both high no fuse is written, though that pair selects the high fuse when
      // reading.
      if (!levels_.bs1 && !levels_.bs2) fuseLow = dataLow_;
      if (levels_.bs1 && !levels_.bs2) fuseHigh = dataLow_;
      if (!levels_.bs1 && levels_.bs2) fuseExtended = dataLow_;
      break;
    case 0x20:
      lockByte = dataLow_;
      break;
    case 0x10: {
      const size_t size = flash.size();
      if (flashPage_.empty()) {
        // Word address 0x30 with BS1 high gives byte 0x61; addresses past the end wrap around.
        const size_t at = (static_cast<size_t>(Address()) * 2 + (levels_.bs1 ? 1 : 0)) % size;
        flash[at] = Stored(0x10, static_cast<int32_t>(at), lastData_);
        break;
      }
      // The page comes from the address at the WR pulse, not from the one at the latch. For
      // 16-word pages, address 0x23 gives base 0x20, and index 3 lands in bytes 0x46 and 0x47.
      // Words not latched keep their old contents.
      const int32_t base = flashPageWords_ > 0 ? Address() / flashPageWords_ * flashPageWords_ : 0;
      for (const auto& [index, word] : flashPage_) {
        const size_t at = static_cast<size_t>(base + index) * 2;
        flash[at % size] = Stored(0x10, static_cast<int32_t>(at % size), static_cast<uint8_t>(word));
        flash[(at + 1) % size] = Stored(0x10, static_cast<int32_t>((at + 1) % size), static_cast<uint8_t>(word >> 8));
      }
      // A further WR pulse without a new latch therefore takes the single-byte path above.
      flashPage_.clear();
      break;
    }
    case 0x11: {
      const size_t size = eeprom.size();
      if (eepromPage_.empty()) {
        const size_t at = static_cast<size_t>(Address()) % size;
        eeprom[at] = Stored(0x11, static_cast<int32_t>(at), lastData_);
        break;
      }
      const int32_t base = eepromPageBytes_ > 0 ? Address() / eepromPageBytes_ * eepromPageBytes_ : 0;
      for (const auto& [index, value] : eepromPage_) {
        const size_t at = static_cast<size_t>(base + index) % size;
        eeprom[at] = Stored(0x11, static_cast<int32_t>(at), value);
      }
      eepromPage_.clear();
      break;
    }
    default:
      break;
  }
}

// The result replaces the old byte outright, so a write can also turn 0 bits back into 1 without
// an erase.
uint8_t AvrHvChip::Stored(uint8_t command, int32_t address, uint8_t value) const {
  return programmed ? programmed(command, address, value) : value;
}

// Uses the levels stored by Watch after an earlier command, so the select lines must be set before
// the sample is asked for.
uint8_t AvrHvChip::Output() const {
  if (model_.VppPins().empty() || levels_.oe || !ChipDrivesBus()) return 0x00;
  switch (command_) {
    case 0x02:
      return flash[(static_cast<size_t>(Address()) * 2 + (levels_.bs1 ? 1 : 0)) % flash.size()];
    case 0x03:
      return eeprom[static_cast<size_t>(Address()) % eeprom.size()];
    case 0x08:
      if (levels_.bs1) return addressLow_ < calibration.size() ? calibration[addressLow_] : 0xFF;
      return addressLow_ < signature.size() ? signature[addressLow_] : 0xFF;
    case 0x04:
      if (!levels_.bs1 && !levels_.bs2) return fuseLow;
      if (levels_.bs1 && levels_.bs2) return fuseHigh;
      if (!levels_.bs1 && levels_.bs2) return fuseExtended;
      return lockByte;
    default:
      return 0x00;
  }
}

}  // namespace qeltest
