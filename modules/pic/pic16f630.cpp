// Pic16F630: 14-bit flash PICs with OSCCAL in the last program word and the
// configuration layout of the PIC12F629/675, in 14- to 40-pin DIP packages.
// Device-line keyword "PIC16F630"; keys as Pic12F629, without the 8-pin package.
// A row of the 14-bit flash engine (flash14_engine.h) that keeps the calibration
// as Pic12F629 does; its erase mode is the first choice list, the increments to
// OSCCAL go out before its read, and each long wait of the erase of chips without
// data EEPROM goes out at once.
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
    "$Radio1:02,Erase(擦除方式)", "Code(程序区)", "Data(数据区)", "All (程序+数据)", "$Radio2:07,OSC(震荡方式)",
};
constexpr auto kGeneralLines = JoinScript(kFlash14ScriptHead, kChoices, kEightOscillatorItems, {"$end"});

constexpr auto kConfigGroups = JoinScript(kPic12F675Group, {"$end"});

constexpr PicPackage kPackages[] = {kDip40, kDip28, kDip18, kDip14Reversed, kDip20Reversed, kDip14};

void Pic16F630Erase(Flash14State& st) {
  if (st.dataLastAddress > 0 && !BulkEraseModeListed(st, kEraseModeWord)) return;
  const SavedCalibration saved = SaveCalibration(st, true);
  if (st.dataLastAddress <= 0) {
    if (!EraseChipWithoutData(st, true)) return;
  } else {
    BulkEraseByMode(st, kEraseModeWord);
  }
  RestoreCalibration(st, saved);
}

void Pic16F630LogConfig(const Flash14State& st) { LogLine(FormatText("Config = %04x", st.configValue)); }

constexpr Flash14Traits kTraits = {
    .generalLines = kGeneralLines,
    .generalLinesWithoutData = {},
    .configGroups = kConfigGroups,
    .packages = kPackages,
    .erase = Pic16F630Erase,
    .logReadConfig = Pic16F630LogConfig,
    .keepsChipConfigBits = true,
};

Flash14State state;

InitResult Pic16F630Init(Flash14State& st) { return Flash14Init(st, kTraits); }

constexpr ModuleDefinition<Flash14State> kPic16F630 = {
    "Pic16F630", &state, Pic16F630Init, Flash14Describe, kGeneralLines, kFlash14Operations,
};

const bool registered = RegisterModule(kPic16F630, Pic16F630Command, RowNames(kFlash14Rows), {}, kFlash14LabelRows);

}  // namespace

int32_t Pic16F630Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPic16F630, code, buffer, record, lines);
}
