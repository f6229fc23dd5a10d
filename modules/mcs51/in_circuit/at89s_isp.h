#pragma once
// What the AT89S serial programming modules (At89S52Isp, At89S8253Isp,
// At89S8252Isp) share beyond the serial designs' commands, byte shift and
// connection message (modules/common/isp_serial.h): their rows, the cable's
// wiring lines, the lock choice and the lock-mode count.
#include <cstdint>

#include "modules/common/isp_serial.h"

namespace mcs51 {

// A sub-type row of these modules: the in-system cable or a socket, each with
// its design and its supply pins.
struct IspRow {
  const char* name;
  const char* bitFile;
  int32_t vccPin;
  int32_t unusedPin;
  int32_t gndPin;
  int32_t lastAddress;
  uint32_t contactMask[2];
};

// The rows of At89S52Isp and At89S8252Isp.
inline constexpr IspRow kAt89S52IspRows[] = {
    {"Exit", "", 0, 0, 0, 0, {0, 0}},
    {"1: ISP", "at89s52isp.bit", 21, 0, 0, 0, {0, 0}},
    {"2: AT89S52DIP40", "at89s52dip40.bit", 40, 0, 20, 0, {0, 0}},
};

// The lock choice of the serial modules' scripts (joined by JoinScript).
inline constexpr const char* kIspLockChoice[] = {
    "$Radio1:01,Lock(加密方式)", "No MOVC(禁止)", "No read(禁止读)", "No ext code",
};

// Where the data area sits in the code buffer (DeviceOut word 1).
constexpr int32_t kIspDataStart = 0xFC00;

// The in-system cable's wiring, shown for the in-system row without "pkg=".
extern const char* const kIspWiring[8];

// Lock modes a lock choice programs in order: choice 0 mode 1, 1 modes 1 and 2,
// 2 modes 1, 2 and 3; any other choice none.
int32_t IspLockModeCount(uint32_t choice);
// Whether a code area of "len=" bytes fits the code buffer (whole pages included).
bool IspCodeLengthFits(int32_t length);

}  // namespace mcs51
