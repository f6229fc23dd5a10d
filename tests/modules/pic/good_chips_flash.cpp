// The good chips of the PIC family's flash modules (the 14-bit flash engine, the
// ICSP engine, the PIC16F87xA, the PIC18 engine and the dsPIC30F), for the walk
// that fails an operation at each of its steps (tests/modules/step_failure): for
// each module the chip model its own tests use, as large as the selected line's
// code and data EEPROM, blank, and answering the identification the line names
// (where the line names none, an identification of the module's kind). The
// designs are registered with the rest of the family's (good_chips.cpp).
#include <cstdint>
#include <memory>

#include "modules/common/module_services.h"
#include "modules/step_failure/good_chips.h"
#include "support/pic18_chips.h"
#include "support/pic30_chips.h"
#include "support/pic_chips.h"

namespace {

using qeltest::Pic18Chip;
using qeltest::Pic30Chip;
using qeltest::PicFlashChip;
using stepwalk::ChipSeat;
using stepwalk::LineCodeBytes;

int32_t CodeWords() { return LineCodeBytes() / 2; }
// The data EEPROM the line announces, in bytes.
int32_t DataBytes() { return static_cast<int32_t>(deviceOut[DeviceOutDataLength]); }

// The identification the line names, high byte first; `fallback` where it names none.
uint16_t IdOfLine(uint16_t fallback) {
  if (expectedId[0] == 0 && expectedId[1] == 0) return fallback;
  return static_cast<uint16_t>(expectedId[0] << 8 | expectedId[1]);
}

// ---------------------------------------------------------------- the 14-bit flash engine

// The chips of the PIC12F629 kind: OSCCAL in the last program word (blank here,
// as an erase writes back whatever it read), the data EEPROM the line names.
std::shared_ptr<void> Flash14Chip(ChipSeat& seat) {
  return std::make_shared<PicFlashChip>(seat.model, CodeWords(), DataBytes(), PicFlashChip::CommandSet::Pic12F629);
}

const bool pic12f629 = stepwalk::RegisterGoodChip("Pic12F629", Flash14Chip);
const bool pic12f6xxpkg = stepwalk::RegisterGoodChip("Pic12F6xxPkg", Flash14Chip);
const bool pic16f628a = stepwalk::RegisterGoodChip("Pic16F628A", Flash14Chip);
const bool pic16f630 = stepwalk::RegisterGoodChip("Pic16F630", Flash14Chip);
const bool pic16fnew = stepwalk::RegisterGoodChip("Pic16FNew", Flash14Chip);

// ---------------------------------------------------------------- the ICSP engine and the PIC16F87xA

// The device ID at 0x2006 holds the line's identification (high byte first, as the
// ID check compares it) or a PIC16F877's.
std::shared_ptr<void> SignedFlashChip(ChipSeat& seat, PicFlashChip::CommandSet commands) {
  auto chip = std::make_shared<PicFlashChip>(seat.model, CodeWords(), DataBytes(), commands);
  chip->config[6] = IdOfLine(0x0D00);
  return chip;
}

std::shared_ptr<void> IcspChip(ChipSeat& seat) { return SignedFlashChip(seat, PicFlashChip::CommandSet::Icsp); }

const bool pic16f87x = stepwalk::RegisterGoodChip("Pic16F87x", IcspChip);
const bool pic16f7x = stepwalk::RegisterGoodChip("Pic16F7x", IcspChip);
const bool pic16f7xdip = stepwalk::RegisterGoodChip("Pic16F7xDip", IcspChip);
const bool pic16f87xa = stepwalk::RegisterGoodChip(
    "Pic16F87xA", [](ChipSeat& seat) { return SignedFlashChip(seat, PicFlashChip::CommandSet::Pic16F87x); });

// ---------------------------------------------------------------- the PIC18 engine

// DEVID1 and DEVID2 hold the line's identification; the chip erase answers the
// code the module's Chip erase writes (the twin writes both bytes, 0x3F8F).
std::shared_ptr<void> Pic18FlashChip(ChipSeat& seat, uint16_t chipEraseCode, uint16_t fallbackId) {
  auto chip = std::make_shared<Pic18Chip>(seat.model, Pic18Chip::Kind::Flash, LineCodeBytes(), DataBytes());
  const uint16_t id = IdOfLine(fallbackId);
  chip->devid1 = static_cast<uint8_t>(id >> 8);
  chip->devid2 = static_cast<uint8_t>(id);
  chip->chipEraseCode = chipEraseCode;
  return chip;
}

const bool pic18fxx2 = stepwalk::RegisterGoodChip(
    "Pic18Fxx2", [](ChipSeat& seat) { return Pic18FlashChip(seat, 0x0080, 0x2004); });
const bool pic18f4xxx = stepwalk::RegisterGoodChip(
    "Pic18F4xxx", [](ChipSeat& seat) { return Pic18FlashChip(seat, 0x3F8F, 0x0012); });

const bool pic18cxxx = stepwalk::RegisterGoodChip("Pic18Cxxx", [](ChipSeat& seat) {
  return std::make_shared<Pic18Chip>(seat.model, Pic18Chip::Kind::Otp, LineCodeBytes());
});

// ---------------------------------------------------------------- the dsPIC30F

// DEVID holds the line's identification (the ID check compares its low byte with
// the line's second byte).
const bool pic30f = stepwalk::RegisterGoodChip("Pic30F", [](ChipSeat& seat) {
  auto chip = std::make_shared<Pic30Chip>(seat.model);
  chip->devid = IdOfLine(0x0101);
  return chip;
});

}  // namespace
