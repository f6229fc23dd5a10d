/*
 * Supplies the wiring text and the checks that bound lock loops and code lengths for the serial
 * modules.
 */
#include "modules/mcs51/in_circuit/at89s_isp.h"

#include "modules/common/module_services.h"

namespace mcs51 {

const char* const kIspWiring[8] = {
    "1----to SCK(P1.7)",   "9----to MOSI(P1.5)", "3----to MISO(P1.6)", "8----to XTAL1(or on board)",
    "4----to Vcc(or on board)", "5----to RST",   "2----to GND",        "end",
};

// Any choice above 2 gives 0, so the callers' loops from mode 1 send no lock instruction.
int32_t IspLockModeCount(uint32_t choice) { return choice <= 2 ? static_cast<int32_t>(choice) + 1 : 0; }

// Length 0 passes: the last address becomes -1 and the page loops never run.
bool IspCodeLengthFits(int32_t length) { return length >= 0 && length <= kCodeBufferSize; }

}  // namespace mcs51
