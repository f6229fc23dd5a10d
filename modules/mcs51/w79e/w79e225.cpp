// W79E225: W79E225-type flash 8051 chips in 44-pin PLCC and 48-pin packages, in
// their parallel programming mode on the 8-bit W79E design (always
// "w79e225p44.bit"), with a 4 KiB loader ("LD") flash behind the code that the
// "LD flash" choice adds to Read, Blank, Verify and Write, and a data flash of its
// own operations. No entry key and no VPP. Device-line keyword "W79E225".
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/w79e/w79e_engine.h"

namespace {

using namespace mcs51::w79e;

constexpr W79eTypeRow kTypeRows[] = {
    {"Exit", "", 0, 0, 0, 0},
    {"1: plcc44", "", 27, 0, 15, SocketPinRange(7, 14) | SocketPinRange(17, 19) | SocketPinRange(28, 38)},
    {"2: 48", "", 27, 0, 15, 0},
};

constexpr const char* kGeneralLines[] = {
    "$Fonc:",    "21 Erase",     "22 Blank",           "23 Write",          "24 Verify", "32 WrData",
    "25 Config", "$DisTool:",    "26,28,30,31,",       "$Radio1:00,LD flash", "No LD(不写加载程序)",
    "En LD(写加载程序)", "$end",
};

constexpr const char* kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=AP Lock(加密),v=1,a=0,b=0",
    "n=MOVC Inhibit,v=1,a=0,b=1",
    "n=EE Lock(数据加密),v=1,a=0,b=2",
    "n=H/W(P3.6/7复位),v=1,a=0,b=4",
    "n=H/W(P4.3复位),v=1,a=0,b=5",
    "n=Dis Clock filter,v=1,a=0,b=6",
    "n=Crystal>24M,v=1,a=0,b=7",
    "n=PWMOE,v=1,a=1,b=0",
    "n=PWMEE,v=1,a=1,b=1",
    "n=OPOL,v=1,a=1,b=2",
    "n=EPOL,v=1,a=1,b=3",
    "n=PWM6E,v=1,a=1,b=6",
    "n=PWM7E,v=1,a=1,b=7",
    "$end",
};

void W79e225Placement(int32_t) { ShowPackagePicture(); }

constexpr W79eTraits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
    .bus = &kBus8,
    .enter = EnterPowerSteps,
    .fixedBitFile = "w79e225p44.bit",
    .placement = W79e225Placement,
    .loaderFlash = true,
    .loader = {0, 64, 65},
    .dataOperations = {0, 192, 193},
    .config = {0x6000, 64, 65},
};

W79eState state;

InitResult W79e225Init(W79eState& st) { return W79eInit(st, kTraits); }

constexpr ModuleOperation<W79eState> kOperations[] = {
    {OpErase, W79eErase},   {OpBlank, W79eBlank},
    {OpWrite, W79eWrite},   {OpVerify, W79eVerify},
    {OpWriteConfig, W79eWriteConfig}, {OpRead, W79eRead},
    {OpReadConfig, W79eReadConfig},   {OpReadData, W79eReadData},
    {OpWriteData, W79eWriteData},
};

constexpr ModuleDefinition<W79eState> kW79e225 = {
    "W79E225", &state, W79e225Init, W79eDescribe, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kW79e225, W79E225Command, RowNames(kTypeRows));

}  // namespace

int32_t W79E225Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kW79e225, code, buffer, record, lines);
}
