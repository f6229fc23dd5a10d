// Mdt10P53: the one-time-programmable 8-pin MDT10P53 (1K words of 14 bits) on
// "mdt10p8pin.bit", on the MDT10P engine. Device-line keyword "MDT10P8PIN";
// "len=" gives the program size in words.
//
// Its entry checks the supply before anything is routed, turns the pull-ups on
// and gives VPP right after VCC; a bare command always ends with a 50 us wait.
// The oscillator choice exists for the "cfg=" group 1 only.
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_services.h"
#include "modules/mcu/mcu_entries.h"
#include "modules/mcu/mcu_scripts.h"
#include "modules/mcu/mdt10p.h"

namespace {

using namespace mcu;

constexpr Mdt10PTypeRow kTypeRows[] = {
    {"Exit", 0, 0, 0, 0, 0, "mdt10p73.bit"},
    {"1: 10P53 1024x14", 2047, 20, 17, 24, SocketPinRange(17, 24), "mdt10p8pin.bit"},
};

Mdt10PState state;

constexpr auto kGeneralLines = JoinScript(kOtpOperations, {"$end"});

const char* const kConfigGroups[] = {
    "0: 53a1/a3",
    "n=OST(20ms/80ms),l=1,a=0,b=2",
    "n=WDT(看门狗),l=1,a=0,b=3",
    "n=Security(加密位),l=1,a=0,b=5",
    "1: 53a2/a4",
    "n=OST(20ms/80ms),l=1,a=0,b=2",
    "n=WDT(看门狗),l=1,a=0,b=3",
    "n=Security(加密位),l=1,a=0,b=5",
    "$end",
};

constexpr int32_t kOscillatorGroups[] = {1};


// 8 pins from socket pin 17.
void Mdt10P53Placement(int32_t subType) {
  if (subType == 1) ShowPlacementByCode(24);
}

constexpr Mdt10PTraits kTraits = {
    .rows = kTypeRows,
    .powerCheckFirst = true,
    .pullUpsAtEntry = true,
    .ticksBeforeVpp = 0,
    .commandWaitAlways = true,
    .oscillatorGroups = kOscillatorGroups,
    .showPlacement = Mdt10P53Placement,
    .generalLines = kGeneralLines,
    .oscillatorLines = kMdtOscillatorChoice,
    .configGroups = kConfigGroups,
};

InitResult Mdt10P53Init(Mdt10PState& st) { return Mdt10PInit(st, kTraits); }

constexpr ModuleDefinition<Mdt10PState> kMdt10P53 = {
    "Mdt10P53", &state, Mdt10P53Init, Mdt10POptions, kGeneralLines, kMdt10POperations,
};

const bool registered = RegisterModule(kMdt10P53, Mdt10P53Command, RowNames(kTypeRows));

}  // namespace

int32_t Mdt10P53Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kMdt10P53, code, buffer, record, lines);
}
