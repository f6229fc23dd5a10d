// The good chips of the memory family's modules on the universal parallel design,
// and the family's designs, for the walk that fails an operation at each of its
// steps (tests/modules/step_failure). The other memory modules register their
// chips in good_chips_serial.cpp.
//
// Each chip is the model the module's own tests seat, as large as the selected
// line's code area and wired as the line's sub-type drives it: the socket pins of
// its address lines above A7 and the pins it is programmed or written by.
//
// A chip larger than 16 KiB is written and verified through the window of its
// first 16 KiB (Chip End 0x3FFF: sixteen 1 KiB blocks, four read-back groups of
// 4 KiB) where the module's write and verify both take chip start..chip end: a
// good run of a whole 512 KiB chip holds hundreds of power checks and read-backs,
// and the walk replays the write up to each of them. The blank check and the
// read still cover the whole chip.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "link/protocol/programmer_state.h"
#include "modules/common/module_services.h"
#include "modules/memory/memory_module_test.h"
#include "modules/step_failure/good_chips.h"
#include "support/memory_chips.h"
#include "support/parallel_eeprom_chip.h"

namespace {

using qeltest::ParallelEepromChip;
using qeltest::ParallelMemoryChip;
using stepwalk::ChipSeat;
using stepwalk::LineCodeBytes;

const bool designs = stepwalk::RegisterDesigns(memorytest::AddDesigns);

constexpr uint32_t kWalkedChipEnd = 0x3FFF;

// The row of the selected sub-type in a table of the test's own; the first row (a
// placeholder) for one beyond it.
template <typename Row, size_t N>
const Row& RowOf(const Row (&rows)[N]) {
  const size_t at = static_cast<size_t>(selectedSubType);
  return at < N ? rows[at] : rows[0];
}

// A module whose write and verify take chip start..chip end: its chip is walked
// through the first 16 KiB.
bool RegisterWindowed(const char* module, stepwalk::SeatChip seat) {
  return stepwalk::RegisterGoodChip(module, [seat = std::move(seat)](ChipSeat& chipSeat) {
    optionRecord[65] = std::min<uint32_t>(optionRecord[65], kWalkedChipEnd);
    return seat(chipSeat);
  });
}

// Socket pins of A8 and up.
const std::vector<int32_t> kPins28Eeprom = {31, 30, 27, 29, 8, 32, 7};       // A8..A14 of a 28-pin EEPROM
const std::vector<int32_t> kPins32 = ParallelMemoryChip::FlashAddressPins();  // A8..A18 of a 32-pin chip

// A program pulse: the pin, its active level, the pin VPP is routed to.
struct ProgramPins {
  int32_t pin;
  bool activeHigh;
  int32_t vppPin;
};

template <typename Chip>
std::shared_ptr<void> ProgrammedChip(ChipSeat& seat, std::vector<int32_t> pins, const ProgramPins& program) {
  auto chip = std::make_shared<Chip>(seat.model, LineCodeBytes(), std::move(pins));
  chip->program = {.pin = program.pin, .activeHigh = program.activeHigh, .vppPin = program.vppPin};
  return chip;
}

// ---------------------------------------------------------------- EPROMs

// 2716 to 27080: the 2716 rows pulse CE high, the others their program pin low.
constexpr ProgramPins kEprom27xxRows[] = {
    {0, false, 0},   {26, true, 29},  {26, true, 29},  {26, true, 29},  {26, false, 28}, {26, false, 28},
    {26, false, 28}, {33, false, 7},  {33, false, 7},  {33, false, 7},  {33, false, 7},  {33, false, 7},
    {33, false, 7},  {26, false, 7},  {26, false, 28}, {26, false, 28}, {35, false, 5},  {35, false, 5},
    {26, false, 5},  {26, false, 28}, {26, false, 7},  {26, false, 28},
};

const bool eprom27xx = RegisterWindowed("Eprom27xx", [](ChipSeat& seat) {
  return ProgrammedChip<ParallelMemoryChip>(seat, ParallelMemoryChip::EpromAddressPins(), RowOf(kEprom27xxRows));
});

// W27E: CE or PGM pulsed low; with 14 V on A9 the pulse erases.
constexpr ProgramPins kEpromW27ERows[] = {
    {0, false, 0}, {26, false, 28}, {35, false, 5}, {35, false, 5}, {26, false, 5}, {26, false, 7},
};

const bool epromW27E = RegisterWindowed("EpromW27E", [](ChipSeat& seat) {
  return ProgrammedChip<ParallelEepromChip>(seat, {31, 30, 27, 29, 8, 32, 33, 7, 6, 34, 35}, RowOf(kEpromW27ERows));
});

// 57C51C and 57C71C: CE pulsed high, VPP on socket pin 29 or on CE; the whole
// chip is written and verified.
constexpr ProgramPins kEprom57C71Rows[] = {{0, false, 0}, {26, true, 29}, {26, true, 26}};

const bool eprom57C71 = stepwalk::RegisterGoodChip("Eprom57C71", [](ChipSeat& seat) {
  return ProgrammedChip<ParallelEepromChip>(seat, {8, 7, 33, 32, 31, 30, 29}, RowOf(kEprom57C71Rows));
});

// SST27SF and SST37VF: the program pin pulsed low while VPP is on its pin.
constexpr ProgramPins kFlash27SfRows[] = {
    {0, false, 0},   {26, false, 7},  {26, false, 28}, {35, false, 5},  {35, false, 5},
    {28, false, 28}, {35, false, 28}, {35, false, 28}, {35, false, 28}, {35, false, 28},
};

const bool flash27Sf = RegisterWindowed("Flash27Sf", [](ChipSeat& seat) {
  return ProgrammedChip<ParallelMemoryChip>(seat, kPins32, RowOf(kFlash27SfRows));
});

// 28C010A to 298040: the strobe pin pulsed low with VPP on socket pin 5.
const bool eepromPtc28C = RegisterWindowed("EepromPtc28C", [](ChipSeat& seat) {
  return ProgrammedChip<ParallelEepromChip>(seat, kPins32, {35, false, 5});
});

// ---------------------------------------------------------------- EEPROMs and SRAM

// 2816 to 28C256: a byte per low pulse on WE (255: the 2816's number as it goes
// out); with 12 V on OE the pulse erases.
constexpr int32_t kEeprom28CxxWePins[] = {0, 255, 29, 29, 33, 33, 33, 33, 33};

const bool eeprom28Cxx = RegisterWindowed("Eeprom28Cxx", [](ChipSeat& seat) {
  auto chip = std::make_shared<ParallelEepromChip>(seat.model, LineCodeBytes(), kPins28Eeprom);
  chip->wePin = RowOf(kEeprom28CxxWePins);
  return chip;
});

// The page-write EEPROMs with software data protection: 28-pin chips (WE on
// socket pin 33) or 32-pin ones (WE on 35), by row.
std::shared_ptr<void> PageEepromChip(ChipSeat& seat, bool pins28) {
  auto chip = std::make_shared<ParallelEepromChip>(seat.model, LineCodeBytes(), pins28 ? kPins28Eeprom : kPins32);
  chip->protectionCommands = true;
  return chip;
}

constexpr bool kEepromAt28CxPins28[] = {false, true, false, false, false, false, false, false, true, true};

const bool eepromAt28Cx = RegisterWindowed(
    "EepromAt28Cx", [](ChipSeat& seat) { return PageEepromChip(seat, RowOf(kEepromAt28CxPins28)); });
const bool eepromAt28C256 =
    RegisterWindowed("EepromAt28C256", [](ChipSeat& seat) { return PageEepromChip(seat, true); });

// The static RAMs: a byte per write strobe, or per low pulse on socket pin 29 (the
// 2 KiB row). The verify compares the whole chip, so the whole chip is written.
const bool sramDs12xx = stepwalk::RegisterGoodChip("SramDs12xx", [](ChipSeat& seat) {
  const int32_t size = LineCodeBytes();
  auto chip = std::make_shared<ParallelEepromChip>(seat.model, size,
                                                   std::vector<int32_t>{31, 30, 27, 29, 8, 32, 7, 35, 6, 34, 5});
  if (size == 0x800) chip->wePin = 29;
  return chip;
});

// ---------------------------------------------------------------- flash

// A JEDEC flash; a 28-pin chip takes A8..A14 only.
std::shared_ptr<ParallelMemoryChip> JedecChip(ChipSeat& seat, bool pins28) {
  auto chip = std::make_shared<ParallelMemoryChip>(seat.model, LineCodeBytes(),
                                                   pins28 ? ParallelMemoryChip::Flash28PinAddressPins() : kPins32);
  chip->jedecCommands = true;
  return chip;
}

bool RegisterJedecChips() {
  bool registered = true;
  for (const char* module : {"Flash29Fxxx", "FlashAm29F040", "FlashMx29F0x0", "FlashSst29Xf", "FlashAt49F"}) {
    registered &= RegisterWindowed(module, [](ChipSeat& seat) { return JedecChip(seat, false); });
  }
  return registered;
}

const bool jedecChips = RegisterJedecChips();

// The V29C51 erase polls DQ7 at address 0: the erased chip sets it at the first
// poll.
const bool flashV29C51 = RegisterWindowed("FlashV29C51", [](ChipSeat& seat) {
  seat.model.QueueSamples({0x80});
  return JedecChip(seat, false);
});

// The page-write flash: pages loaded byte by byte or uploaded, the JEDEC commands
// for the erase; row 1 of each module is a 28-pin chip.
bool RegisterPageFlashChips() {
  bool registered = true;
  for (const char* module : {"FlashAt29Cx", "Flash29Ee", "FlashAt29C256"}) {
    registered &= RegisterWindowed(module, [](ChipSeat& seat) {
      auto chip = JedecChip(seat, selectedSubType == 1);
      chip->pageWrites = true;
      return chip;
    });
  }
  return registered;
}

const bool pageFlashChips = RegisterPageFlashChips();

// The 28F-command flash: 0x40 and the byte program it, 0x20 0x20 or 0x30 0x30
// erase the chip, 0x20 0xD0 a sector. The 1 MiB rows need A19, which the modules
// do not drive: their window stays in the half the address lines reach.
std::shared_ptr<ParallelMemoryChip> Chip28F(ChipSeat& seat) {
  auto chip = std::make_shared<ParallelMemoryChip>(seat.model, LineCodeBytes(), kPins32);
  chip->commands28F = true;
  return chip;
}

const bool flash28FxxxA = RegisterWindowed("Flash28FxxxA", Chip28F);

// Flash28F verifies its erase pulses from the 21st on by a read of address 0:
// the erased chip reads 0xFF at the first.
const bool flash28F = RegisterWindowed("Flash28F", [](ChipSeat& seat) {
  seat.model.QueueSamples({0xFF});
  return Chip28F(seat);
});

// Flash28F001Bx erases block by block, each until the status register reports
// ready: the chip does so at the first status read of each block of the row's
// layout.
constexpr size_t kFlash28F001BxBlocks[] = {0, 4, 4, 5, 5};

const bool flash28F001Bx = RegisterWindowed("Flash28F001Bx", [](ChipSeat& seat) {
  seat.model.QueueSamples(qeltest::ProgrammerModel::Bytes(RowOf(kFlash28F001BxBlocks), 0x80));
  return Chip28F(seat);
});

}  // namespace
