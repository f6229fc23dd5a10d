// Em78P156: the one-time-programmable EM78P156, EM78P256 and EM78P456 (1K to 4K
// words of 13 bits, one configuration word) and the EM78P247/447 on their
// adapter rows, in the socket through the serial design "em78p156.bit", on the
// sequence of the EM78 twins. Device-line keyword "EMC78P156E".
//
// It reads at 4.4 V and writes at 5 V; its power-up ends with a flush; the
// configuration word read back keeps its 13 bits.
#include "modules/common/module_services.h"
#include "modules/mcu/em78_twin.h"
#include "modules/mcu/mcu_entries.h"
#include "modules/mcu/mcu_scripts.h"

namespace {

using namespace mcu;

constexpr Em78TypeRow kTypeRows[] = {
    {"Exit", 0, 0, 0, 0, 0},
    {"1:EM78P156 (1Kx13)", 2047, 15, 25, 16, 0},
    {"2:EM78P256 (2Kx13)", 4095, 15, 25, 16, 0},
    {"3:EM78P456 (4Kx13)", 8191, 15, 25, 16, 0},
    {"4:EM78P247SA (2Kx13)", 4095, 34, 8, 10, 0},
    {"5:EM78P247SB (2Kx13)", 4095, 34, 8, 10, 0},
    {"6:EM78P447SA (4Kx13)", 8191, 34, 8, 10, 0},
    {"7:EM78P447SB (4Kx13)", 8191, 34, 8, 10, 0},
};

Em78TwinState state;

constexpr auto kGeneralLines = JoinScript(kOtpOperations, {"$end"});

const char* const kConfigGroups[] = {
    "0: ",
    "n=HLP(功耗),v=1,a=0,b=6,0=Low*低功耗有效,1=Hi*低功耗无效",
    "n=IRC(RC方式),v=1,a=0,b=7,0=In RC*内部RC,1=Ext RC*外部RC",
    "n=HLF(振荡频率),v=1,a=0,b=8,0=Low Freq*低频率,1=Hi Freq*高频率",
    "n=PTB(加密),v=1,a=0,b=9",
    "n=CLK(指令时钟数),v=1,a=0,b=10,0=2 Clock,1=4 Clock",
    "n=WDT(看门狗),v=1,a=0,b=11",
    "n=MS(振荡方式),v=1,a=0,b=12,0=RC*RC振荡,1=XT*XT晶体振荡",
    "$end",
};

// 18 pins from socket pin 12 for every row.
void Em78P156Placement(int32_t) { ShowPlacementByCode(29); }

constexpr Em78TwinTraits kTraits = {
    .rows = kTypeRows,
    .bitstream = "em78p156.bit",
    .readVcc = 4400,
    .writeVcc = 5000,
    .levelsAtPowerOn = false,
    .flushAtPowerOn = true,
    .configMask = 0x1FFF,
    .contactMask = SocketPinRange(13, 29),
    .showPlacement = Em78P156Placement,
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
};

InitResult Em78P156Init(Em78TwinState& st) { return Em78TwinInit(st, kTraits); }

constexpr ModuleDefinition<Em78TwinState> kEm78P156 = {
    "Em78P156", &state, Em78P156Init, Em78TwinOptions, kGeneralLines, kEm78TwinOperations,
};

const bool registered = RegisterModule(kEm78P156, Em78P156Command, RowNames(kTypeRows));

}  // namespace

int32_t Em78P156Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEm78P156, code, buffer, record, lines);
}
