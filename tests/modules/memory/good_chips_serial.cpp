// The good chips of the memory family's serial modules (I2C, Microwire, SPI and
// three-wire) and of its modules on the flash-bus and firmware-hub designs, for
// the walk that fails an operation at each of its steps (tests/modules/step_failure).
// The modules on the universal parallel design register theirs in good_chips.cpp.
//
// Each chip is the model the module's own tests seat, as large as the selected
// line's code area.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>

#include "modules/common/module_services.h"
#include "modules/memory/flash_bus/large_flash.h"
#include "modules/memory/memory_module_test.h"
#include "modules/step_failure/good_chips.h"
#include "support/at24rf_chip.h"
#include "support/firmware_hub_chip.h"
#include "support/flash_bus_chip.h"
#include "support/line_serial_chips.h"
#include "support/memory_chips.h"
#include "support/serial_pin_chips.h"
#include "support/spi_page_chip.h"
#include "support/three_wire_chip.h"

namespace {

using qeltest::FlashBusChip;
using qeltest::MicrowireChip;
using qeltest::PinI2cEepromChip;
using qeltest::SpiPageChip;
using qeltest::ThreeWireChip;
using stepwalk::ChipSeat;
using stepwalk::LineCodeBytes;

// The row of the selected sub-type in a table of the test's own; the first row (a
// placeholder) for one beyond it.
template <typename Row, size_t N>
const Row& RowOf(const Row (&rows)[N]) {
  const size_t at = static_cast<size_t>(selectedSubType);
  return at < N ? rows[at] : rows[0];
}

template <typename Chip, typename... Args>
std::shared_ptr<void> Seat(ChipSeat& seat, Args&&... args) {
  return std::make_shared<Chip>(seat.model, std::forward<Args>(args)...);
}

// ---------------------------------------------------------------- I2C

// The 24Cxx on the I2C design takes both address forms as they come.
const bool eeprom24Cxx = stepwalk::RegisterGoodChip(
    "Eeprom24Cxx", [](ChipSeat& seat) { return Seat<qeltest::I2cEepromChip>(seat, LineCodeBytes(), 256); });
const bool eeprom24CxxYmc = stepwalk::RegisterGoodChip(
    "Eeprom24CxxYmc", [](ChipSeat& seat) { return Seat<qeltest::I2cEepromChip>(seat, LineCodeBytes(), 256); });

// On socket pins: the X24C01 (row 12) takes the one-byte form.
const bool eeprom24CxxPins = stepwalk::RegisterGoodChip("Eeprom24CxxPins", [](ChipSeat& seat) {
  const auto form = selectedSubType == 12 ? PinI2cEepromChip::Form::OneByte : PinI2cEepromChip::Form::Standard;
  return Seat<PinI2cEepromChip>(seat, LineCodeBytes(), form);
});
const bool eeprom24C00 = stepwalk::RegisterGoodChip("Eeprom24C00", [](ChipSeat& seat) {
  return Seat<PinI2cEepromChip>(seat, LineCodeBytes(), PinI2cEepromChip::Form::Command24C00);
});
const bool eepromAt24Rf = stepwalk::RegisterGoodChip(
    "EepromAt24Rf", [](ChipSeat& seat) { return Seat<qeltest::At24RfChip>(seat, LineCodeBytes()); });

// ---------------------------------------------------------------- Microwire

// A chip's address bits and organisation, by row.
struct MicrowireGeometry {
  int addrBits;
  int dataBits;
};

// Eeprom93CxxX8X16 and its socket twin: one buffer byte per chip address.
constexpr MicrowireGeometry kX8X16Rows[] = {
    {0, 0}, {7, 8}, {9, 8}, {9, 8}, {6, 16}, {8, 16}, {8, 16}, {8, 8}, {11, 8}, {11, 8},
};
constexpr MicrowireGeometry kX8X16SocketRows[] = {
    {0, 0}, {7, 8}, {9, 8}, {9, 8}, {6, 16}, {8, 16}, {8, 16}, {8, 8}, {11, 8}, {10, 16},
};
// Eeprom93CxxX16, its socket twin and Eeprom93Sxx: two buffer bytes per word.
constexpr MicrowireGeometry kX16Rows[] = {{0, 0}, {6, 16}, {8, 16}, {8, 16}, {10, 16}, {10, 16}};
constexpr MicrowireGeometry kX16SocketRows[] = {{0, 0}, {6, 16}, {8, 16}, {8, 16}, {9, 16}, {10, 16}};

template <size_t N>
stepwalk::SeatChip MicrowireSeat(const MicrowireGeometry (&rows)[N], MicrowireChip::Pins pins, int bytesPerCell) {
  return [&rows, pins, bytesPerCell](ChipSeat& seat) {
    const MicrowireGeometry& row = RowOf(rows);
    return Seat<MicrowireChip>(seat, pins, row.addrBits, row.dataBits, LineCodeBytes() / bytesPerCell);
  };
}

const bool eeprom93CxxX8X16 =
    stepwalk::RegisterGoodChip("Eeprom93CxxX8X16", MicrowireSeat(kX8X16Rows, MicrowireChip::DesignPins(), 1));
const bool eeprom93CxxX8X16Pins = stepwalk::RegisterGoodChip(
    "Eeprom93CxxX8X16Pins", MicrowireSeat(kX8X16SocketRows, MicrowireChip::SocketPins(), 1));
const bool eeprom93CxxX16 =
    stepwalk::RegisterGoodChip("Eeprom93CxxX16", MicrowireSeat(kX16Rows, MicrowireChip::DesignPins(), 2));
const bool eeprom93CxxX16Pins =
    stepwalk::RegisterGoodChip("Eeprom93CxxX16Pins", MicrowireSeat(kX16SocketRows, MicrowireChip::SocketPins(), 2));
const bool eeprom93Sxx =
    stepwalk::RegisterGoodChip("Eeprom93Sxx", MicrowireSeat(kX16Rows, MicrowireChip::ProtectPins(), 2));

// ---------------------------------------------------------------- SPI

const bool spiFlashSst25Vf = stepwalk::RegisterGoodChip(
    "SpiFlashSst25Vf", [](ChipSeat& seat) { return Seat<qeltest::SpiFlashChip>(seat, LineCodeBytes()); });
const bool spiFlashSst25B = stepwalk::RegisterGoodChip(
    "SpiFlashSst25B", [](ChipSeat& seat) { return Seat<qeltest::SpiFlashChip>(seat, LineCodeBytes()); });

std::shared_ptr<void> SpiFlashPages(ChipSeat& seat) {
  return Seat<SpiPageChip>(seat, LineCodeBytes(), GetDeviceParam("pag="), SpiPageChip::Addressing::Three);
}
const bool spiFlashAt26Df = stepwalk::RegisterGoodChip("SpiFlashAt26Df", SpiFlashPages);
const bool spiFlashAc25 = stepwalk::RegisterGoodChip("SpiFlashAc25", SpiFlashPages);

// The 25-series EEPROM takes its address as its size asks.
const bool spiEepromAt25 = stepwalk::RegisterGoodChip("SpiEepromAt25", [](ChipSeat& seat) {
  const int32_t size = LineCodeBytes();
  const SpiPageChip::Addressing addressing = size <= 256   ? SpiPageChip::Addressing::One
                                             : size == 512 ? SpiPageChip::Addressing::Bit8InInstruction
                                                           : SpiPageChip::Addressing::Two;
  auto chip = std::make_shared<SpiPageChip>(seat.model, size, GetDeviceParam("pag="), addressing);
  chip->eeprom = true;
  return chip;
});
const bool spiEepromX5045 = stepwalk::RegisterGoodChip(
    "SpiEepromX5045", [](ChipSeat& seat) { return Seat<qeltest::X5045Chip>(seat); });

// ---------------------------------------------------------------- three-wire

const bool eepromBr90 = stepwalk::RegisterGoodChip(
    "EepromBr90", [](ChipSeat& seat) { return Seat<ThreeWireChip>(seat, LineCodeBytes() / 2, ThreeWireChip::Form::Br90); });
// A 256-byte AK64SCI chip takes its byte address doubled.
const bool eepromAk64Sci = stepwalk::RegisterGoodChip("EepromAk64Sci", [](ChipSeat& seat) {
  const int32_t size = LineCodeBytes();
  return Seat<ThreeWireChip>(seat, size / 2, ThreeWireChip::Form::Ak64Sci, size == 256 ? 4 : 2);
});
const bool eepromM6M80021 = stepwalk::RegisterGoodChip(
    "EepromM6M80021", [](ChipSeat& seat) { return Seat<qeltest::M6M80021Chip>(seat, LineCodeBytes() / 2); });

// ---------------------------------------------------------------- flash-bus designs

// A chip of many megabytes whose module takes chip start..chip end is walked
// through its first 24 KiB (Chip End 0x5FFF: three blocks of 8 KiB): a good write
// of a whole 4 MiB EPROM sends 16 program pulses a word, and the walk replays it
// up to each position. The operations that take no window still cover the chip.
constexpr uint32_t kWalkedChipEnd = 0x5FFF;

stepwalk::SeatChip Windowed(stepwalk::SeatChip seat) {
  return [seat = std::move(seat)](ChipSeat& chipSeat) {
    optionRecord[65] = std::min<uint32_t>(optionRecord[65], kWalkedChipEnd);
    return seat(chipSeat);
  };
}

// The word-wide EPROMs: the program line the row pulses and the pin it routes VPP to.
struct EpromProgramPins {
  uint8_t line;
  int32_t vppPin;
};
constexpr EpromProgramPins kEprom27C16BitRows[] = {{0, 0}, {2, 31}, {4, 1}, {2, 1}, {4, 48}, {2, 48}, {2, 12}, {2, 12}};

const bool eprom27C16Bit = stepwalk::RegisterGoodChip("Eprom27C16Bit", Windowed([](ChipSeat& seat) {
  auto chip = std::make_shared<FlashBusChip>(seat.model, LineCodeBytes(), 16);
  chip->programLine = RowOf(kEprom27C16BitRows).line;
  chip->vppPin = RowOf(kEprom27C16BitRows).vppPin;
  return chip;
}));

const bool eepromX28 = stepwalk::RegisterGoodChip(
    "EepromX28", [](ChipSeat& seat) { return Seat<FlashBusChip>(seat, LineCodeBytes(), 8); });

// The large JEDEC flash: 8 or 16 bits wide by row. Where the line offers them, the
// user's choices that route VPP are taken: the first sector marked in the sector
// grid (Lock protects it, Erase unprotects first) and the temporary unprotection
// ("Temp": VPP on the row's pin through Erase and Write).
std::shared_ptr<void> LargeFlash(ChipSeat& seat) {
  const size_t row = static_cast<size_t>(selectedSubType);
  const int width = row < std::size(memory::kFlash29F640Rows) ? memory::kFlash29F640Rows[row].busWidth : 8;
  if (GetDeviceParam("cfg=") != 0) optionRecord[0] |= 1;
  if ((GetDeviceParam("msk=") & 1) != 0) optionRecord[129] = 1;
  return Seat<FlashBusChip>(seat, LineCodeBytes(), width);
}
const bool flash29F640 = stepwalk::RegisterGoodChip("Flash29F640", Windowed(LargeFlash));
const bool flash29F322x = stepwalk::RegisterGoodChip("Flash29F322x", Windowed(LargeFlash));

// The Intel-type block-erase flash: 16 bits wide on rows 1, 3 and 5, the chip's
// commands on the bus.
const bool flash28F640 = stepwalk::RegisterGoodChip("Flash28F640", Windowed([](ChipSeat& seat) {
  const bool wide = selectedSubType == 1 || selectedSubType == 3 || selectedSubType == 5;
  auto chip = std::make_shared<FlashBusChip>(seat.model, LineCodeBytes(), wide ? 16 : 8);
  chip->busCommands = true;
  return chip;
}));

// The HN29V256 programs each word by the triple "we0=" names.
const bool flashHn29V256 = stepwalk::RegisterGoodChip("FlashHn29V256", [](ChipSeat& seat) {
  auto chip = std::make_shared<FlashBusChip>(seat.model, LineCodeBytes(), 16);
  chip->busCommands = true;
  chip->programOpcode = static_cast<uint8_t>(GetDeviceParam("we0=") & 0xFF);
  return chip;
});

// The page-mode flash: byte addresses on the design; byte-wide (FlashMx29x161x)
// or word-wide (FlashMx29F1615).
std::shared_ptr<void> MxFlash(ChipSeat& seat, int width) {
  auto chip = std::make_shared<FlashBusChip>(seat.model, LineCodeBytes(), width);
  chip->byteAddressed = true;
  chip->byteOpcodeDrives = true;
  return chip;
}
// FlashMx29x161x with its "Unprotect" choice on: the erase unprotects the chip first.
const bool flashMx29x161x = stepwalk::RegisterGoodChip("FlashMx29x161x", [](ChipSeat& seat) {
  optionRecord[129] = 1;
  return MxFlash(seat, 8);
});
const bool flashMx29F1615 =
    stepwalk::RegisterGoodChip("FlashMx29F1615", [](ChipSeat& seat) { return MxFlash(seat, 16); });

// ---------------------------------------------------------------- firmware hub

const bool flashFwh82802 = stepwalk::RegisterGoodChip(
    "FlashFwh82802", [](ChipSeat& seat) { return Seat<qeltest::FirmwareHubChip>(seat, LineCodeBytes()); });
const bool flash49Lf = stepwalk::RegisterGoodChip(
    "Flash49Lf", [](ChipSeat& seat) { return Seat<qeltest::FirmwareHubChip>(seat, LineCodeBytes()); });

}  // namespace
