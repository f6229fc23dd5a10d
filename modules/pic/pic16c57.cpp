// Pic16C57: the one-time-programmable baseline chips PIC16C55 and PIC16C57
// (12-bit words) in DIP28, in their parallel program/verify mode on the design
// "pic16c57dip28.bit". Device-line keyword "P16C57"; "vcc=" and "vpp=" set the
// levels. A row of the parallel engine (parallel12_engine.h): ground is routed by
// the init too, Read waits 10 ms after VPP reaches MCLR, and a program word's
// pulse is 100, 200 or 300 us as the "Speed" list chooses.
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/pic/parallel12_engine.h"
#include "modules/pic/pic_entries.h"
#include "modules/pic/pic_programming.h"

namespace {

using namespace pic;
using namespace pic::parallel12;

// The captions carry the numbers 4 and 5; the device line selects rows 1 and 2.
constexpr Parallel12Row kTypeRows[] = {
    {"Exit", 0, 0, 0, 0},
    {"4: PIC16C55 (512)", 34, 8, 10, 0x3FF},
    {"5: PIC16C57 (2k)", 34, 8, 10, 0xFFF},
};

constexpr const char* kSpeedChoice[] = {"$Radio2:00,Speed(写速度)", "100 uS", "200 uS", "300 uS", "$end"};
constexpr auto kGeneralLines = JoinScript(kOtpScriptHead, kOscillatorChoice, kSpeedChoice);

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=WDTE(看门狗),v=1,a=0,b=2",
    "n=Security(加密位),v=1,a=0,b=3",
    "$end",
};

constexpr int32_t kSpeedWord = 129;

// The "Speed" choice: 1 to 3 waits of 100 us (beyond the list, its nearest item).
int32_t Pic16C57Pulses(const Parallel12State& st) { return ChoiceIndex(st.record, kSpeedWord, 3) + 1; }

constexpr Parallel12Traits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
    .bitFile = "pic16c57dip28.bit",
    .placementCode = 34,  // 28 pins from socket pin 7
    .contactMask = SocketPinsOf({7, 8, 10}) | SocketPinRange(12, 34),
    .routesGroundAtInit = true,
    .writeWaitAfterVpp = 0,
    .readWaitAfterVpp = 1,
    .programPulses = Pic16C57Pulses,
    .readConfigLine = "Config=%04x,ID=%04x",
};

Parallel12State state;

InitResult Pic16C57Init(Parallel12State& st) { return Parallel12Init(st, kTraits); }

constexpr ModuleDefinition<Parallel12State> kPic16C57 = {
    "Pic16C57", &state, Pic16C57Init, Parallel12Describe, kGeneralLines, kParallel12Operations,
};

const bool registered = RegisterModule(kPic16C57, Pic16C57Command, RowNames(kTypeRows));

}  // namespace

int32_t Pic16C57Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPic16C57, code, buffer, record, lines);
}
