// The operations of the 8051 modules whose address range comes from the user's
// choices: a choice that leaves no address (an in-system area over the whole
// chip, a program area the other choices leave empty) fails the operation before
// anything is sent, instead of passing with nothing compared, erased, programmed
// or read.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "modules/mcs51/mcs51_module_test.h"

namespace {

using namespace mcs51test;

// The SM59 pair leaves the ISP area out of Blank and Verify only: Erase, Write
// and Read cover the whole chip.
constexpr int32_t kBelowIspArea[] = {OpBlank, OpVerify};
// MegawinIcp runs Erase (after the option page), Blank, Write, Verify and Read
// over the program area.
constexpr int32_t kOverProgramArea[] = {OpErase, OpBlank, OpWrite, OpVerify, OpRead};

struct Case {
  const char* line;
  const char* name;
  std::vector<std::pair<int32_t, uint32_t>> words;  // option words set after the binding
  const char* why;
  bool refused;
  std::span<const int32_t> codes;
};

const Case kCases[] = {
    // The SM59 pair leaves the ISP area (512 bytes per size) out of Blank and Verify.
    {"SM59064 1", "SM59064-noname4K", {{128, 8}}, "ISP F000-FFFF over the whole 4 KiB", true, kBelowIspArea},
    {"SM59064 1", "SM59064-noname4K", {{128, 15}}, "ISP size 15, as ReadConfig stores it", true, kBelowIspArea},
    {"SM59064 1", "SM59064-noname4K", {{128, 7}}, "ISP size 7 leaves 0000-01FF", false, kBelowIspArea},
    {"SM59064 2", "SM59064-noname8K", {{128, 15}}, "ISP size 15 on 8 KiB leaves 0000-01FF", false, kBelowIspArea},
    {"SM59128 1", "SM59128-noname4K", {{128, 8}}, "ISP F000-FFFF over the whole 4 KiB", true, kBelowIspArea},
    {"SM59128 1", "SM59128-noname4K", {{128, 40}}, "a size beyond the list counts as 8", true, kBelowIspArea},
    {"SM59128 1", "SM59128-noname4K", {{128, 7}}, "ISP size 7 leaves 0000-01FF", false, kBelowIspArea},
    // MegawinIcp takes the program area of its choices: word 128 the ISP start,
    // word 130 the area, word 64 the IAP start.
    {"MEGAWIN_ICP 1 len=65536 cfg=0", "MPC89E58A", {{130, 1}, {64, 0xFF00}}, "IAP area without an IAP start", true,
     kOverProgramArea},
    {"MEGAWIN_ICP 1 len=65536 cfg=0", "MPC89E58A", {{130, 2}, {128, 3}}, "ISP area with No ISP", true,
     kOverProgramArea},
    {"MEGAWIN_ICP 1 len=65536 cfg=1", "MPC82G516A", {{130, 2}, {128, 7}}, "ISP area with No ISP", true,
     kOverProgramArea},
    {"MEGAWIN_ICP 1 len=65536 cfg=0", "MPC89E58A", {{130, 0}, {64, 0x01FF}}, "AP area below IAP start 0000", true,
     kOverProgramArea},
    {"MEGAWIN_ICP 1 len=65536 cfg=0", "MPC89E58A", {{130, 0}, {64, 0x0200}}, "AP area 0000-01FF", false,
     kOverProgramArea},
    {"MEGAWIN_ICP 1 len=65536 cfg=0", "MPC89E58A", {{130, 1}, {64, 0xFE00}}, "IAP area FE00-FFFF", false,
     kOverProgramArea},
    {"MEGAWIN_ICP 1 len=65536 cfg=0", "MPC89E58A", {{130, 2}, {128, 2}}, "ISP area FC00-FFFF", false,
     kOverProgramArea},
};

class Mcs51NothingToCheckTest : public Mcs51ModuleTest {};

TEST_F(Mcs51NothingToCheckTest, AChoiceThatLeavesNoAddressFailsTheOperationBeforeSendingAnything) {
  for (const Case& c : kCases) {
    Select(c.line, c.name);
    for (const auto& [word, value] : c.words) optionRecord[word] = value;
    for (int32_t code : c.codes) {
      SCOPED_TRACE(std::string(c.line) + ", " + c.why + ", code " + std::to_string(code));
      ClearLogAndFlag();
      ExpectRangeCheck(Run(code), c.refused);
    }
  }
}

}  // namespace
