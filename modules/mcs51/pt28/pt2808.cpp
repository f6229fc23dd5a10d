// Pt2808: the PT2808 (128 KiB) 8051-type flash chip and the smaller parts of its
// line, on the PT design; control bit 6 is also address bit 16. Device-line
// keyword "TP2808".
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/pt28/pt28_engine.h"

namespace {

using namespace mcs51::pt28;

constexpr PtRow kTypeRows[] = {
    {"Exit", 0},        {"1: 51", 0x0FFF},  {"2: 52", 0x1FFF},      {"3: 54", 0x3FFF},
    {"4: 58", 0x7FFF},  {"5: ???", 0xFFFF}, {"6: PT2808", 0x1FFFF},
};

// The reset-address choice, which no operation reads.
constexpr auto kGeneralLines = JoinScript(
    kPtScriptHead,
    {"$Radio1:00,ISP(复位地址)", "1F000 to 1FFFF", "1F200 to 1FFFF", "1F400 to 1FFFF", "1F600 to 1FFFF",
     "1F800 to 1FFFF", "1FA00 to 1FFFF", "1FC00 to 1FFFF", "1fE00 to 1FFFF", "$end"});

// The last 128 bytes are written as 0xFF when the upper half begins with 0xFF or 0x00.
void Pt2808PrepareBuffer(uint8_t* buffer) {
  if (buffer[0x10000] != 0xFF && buffer[0x10000] != 0x00) return;
  for (int32_t address = 0x1FF80; address <= 0x1FFFF; ++address) buffer[address] = 0xFF;
}

// Verify leaves out the last page of the code area.
constexpr PtTraits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .powerUpEnd = PowerUpEndWithPauses,
    .c6IsAddressBit16 = true,
    .verifyShortfall = 296,
    .writeEnd = 0x1FFFF,
    .writeOpeningC6 = false,
    .setsVppAtInit = true,
    .prepareBuffer = Pt2808PrepareBuffer,
};

PtState state;

InitResult Pt2808Init(PtState& st) { return PtInit(st, kTraits); }

constexpr ModuleDefinition<PtState> kPt2808 = {
    "Pt2808", &state, Pt2808Init, PtDescribe, kGeneralLines, kPtOperations,
};

const bool registered = RegisterModule(kPt2808, Pt2808Command, RowNames(kTypeRows));

}  // namespace

int32_t Pt2808Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPt2808, code, buffer, record, lines);
}
