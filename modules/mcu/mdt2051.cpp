// Mdt2051: the one-time-programmable MDT2051 (18 pins, 1K words of 14 bits)
// through "mdt2000.bit" on the MDT engine. Device-line keyword "MDT2051".
//
// Its power-up leaves the pin drivers as they are and pulses reset without
// waits or a flush; VPP gets no clock pulses; the program pulse is always 4 ms;
// Verify puts VCC back at 4.4 V at its end. The configuration word holds the
// oscillator (choice 1) and the PRD, PUT, WDT, PED and Security flags.
#include "modules/common/module_services.h"
#include "modules/mcu/mcu_entries.h"
#include "modules/mcu/mcu_scripts.h"
#include "modules/mcu/mdt_otp.h"

namespace {

using namespace mcu;

constexpr MdtTypeRow kTypeRows[] = {
    {"Exit", 0, 15, 0, 16, 0, 0, 0, 0, 0, 0, false},
    {"1: MDT2051   (1Kx14)", 2047, 15, 25, 16, 8, 9, 3, 7, 6, SocketPinRange(12, 29), true},
};

MdtState state;

constexpr auto kGeneralLines = JoinScript(kOtpOperations, kMdtOscillatorChoice, {"$end"});

const char* const kConfigGroups[] = {
    "0: (只有一种类型)", "n=PRD,l=1,a=0,b=0", "n=PUT,l=1,a=0,b=1", "n=WDT(看门狗),l=1,a=0,b=2",
    "n=PED,l=1,a=0,b=3", "n=Security(加密位),l=1,a=0,b=4", "$end",
};

constexpr MdtChoiceField kChoices[] = {
    {0, 128, {9, 6, 5, 10}},  // oscillator: LFXT, XTAL, HFXT, RC
};
constexpr MdtFlagField kFlags[] = {
    {4, 0, 1, 2},   // PRD
    {6, 1, 1, 2},   // PUT
    {8, 2, 2, 1},   // WDT
    {10, 3, 2, 1},  // PED
    {12, 4, 1, 2},  // Security
};

// 18 pins from socket pin 12.
void Mdt2051Placement(const MdtTypeRow&) { ShowPlacementByCode(29); }

constexpr MdtTraits kTraits = {
    .rows = kTypeRows,
    .fullPowerUp = false,
    .vppClockPulses = 0,
    .fixedPulseMs = 4,
    .verifyRestoresVcc = true,
    .config = {kChoices, kFlags},
    .configLogNamed = true,
    .showPlacement = Mdt2051Placement,
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
};

InitResult Mdt2051Init(MdtState& st) { return MdtInit(st, kTraits); }

constexpr ModuleDefinition<MdtState> kMdt2051 = {
    "Mdt2051", &state, Mdt2051Init, MdtOptions, kGeneralLines, kMdtOperations,
};

const bool registered = RegisterModule(kMdt2051, Mdt2051Command, RowNames(kTypeRows));

}  // namespace

int32_t Mdt2051Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kMdt2051, code, buffer, record, lines);
}
