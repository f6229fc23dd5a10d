// AtMegaIsp: ATmega chips through their serial programming interface, the package
// chosen by the sub-type row: the in-system cable (row 1), the ATmega8L in DIP28
// (row 2) or the ATmega16L in DIP40 (row 3). Device-line keyword "ATMEGAISP".
//
// The earlier form of the serial programming engine (avr_isp.h): the bytes go out
// through the design's line commands, the enable searches the clock from 0, the
// flash is written in pages of "fps=" bytes, the EEPROM byte by byte without a
// read-back, the lock byte comes from configuration word 4 and the calibration
// read takes four bytes. The device line gives only sizes and the supply level.
#include "modules/avr/avr_entries.h"
#include "modules/avr/avr_hv.h"
#include "modules/avr/avr_isp.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"

namespace {

using namespace avr;

constexpr IspRow kTypeRows[] = {
    {"Exit", nullptr, 0, 0},
    {"1: ISP", kIspCableDesign, 21, 0},
    {"2: ATMEGA8L-DIP28", "AtIspdip28.bit", 13, 14},
    {"3: ATMEG16L-DIP40", "AtIspdip40.bit", 10, 11},
};

constexpr auto kGeneralLines = JoinScript(
    {"$Fonc:", "30 RdCalibrate", "21 Erase", "22 Blank", "23 Write", "24 Verify", "32 WrData", "25 WrFuse",
     "26 Security", "$DisTool:", ""},
    kHvOscillatorList2,
    {kCalibrationTitle, "Copy Calibrate 1M to:", "0FFFFF", "Copy Calibrate 2M to:", "0FFFFF",
     "Copy Calibrate 4M to:", "0FFFFF", "Copy Calibrate 8M to:", "0FFFFF", "$end"});

constexpr const char* kRunF[] = {
    "n=CKSEL0,v=1,a=0,b=0,c=1,m=0x01", "n=CKSEL1,v=0,a=0,b=1,c=1,m=0x02",
    "n=CKSEL2,v=0,a=0,b=2,c=1,m=0x04", "n=CKSEL3,v=0,a=0,b=3,c=1,m=0x08",
    "n=SUT0,v=0,a=0,b=4",              "n=SUT1,v=1,a=0,b=5",
    "n=BODEN,l=1,v=1,a=0,b=6",         "n=BODLEV,v=1,a=0,b=7",
    "n=BOOTRST,v=1,a=1,b=0",           "n=BOOTSZ0,v=0,a=1,b=1",
    "n=BOOTSZ1,v=0,a=1,b=2",           "n=EESAVE,v=1,a=1,b=3",
    "n=CKOPT,v=1,a=1,b=4",             "n=SPIEN(ISP),v=0,a=1,b=5,0=En ISP,1=No ISP",
};

constexpr auto kConfigGroups = JoinScript(
    {"0: "}, kRunF, {"n=WDTON,v=1,a=1,b=6", "n=RSTDISBL,v=1,a=1,b=7"}, kIspLockRowsWord4,
    {"1: "}, kRunF, {"n=JTAGEN,v=0,a=1,b=6", "n=OCDEN),v=1,a=1,b=7"}, kIspLockRowsWord4,
    {"2: "}, kRunF, {"n=JTAGEN,v=0,a=1,b=6", "n=S8515/35/4414(兼容),v=1,a=1,b=7"}, kIspLockRowsWord4,
    {"$end"});

constexpr IspTraits kTraits = IspFixedRowTraits(kTypeRows, 4);

IspState state;

InitResult AtMegaIspInit(IspState& st) { return IspInit(st, kTraits); }

void AtMegaIspOptions(IspState& st, uint32_t* words, ScriptLines* lines) {
  IspFillDeviceOut(st, words);
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleDefinition<IspState> kAtMegaIsp = {
    "AtMegaIsp", &state, AtMegaIspInit, AtMegaIspOptions, kGeneralLines, kIspFixedRowOperations,
};

const bool registered = RegisterModule(kAtMegaIsp, AtMegaIspCommand, RowNames(kTypeRows));

}  // namespace

int32_t AtMegaIspCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAtMegaIsp, code, buffer, record, lines);
}
