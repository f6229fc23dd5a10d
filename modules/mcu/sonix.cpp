/*
 * Turns the word count of a Sonix device line into a last byte index, and the pin-count markers of
 * its name into placement pictures.
 */
#include "modules/mcu/sonix.h"

#include <string>

#include "modules/common/module_kit.h"
#include "modules/common/module_services.h"

namespace mcu {

int32_t SonixCodeLast() {
  const int64_t words = GetDeviceParam("len=");
  if (words <= 0 || words > kCodeBufferSize) return -1;
  // 1024 words end at byte 2047.
  return static_cast<int32_t>(2 * words - 1);
}

bool SonixCodeAreaUsable(int32_t codeLast) { return BlockReadsFit(codeLast, 64); }

void ShowSonixPlacements(std::initializer_list<int32_t> dipPinCounts) {
  for (int32_t pins : dipPinCounts) {
    // A count of 20 looks for "20Pin"; each count that matches draws its own placement.
    if (FindDeviceNameMarker((std::to_string(pins) + "Pin").c_str()) != 0) ShowDipPlacement(pins);
  }
  if (FindDeviceNameMarker("48Pin") != 0) ShowSocketPlacement(45, 48);
}

}  // namespace mcu
