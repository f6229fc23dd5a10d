// Pic12F629: the 14-bit flash PIC12F629/675 and chips of the same programming
// method in 8- to 40-pin DIP packages, keeping their factory calibration (OSCCAL
// in the last program word, the bandgap bits 12..13 of the configuration word).
// Device-line keyword "PIC12F"; "fla=" words, "ee=" data bytes, "dly=" the 1 ms
// waits of a program cycle, "pkg=" the package, "vcc=" the supply. The first row
// of the 14-bit flash engine (flash14_engine.h): an erase reads OSCCAL and the
// configuration word first and writes them back after, whatever it erased.
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/pic/flash14_engine.h"
#include "modules/pic/pic_entries.h"

namespace {

using namespace pic;
using namespace pic::flash14;

constexpr int32_t kEraseModeWord = 129;  // "$Radio2:" Erase

constexpr const char* kChoices[] = {
    "$Radio2:02,Erase(擦除方式)", "Code(程序区)", "Data(数据区)", "All(程序+数据)", "$Radio1:07,OSC(震荡方式)",
};
constexpr auto kGeneralLines = JoinScript(kFlash14ScriptHead, kChoices, kEightOscillatorItems, {"$end"});

const char* const kConfigGroups[] = {
    "0: pic12f629/675",
    "n=FOSC0,v=1,a=0,b=0,c=1,m=0x01",
    "n=FOSC1,v=1,a=0,b=1,c=1,m=0x02",
    "n=FOSC2,v=1,a=0,b=2,c=1,m=0x04",
    "n=WDTEN (看门狗),l=1,v=1,a=0,b=3",
    "n=PWRTE,v=1,a=0,b=4",
    "n=MCLRE,l=1,v=1,a=0,b=5",
    "n=BODEN,l=1,v=1,a=0,b=6",
    "n=CP (加密),v=1,a=0,b=7",
    "n=CPD (Data加密),v=1,a=0,b=8",
    "n=BG0,v=1,a=0,b=12",
    "n=BG1,v=1,a=0,b=13",
    "$end",
};

constexpr PicPackage kPackages[] = {kDip40, kDip28, kDip18, kDip14Reversed, kDip20Reversed, kDip14, kDip8};

// OSCCAL and the configuration word saved, the erase, both written back. A chip
// without data EEPROM gets its own erase and then the same write-back, for a lost
// OSCCAL cannot be read from the chip again.
void Pic12F629Erase(Flash14State& st) {
  if (st.dataLastAddress > 0 && !BulkEraseModeListed(st, kEraseModeWord)) return;
  const SavedCalibration saved = SaveCalibration(st, false);
  if (st.dataLastAddress <= 0) {
    if (!EraseChipWithoutData(st, false)) return;
  } else {
    BulkEraseByMode(st, kEraseModeWord);
  }
  RestoreCalibration(st, saved);
}

void Pic12F629LogConfig(const Flash14State& st) {
  LogLine(FormatText("Config = %04X,UserID = %04X", st.configValue, st.userId));
}

constexpr Flash14Traits kTraits = {
    .generalLines = kGeneralLines,
    .generalLinesWithoutData = {},
    .configGroups = kConfigGroups,
    .packages = kPackages,
    .erase = Pic12F629Erase,
    .logReadConfig = Pic12F629LogConfig,
    .keepsChipConfigBits = true,
};

Flash14State state;

InitResult Pic12F629Init(Flash14State& st) { return Flash14Init(st, kTraits); }

constexpr ModuleDefinition<Flash14State> kPic12F629 = {
    "Pic12F629", &state, Pic12F629Init, Flash14Describe, kGeneralLines, kFlash14Operations,
};

const bool registered = RegisterModule(kPic12F629, Pic12F629Command, RowNames(kFlash14Rows), {}, kFlash14LabelRows);

}  // namespace

int32_t Pic12F629Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPic12F629, code, buffer, record, lines);
}
