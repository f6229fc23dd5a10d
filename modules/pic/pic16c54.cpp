// Pic16C54: the one-time-programmable 18-pin baseline chips PIC16C54, PIC16C56
// and PIC16C58 (12-bit words) in their parallel program/verify mode, on the
// design "pic16c54dip18.bit". Device-line keyword "P16C54". A row of the parallel
// engine (parallel12_engine.h).
//
// The design drives the chip's 12 data pins from programmer registers 16 (bits
// 0..3) and 17 (bits 4..11) and four control lines: line 4 low before VPP reaches
// MCLR and high right after (program mode), line 3 high then low advances the
// chip's address one word (reads sample while it is high), line 2 low is the
// program pulse, line 1 high while reading and low while writing. A word reads
// back as two samples: bits 0..7, then bits 8..11 in the low nibble.
//
// In program mode the address starts at the configuration word; one advance moves
// it to word 0, and the four ID words follow the program memory. Word n of the
// chip is buffer bytes 2n and 2n + 1 (bits 8..11 in the low nibble).
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/pic/parallel12_engine.h"
#include "modules/pic/pic_entries.h"
#include "modules/pic/pic_programming.h"

namespace {

using namespace pic;
using namespace pic::parallel12;

constexpr Parallel12Row kTypeRows[] = {
    {"Exit", 15, 25, 16, 0},
    {"1: PIC16C54 (512)", 15, 25, 16, 1023},
    {"2: PIC16C56 (1K)", 15, 25, 16, 2047},
    {"3: PIC16C58 (2K)", 15, 25, 16, 4095},
};

constexpr const char* kEnd[] = {"$end"};
constexpr auto kGeneralLines = JoinScript(kOtpScriptHead, kOscillatorChoice, kEnd);

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=WDTE(看门狗),v=1,a=0,b=2",
    "n=Security(加密位),v=1,a=0,b=3",
    "$end",
};

// A program word: a 200 us pulse.
int32_t Pic16C54Pulses(const Parallel12State&) { return 2; }

constexpr Parallel12Traits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
    .bitFile = "pic16c54dip18.bit",
    .placementCode = 29,  // 18 pins from socket pin 12
    .contactMask = SocketPinRange(12, 29),
    .routesGroundAtInit = false,
    .writeWaitAfterVpp = 1,
    .readWaitAfterVpp = 0,
    .programPulses = Pic16C54Pulses,
    .readConfigLine = "Config=%04x,UserInfo=%04x",
};

Parallel12State state;

InitResult Pic16C54Init(Parallel12State& st) { return Parallel12Init(st, kTraits); }

constexpr ModuleDefinition<Parallel12State> kPic16C54 = {
    "Pic16C54", &state, Pic16C54Init, Parallel12Describe, kGeneralLines, kParallel12Operations,
};

const bool registered = RegisterModule(kPic16C54, Pic16C54Command, RowNames(kTypeRows));

}  // namespace

int32_t Pic16C54Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPic16C54, code, buffer, record, lines);
}
