// AtMega163Isp: the ATmega163 and ATmega162 through their serial programming
// interface, the package chosen by the sub-type row: the in-system cable (row 1),
// a DIP28 (row 2), the ATmega162 in the 8051 pinout design (row 3) or the
// ATmega163 in DIP40 (row 4). Device-line keyword "ATMEGA163ISP".
//
// AtMegaIsp's member of the serial programming engine (avr_isp.h) with its own
// rows, one calibration byte and one configuration group.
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
    {"2: ??" "?-DIP28", "AtIspdip28.bit", 13, 14},
    {"3: ATMEG162-DIP40 as 51", "at89s52dip40.bit", 40, 20},
    {"4: ATMEG163-DIP40", "AtIspdip40.bit", 10, 11},
};

constexpr auto kGeneralLines = JoinScript(
    {"$Fonc:", "30 RdCalibrate", "21 Erase", "22 Blank", "23 Write", "24 Verify", "32 WrData", "25 WrFuse",
     "26 Security", "$DisTool:", "", "$Radio1:01,CKSEL(振荡方式)", "Ext Clock(外部提供)", "Ext Clock(外部提供)",
     "2.Int RC(内部RC)", "3.Int RC(内部RC)", "4.Int RC(内部RC)", "5.Ext RC(外部RC)", "6.Ext RC(外部RC)",
     "7.Ext RC(外部RC)", "8.Ext Low-Crystal", "9.Ext Low-Crystal", "a.Ext Cr/Ce(外部晶陶)", "b.Ext Cr/Ce(外部晶陶)",
     "c.Ext Cr/Ce(外部晶陶)", "d.Ext Cr/Ce(外部晶陶)", "e.Ext Cr/Ce(外部晶陶)", "f.Ext Cr/Ce(外部晶陶)",
     kCalibrationTitle, "Copy Calibrate to:", "0FFFFF", "$end"});

constexpr auto kConfigGroups = JoinScript(
    {"0: ", "n=CKSEL0,v=1,a=0,b=0,c=1,m=0x01", "n=CKSEL1,v=0,a=0,b=1,c=1,m=0x02", "n=CKSEL2,v=0,a=0,b=2,c=1,m=0x04",
     "n=CKSEL3,v=0,a=0,b=3,c=1,m=0x08", "n=SPIEN(ISP),v=0,a=0,b=5,0=En ISP,1=No ISP", "n=BODEN,l=1,v=1,a=0,b=6",
     "n=BODLEV,v=1,a=0,b=7", "n=BOOTRST,v=1,a=1,b=0", "n=BOOTSZ0,v=0,a=1,b=1", "n=BOOTSZ1,v=0,a=1,b=2"},
    kIspLockRowsWord4, {"$end"});

constexpr IspTraits kTraits = IspFixedRowTraits(kTypeRows, 1);

IspState state;

InitResult AtMega163IspInit(IspState& st) { return IspInit(st, kTraits); }

void AtMega163IspOptions(IspState& st, uint32_t* words, ScriptLines* lines) {
  IspFillDeviceOut(st, words);
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleDefinition<IspState> kAtMega163Isp = {
    "AtMega163Isp", &state, AtMega163IspInit, AtMega163IspOptions, kGeneralLines, kIspFixedRowOperations,
};

const bool registered = RegisterModule(kAtMega163Isp, AtMega163IspCommand, RowNames(kTypeRows));

}  // namespace

int32_t AtMega163IspCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAtMega163Isp, code, buffer, record, lines);
}
