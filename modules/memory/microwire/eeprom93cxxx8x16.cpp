// Eeprom93CxxX8X16 and Eeprom93CxxX8X16Pins: Microwire EEPROMs 93C46 to 93C86 in
// byte (x8) or word (x16) organisation, chosen by the row, one buffer byte per
// chip address (a word's low 8 bits; its high 8 bits are written 0). Device-line
// keywords "P93" (the Microwire design, chip at socket pins 17..24) and "P93C417"
// (no design, chip at socket pins 15..18 and 23..26, its supply through the VPP
// routing). Two trait rows of the Microwire engine (microwire_engine.h).
#include "modules/memory/memory_entries.h"
#include "modules/memory/microwire/microwire_engine.h"

namespace {

using namespace memory::microwire;

constexpr MicrowireRow kDesignRows[] = {
    {"Exit", 0, 0, 0},
    {"1: 93c46    128x8", 7, 8, 127},
    {"2: 93c56  256x8", 9, 8, 255},
    {"3: 93c66    512x8", 9, 8, 511},
    {"4: 93c46    64x16", 6, 16, 63},
    {"5: 93c56  128x16", 8, 16, 127},
    {"6: 93c66    256x16", 8, 16, 255},
    {"7: 93c57  256x8", 8, 8, 255},
    {"8: 93c86   2Kx8", 11, 8, 2047},
    {"9 93c76 1x8", 11, 8, 1023},
};

constexpr MicrowireRow kSocketRows[] = {
    kDesignRows[0], kDesignRows[1], kDesignRows[2], kDesignRows[3], kDesignRows[4],
    kDesignRows[5], kDesignRows[6], kDesignRows[7], kDesignRows[8], {"9: 93c86   1Kx16", 10, 16, 1023},
};

// The VCC list is offered; the supply stays at 5 V.
constexpr auto kDesignLines = JoinScript(kMicrowireOperationLines, {"$Radio1:03,Delay(写速度)"}, kMicrowireDelayItems,
                                         {"$Radio2:00,VCC(电压)", "5V", "3.3V", "2.5V", "$end"});
constexpr auto kSocketLines =
    JoinScript(kMicrowireOperationLines, {"$Radio1:03,Delay(选择写延迟)"}, kMicrowireDelayItems, {"$end"});

constexpr MicrowireTraits kDesignTraits = {
    .rows = kDesignRows,
    .generalLines = kDesignLines,
    .driveGndLow = true,
};

constexpr MicrowireTraits kSocketTraits = {
    .rows = kSocketRows,
    .generalLines = kSocketLines,
    .pins = kSocketPins,
    .socketVariant = true,
    .routeGnd = false,
    .driveGndLow = true,
    .vccThroughVpp = true,
    .progressEndsAtLast = true,
};

MicrowireState designState;
MicrowireState socketState;

InitResult Eeprom93CxxX8X16Init(MicrowireState& st) { return MicrowireInit(st, kDesignTraits); }
InitResult Eeprom93CxxX8X16PinsInit(MicrowireState& st) { return MicrowireInit(st, kSocketTraits); }

constexpr ModuleDefinition<MicrowireState> kEeprom93CxxX8X16 = {
    "Eeprom93CxxX8X16", &designState, Eeprom93CxxX8X16Init, MicrowireDescribe, kDesignLines, kMicrowireOperations,
};
constexpr ModuleDefinition<MicrowireState> kEeprom93CxxX8X16Pins = {
    "Eeprom93CxxX8X16Pins", &socketState, Eeprom93CxxX8X16PinsInit, MicrowireDescribe, kSocketLines,
    kMicrowireOperations,
};

const bool registered = RegisterModule(kEeprom93CxxX8X16, Eeprom93CxxX8X16Command, RowNames(kDesignRows)) &&
                        RegisterModule(kEeprom93CxxX8X16Pins, Eeprom93CxxX8X16PinsCommand, RowNames(kSocketRows));

}  // namespace

int32_t Eeprom93CxxX8X16Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEeprom93CxxX8X16, code, buffer, record, lines);
}

int32_t Eeprom93CxxX8X16PinsCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEeprom93CxxX8X16Pins, code, buffer, record, lines);
}
