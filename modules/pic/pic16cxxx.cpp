// Pic16Cxxx: the one-time-programmable mid-range PIC chips with the package and
// the code size from the device line ("pkg=", "fla="): the PIC16C6x/7x chips and,
// through the configuration groups, the PIC16C7xx and PIC12C671/672. Device-line
// keyword "P16CXXX". A row of the mid-range engine (midrange_otp_engine.h): no
// register write, a fixed 200 us pulse, verify checks the power, and read
// configuration only logs what it reads.
//
// The configuration rows number their bits from 15 down (FOSC0 at b=15, FOSC1 at
// 14, the next rows at 13, 12 ...): write configuration sends bit b of the grid's
// word as the chip's bit 15 - b, so each row lands on its bit of the chip's word
// (FOSC1:0 on 1:0, WDTE, PWRTE and CP on 2, 3 and 4, the 12C671/672's MCLRE on 7).
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/pic/midrange_otp_engine.h"
#include "modules/pic/pic_designs.h"
#include "modules/pic/pic_entries.h"
#include "modules/pic/pic_programming.h"

namespace {

using namespace pic;
using namespace pic::midrange;

// The rows name the chips; their sizes and pins give way to the device line's.
constexpr auto& kTypeRows = kMidrangeOtpRows;

// The packages "pkg=" names: the placement, the design, the pins and the contact mask.
struct Package {
  int32_t key;
  MidrangeSocket socket;
};

constexpr Package kPackages[] = {
    {44,
     {"p44b.bmp", 0, "pic18plcc44.bit", 22, 11, 10, kPlcc44Contacts}},
    {45,
     {"qfp44.bmp", 0, "pic18qfp44.bit", 22, 11, 10, kQfp44Contacts}},
    {40, {nullptr, 40, "pic16dip40c.bit", 1, 32, 31, SocketPinRange(1, 39)}},
    {28, {nullptr, 34, "pic16dip28.bit", 7, 26, 25, SocketPinRange(7, 33)}},
    {20, {nullptr, 30, "pic16dip20.bit", 14, 26, 15, 0}},
    {18, {nullptr, 29, "pic16dip18.bit", 15, 25, 16, 0}},
    {8, {nullptr, 24, "pic16dip08.bit", 20, 17, 24, 0}},
};

const Package* PackageOf(int32_t key) {
  for (const Package& package : kPackages) {
    if (package.key == key) return &package;
  }
  return nullptr;
}

constexpr const char* kEnd[] = {"$end"};
constexpr auto kGeneralLines = JoinScript(kOtpScriptHead, kOscillatorChoice, kEnd);

const char* const kConfigGroups[] = {
    "0: 61/71",
    "n=FOSC0,v=1,a=0,b=15,c=1,m=0x01",
    "n=FOSC1,v=1,a=0,b=14,c=1,m=0x02",
    "n=WDTE,l=1,v=1,a=0,b=13",
    "n=PWPTE,v=1,a=0,b=12",
    "n=CP (加密),v=1,a=0,b=11",
    "1: 6X/7X",
    "n=FOSC0,v=1,a=0,b=15,c=1,m=0x01",
    "n=FOSC1,v=1,a=0,b=14,c=1,m=0x02",
    "n=WDTE,l=1,v=1,a=0,b=13",
    "n=PWPTE,v=1,a=0,b=12",
    "n=CP0 (加密),v=1,a=0,b=11",
    "n=CP1 (加密),v=1,a=0,b=10",
    "n=Reserved,v=1,a=0,b=9",
    "n=Reserved,v=1,a=0,b=8",
    "2: 62X",
    "n=FOSC0,v=1,a=0,b=15,c=1,m=0x01",
    "n=FOSC1,v=1,a=0,b=14,c=1,m=0x02",
    "n=WDTE,l=1,v=1,a=0,b=13",
    "n=PWPTE,v=1,a=0,b=12",
    "n=CP0 (加密),v=1,a=0,b=11",
    "n=CP1 (加密),v=1,a=0,b=10",
    "n=BODEN,l=1,v=1,a=0,b=9",
    "n=Reserved,v=1,a=0,b=8",
    "n=CP0 (加密),v=1,a=0,b=7",
    "n=CP1 (加密),v=1,a=0,b=6",
    "n=CP0 (加密),v=1,a=0,b=5",
    "n=CP1 (加密),v=1,a=0,b=4",
    "n=CP0 (加密),v=1,a=0,b=3",
    "3:  7XX",
    "n=FOSC0,v=1,a=0,b=15,c=1,m=0x01",
    "n=FOSC1,v=1,a=0,b=14,c=1,m=0x02",
    "n=FOSC2,v=1,a=0,b=13",
    "n=WDTE,v=1,l=1,a=0,b=12",
    "n=PWPTE,v=1,a=0,b=11",
    "n=MCLRE,l=1,v=1,a=0,b=10",
    "n=BODEN,l=1,v=1,a=0,b=9",
    "n=CP (加密),v=1,a=0,b=7",
    "n=CP (加密),v=1,a=0,b=6",
    "n=BORV0,v=1,a=0,b=5",
    "n=BORV1,v=1,a=0,b=4",
    "n=CP (加密),v=1,a=0,b=3",
    "n=CP (加密),v=1,a=0,b=2",
    "4: 12c671/2",
    "n=FOSC0,v=1,a=0,b=15,c=1,m=0x01",
    "n=FOSC1,v=1,a=0,b=14,c=1,m=0x02",
    "n=FOSC2,v=1,a=0,b=13",
    "n=WDTE,v=1,l=1,a=0,b=12",
    "n=PWPTE,v=1,a=0,b=11",
    "n=CP0 (加密),v=1,a=0,b=10",
    "n=CP1 (加密),v=1,a=0,b=9",
    "n=MCLRE,l=1,v=1,a=0,b=8",
    "n=CP0 (加密),v=1,a=0,b=7",
    "n=CP1 (加密),v=1,a=0,b=6",
    "n=CP0 (加密),v=1,a=0,b=5",
    "n=CP1 (加密),v=1,a=0,b=4",
    "n=CP0 (加密),v=1,a=0,b=3",
    "n=CP1 (加密),v=1,a=0,b=2",
    "$end",
};

// Every operation: the supplies and VPP to MCLR; no register write.
void EnterProgramMode(MidrangeState& st) {
  PowerUpChip(st);
  RouteVppToPin(st.vppPin);
}

// A fixed 200 us pulse.
void ProgramWord(const MidrangeState&, uint32_t word) { ProgramWordPulsed(word, 2); }

// Bit b of the grid's word (b = 0 .. 15) as the chip's bit 15 - b.
uint32_t ConfigToWrite(const MidrangeState& st) {
  uint32_t word = 0;
  for (int32_t b = 0; b < 16; ++b) {
    if (st.record[0] >> b & 1) word |= uint32_t{1} << (15 - b);
  }
  return word;
}

constexpr MidrangeTraits kTraits = {
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
    .enterProgramMode = EnterProgramMode,
    .programWord = ProgramWord,
    .configToWrite = ConfigToWrite,
    .vccLevel = 5000,
    .verifyChecksPower = true,
    .writeEndsAtLastAddress = true,
    .readConfigStores = false,
    .readConfigLine = "Config:%04x, user ID:%04x",
};

MidrangeState state;

// A "pkg=" that names no package, or a "fla=" below 0 or beyond the buffer,
// refuses the chip before anything is sent.
InitResult Pic16CxxxInit(MidrangeState& st) {
  const MidrangeRow* row = SubTypeRowAt(kTypeRows, selectedSubType);
  const Package* package = PackageOf(GetDeviceParam("pkg="));
  if (row == nullptr || package == nullptr) return InitResult::Refused;
  const int64_t lastAddress = 2 * int64_t{GetDeviceParam("fla=")} - 1;
  if (!MidrangeCodeAreaFits(lastAddress)) return InitResult::Refused;
  MidrangeSetUp(st, kTraits, static_cast<int32_t>(lastAddress), package->socket);
  return InitResult::Bound;
}

constexpr ModuleDefinition<MidrangeState> kPic16Cxxx = {
    "Pic16Cxxx", &state, Pic16CxxxInit, MidrangeDescribe, kGeneralLines, kMidrangeOperations,
};

const bool registered = RegisterModule(kPic16Cxxx, Pic16CxxxCommand, RowNames(kTypeRows));

}  // namespace

int32_t Pic16CxxxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPic16Cxxx, code, buffer, record, lines);
}
