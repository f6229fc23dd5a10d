/*
 * Runs the page loop of a code write, leaving addressing, byte strobes and program pulses to the
 * caller's callbacks.
 */
#include "modules/mcs51/page_flash_modes.h"

#include "link/protocol/command_stream.h"
#include "modules/common/module_services.h"

namespace mcs51 {

namespace page_flash {

void WriteCodePages(const AddressStep& setAddress, const std::function<void(uint8_t)>& loadByte,
                    const std::function<void()>& pulse, const uint8_t* buffer, int32_t lastAddress) {
  // With lastAddress 0x1FFF the last page starts at 0x1F80; whole pages are read from buffer.
  for (int32_t page = 0; page < lastAddress; page += kCodePage) {
    ShowRunProgress(page);
    setAddress(page);
    SetPinLevels(kModePins, kModePageLoad);
    for (int32_t i = 0; i < kCodePage; ++i) loadByte(buffer[page + i]);
    SetPinLevels(kModePins, kModePageProgram);
    // Loading has stepped the address on, so the page's own is set again before the pulse.
    setAddress(page);
    pulse();
    FlushCommands();
  }
}

}  // namespace page_flash

}  // namespace mcs51
