// T89C51Rc2: the T89C51RC2 kind of the 8051 flash chips with 128-byte pages (8 to
// 32 KiB) in parallel mode, through the 40-pin parallel design. Device-line
// keyword "T89C51RC2".
//
// On the 128-byte-page engine (page_flash_engine.h) as T89C51Rd2, but: VPP never
// routed, P3.1 not raised at the entry, address pin 15 always high, the shorter
// erase, the hardware security byte always 0x00 and no log line for it. The chip
// offers no configuration grid and no software security word: writing the
// configuration keeps the configuration byte and the software security byte the
// chip holds (only bytes 0-3 of the page are set); ReadConfig still fills
// configuration word 0 and option word 66.
#include "modules/common/module_runner.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/page_flash/page_flash_engine.h"

namespace {

using namespace mcs51::page_flash;

// The option words after the operations all modules of this kind list.
constexpr const char* kOptionWords[] = {
    "Status(复位设置)", "00", "Vect(复位矢量)", "0FC", "$end",
};
constexpr auto kGeneralLines = JoinScript(kPageFlashScriptHead, kOptionWords);

constexpr PageFlashTraits kTraits = {
    .generalLines = kGeneralLines,
    .configGroups = kOneGroupWithoutRows,
    .rowCount = 4,  // no 64 KiB row
    .entryByte = false,
    .routesVpp = false,
    .raisesPin11 = false,
    .pin15High = true,
    .sampledReads = false,
    .pagePulses = 1,
    .eraseSecurityByte = true,
    .lockFromGrid = false,
    .logsLock = false,
    .configBytes = 4,
    .readConfigLine = "BSB=%02x,BSV=%02x,HSB=%02x,SSB=%02x; ID=%02x,%02x,%02x",
    .erase = EraseShort,
    .programSecurityByte = StrobeSecurityByte,
    .writeConfig = RewriteConfigPage,
};

PageFlashState state;

InitResult T89C51Rc2Init(PageFlashState& st) { return PageFlashInit(st, kTraits); }

constexpr ModuleDefinition<PageFlashState> kT89C51Rc2 = {
    "T89C51Rc2", &state, T89C51Rc2Init, PageFlashDescribe, kGeneralLines, kPageFlashOperations,
};

const bool registered = RegisterModule(kT89C51Rc2, T89C51Rc2Command, RowNames(PageFlashRows(kTraits)));

}  // namespace

int32_t T89C51Rc2Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kT89C51Rc2, code, buffer, record, lines);
}
