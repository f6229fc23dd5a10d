#pragma once
// The good chip of every module, for the walk that fails an operation at each of
// its steps: a chip on the programmer model that answers each operation of the
// module as a good chip of the selected device line does, so that the operation
// runs to its end with errorFlag 0 and every reply it reads can be failed in turn.
//
// Each family registers its modules' chips in a unit of its own
// (tests/modules/<family>/good_chips.cpp), from the chip models its tests use:
//
//   const bool registered = stepwalk::RegisterGoodChip("At89C5x", [](stepwalk::ChipSeat& seat) {
//     auto chip = std::make_shared<qeltest::ParallelChip40>(seat.model, ...);
//     return chip;   // the chip stays seated as long as the walk holds it
//   });
//
// and the designs its modules load, with the opcodes the model decodes them by:
//
//   const bool designs = stepwalk::RegisterDesigns([](const stepwalk::AddDesign& add) {
//     add("qel6620.bit", qeltest::Mcs51ParallelOpcodes());
//   });
//
// The walk selects the line first (the module binds and loads its design), fills
// the code buffer with a pattern, then seats the chip: the chip may read what the
// selection set (expectedId, selectedSubType, deviceOut, fuseMapInfo, the option
// words) and may set the buffer and the option words a good run needs (fuse bytes
// for a fuse map, a shorter Chip End for a chip too large to walk whole). The
// walk then runs the module's operations in the order a user runs them on one
// chip (Erase, Blank, Write, Verify, ..., Lock last), so the chip is blank for the
// Blank check and holds the buffer for the Verify.
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "link/protocol/programmer_models.h"
#include "support/master_devices.h"
#include "support/programmer_model.h"
#include "support/stream_decoder.h"

namespace stepwalk {

struct ChipSeat {
  qeltest::ProgrammerModel& model;
  const qeltest::MasterDevice& device;
  ModelCode modelCode;
};

// Seats the good chip; the returned object owns it (null: no chip answers, the
// programmer's own answers are those of a good chip).
using SeatChip = std::function<std::shared_ptr<void>(ChipSeat&)>;

// Registers the good chip of a module by its registered name; from a namespace-
// scope initialiser.
bool RegisterGoodChip(const std::string& module, SeatChip seat);
// The code area of the selected line, in bytes (from DeviceOut): what a good
// chip is sized by.
int32_t LineCodeBytes();
// The module's good chip, null when none is registered.
const SeatChip* FindGoodChip(const std::string& module);

// Declares an operation of a module that no good chip runs to a good end on
// `model` (0: on every model) with a firmware whose character is `fromFirmware`
// or higher (0: with every firmware), with its reason: the walk drives no
// failure in it and does not count it as missing.
bool DeclareNoGoodRun(const std::string& module, int32_t code, ModelCode model, const std::string& reason,
                      char fromFirmware = 0);
// The reason declared for the operation with the firmware character, null when
// none is.
const std::string* NoGoodRunReason(const std::string& module, int32_t code, ModelCode model, char firmware);

// Declares the operations (codes) of a module whose designs have no pin-map
// script of their own, from firmware '5' on: there the program says "Can not
// find in fpgaString of ..." as the chip is selected and maps the script of
// row 0 (qel6620's: design 0, no pin), so that none of the design's commands
// reaches the chip.
bool DeclareNoPinMapScript(const std::string& module, std::initializer_list<int32_t> codes);

using AddDesign = std::function<void(const std::string& file, const qeltest::OpcodeTable& opcodes)>;
// Registers a family's designs.
bool RegisterDesigns(std::function<void(const AddDesign&)> designs);
// Adds every registered family's designs.
void AddEveryDesign(const AddDesign& add);

}  // namespace stepwalk
