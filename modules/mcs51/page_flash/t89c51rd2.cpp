// T89C51Rd2: the T89C51RD2 kind of the 8051 flash chips with 128-byte pages in
// parallel mode, through the 40-pin parallel design. Device-line keyword
// "T89C51RD2".
//
// On the 128-byte-page engine (page_flash_engine.h) as At89C51Rd2, but: no entry
// byte, blocks read with the design's 256-byte block read, one 10 ms pulse a page,
// the erase followed by the security byte 0x7F, the configuration page read whole
// and written back whole with its six bytes replaced, and the security byte
// written by one strobe.
#include "modules/common/module_runner.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/page_flash/page_flash_engine.h"

namespace {

using namespace mcs51::page_flash;

// The option words after the operations all modules of this kind list.
constexpr const char* kOptionWords[] = {
    "Status(复位设置)", "00", "Vect(复位矢量)", "0FC", "SSB(软加密)", "0FF", "$end",
};
constexpr auto kGeneralLines = JoinScript(kPageFlashScriptHead, kOptionWords);

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=LB0(No ext movc),v=1,a=0,b=0",
    "n=LB1(加密),v=1,a=0,b=1",
    "n=LB2(ExtCode),v=1,a=0,b=2",
    "n=BLLB(ISP保护Boot),v=1,a=0,b=5",
    "n=BLJB(Boot FC03H),v=1,a=0,b=6",
    "$end",
};

constexpr PageFlashTraits kTraits = {
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
    .rowCount = 5,
    .entryByte = false,
    .routesVpp = true,
    .raisesPin11 = true,
    .pin15High = false,
    .sampledReads = false,
    .pagePulses = 1,
    .eraseSecurityByte = true,
    .lockFromGrid = true,
    .logsLock = true,
    .configBytes = 6,
    .readConfigLine = "BSB=%02x,BSV=%02x,HSB=%02x,SSB=%02x; ID=%02x,%02x,%02x",
    .erase = EraseLoadedPage,
    .programSecurityByte = StrobeSecurityByte,
    .writeConfig = RewriteConfigPage,
};

PageFlashState state;

InitResult T89C51Rd2Init(PageFlashState& st) { return PageFlashInit(st, kTraits); }

constexpr ModuleDefinition<PageFlashState> kT89C51Rd2 = {
    "T89C51Rd2", &state, T89C51Rd2Init, PageFlashDescribe, kGeneralLines, kPageFlashOperations,
};

const bool registered = RegisterModule(kT89C51Rd2, T89C51Rd2Command, RowNames(PageFlashRows(kTraits)));

}  // namespace

int32_t T89C51Rd2Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kT89C51Rd2, code, buffer, record, lines);
}
