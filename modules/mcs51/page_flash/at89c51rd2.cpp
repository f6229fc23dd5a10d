// At89C51Rd2: the 8051 flash chips of the RA2, RB2, RC2 and RD2 kind in parallel
// mode, through the 40-pin parallel design. Device-line keyword "AT89C51RD2".
//
// The full member of the 128-byte-page engine (page_flash_engine.h): the entry
// byte 0x69, VPP routed for the whole operation, blocks read as 4 x 64 samples,
// two 10 ms pulses a page, the six configuration bytes loaded as a page, and the
// hardware security byte loaded, then programmed with its own pulse.
#include "modules/common/module_runner.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/page_flash/page_flash_engine.h"

namespace {

using namespace mcs51::page_flash;

// The option words after the operations all modules of this kind list.
constexpr const char* kOptionWords[] = {
    "BSB(复位设置)", "00", "BSV(复位矢量)", "0FC", "SSB(软加密)", "0FF", "$end",
};
constexpr auto kGeneralLines = JoinScript(kPageFlashScriptHead, kOptionWords);

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=LB0(No ext movc),v=1,a=0,b=0",
    "n=LB1(加密),v=1,a=0,b=1",
    "n=LB2(ExtCode),v=1,a=0,b=2",
    "n=XRAM(Enable/Dis),v=1,a=0,b=3",
    "n=No used,v=1,a=0,b=4",
    "n=OSC,v=1,a=0,b=5",
    "n=BLJB,v=1,a=0,b=6",
    "n=X2 (12/6 colock),v=1,a=0,b=7",
    "$end",
};

constexpr PageFlashTraits kTraits = {
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
    .rowCount = 5,
    .entryByte = true,
    .routesVpp = true,
    .raisesPin11 = true,
    .pin15High = false,
    .sampledReads = true,
    .pagePulses = 2,
    .eraseSecurityByte = false,
    .lockFromGrid = true,
    .logsLock = true,
    .configBytes = 6,
    .readConfigLine = "BSB=%02x,BSV=%02x,Config=%02x,SSB=%02x; ID=%02x,%02x,%02x",
    .erase = EraseLoadedPage,
    .programSecurityByte = ProgramSecurityByteLoaded,
    .writeConfig = WriteConfigBytes,
};

PageFlashState state;

InitResult At89C51Rd2Init(PageFlashState& st) { return PageFlashInit(st, kTraits); }

constexpr ModuleDefinition<PageFlashState> kAt89C51Rd2 = {
    "At89C51Rd2", &state, At89C51Rd2Init, PageFlashDescribe, kGeneralLines, kPageFlashOperations,
};

const bool registered = RegisterModule(kAt89C51Rd2, At89C51Rd2Command, RowNames(PageFlashRows(kTraits)));

}  // namespace

int32_t At89C51Rd2Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAt89C51Rd2, code, buffer, record, lines);
}
