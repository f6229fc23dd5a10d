// At90S2323Hv: the AT90S2323 and AT90S2343 in high-voltage serial programming
// mode, in the socket. Device-line keyword "AT90S2323HI".
//
// A member of the high-voltage serial engine (avr_hvs.h): 2 KiB of flash and 128
// bytes of EEPROM in every row; entering programming sets only control lines 5
// and 4 low; the frame wait on every firmware; Read and Blank in blocks of 64,
// Verify of 32; the fuse byte is sampled twice and stored shifted right by one;
// the lock byte is configuration word 1; no calibration read.
#include "modules/avr/avr_entries.h"
#include "modules/avr/avr_hvs.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"

namespace {

using namespace avr;

constexpr HvsRow kTypeRows[] = {
    kHvsExit,
    {"1: AT90S2323", "Atiny12.bit", 11, 30, 14, 2047, 127, 4, 0, kHvsMaskFirstHalf},
    {"2: AT90S2343", "Atiny12.bit", 11, 30, 14, 2047, 127, 4, 0, kHvsMaskFirstHalf},
    kHvsNoRow, kHvsNoRow, kHvsNoRow, kHvsNoRow, kHvsNoRow, kHvsNoRow, kHvsNoRow,
    kHvsExit,
    {"1: AT90S2323", "Atiny12std.bit", 17, 24, 20, 2047, 127, 4, 0, kHvsMaskSecondHalf},
    {"2: AT90S2343", "Atiny12std.bit", 17, 24, 20, 2047, 127, 4, 0, kHvsMaskSecondHalf},
};

constexpr uint8_t kEntryLowLines[] = {5, 4};

const char* const kGeneralLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "32 WrData", "25 WrFuse", "26 Security",
    "$DisTool:", "30,", "$end",
};

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=LB1,v=0,a=1,b=1",
    "n=LB2,v=0,a=1,b=2",
    "n=RCEN,v=1,a=0,b=0",
    "n=SPIEN(只读),v=0,a=0,b=5",
    "$end",
};

constexpr HvsTraits kTraits = {
    .rows = kTypeRows,
    .groups = kConfigGroups,
    .entryLowLines = kEntryLowLines,
    .readBlock = 64,
    .verifyBlock = 32,
    .fuseReadTwice = true,
    .lockWord = 1,
    .secondHalfPlacementWhenRaised = true,
    .general = kGeneralLines,
    .generalOfGroup1 = {},
};

HvsState state;

InitResult At90S2323HvInit(HvsState& st) { return HvsInit(st, kTraits); }

// Every operation but the calibration read (the last).
constexpr ModuleDefinition<HvsState> kAt90S2323Hv = {
    "At90S2323Hv", &state, At90S2323HvInit, HvsDescribe, kGeneralLines,
    std::span(kHvsOperations).first(std::size(kHvsOperations) - 1),
};

const bool registered = RegisterModule(kAt90S2323Hv, At90S2323HvCommand, RowNamesOfHalves(kTypeRows, 10));

}  // namespace

int32_t At90S2323HvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAt90S2323Hv, code, buffer, record, lines);
}
