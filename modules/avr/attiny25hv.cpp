// AtTiny25Hv: the ATtiny25 in high-voltage serial programming mode, in the socket.
// Device-line keyword "ATTINY25".
//
// A member of the high-voltage serial engine (avr_hvs.h) at 3.3 V, with one
// CmdWait1ms after VPP is routed and the frame wait on every firmware. Its table
// has no second half: on the QEL7720 and later the raised sub-type 11 has no row,
// and the chip is refused there.
#include "modules/avr/avr_entries.h"
#include "modules/avr/avr_hvs.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"

namespace {

using namespace avr;

constexpr HvsRow kTypeRows[] = {
    kHvsExit,
    {"1: Attiny25", "Atiny12.bit", 11, 30, 14, 1023, 0, 4, 0, kHvsMaskFirstHalf},
};

const char* const kConfigGroups[] = {
    "0: ",
    "n=LB1,v=0,a=3,b=1",
    "n=LB2,v=0,a=3,b=2",
    "1",
    "n=CKSEL0,v=0,a=0,b=0,c=1,c=1,m=0x01",
    "n=CKSEL1,v=1,a=0,b=1,c=1,c=1,m=0x02",
    "n=CKSEL2,v=1,a=0,b=2,c=1,c=1,m=0x04",
    "n=CKSEL3,v=1,a=0,b=3,c=1,c=1,m=0x08",
    "n=SUT0,v=0,a=0,b=4",
    "n=SUT1,v=1,a=0,b=5",
    "n=CKOUT,v=1,a=0,b=6",
    "n=CKDIV8,v=1,a=0,b=7",
    "n=BOTLEVELL0,v=1,a=1,b=0",
    "n=BOTLEVELL1,v=1,a=1,b=1",
    "n=BOTLEVELL2,v=1,a=1,b=2",
    "n=EESAEE,v=1,a=1,b=3",
    "n=WDTON,v=1,a=1,b=4",
    "n=!SPIEN,v=0,a=1,b=5",
    "n=*DWEN,v=1,a=1,b=6",
    "n=*RSTDISBL,v=1,a=1,b=7,0=Dis RST,1=En RST",
    "n=SELFPPGEN,v=1,a=2,b=0",
    "$end",
};

constexpr HvsTraits kTraits = {
    .rows = kTypeRows,
    .groups = kConfigGroups,
    .vccMillivolts = 3300,
    .waitAfterVpp = true,
};

HvsState state;

InitResult AtTiny25HvInit(HvsState& st) { return HvsInit(st, kTraits); }

constexpr ModuleDefinition<HvsState> kAtTiny25Hv = {
    "AtTiny25Hv", &state, AtTiny25HvInit, HvsDescribe, kHvsGeneralLines, kHvsOperations,
};

const bool registered = RegisterModule(kAtTiny25Hv, AtTiny25HvCommand, RowNames(kTypeRows));

}  // namespace

int32_t AtTiny25HvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAtTiny25Hv, code, buffer, record, lines);
}
