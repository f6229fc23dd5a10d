// Mdt2000: the one-time-programmable MDT2005, MDT2010 and MDT2030 (18 pins) and
// MDT2015 and MDT2020 (28 pins), 14-bit words, through "mdt2000.bit" on the MDT
// engine. Device-line keyword "MDT2000".
//
// Its power-up turns the pin drivers off and waits 1 ms on each side of the
// reset pulse; VPP is followed by four clock pulses; the program pulse lasts the
// write speed chosen (1 to 4 ms). The configuration word holds the oscillator
// (choice 1), its start-up delay (choice 2) and the WDT, PED and Security flags.
#include "modules/common/module_services.h"
#include "modules/mcu/mcu_entries.h"
#include "modules/mcu/mcu_scripts.h"
#include "modules/mcu/mdt_otp.h"

namespace {

using namespace mcu;

// Lines in the order strobe, half select, read strobe, clock, reset.
constexpr uint64_t k18Pins = SocketPinRange(12, 29);
constexpr uint64_t k28Pins = SocketPinMask(7) | SocketPinMask(8) | SocketPinMask(10) | SocketPinRange(12, 34);
constexpr MdtTypeRow kTypeRows[] = {
    {"Exit", 0, 15, 0, 16, 0, 0, 0, 0, 0, 0, false},
    {"1: MDT2005   (512x14)", 1023, 15, 25, 16, 8, 9, 3, 7, 6, k18Pins, true},
    {"2: MDT2010   (1Kx14)", 2047, 15, 25, 16, 8, 9, 3, 7, 6, k18Pins, true},
    {"3: MDT2015   (512x14)", 1023, 34, 8, 10, 3, 4, 5, 10, 11, k28Pins, false},
    {"4: MDT2020   (2Kx14)", 4095, 34, 8, 10, 3, 4, 5, 10, 11, k28Pins, false},
    {"5: MDT2030   (2Kx14)", 4095, 15, 25, 16, 8, 9, 3, 7, 6, k18Pins, true},
};

MdtState state;

constexpr auto kGeneralLines =
    JoinScript(kOtpOperations, {"$Gridw:Option", "User.ID(用户信息)", "FFFF"}, kMdtOscillatorChoice,
               {"$Radio2:04,OST(震荡延迟)", "150  uS", "20   mS", "40   mS", "80   mS", "Blank(空)", "???"},
               {"$Radio3:00,写速度", "1 ms", "2 ms", "3 ms", "4 ms", "$end"});

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=WDT(看门狗),l=1,a=0,b=0",
    "n=PED(上电检测),l=1,a=0,b=1",
    "n=Security(加密位),l=1,a=0,b=2",
    "$end",
};

constexpr MdtChoiceField kChoices[] = {
    {0, 128, {9, 6, 5, 10}},  // oscillator: LFXT, XTAL, HFXT, RC
    {4, 129, {10, 9, 6, 5}},  // start-up delay: 150 us, 20, 40, 80 ms
};
constexpr MdtFlagField kFlags[] = {
    {8, 0, 2, 1},   // WDT
    {10, 1, 2, 1},  // PED
    {12, 2, 1, 2},  // Security
};

// 18 or 28 pins by the row's VPP pin.
void Mdt2000Placement(const MdtTypeRow& row) {
  if (row.vppPin == 15) ShowDipPlacement(18);
  if (row.vppPin == 34) ShowDipPlacement(28);
}

constexpr MdtTraits kTraits = {
    .rows = kTypeRows,
    .fullPowerUp = true,
    .vppClockPulses = 4,
    .fixedPulseMs = 0,
    .verifyRestoresVcc = false,
    .config = {kChoices, kFlags},
    .configLogNamed = false,
    .showPlacement = Mdt2000Placement,
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
};

InitResult Mdt2000Init(MdtState& st) { return MdtInit(st, kTraits); }

constexpr ModuleDefinition<MdtState> kMdt2000 = {
    "Mdt2000", &state, Mdt2000Init, MdtOptions, kGeneralLines, kMdtOperations,
};

const bool registered = RegisterModule(kMdt2000, Mdt2000Command, RowNames(kTypeRows));

}  // namespace

int32_t Mdt2000Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kMdt2000, code, buffer, record, lines);
}
