// The good chips of the AVR family's modules, for the walk that fails an
// operation at each of its steps (tests/modules/step_failure): for each module
// the chip model its own tests use, as large as the selected line's flash and
// EEPROM, erased, wired as the module's design drives it. The designs are the
// family fixture's own list.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "modules/avr/avr_module_test.h"
#include "modules/common/module_services.h"
#include "modules/step_failure/good_chips.h"
#include "support/avr_chips.h"
#include "support/avr_hvs_chip.h"
#include "support/avr_serial_chip.h"
#include "support/mcs51_design_opcodes.h"

namespace {

using qeltest::AvrHvChip;
using qeltest::AvrHvsChip;
using qeltest::AvrHvWiring;
using qeltest::AvrSerialChip;
using stepwalk::ChipSeat;
using stepwalk::LineCodeBytes;

const bool designs = stepwalk::RegisterDesigns(avrtest::AddDesigns);

// The EEPROM of the selected line, from DeviceOut.
int32_t EepromBytes() { return static_cast<int32_t>(deviceOut[DeviceOutDataLength]); }

std::shared_ptr<void> HvChip(ChipSeat& seat, AvrHvWiring wiring) {
  return std::make_shared<AvrHvChip>(seat.model, wiring, LineCodeBytes(), EepromBytes());
}

// ---------------------------------------------------------------- the control-line designs

std::shared_ptr<void> ControlLineChip(ChipSeat& seat) { return HvChip(seat, AvrHvWiring::ControlLines()); }

const bool avrHv = stepwalk::RegisterGoodChip("AvrHv", ControlLineChip);
const bool atMegaHv = stepwalk::RegisterGoodChip("AtMegaHv", ControlLineChip);
const bool atMega163Hv = stepwalk::RegisterGoodChip("AtMega163Hv", ControlLineChip);
const bool atMega162Hv = stepwalk::RegisterGoodChip("AtMega162Hv", ControlLineChip);
const bool atMega161Hv = stepwalk::RegisterGoodChip("AtMega161Hv", ControlLineChip);
const bool atTiny28Hv = stepwalk::RegisterGoodChip("AtTiny28Hv", ControlLineChip);
const bool at90S8515Hv = stepwalk::RegisterGoodChip("At90S8515Hv", ControlLineChip);
const bool at90S8535Hv = stepwalk::RegisterGoodChip("At90S8535Hv", ControlLineChip);
const bool at90S2333Hv = stepwalk::RegisterGoodChip("At90S2333Hv", ControlLineChip);
const bool atTiny2313Hv = stepwalk::RegisterGoodChip(
    "AtTiny2313Hv", [](ChipSeat& seat) { return HvChip(seat, AvrHvWiring::Tiny2313Lines()); });

// ---------------------------------------------------------------- the pin-map modules

// The pin maps of the rows: RESET, RDY/BSY, OE, WR, BS, XA0, XA1, XTAL1.
struct PinMap {
  int reset, rdy, oe, wr, bs, xa0, xa1, xtal1;
};
constexpr PinMap kPins20 = {11, 13, 16, 17, 18, 19, 21, 15};
constexpr PinMap kPins40 = {9, 11, 12, 13, 14, 15, 16, 19};
constexpr PinMap kPins8535 = {9, 15, 16, 17, 18, 19, 20, 28};

AvrHvWiring PinWiring(const PinMap& pins, uint8_t busPut, uint8_t busSample, int readBusMode) {
  return AvrHvWiring::PinMap(pins.oe, pins.wr, pins.bs, pins.xa0, pins.xa1, pins.xtal1, busPut, busSample,
                             readBusMode);
}

// AT90S1200 and AT90S2312 (rows 1, 2) on the 20-pin map, AT90S4414 and AT90S8515
// on the 40-pin one; the bus through qel6620's commands, the chip driving it in
// bus mode 9.
//
// Other families register "qel6620.bit" with opcode tables of their own, and the
// walk's programmer keeps one table a file name; the 8051 table the family
// fixture decodes this design by is put in force for the line's programmer.
const bool at90S1200Hv = stepwalk::RegisterGoodChip("At90S1200Hv", [](ChipSeat& seat) {
  seat.model.AddDesign(qeltest::Mcs51ParallelOpcodes());
  return HvChip(seat, PinWiring(selectedSubType <= 2 ? kPins20 : kPins40, 0x26, 0x25, 9));
});

// AT90S4414 and AT90S8515 (rows 1, 2) on the 40-pin map, AT90S4434 and AT90S8535
// on the 8535 map; the bus through port 0, the chip driving it in bus mode 1.
const bool at90S8515Adapter = stepwalk::RegisterGoodChip("At90S8515Adapter", [](ChipSeat& seat) {
  return HvChip(seat, PinWiring(selectedSubType <= 2 ? kPins40 : kPins8535, 0x10, 0x01, 1));
});

// ---------------------------------------------------------------- the high-voltage serial designs

std::shared_ptr<void> HvsChip(ChipSeat& seat) {
  return std::make_shared<AvrHvsChip>(seat.model, LineCodeBytes(), EepromBytes());
}

const bool atTiny1xHv = stepwalk::RegisterGoodChip("AtTiny1xHv", HvsChip);
const bool at90S2323Hv = stepwalk::RegisterGoodChip("At90S2323Hv", HvsChip);
const bool atTiny25Hv = stepwalk::RegisterGoodChip("AtTiny25Hv", HvsChip);

// ---------------------------------------------------------------- the serial programming designs

// Page buffers as large as the line's pages ("fps=" bytes of flash, "eps=" bytes
// of EEPROM), or `flashPageWords` where the line names none.
std::shared_ptr<AvrSerialChip> PagedSerialChip(ChipSeat& seat, int32_t flashPageWords = 0) {
  const int32_t flashPage = GetDeviceParam("fps=");
  const int32_t eepromPage = GetDeviceParam("eps=");
  return std::make_shared<AvrSerialChip>(seat.model, LineCodeBytes(), EepromBytes(),
                                         flashPage > 0 ? flashPage / 2 : flashPageWords, std::max(eepromPage, 0));
}

std::shared_ptr<void> SerialChip(ChipSeat& seat) { return PagedSerialChip(seat); }

const bool avrIsp = stepwalk::RegisterGoodChip("AvrIsp", SerialChip);
const bool atMegaIsp = stepwalk::RegisterGoodChip("AtMegaIsp", SerialChip);
const bool atMega163Isp = stepwalk::RegisterGoodChip("AtMega163Isp", SerialChip);
// The ATtiny26 writes its flash in pages of 16 words.
const bool atTiny26Spi =
    stepwalk::RegisterGoodChip("AtTiny26Spi", [](ChipSeat& seat) { return PagedSerialChip(seat, 16); });
// The AT90S chips take their lock and fuse bits from the instruction's second byte.
const bool at90Isp = stepwalk::RegisterGoodChip("At90Isp", [](ChipSeat& seat) {
  std::shared_ptr<AvrSerialChip> chip = PagedSerialChip(seat);
  chip->at90s = true;
  return chip;
});

}  // namespace
