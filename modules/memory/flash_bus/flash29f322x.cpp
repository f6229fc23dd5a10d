// Flash29F322x: the large parallel flash of Flash29F640 in a second build, on the
// same flash-bus designs. Device-line keyword "P29F322X".
//
// On the large-flash engine (large_flash.h), with Flash29F640's rows 0 to 13 but
// for four values (row 3 takes VCC on socket pin 21, row 7 offers no 64 KiB size,
// row 9 tests another contact mask, row 10 has VPP on socket pin 40) and its own
// steps: the bus prepared with the pin drivers left as they are, the erase polling
// DQ7 from its first step in the same USB write as the step's waits, no flush
// before the first block read, no line-3 steps in verify or in the protection
// read, the blank check's address after the read state and the identification's
// address set once. One general script always (no data area, no "Temp" choice);
// the Config, Lock and ReadCfg actions stay enabled.
#include <array>
#include <cstdint>

#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/flash_bus/large_flash.h"
#include "modules/memory/memory_entries.h"

namespace {

using namespace memory;

constexpr std::array<Flash29F640Type, 14> Flash29F322xRows() {
  std::array<Flash29F640Type, 14> rows{};
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = kFlash29F640Rows[i];
  rows[3].vccPin = 21;
  rows[7].memValues = MemValues(1, 3);
  rows[9].contactMaskByMem[5] = 0xEFFC2FFFFC3F;
  rows[10].vppPin = 40;
  return rows;
}

constexpr std::array<Flash29F640Type, 14> kTypeRows = Flash29F322xRows();

constexpr auto kGeneralLines = JoinScript(kLargeFlashOperationsHead, {"$DisTool:", "30,31,"}, kReadVccChoice, {"$end"});

ScriptTable Flash29F322xGeneralLines(const LargeFlashState&) { return kGeneralLines; }

constexpr LargeFlashTraits kTraits = {
    .rows = kTypeRows,
    .generalLines = Flash29F322xGeneralLines,
    .dataAreaFromExt = false,
    .prepareDisablesPinDrivers = false,
    .firstPolledEraseStep = 0,
    .eraseFlushesBeforePoll = false,
    .readFlushesBeforeBlocks = false,
    .verifyDrivesLine3Low = false,
    .blankAddressBeforeReadState = false,
    .idAddressBeforeWriteState = false,
    .protectReadDrivesLinesLow = false,
};

LargeFlashState state;

InitResult Flash29F322xInit(LargeFlashState& st) { return LargeFlashInit(st, kTraits); }

constexpr ModuleDefinition<LargeFlashState> kFlash29F322x = {
    "Flash29F322x", &state, Flash29F322xInit, LargeFlashDescribe, kGeneralLines, kLargeFlashOperations,
};

const bool registered =
    RegisterModule(kFlash29F322x, Flash29F322xCommand, RowNames(std::span(kTypeRows)), kLargeFlashUnscripted);

}  // namespace

int32_t Flash29F322xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kFlash29F322x, code, buffer, record, lines);
}
