// W79E82x: W79E82x-type flash 8051 chips in 28- and 20-pin packages, in their
// parallel programming mode on the 8-bit W79E design, with the data flash read,
// verified and written after the code. The entry key comes from the working
// folder's chipkeys.txt (keyword "W79E82X", three bytes). Device-line keyword
// "W79E82X".
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/w79e/w79e_engine.h"

namespace {

using namespace mcs51::w79e;

constexpr uint64_t kDip28Mask = SocketPinsOf({6, 9, 10, 13, 14, 15}) | SocketPinRange(26, 35);
constexpr uint64_t kDip20Mask = SocketPinsOf({11, 14, 15}) | SocketPinRange(18, 30);

// Rows 11 to 13 serve the newer models (sub-types below 10 raised by 10).
constexpr W79eTypeRow kTypeRows[] = {
    {"Exit", "", 0, 0, 0, 0},
    {"1: DIP28", "w79e82x.bit", 30, 9, 10, kDip28Mask},
    {"2: DIP20", "w79e82x.bit", 30, 9, 10, kDip28Mask},
    {"4: DIP8", "w79e82x.bit", 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0},
    {"1: DIP28", "", 0, 0, 0, 0},
    {"2: DIP20", "w79e82xp20.bit", 25, 14, 15, kDip20Mask},
    {"4: DIP8", "", 0, 0, 0, 0},
};

constexpr auto kGeneralLines =
    JoinScript({"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "25 Config", "$DisTool:", "26,28,30,31,",
                "$Radio1:00,Oscillator(振荡方式)"},
               kW79eOscillatorItems, {"$end"});

constexpr auto kConfigGroups = JoinScript(
    {"0: (只有一种类型)"}, kW79e82xGroup0Rows,
    {"1:    79e2051", "n=FOSC0,c=1,m=01,b=0", "n=FOSC1,c=1,m=02,b=1", "n=BPFR ,b=2", "n=CBOD ,b=3", "n=LVD  ,b=4",
     "n=WDTCK,b=7", "n=NVMS0,a=1,b=0", "n=NVMS1,a=1,b=1", "n=FS1(RC10/20M),a=1,b=5", "n=C6 (加密数据),v=1,a=1,b=6",
     "n=C7 (加密代码),v=1,a=1,b=7",
     "2:    8213/9311/342", "n=FOSC0,c=1,m=01,b=0", "n=FOSC1,c=1,m=02,b=1", "n=BPFR ,b=2", "n=CBOD ,b=3",
     "n=BOV  ,b=4", "n=PRHI ,b=5", "n=RPD  ,b=6", "n=WDTCK,b=7", "n=NVMS0,a=1,b=0", "n=NVMS1,a=1,b=1", "n=HS1,a=1,b=2",
     "n=FS1(RC10/20M),a=1,b=5", "n=C6 (加密数据),v=1,a=1,b=6", "n=C7 (加密代码),v=1,a=1,b=7", "$end"});

void W79e82xPlacement(int32_t row) {
  switch (row) {
    case 1: ShowSocketPlacement(4, 28, 0, 0); break;
    case 2: ShowSocketPlacement(6, 20, 0, 0); break;
    case 11: ShowDipPlacement(28); break;
    case 12: ShowDipPlacement(20); break;
    default: break;
  }
}

constexpr W79eTraits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
    .bus = &kBus8,
    .enter = EnterKeyed8,
    .keyKeyword = "W79E82X",
    .placement = W79e82xPlacement,
    .modelHalf = true,
    .vcc5000As4400 = true,
    .dataInline = true,
    .inlineData = {0xFC00, 0, 1},
    .config = {0, 0, 1},
    .configAddress = ConfigAddress::FromDevice,
};

W79eState state;

InitResult W79e82xInit(W79eState& st) { return W79eInit(st, kTraits); }

constexpr ModuleOperation<W79eState> kOperations[] = {
    {OpErase, W79eErase},         {OpBlank, W79eBlank}, {OpWrite, W79eWrite},           {OpVerify, W79eVerify},
    {OpWriteConfig, W79eWriteConfig}, {OpRead, W79eRead}, {OpReadConfig, W79eReadConfig},
};

constexpr ModuleDefinition<W79eState> kW79e82x = {
    "W79E82x", &state, W79e82xInit, W79eDescribe, kGeneralLines, kOperations,
};

// Row 3 routes no supply, so a chip picked there would never be powered; rows 11
// and 13 name a package but load no design.
constexpr RowServingNoChip kRowsServingNoChip[] = {
    {3, NoChipReason::RoutesNoSupply}, {11, NoChipReason::NoDesign}, {13, NoChipReason::NoDesign}};

const bool registered =
    RegisterModule(kW79e82x, W79E82xCommand, RowNamesOfHalves(kTypeRows, 11), {}, kRowsServingNoChip);

}  // namespace

int32_t W79E82xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kW79e82x, code, buffer, record, lines);
}
