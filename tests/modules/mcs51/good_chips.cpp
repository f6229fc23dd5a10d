// The good chips of the 8051 family's modules, for the walk that fails an
// operation at each of its steps (tests/modules/step_failure).
#include <memory>

#include "modules/mcs51/mcs51_module_test.h"
#include "modules/common/module_services.h"
#include "modules/step_failure/good_chips.h"
#include "support/mcs51_chips.h"

namespace {

using qeltest::ParallelChip40;
using stepwalk::ChipSeat;

const bool designs = stepwalk::RegisterDesigns(mcs51test::AddDesigns);

// A blank chip of the module's layout with the signature the line names at
// 0x30 and 0x31 (0x32: 0xFF), as large as the row's code area.
std::shared_ptr<void> SignedParallelChip(ChipSeat& seat, ParallelChip40::Layout layout) {
  const int32_t size = static_cast<int32_t>(deviceOut[DeviceOutLastCodeIndex]) + 1;
  auto chip = std::make_shared<ParallelChip40>(seat.model, std::move(layout), size);
  chip->signature = {{0x30, expectedId[0]}, {0x31, expectedId[1]}, {0x32, 0xFF}};
  return chip;
}

const bool at89c5x = stepwalk::RegisterGoodChip(
    "At89C5x", [](ChipSeat& seat) { return SignedParallelChip(seat, ParallelChip40::At89C5xLayout()); });

}  // namespace
