// AtTiny1xHv: the ATtiny11, ATtiny12, ATtiny15 and ATtiny13 in high-voltage serial
// programming mode, in the socket. Device-line keyword "ATTINY1".
//
// The full member of the high-voltage serial engine (avr_hvs.h): rows 1 to 3 for
// the programmers before the QEL7720 (the DIP8 from socket pin 11), rows 11 to 14
// for the QEL7720 and later (bottom-aligned, the ATtiny13 there only); the frame
// wait only on firmware below '5'; blocks of 16 bytes.
#include "modules/avr/avr_entries.h"
#include "modules/avr/avr_hvs.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"

namespace {

using namespace avr;

constexpr HvsRow kTypeRows[] = {
    kHvsExit,
    {"1: ATiny11", "Atiny12.bit", 11, 30, 14, 1023, 0, 4, 0, kHvsMaskFirstHalf},
    {"2: ATiny12", "Atiny12.bit", 11, 30, 14, 1023, 63, 4, 0, kHvsMaskFirstHalf},
    {"3: ATiny15", "Atiny15.bit", 11, 30, 14, 1023, 63, 4, 2, kHvsMaskFirstHalf},
    kHvsNoRow, kHvsNoRow, kHvsNoRow, kHvsNoRow, kHvsNoRow, kHvsNoRow,
    kHvsExit,
    {"1: ATiny11", "Atiny12std.bit", 17, 24, 20, 1023, 0, 4, 1, kHvsMaskSecondHalf},
    {"2: ATiny12", "Atiny12std.bit", 17, 24, 20, 1023, 63, 4, 1, kHvsMaskSecondHalf},
    {"3: ATiny15", "Atiny15std.bit", 17, 24, 20, 1023, 63, 4, 2, kHvsMaskSecondHalf},
    {"4: ATiny13", "Atiny13std.bit", 17, 24, 20, 1023, 63, 4, 2, kHvsMaskSecondHalf},
    kHvsNoRow,
};

const char* const kConfigGroups[] = {
    "0: ",
    "n=LB1,v=0,a=3,b=1",
    "n=LB2,v=0,a=3,b=2",
    "1:",
    "n=CKSEL0,v=0,a=0,b=0,c=1,m=0x01",
    "n=CKSEL1,v=1,a=0,b=1,c=1,m=0x02",
    "n=CKSEL2,v=0,a=0,b=2,c=1,m=0x04",
    "n=*RSTDISABLE,v=1,a=0,b=3,",
    "n=FSTRT,v=0,a=0,b=3,",
    "n=LB1,v=0,a=3,b=1",
    "n=LB2,v=0,a=3,b=2",
    "2:",
    "n=CKSEL0,v=0,a=0,b=0,c=1,m=0x01",
    "n=CKSEL1,v=1,a=0,b=1,c=1,m=0x02",
    "n=CKSEL2,v=0,a=0,b=2,c=1,m=0x04",
    "n=CKSEL3,v=0,a=0,b=3,c=1,m=0x08",
    "n=!SPIEN,v=0,a=0,b=5",
    "n=BODEN,v=1,a=0,b=6",
    "n=BODLEVER,v=1,a=0,b=7",
    "n=LB1,v=0,a=3,b=1",
    "n=LB2,v=0,a=3,b=2",
    "3:",
    "n=CKSEL0,v=0,a=0,b=0,c=1,m=0x01",
    "n=CKSEL1,v=1,a=0,b=1,c=1,m=0x02",
    "n=SUT0,v=0,a=0,b=2",
    "n=SUT1,v=1,a=0,b=3",
    "n=CKDIV8,v=1,a=0,b=4",
    "n=WDTON,v=1,a=0,b=5",
    "n=EESAEE,v=1,a=0,b=6",
    "n=!SPIEN,v=0,a=0,b=7",
    "n=BOTLEVELL0,v=1,a=1,b=1",
    "n=BOTLEVELL1,v=1,a=1,b=2",
    "n=DWEN,v=1,a=1,b=3",
    "n=SPMEN,v=1,a=1,b=4",
    "n=LB1,v=0,a=3,b=1",
    "n=LB2,v=0,a=3,b=2",
    "n=LB1,v=0,a=3,b=1",
    "n=LB2,v=0,a=3,b=2",
    "4:",
    "n=LB1,v=0,a=3,b=1",
    "n=LB2,v=0,a=3,b=2",
    "5:",
    "n=CKSEL0,v=0,a=0,b=0,c=1,m=0x01",
    "n=CKSEL0,v=1,a=0,b=1,c=1,m=0x02",
    "n=*RSTDISABLE,v=1,a=0,b=4",
    "n=!SPIEN,v=0,a=0,b=5",
    "n=BODEN,v=1,a=0,b=6",
    "n=BOOTLEVER,v=1,a=0,b=7",
    "n=LB1,v=0,a=3,b=1",
    "n=LB2,v=0,a=3,b=2",
    "$end",
};

constexpr HvsTraits kTraits = {
    .rows = kTypeRows,
    .groups = kConfigGroups,
    .frameWaitBelowFirmware5Only = true,
};

HvsState state;

InitResult AtTiny1xHvInit(HvsState& st) { return HvsInit(st, kTraits); }

constexpr ModuleDefinition<HvsState> kAtTiny1xHv = {
    "AtTiny1xHv", &state, AtTiny1xHvInit, HvsDescribe, kHvsGeneralLines, kHvsOperations,
};

const bool registered = RegisterModule(kAtTiny1xHv, AtTiny1xHvCommand, RowNamesOfHalves(kTypeRows, 10));

}  // namespace

int32_t AtTiny1xHvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAtTiny1xHv, code, buffer, record, lines);
}
