// The good chips of the PIC family's modules, for the walk that fails an
// operation at each of its steps (tests/modules/step_failure). The designs are
// the family fixture's own list. Each one-time-programmable or baseline chip is
// the chip model its module's tests use, blank, as large as the selected line's
// code area.
#include <cstdint>
#include <memory>

#include "modules/common/module_services.h"
#include "modules/pic/pic_module_test.h"
#include "modules/step_failure/good_chips.h"
#include "support/pic_otp_chips.h"

namespace {

using qeltest::PicSerialOtpChip;
using stepwalk::ChipSeat;

const bool designs = stepwalk::RegisterDesigns(pictest::AddDesigns);

// The program words of the selected line, from DeviceOut.
int32_t CodeWords() { return static_cast<int32_t>((deviceOut[DeviceOutLastCodeIndex] + 1) / 2); }

// ---------------------------------------------------------------- the serial designs

std::shared_ptr<void> BaselineChip(ChipSeat& seat) {
  return std::make_shared<PicSerialOtpChip>(seat.model, PicSerialOtpChip::Core::Baseline, CodeWords());
}

std::shared_ptr<void> MidrangeChip(ChipSeat& seat) {
  return std::make_shared<PicSerialOtpChip>(seat.model, PicSerialOtpChip::Core::Midrange, CodeWords());
}

const bool pic10f20x = stepwalk::RegisterGoodChip("Pic10F20x", BaselineChip);
const bool pic12c50x = stepwalk::RegisterGoodChip("Pic12C50x", BaselineChip);
const bool pic12f508 = stepwalk::RegisterGoodChip("Pic12F508", BaselineChip);
const bool pic16c505 = stepwalk::RegisterGoodChip("Pic16C505", BaselineChip);
const bool pic16f5x = stepwalk::RegisterGoodChip("Pic16F5x", BaselineChip);
const bool pic16f5xx = stepwalk::RegisterGoodChip("Pic16F5xx", BaselineChip);
const bool pic16c6x = stepwalk::RegisterGoodChip("Pic16C6x", MidrangeChip);
const bool pic16cxxx = stepwalk::RegisterGoodChip("Pic16Cxxx", MidrangeChip);

// ---------------------------------------------------------------- the parallel designs

std::shared_ptr<void> Parallel12Chip(ChipSeat& seat) {
  return std::make_shared<qeltest::Pic16C54Chip>(seat.model, CodeWords());
}

const bool pic16c54 = stepwalk::RegisterGoodChip("Pic16C54", Parallel12Chip);
const bool pic16c57 = stepwalk::RegisterGoodChip("Pic16C57", Parallel12Chip);

const bool pic17c4x = stepwalk::RegisterGoodChip(
    "Pic17C4x", [](ChipSeat& seat) { return std::make_shared<qeltest::Pic17Chip>(seat.model); });

}  // namespace
