// Em78P447: the one-time-programmable EM78P247 and EM78P447 (2K and 4K words of
// 13 bits, one configuration word) in the socket, through the serial design
// "em78p447.bit", on the sequence of the EM78 twins. Device-line keyword
// "EMC78P447".
//
// Its power-up sets VCC to 5 V and VPP to 12 V first; every operation runs at
// 5 V. The PTB row of its grid names configuration word 1, which the module
// neither writes nor reads: the chip's protection bit (word 0 bit 9) stays 1.
#include "modules/common/module_services.h"
#include "modules/mcu/em78_twin.h"
#include "modules/mcu/mcu_entries.h"
#include "modules/mcu/mcu_scripts.h"

namespace {

using namespace mcu;

constexpr Em78TypeRow kTypeRows[] = {
    {"Exit", 0, 0, 0, 0, 0},
    {"EM78P247SA (2Kx13)", 4095, 34, 8, 10, 0},
    {"EM78P247SB (2Kx13)", 4095, 34, 8, 10, 0},
    {"EM78P447SA (4Kx13)", 8191, 34, 8, 10, 0},
    {"EM78P447SB (4Kx13)", 8191, 34, 8, 10, 0},
};

Em78TwinState state;

constexpr auto kGeneralLines = JoinScript(kOtpOperations, {"$end"});

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=Type(型号),v=1,a=0,b=6,0=78P447SB,1=78P447SA",
    "n=HLP(功耗),v=1,a=0,b=7,0=Low*低功耗有效,1=Hi*低功耗无效",
    "n=HLF(振荡频率),v=1,a=0,b=8,0=Low Freq*低频率,1=Hi Freq*高频率",
    "n=PTB(加密),v=1,a=1,b=9",
    "n=CLK(指令时钟数),v=1,a=0,b=10,0=2 Clock,1=4 Clock",
    "n=WDT(看门狗),v=1,a=0,b=11",
    "n=MS(振荡方式),v=1,a=0,b=12,0=RC*RC振荡,1=XT*XT晶体振荡",
    "$end",
};

// 28 pins from socket pin 7 for the odd rows, 32 from socket pin 5 for the even ones.
void Em78P447Placement(int32_t subType) { ShowPlacementByCode(subType % 2 != 0 ? 34 : 36); }

constexpr Em78TwinTraits kTraits = {
    .rows = kTypeRows,
    .bitstream = "em78p447.bit",
    .readVcc = 5000,
    .writeVcc = 5000,
    .levelsAtPowerOn = true,
    .flushAtPowerOn = false,
    .configMask = 0xFFFFFFFF,
    .contactMask = SocketPinMask(7) | SocketPinMask(8) | SocketPinMask(10) | SocketPinRange(13, 34),
    .showPlacement = Em78P447Placement,
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
};

InitResult Em78P447Init(Em78TwinState& st) { return Em78TwinInit(st, kTraits); }

constexpr ModuleDefinition<Em78TwinState> kEm78P447 = {
    "Em78P447", &state, Em78P447Init, Em78TwinOptions, kGeneralLines, kEm78TwinOperations,
};

const bool registered = RegisterModule(kEm78P447, Em78P447Command, RowNames(kTypeRows));

}  // namespace

int32_t Em78P447Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEm78P447, code, buffer, record, lines);
}
