// W79E2051: W79E2051 chips in 20, 16 and 14 pins and the W79E9311 in 20 pins, in
// their parallel programming mode on the 4-bit W79E designs: addresses go out in
// four nibbles, each byte is read in two samples. The entry key comes from the
// working folder's chipkeys.txt (keyword "W79E2051", three bytes). Device-line
// keyword "W79E2051".
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/w79e/w79e_engine.h"

namespace {

using namespace mcs51::w79e;

// A row's position is the sub-type number that W79eInit looks up; it refuses row 0, so "Exit" must
// stay first. The narrower packages leave a gap in the contact mask: PIN16 uses 11 to 18 and 23 to
// 30, eight contacts a side.
constexpr W79eTypeRow kTypeRows[] = {
    {"Exit", "", 0, 0, 0, 0},
    {"1: W79E2051-PIN20", "w79e2051dip20.bit", 30, 11, 20, SocketPinRange(11, 30)},
    {"2: W79E2051-PIN16", "w79e2051dip16.bit", 30, 11, 18, SocketPinRange(11, 18) | SocketPinRange(23, 30)},
    {"3: W79E2051-PIN14", "w79e2051dip14.bit", 30, 11, 17, SocketPinRange(11, 17) | SocketPinRange(24, 30)},
    {"4: W79E9311-PIN20", "w79e82xp20.bit", 25, 14, 15, SocketPinsOf({11, 14, 15}) | SocketPinRange(18, 30)},
};

constexpr auto kGeneralLines =
    JoinScript({"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "25 Config", "$DisTool:", "26,30",
                "$Radio1:03,Oscillator(振荡方式)"},
               kW79eOscillatorItems, {"$end"});

// W79eDescribe hands over the whole table together with ConfigGroupOfDevice(), which picks the
// group. Within group 0, b=5 stands for both CBOV0 and FS1, and only a=1 tells them apart.
constexpr const char* kConfigGroups[] = {
    "0:    79e2051",
    "n=FOSC0,v=1,c=1,m=0x01,b=0",
    "n=FOSC1,v=1,c=1,m=0x02,b=1",
    "n=BPFR ,l=1,v=1,b=2",
    "n=CBOV0,v=1,b=5",
    "n=CBOV1,v=1,b=6",
    "n=WDTCK,l=1,v=1,b=7",
    "n=FS1(RC10/20M),l=1,v=1,a=1,b=5",
    "n=C6 (加密数据),v=1,a=1,b=6",
    "n=C7 (加密代码),v=1,a=1,b=7",
    "1:    8213/9311/342",
    "n=FOSC0,c=1,m=0x01,b=0",
    "n=FOSC1,c=1,m=0x02,b=1",
    "n=BPFR ,l=1,v=1,b=2",
    "n=CBOD ,v=1,b=3",
    "n=BOV  ,v=1,b=4",
    "n=PRHI ,v=1,b=5",
    "n=RPD  ,v=1,b=6",
    "n=WDTCK,v=1,b=7",
    "n=NVMS0,v=1,a=1,b=0",
    "n=NVMS1,v=1,a=1,b=1",
    "n=HS1,v=1,a=1,b=2",
    "n=FS1(RC10/20M),v=1,a=1,b=5",
    "n=C6 (加密数据),v=1,a=1,b=6",
    "n=C7 (加密代码),v=1,a=1,b=7",
    "$end",
};

// W79eInit calls this once the row is accepted. Start pin 11 is also the lowest pin in the contact
// masks of rows 2 and 3, so change the two together.
void W79e2051Placement(int32_t row) {
  switch (row) {
    case 1: ShowDipPlacement(20); break;
    case 2: ShowSocketPlacement(11, 16, 0, 0); break;
    case 3: ShowSocketPlacement(11, 14, 0, 0); break;
    default: break;
  }
}

// contactGndPin replaces the row's ground pin only in what W79eDescribe reports; W79eInit still
// routes ground to the row's own pin. configLog needs exactly two conversions, because
// W79eReadConfig passes two bytes.
constexpr W79eTraits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
    .bus = &kBus4,
    .enter = EnterKeyed4,
    .keyKeyword = "W79E2051",
    .placement = W79e2051Placement,
    .contactGndPin = 20,
    .config = {0xFB00, 0, 1},
    .configLog = "Config0=%02x, Config1=%02x",
};

W79eState state;

// The engine keeps the address of kTraits in the state, so kTraits must outlive every operation;
// its static storage ensures that.
InitResult W79e2051Init(W79eState& st) { return W79eInit(st, kTraits); }

constexpr ModuleOperation<W79eState> kOperations[] = {
    {OpErase, W79eErase},   {OpBlank, W79eBlank},         {OpWrite, W79eWrite},
    {OpVerify, W79eVerify}, {OpWriteConfig, W79eWriteConfig}, {OpRead, W79eRead},
    {OpReadId, W79eReadId}, {OpReadConfig, W79eReadConfig},
};

constexpr ModuleDefinition<W79eState> kW79e2051 = {
    "W79E2051", &state, W79e2051Init, W79eDescribe, kGeneralLines, kOperations,
};

// The variable exists for the side effect of its initializer, which registers the module during
// static initialization.
const bool registered = RegisterModule(kW79e2051, W79E2051Command, RowNames(kTypeRows));

}  // namespace

int32_t W79E2051Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kW79e2051, code, buffer, record, lines);
}
