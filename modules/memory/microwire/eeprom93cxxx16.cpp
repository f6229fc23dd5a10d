// Eeprom93CxxX16 and Eeprom93CxxX16Pins: Microwire EEPROMs 93C46 to 93C86 in word
// (x16) organisation, each chip word two buffer bytes, low byte first.
// Device-line keywords "P93X16" (the Microwire design, chip at socket pins 17..24,
// the power checked in every operation) and "P93C417X16" (no design, chip at
// socket pins 15..18 and 23..26, ORG driven high before every word, the power
// checked only in Erase). Two trait rows of the Microwire engine
// (microwire_engine.h).
#include "modules/memory/memory_entries.h"
#include "modules/memory/microwire/microwire_engine.h"

namespace {

using namespace memory::microwire;

constexpr MicrowireRow kDesignRows[] = {
    {"Exit", 0, 0, 0},
    {"1: 93c46    64x16", 6, 16, 127},
    {"2: 93c56  128x16", 8, 16, 255},
    {"3: 93c66    256x16", 8, 16, 511},
    {"4: 93c76   512x16", 10, 16, 1023},
    {"5: 93c86   1Kx16", 10, 16, 2047},
};

constexpr MicrowireRow kSocketRows[] = {
    {"Exit", 0, 0, 0},
    {"1: 93c46    64x16", 6, 16, 127},
    {"2: 93c56/7  128x16", 8, 16, 255},
    {"3: 93c66    256x16", 8, 16, 511},
    {"4: 93c76    512x16", 9, 16, 1023},
    {"5: 93c86    1Kx16", 10, 16, 2047},
};

// The VCC list is offered; the supply stays at 5 V.
constexpr auto kDesignLines = JoinScript(kMicrowireOperationLines, {"$Radio1:03,Delay(写速度)"}, kMicrowireDelayItems,
                                         {"$Radio2:00,VCC(电压)", "5V", "3.3V", "2.5V", "$end"});
constexpr auto kSocketLines =
    JoinScript(kMicrowireOperationLines, {"$Radio1:03,选择写速度"}, kMicrowireDelayItems, {"$end"});

constexpr MicrowireTraits kDesignTraits = {
    .rows = kDesignRows,
    .generalLines = kDesignLines,
    .bytesPerWord = 2,
};

constexpr MicrowireTraits kSocketTraits = {
    .rows = kSocketRows,
    .generalLines = kSocketLines,
    .pins = kSocketPins,
    .socketVariant = true,
    .bytesPerWord = 2,
    .powerCheckOnlyInErase = true,
    .orgHighBeforeEachCommand = true,
    .writeClearsError = true,
};

MicrowireState designState;
MicrowireState socketState;

InitResult Eeprom93CxxX16Init(MicrowireState& st) { return MicrowireInit(st, kDesignTraits); }
InitResult Eeprom93CxxX16PinsInit(MicrowireState& st) { return MicrowireInit(st, kSocketTraits); }

constexpr ModuleDefinition<MicrowireState> kEeprom93CxxX16 = {
    "Eeprom93CxxX16", &designState, Eeprom93CxxX16Init, MicrowireDescribe, kDesignLines, kMicrowireOperations,
};
constexpr ModuleDefinition<MicrowireState> kEeprom93CxxX16Pins = {
    "Eeprom93CxxX16Pins", &socketState, Eeprom93CxxX16PinsInit, MicrowireDescribe, kSocketLines, kMicrowireOperations,
};

const bool registered = RegisterModule(kEeprom93CxxX16, Eeprom93CxxX16Command, RowNames(kDesignRows)) &&
                        RegisterModule(kEeprom93CxxX16Pins, Eeprom93CxxX16PinsCommand, RowNames(kSocketRows));

}  // namespace

int32_t Eeprom93CxxX16Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEeprom93CxxX16, code, buffer, record, lines);
}

int32_t Eeprom93CxxX16PinsCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEeprom93CxxX16Pins, code, buffer, record, lines);
}
