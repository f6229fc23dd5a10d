// The good chips of the 8051 family's modules, for the walk that fails an
// operation at each of its steps (tests/modules/step_failure): for each module
// the chip model its own tests use, as large as the selected line's code (and
// data) area, blank, and answering the identification the line names (where the
// line names none, an identification of the module's kind) wherever the module
// reads it.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>

#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_module_test.h"
#include "modules/mcs51/page_flash/page_chip40.h"
#include "modules/step_failure/good_chips.h"
#include "support/mcs51_chips.h"

namespace {

using qeltest::Chip2051;
using qeltest::ChipMode;
using qeltest::CommandChip40;
using qeltest::ParallelChip40;
using stepwalk::ChipSeat;
using stepwalk::LineCodeBytes;

const bool designs = stepwalk::RegisterDesigns(mcs51test::AddDesigns);

// The identification the line names, or `fallback` where it names none (its
// first byte 0).
using Id = std::array<uint8_t, 3>;
Id IdOfLine(Id fallback) {
  if (expectedId[0] == 0) return fallback;
  return {expectedId[0], expectedId[1], expectedId[2]};
}

// A blank chip of the module's layout, `size` bytes, answering the line's
// identification bytes 0, 1 (and 2) at the signature addresses the module reads
// them from.
std::shared_ptr<void> SignedParallelChip(ChipSeat& seat, ParallelChip40::Layout layout, int32_t size,
                                         std::initializer_list<int32_t> at, Id id) {
  auto chip = std::make_shared<ParallelChip40>(seat.model, std::move(layout), size);
  size_t i = 0;
  for (const int32_t address : at) chip->signature[address] = id[i++];
  return chip;
}

// ---------------------------------------------------------------- the AT89 parallel modules

const bool at89c5x = stepwalk::RegisterGoodChip("At89C5x", [](ChipSeat& seat) {
  return SignedParallelChip(seat, ParallelChip40::At89C5xLayout(), LineCodeBytes(), {0x30, 0x31, 0x32},
                            IdOfLine({0x1E, 0x51, 0xFF}));
});

// The identification is the first byte of the signature pages 0, 1 and 2.
const bool p89c5wd = stepwalk::RegisterGoodChip("P89C5Wd", [](ChipSeat& seat) {
  return SignedParallelChip(seat, ParallelChip40::P89C5WdLayout(), LineCodeBytes(), {0x000, 0x100, 0x200},
                            IdOfLine({0x1E, 0x55, 0xFF}));
});

const bool at89s5x = stepwalk::RegisterGoodChip("At89S5x", [](ChipSeat& seat) {
  return SignedParallelChip(seat, ParallelChip40::At89S5xLayout(), LineCodeBytes(), {0x000, 0x100, 0x200},
                            IdOfLine({0x1E, 0x51, 0x06}));
});

const bool at89s8252 = stepwalk::RegisterGoodChip("At89S8252", [](ChipSeat& seat) {
  return SignedParallelChip(seat, ParallelChip40::At89S8252Layout(), LineCodeBytes(), {0x30, 0x31, 0x32},
                            IdOfLine({0x1E, 0x72, 0x06}));
});

// The 2 KiB data EEPROM lies right after the code.
const bool at89s8253 = stepwalk::RegisterGoodChip("At89S8253", [](ChipSeat& seat) {
  return SignedParallelChip(seat, ParallelChip40::At89S8253Layout(), LineCodeBytes() + 2048, {0x30, 0x31},
                            IdOfLine({0x1E, 0x73, 0}));
});

// The 20-pin chips answer their identification at address counter 0 and 1.
const bool at89c2051 = stepwalk::RegisterGoodChip("At89C2051", [](ChipSeat& seat) {
  auto chip = std::make_shared<Chip2051>(seat.model, LineCodeBytes());
  const Id id = IdOfLine({0x1E, 0x21, 0});
  chip->signature = {id[0], id[1]};
  return chip;
});

const bool is89c5x = stepwalk::RegisterGoodChip(
    "Is89C5x", [](ChipSeat& seat) { return std::make_shared<CommandChip40>(seat.model, LineCodeBytes()); });

// ---------------------------------------------------------------- the 128-byte-page flash modules

std::shared_ptr<void> PageChip(ChipSeat& seat) { return std::make_shared<mcs51test::PageChip40>(seat.model, LineCodeBytes()); }

const bool at89c51rd2 = stepwalk::RegisterGoodChip("At89C51Rd2", PageChip);
const bool t89c51rd2 = stepwalk::RegisterGoodChip("T89C51Rd2", PageChip);
const bool t89c51rc2 = stepwalk::RegisterGoodChip("T89C51Rc2", PageChip);

// ---------------------------------------------------------------- the Philips modules

// The identification in the block at address 0: 0x30, 0x31 and 0x60.
std::shared_ptr<void> P87C5xChip(ChipSeat& seat) {
  return SignedParallelChip(seat, ParallelChip40::P87C5xLayout(), LineCodeBytes(), {0x30, 0x31, 0x60},
                            IdOfLine({0x15, 0xC2, 0x7F}));
}

const bool p87c5x = stepwalk::RegisterGoodChip("P87C5x", P87C5xChip);
const bool otp87c5x = stepwalk::RegisterGoodChip("Otp87C5x", P87C5xChip);
const bool p87c591 = stepwalk::RegisterGoodChip("P87C591", P87C5xChip);

// P89C51New reads its identification from block bytes 5, 6 and 4, P89C51Uxx and
// P89C51Rx2 from bytes 0, 1 and 2, P89C51Rx2Xx from the first byte of the blocks
// at 0x5000, 0x6000 and 0x4000.
const bool p89c51new = stepwalk::RegisterGoodChip("P89C51New", [](ChipSeat& seat) {
  return SignedParallelChip(seat, ParallelChip40::P89C51Layout(), LineCodeBytes(), {5, 6, 4},
                            IdOfLine({0x15, 0xC2, 0x10}));
});
std::shared_ptr<void> P89C51Chip(ChipSeat& seat) {
  return SignedParallelChip(seat, ParallelChip40::P89C51Layout(), LineCodeBytes(), {0, 1, 2},
                            IdOfLine({0x15, 0xC2, 0x10}));
}
const bool p89c51uxx = stepwalk::RegisterGoodChip("P89C51Uxx", P89C51Chip);
const bool p89c51rx2 = stepwalk::RegisterGoodChip("P89C51Rx2", P89C51Chip);
const bool p89c51rx2xx = stepwalk::RegisterGoodChip("P89C51Rx2Xx", [](ChipSeat& seat) {
  return SignedParallelChip(seat, ParallelChip40::P89C51Rx2XxLayout(), 0x10000, {0x5000, 0x6000, 0x4000},
                            IdOfLine({0x15, 0xC2, 0x10}));
});

// 20-pin, stepping its address counter at every change of P3.0.
const bool p97c2051 = stepwalk::RegisterGoodChip("P97C2051", [](ChipSeat& seat) {
  auto chip = std::make_shared<Chip2051>(seat.model, LineCodeBytes(), Chip2051::Stepping::P30Changes);
  const Id id = IdOfLine({0x1E, 0x11, 0});
  chip->signature = {id[0], id[1]};
  return chip;
});

// ---------------------------------------------------------------- the SST89 modules

// Two flash blocks in 64 KiB; SST's maker byte at 0x30.
std::shared_ptr<void> Sst89Chip(ChipSeat& seat) {
  return SignedParallelChip(seat, ParallelChip40::Sst89Layout(), 0x10000, {0x30, 0x31}, IdOfLine({0xBF, 0x91, 0}));
}
const bool sst89c5x = stepwalk::RegisterGoodChip("Sst89C5x", Sst89Chip);
const bool sst89e554 = stepwalk::RegisterGoodChip("Sst89E554", Sst89Chip);
// The 64 KiB of bank 0 and the 8 KiB boot block of bank 1, switched in by a 0xFF
// pulse at 0xA500 (bank 0 at 0x5500) in the configuration mode.
const bool sst89e564 = stepwalk::RegisterGoodChip("Sst89E564", [](ChipSeat& seat) {
  auto chip = std::make_shared<ParallelChip40>(seat.model, ParallelChip40::Sst89Layout(), 0x12000);
  const Id id = IdOfLine({0xBF, 0x91, 0});
  chip->signature = {{0x30, id[0]}, {0x31, id[1]}};
  ParallelChip40* banked = chip.get();
  chip->onStrobe = [banked](const qeltest::ChipStrobe& strobe) {
    if (strobe.mode != ChipMode::ConfigWrite) return;
    if (strobe.address == 0xA500) banked->bankOffset = 0x10000;
    if (strobe.address == 0x5500) banked->bankOffset = 0;
  };
  return chip;
});

// ---------------------------------------------------------------- the W78 modules

// The loader flash, selected by pin 16, lies above the 128 KiB of main flash (pin
// 16 as address bit 17); the identification is not compared.
const bool w78e516ld = stepwalk::RegisterGoodChip("W78E516Ld", [](ChipSeat& seat) {
  ParallelChip40::Layout layout = ParallelChip40::W78LdLayout();
  layout.addressPins.push_back(16);
  return std::make_shared<ParallelChip40>(seat.model, std::move(layout), 0x40000);
});

const bool w78e51x = stepwalk::RegisterGoodChip("W78E51x", [](ChipSeat& seat) {
  auto chip = std::make_shared<ParallelChip40>(seat.model, ParallelChip40::W78Layout(), 0x10000);
  const Id id = IdOfLine({0xDA, 0x51, 0});
  chip->signature = {{0, id[0]}, {1, id[1]}};
  chip->needsVcc = true;
  return chip;
});

}  // namespace
