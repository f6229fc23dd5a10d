// Pt2804: the PT2804 (64 KiB) 8051-type flash chip and the smaller parts of its
// line, on the PT design. Device-line keyword "TP2804".
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/pt28/pt28_engine.h"

namespace {

using namespace mcs51::pt28;

constexpr PtRow kTypeRows[] = {
    {"Exit", 0}, {"1: 51", 0x0FFF}, {"2: 52", 0x1FFF}, {"3: 54", 0x3FFF}, {"4: 58", 0x7FFF}, {"5: PT2804", 0xFFFF},
};

// The reset-address choice, which no operation reads.
constexpr auto kGeneralLines = JoinScript(
    kPtScriptHead,
    {"$Radio1:07,ISP(复位地址)", "F000 to FFFF", "F200 to FFFF", "F400 to FFFF", "F600 to FFFF", "F800 to FFFF",
     "FA00 to FFFF", "FC00 to FFFF", "FE00 to FFFF", "$end"});

// The last byte of the 64 KiB is written as 0xFF.
void Pt2804PrepareBuffer(uint8_t* buffer) { buffer[0xFFFF] = 0xFF; }

constexpr PtTraits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .powerUpEnd = PowerUpEndStepped,
    .writeEnd = 0xFFFF,
    .writeOpeningC6 = true,
    .readEndsWithVppOff = true,
    .prepareBuffer = Pt2804PrepareBuffer,
};

PtState state;

InitResult Pt2804Init(PtState& st) { return PtInit(st, kTraits); }

constexpr ModuleDefinition<PtState> kPt2804 = {
    "Pt2804", &state, Pt2804Init, PtDescribe, kGeneralLines, kPtOperations,
};

const bool registered = RegisterModule(kPt2804, Pt2804Command, RowNames(kTypeRows));

}  // namespace

int32_t Pt2804Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPt2804, code, buffer, record, lines);
}
