// The Lock of the high-voltage parallel modules that enter programming mode twice
// (HvLockTwice): the module's entry, the power check, the entry once more with VPP
// still on RESET, the power check, the lock byte, VPP and VCC off. An entry that
// fails ends the Lock with no supply on the chip.
#include <gtest/gtest.h>

#include "avr_module_test.h"
#include "link/protocol/supplies.h"
#include "modules/avr/avr_hv.h"

namespace {

using namespace avrtest;  // the AVR test kit

// An entry as At90S2333Hv's: GND and VCC, then a chip that does not answer (from
// entry `failingEntry` on) fails it with errorFlag 1 and VCC off; one that
// answers gets VPP on RESET.
int entries = 0;
int failingEntry = 0;

bool EnterUnlessFailing(avr::HvState& st) {
  ++entries;
  RouteGndToPin(st.chip.gndPin);
  RouteVccToPin(st.chip.vccPin);
  if (entries >= failingEntry) {
    errorFlag = 1;
    RouteVccToPin(0);
    return false;
  }
  RouteVppToPin(st.chip.vppPin);
  FlushCommands();
  return true;
}

constexpr avr::HvTraits kTraits = avr::HvPagelTraits(EnterUnlessFailing);

class HvLockTwiceTest : public AvrModuleTest {};

Lines Entry() { return Join({Route("SettingGndPin", 14), {"CmdSetting SettingVccPin 13"}, ThenNextWrite()}); }
Lines FailedEntry() { return Join({Entry(), {"--- flush", "CmdSetting SettingVccPin 0"}}); }

TEST_F(HvLockTwiceTest, AnEntryThatFailsLeavesNoSupplyOn) {
  struct Case {
    int failingEntry;
    Lines trace;
  };
  const Case cases[] = {
      // The first entry: VPP was never routed, VCC is off.
      {1, FailedEntry()},
      // The second: VPP from the first entry goes off, then VCC.
      {2, Join({Entry(), {"--- flush"}, Route("SettingVppPin", 7), PowerCheck(), FailedEntry(), ThenNextWrite(),
                {"--- flush"}, SuppliesOff()})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failingEntry);
    avr::HvState st;
    st.traits = &kTraits;
    st.chip.vppPin = 7;
    st.chip.vccPin = 13;
    st.chip.gndPin = 14;
    entries = 0;
    failingEntry = c.failingEntry;
    errorFlag = 0;
    FlushCommands();  // the wait the case before left queued
    programmer.ClearWrites();
    avr::HvLockTwice(st, 0xFC);
    EXPECT_EQ(errorFlag, 1);
    EXPECT_EQ(entries, c.failingEntry);
    EXPECT_TRACE(Trace(), c.trace);
    EXPECT_TRUE(model.VppPins().empty());
    EXPECT_TRUE(model.VccPins().empty());
  }
}

}  // namespace
