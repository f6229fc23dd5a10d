// Mdt10P7x: the one-time-programmable MDT10P73, 10P74, 10P55, 10P56, 10P43,
// 10P41A1 and 10P53 (14-bit words) in several packages and adapters, each row on
// its own design, on the MDT10P engine. Device-line keyword "MDT10P7X"; "len="
// gives the program size in words. Rows 11 to 17 repeat rows 1 to 7 on the
// standard placements of the newer programmers; rows 8, 9, 18 and 19 are empty.
//
// Its entry routes ground, switches VCC on with control line 3 low, then VPP,
// and checks the supply (a weak one leaves both routed); a bare command waits
// 50 us only on firmware below '5'. The oscillator choice exists for the "cfg="
// groups 0, 3, 5 and 6.
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_services.h"
#include "modules/mcu/mcu_entries.h"
#include "modules/mcu/mcu_scripts.h"
#include "modules/mcu/mdt10p.h"

namespace {

using namespace mcu;

constexpr Mdt10PTypeRow kEmptyRow = {"", 0, 0, 0, 0, 0, nullptr};

constexpr Mdt10PTypeRow kTypeRows[] = {
    {"Exit", 0, 0, 0, 0, 0, "mdt10p73.bit"},
    {"1: 10P73 4kx16", 8191, 7, 26, 14, SocketPinRange(8, 34), "mdt10p73.bit"},
    {"2: 10P74 4kx14", 8191, 1, 32, 31, SocketPinRange(1, 40), "mdt10p40pin.bit"},
    {"3: 10P55 1024x14", 2047, 28, 25, 16, SocketPinRange(10, 16) | SocketPinRange(25, 31), "mdt10p14_16_18fan.bit"},
    {"4: 10P56 1024x14", 2047, 28, 25, 16, SocketPinRange(10, 18) | SocketPinRange(23, 31), "mdt10p14_16_18fan.bit"},
    {"5: 10P43 512x14", 1023, 15, 25, 16, SocketPinRange(12, 29), "mdt10p18pin.bit"},
    {"6: 10P41A1 1024x14", 2047, 28, 25, 16, SocketPinRange(13, 25) | SocketPinMask(28), "mdt10p14_16_18fan.bit"},
    {"7: 10P53 1024x14", 2047, 20, 17, 24, SocketPinRange(17, 24), "mdt10p8pin.bit"},
    kEmptyRow,
    kEmptyRow,
    // The same chips on the standard placements of the newer programmers.
    {"Exit", 0, 0, 0, 0, 0, "mdt10p73.bit"},
    {"1: 10P73 4kx16", 8191, 7, 26, 14, SocketPinRange(8, 34), "mdt10p73.bit"},
    {"2: 10P74 4kx14", 8191, 1, 32, 31, SocketPinRange(1, 40), "mdt10p40pin.bit"},
    {"3: 10P55 1024x14", 2047, 17, 14, 27, SocketPinMask(14) | SocketPinMask(17) | SocketPinRange(25, 27),
     "mdt10p14_18std.bit"},
    {"4: 10P56 1024x14", 2047, 17, 14, 27, SocketPinMask(14) | SocketPinMask(17) | SocketPinRange(25, 27),
     "mdt10p14_18std.bit"},
    {"5: 10P43 512x14", 1023, 15, 25, 16, SocketPinRange(12, 29), "mdt10p18pin.bit"},
    {"6: 10P41A1 1024x14", 2047, 20, 17, 24, SocketPinMask(17) | SocketPinMask(20) | SocketPinRange(22, 24),
     "mdt10p16std.bit"},
    {"7: 10P53 1024x14", 2047, 20, 17, 24, SocketPinRange(17, 24), "mdt10p8pin.bit"},
    kEmptyRow,
    kEmptyRow,
};

Mdt10PState state;

constexpr auto kGeneralLines = JoinScript(kOtpOperations, {"$end"});

const char* const kConfigGroups[] = {
    "0: 61,62,621,64,651,72,721,73,74,84,841",
    "n=PRD(电源范围控制),l=1,a=0,b=1",
    "n=PUT(振荡延迟),l=1,a=0,b=2",
    "n=WDT(看门狗),l=1,a=0,b=3",
    "n=PED(电源边沿检测),l=1,a=0,b=4",
    "n=Security(加密位),l=1,a=0,b=5",
    "1:   41,43",
    "n=Security(加密位),l=1,a=0,b=5",
    "2: 55a1/a3,55b1/b3,56a1/a3,",
    "n=OST,l=1,a=0,b=2",
    "n=WDT(看门狗),l=1,a=0,b=3",
    "n=Security(加密位),l=1,a=0,b=5",
    "3: 55a2/a4,55b2/b4,56a2/a4",
    "n=OST,l=1,a=0,b=2",
    "n=WDT(看门狗),l=1,a=0,b=3",
    "n=Security(加密位),l=1,a=0,b=5",
    "4: 57a1/a2",
    "n=PUT(振荡延迟),l=1,a=0,b=2",
    "n=WDT(看门狗),l=1,a=0,b=3",
    "n=PED(电源边沿检测),l=1,a=0,b=4",
    "n=Security(加密位),l=1,a=0,b=5",
    "5: 65",
    "n=PUT(振荡延迟),l=1,a=0,b=2",
    "n=WDT(看门狗),l=1,a=0,b=3",
    "n=PED(电源边沿检测),l=1,a=0,b=4",
    "n=Security(加密位),l=1,a=0,b=5",
    "6: 53   暂时不能，有5种振荡方式",
    "n=WDT(看门狗),l=1,a=0,b=3",
    "n=Security(加密位),l=1,a=0,b=5",
    "$end",
};

constexpr int32_t kOscillatorGroups[] = {0, 3, 5, 6};


// Rows 1 to 7 only.
void Mdt10P7xPlacement(int32_t subType) {
  struct Placement {
    int32_t first, count, orientation;
  };
  static constexpr Placement kPlacements[] = {
      {7, 28, 0}, {1, 40, 0}, {10, 14, 1}, {10, 18, 1}, {12, 18, 0}, {13, 16, 1}, {17, 8, 0},
  };
  if (subType < 1 || subType > 7) return;
  const Placement& p = kPlacements[subType - 1];
  ShowSocketPlacement(p.first, p.count, 0, p.orientation);
}

constexpr Mdt10PTraits kTraits = {
    .rows = kTypeRows,
    .powerCheckFirst = false,
    .pullUpsAtEntry = false,
    .ticksBeforeVpp = 1,
    .commandWaitAlways = false,
    .oscillatorGroups = kOscillatorGroups,
    .showPlacement = Mdt10P7xPlacement,
    .generalLines = kGeneralLines,
    .oscillatorLines = kMdtOscillatorChoice,
    .configGroups = kConfigGroups,
};

InitResult Mdt10P7xInit(Mdt10PState& st) { return Mdt10PInit(st, kTraits); }

constexpr ModuleDefinition<Mdt10PState> kMdt10P7x = {
    "Mdt10P7x", &state, Mdt10P7xInit, Mdt10POptions, kGeneralLines, kMdt10POperations,
};

// Rows 10 to 17 repeat the names of rows 0 to 7; the device line names its row directly.
const bool registered = RegisterModule(kMdt10P7x, Mdt10P7xCommand, RowNamesOfHalves(kTypeRows, 10));

}  // namespace

int32_t Mdt10P7xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kMdt10P7x, code, buffer, record, lines);
}
