// Every operation of a memory module that runs over chip start..chip end (option
// words 64 and 65): the writes and verifies, and the firmware hub's blank check
// from chip start. An address window that holds no address of the chip (Chip
// Start above Chip End, Chip Start beyond the chip, Chip End below 0) fails the
// operation before anything is sent, instead of passing with nothing programmed
// or compared.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "modules/memory/memory_module_test.h"

namespace {

using namespace memorytest;

constexpr int32_t kWriteAndVerify[] = {OpWrite, OpVerify};
constexpr int32_t kVerifyOnly[] = {OpVerify};
constexpr int32_t kWriteOnly[] = {OpWrite};

struct Chip {
  const char* line;
  const char* name;
  std::span<const int32_t> codes;  // the operations over the window
  bool fromZero = false;           // chip start is not read: the window is 0..chip end
};

// A chip of each module, as the device lists give it.
const Chip kWindowModules[] = {
    {"P27 1", "2716(12.7V)", kWriteAndVerify},                        // Eprom27xx, the 2716 path
    {"P27 13", "27C256", kWriteOnly},                                 // Eprom27xx, the block path
    {"PW27 1", "W27E512", kWriteAndVerify},                           // EpromW27E
    {"P2816 1", "2816(21V)", kWriteAndVerify},                        // Eeprom28Cxx
    {"AT28C256 2 vcc=5000", "AT28C256", kWriteAndVerify},             // EepromAt28C256
    {"AT28CX 1 vcc=5000", "CAT28C256", kWriteAndVerify},              // EepromAt28Cx
    {"PTC28C 1 vcc=5000", "28C010A", kWriteAndVerify},                // EepromPtc28C
    {"SST27SF 1", "SST27SF256", kWriteAndVerify},                     // Flash27Sf
    {"PI28F 1", "28F256", kWriteAndVerify},                           // Flash28F
    {"SST28VF040 1", "28F256A", kWriteAndVerify},                     // Flash28FxxxA
    {"PI28F001 1", "I28F001BX-T", kWriteAndVerify},                   // Flash28F001Bx
    {"AT29CX 4", "AT29C010A", kWriteAndVerify},                       // FlashAt29Cx
    {"SST29EE 1", "SST29EE256", kWriteAndVerify},                     // Flash29Ee
    {"AT29C256 1", "AT29C256(12V)", kWriteAndVerify},                 // FlashAt29C256
    {"AT49F 1 era=10", "AT49F010", kWriteAndVerify},                  // FlashAt49F
    {"P29F 3", "29F010", kWriteAndVerify},                            // Flash29Fxxx
    {"AMD29f040 1", "AM29F256", kWriteAndVerify},                     // FlashAm29F040
    {"MX29F 1", "MX29F010", kWriteAndVerify},                         // FlashMx29F0x0
    {"SST29XF 1", "29F256", kWriteAndVerify},                         // FlashSst29Xf
    {"V29C51004 1", "V29C51-No256", kWriteAndVerify},                 // FlashV29C51
    {"DSRAM 1", "DS1220AB", kWriteOnly, true},                        // SramDs12xx
    {"I27CX 2 mem=3 vcc=5000", "AT27C2048", kWriteAndVerify},         // Eprom27C16Bit
    {"X28HC256 1 len=32768 pag=64", "X28HC256", kVerifyOnly},         // EepromX28: its write takes no window
    {"HN29AND 1 pkg=4801 we0=66 era=2901 dly=20", "HN29V256", kWriteAndVerify},  // FlashHn29V256
    {"F640 1 mem=6 dly=4", "28F320J3*T48", kWriteAndVerify},                     // Flash28F640
    {"P29F640 1 mem=6 dly=150 ptw=2 vcc=3300", "AT49BV322D*48TSOP", kWriteAndVerify},  // Flash29F640
    {"P29F322X 2 mem=5 cfg=9 dly=100 ptw=2 vcc=3300", "AM29LV160B*48TSOP", kWriteAndVerify},  // Flash29F322x
    {"MX29X161X 1 mem=5 dly=20000 vcc=5000", "MX29F1610A*44PS", kWriteAndVerify},  // FlashMx29x161x
    {"MX29F1615 1 mem=5 vcc=5000", "MX29F1615*44PS", kWriteAndVerify},             // FlashMx29F1615
    {"I82802 1", "N82802AA", kWriteAndVerify},                                     // FlashFwh82802
    {"SST49LF008 1 ems=100", "SST49LF002A", kWriteAndVerify},                      // Flash49Lf
};

// Chip start and chip end of a window, from the chip's last address.
struct Window {
  const char* what;
  uint32_t (*start)(uint32_t last);
  uint32_t (*end)(uint32_t last);
  bool refused;          // chip start..chip end holds no address of the chip
  bool refusedFromZero;  // 0..chip end holds none either
};

const Window kWindows[] = {
    {"chip start above chip end", [](uint32_t) { return 0x10u; }, [](uint32_t) { return 0x0Fu; }, true, false},
    {"chip start beyond the chip", [](uint32_t last) { return last + 1; }, [](uint32_t last) { return last + 0x1000; },
     true, false},
    {"chip end below 0", [](uint32_t) { return 0u; }, [](uint32_t) { return 0xFFFFFFFFu; }, true, true},
    // The last page alone: the operation runs.
    {"the last page", [](uint32_t last) { return last & ~0xFFu; }, [](uint32_t last) { return last; }, false, false},
};

class MemoryNothingToCheckTest : public MemoryModuleTest {
 protected:
  // Runs `code` with the window on the chip selected last and checks its outcome.
  void ExpectWindow(int32_t code, const Window& w, bool refused) {
    const uint32_t last = deviceOut[DeviceOutLastCodeIndex];
    optionRecord[64] = w.start(last);
    optionRecord[65] = w.end(last);
    optionRecord[66] = 0;
    SCOPED_TRACE(std::string(w.what) + ", code " + std::to_string(code));
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    ExpectRangeCheck(Run(code), refused);
  }
};

TEST_F(MemoryNothingToCheckTest, AnOperationOverAWindowWithoutAnAddressOfTheChipFailsBeforeSendingAnything) {
  for (const Chip& chip : kWindowModules) {
    SCOPED_TRACE(std::string(chip.line) + " " + chip.name);
    Select(chip.line, chip.name);
    for (int32_t code : chip.codes) {
      for (const Window& w : kWindows) ExpectWindow(code, w, chip.fromZero ? w.refusedFromZero : w.refused);
    }
  }
}

// The firmware hub's blank check runs from chip start to the chip's last address.
TEST_F(MemoryNothingToCheckTest, TheFirmwareHubBlankCheckFromAChipStartBeyondTheChipFailsBeforeSendingAnything) {
  Select("I82802 1", "N82802AA");
  ExpectWindow(OpBlank, kWindows[1], true);
  ExpectWindow(OpBlank, kWindows[3], false);
}

}  // namespace
