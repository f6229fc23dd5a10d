// Pic16F628A: 14-bit flash PICs without a calibration word or bandgap bits, in
// 14- to 40-pin DIP packages. Device-line keyword "P16F628A"; "fla=", "ee=",
// "dly=" and "pkg=" as Pic12F629, always 5 V. A row of the 14-bit flash engine
// (flash14_engine.h) that keeps nothing: blank check, write and verify cover every
// program word, the configuration word is written as the grid holds it, and the
// 14-pin chip sits reversed on every programmer model.
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/pic/flash14_engine.h"
#include "modules/pic/pic_entries.h"

namespace {

using namespace pic;
using namespace pic::flash14;

constexpr int32_t kEraseModeWord = 128;  // "$Radio1:" Erase

constexpr const char* kChoices[] = {
    "$Radio1:02,Erase(擦除方式)", "Code(程序区)", "Data(数据区)", "All(程序+数据)", "$Radio2:07,OSC(震荡方式)",
};
constexpr auto kGeneralLines = JoinScript(kFlash14ScriptHead, kChoices, kEightOscillatorItems, {"$end"});

const char* const kConfigGroups[] = {
    "0: pic12f629/675",
    "n=FOSC0,v=1,a=0,b=0,c=2,m=0x01",
    "n=FOSC1,v=1,a=0,b=1,c=2,m=0x02",
    "n=FOSC2,v=1,a=0,b=4,c=2,m=0x04",
    "n=WDTEN (看门狗),l=1,v=1,a=0,b=2",
    "n=PWRTE,v=1,a=0,b=3",
    "n=MCLRE,l=1,v=1,a=0,b=5",
    "n=BODEN,l=1,v=1,a=0,b=6",
    "n=LVP,l=1,v=1,a=0,b=7",
    "n=CPD (Data加密),v=1,a=0,b=8",
    "n=CP (加密),v=1,a=0,b=13",
    "$end",
};

// The 14-pin chip seated reversed from socket pin 8 whatever the model.
constexpr PicPackage kDip14AnyModel = {14, ModelRule::Any, 0, 8, "pic16dip14.bit", 30, 27, 14, kReversedMask};
constexpr PicPackage kPackages[] = {kDip40, kDip28, kDip18, kDip14AnyModel};

// A chip with data EEPROM erases by the erase mode: program memory, data memory
// or both. Another mode has no erase and sends nothing.
void Pic16F628AErase(Flash14State& st) {
  if (st.dataLastAddress > 0 && !BulkEraseModeListed(st, kEraseModeWord)) return;
  EnterProgramMode(st);
  if (st.dataLastAddress <= 0) {
    EraseChipWithoutData(st, false);
    return;
  }
  BulkEraseByMode(st, kEraseModeWord);
  RouteVccToPin(0);
}

void Pic16F628ALogConfig(const Flash14State& st) { LogLine(FormatText("Config = %04x", st.configValue)); }

constexpr Flash14Traits kTraits = {
    .generalLines = kGeneralLines,
    .generalLinesWithoutData = {},
    .configGroups = kConfigGroups,
    .packages = kPackages,
    .erase = Pic16F628AErase,
    .logReadConfig = Pic16F628ALogConfig,
    .vccFromDevice = false,
    .lastWordChecked = true,
    .writesLastWord = true,
};

Flash14State state;

InitResult Pic16F628AInit(Flash14State& st) { return Flash14Init(st, kTraits); }

constexpr ModuleDefinition<Flash14State> kPic16F628A = {
    "Pic16F628A", &state, Pic16F628AInit, Flash14Describe, kGeneralLines, kFlash14Operations,
};

const bool registered = RegisterModule(kPic16F628A, Pic16F628ACommand, RowNames(kFlash14Rows), {}, kFlash14LabelRows);

}  // namespace

int32_t Pic16F628ACommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPic16F628A, code, buffer, record, lines);
}
