// EepromAt28Cx: page-write parallel EEPROMs 28C256, 28C257, 28C512, 28C010,
// 28C020, 28C040, 28C040A, AT28C64B and HN58C65 in 28- and 32-pin DIP, on the page
// EEPROM engine. Device-line keyword "AT28CX".
//
// Writes whole pages with a fixed wait, reads back the page that starts each 256
// bytes, and switches software data protection off (Unprotect) and on (Lock). Its
// address routine knows both layouts and raises WE.
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/memory/memory_entries.h"
#include "modules/memory/parallel/page_eeprom_engine.h"
#include "modules/memory/parallel/universal_parallel.h"

namespace {

using namespace memory;

constexpr uint64_t kMask28 = SocketPinRange(7, 34);
constexpr uint64_t kMask32 = SocketPinRange(6, 33) | SocketPinMask(35) | SocketPinMask(36);

// Rows 2, 3, 8 and 9 have no contact test.
constexpr PageEepromRow kTypeRows[] = {
    {"???", 0, 1, 0, 0, 0},
    {"28C256 (32K)", 32768, 64, 34, 33, kMask28},
    {"28C257 (32K)", 32768, 64, 36, 35, 0},
    {"28C512 (64K)", 65536, 128, 36, 35, 0},
    {"28C010 (128K)", 131072, 128, 36, 35, kMask32},
    {"28C020 (256K)", 262144, 128, 36, 35, kMask32},
    {"28C040 (512K)", 524288, 256, 36, 35, kMask32},
    {"28C040A (512K)", 524288, 256, 36, 35, kMask32},
    {"AT28C64B (8K)", 8192, 64, 34, 33, 0},
    {"HN58C65 (8K)", 8192, 32, 34, 33, 0},
};

constexpr const char* kOperationLines[] = {
    "$Fonc:", "20 Unprotect", "23 Write", "24 Verify", "$DisTool:", "21,22,25,28,29,30,31,",
};
constexpr auto kGeneralLines = JoinScript(kOperationLines, kWriteSpeedChoice, {"$end"});

constexpr PageEepromTraits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
};

PageEepromState state;

InitResult EepromAt28CxInit(PageEepromState& st) { return PageEepromInit(st, kTraits); }

// Lock (26) stays enabled and switches the protection on.
constexpr ModuleOperation<PageEepromState> kOperations[] = {
    {OpUnprotect, PageEepromUnprotect}, {OpWrite, PageEepromWrite}, {OpVerify, PageEepromVerify},
    {OpLock, PageEepromLock},           {OpRead, PageEepromRead},
};

constexpr ModuleDefinition<PageEepromState> kEepromAt28Cx = {
    "EepromAt28Cx", &state, EepromAt28CxInit, PageEepromDescribe, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kEepromAt28Cx, EepromAt28CxCommand, RowNames(kTypeRows));

}  // namespace

int32_t EepromAt28CxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEepromAt28Cx, code, buffer, record, lines);
}
