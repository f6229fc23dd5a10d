// Pic12F6xxPkg: 14-bit flash PICs with one configuration word (PIC12F629/675,
// PIC12F635/PIC16F636/639, PIC16F68x, PIC16F91x/946, PIC16F722/723/726) in 8- to
// 40-pin DIP packages, with the standard 20-pin layout on the newer programmers.
// Device-line keyword "PIC12F6XX"; the code image holds "fla=" + 1 words, "ee="
// data bytes, "dly=", "pkg=" and "vcc=" as Pic12F629. A row of the 14-bit flash
// engine (flash14_engine.h) that keeps no calibration: GND is routed once by the
// init, the erase mode is the first choice list, every word is written, the
// configuration word goes as the grid holds it, and a data write moves the run
// progress.
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/pic/flash14_engine.h"
#include "modules/pic/pic_entries.h"

namespace {

using namespace pic;
using namespace pic::flash14;

constexpr int32_t kEraseModeWord = 128;  // "$Radio1:" 擦除方式

constexpr const char* kChoices[] = {
    "$Radio1:02,擦除方式", "Code(程序区)", "Data(数据区)", "All(程序+数据)", "$Radio2:07,OSC(震荡方式)",
};
constexpr auto kGeneralLines = JoinScript(kFlash14ScriptHead, kChoices, kEightOscillatorItems, {"$end"});

// The twelve rows groups 1 to 4 begin with.
constexpr const char* k68xRows[] = {
    "n=FOSC0,v=1,a=0,b=0,c=2,m=0x01", "n=FOSC1,v=1,a=0,b=1,c=2,m=0x02", "n=FOSC2,v=1,a=0,b=2,c=2,m=0x04",
    "n=WDTEN (看门狗),l=1,v=1,a=0,b=3", "n=PWRTE,v=1,a=0,b=4",        "n=MCLRE,l=1,v=1,a=0,b=5",
    "n=CP (加密),v=1,a=0,b=6",          "n=CPD (Data加密),v=1,a=0,b=7", "n=BODEN0,l=1,v=1,a=0,b=8",
    "n=BODEN1,l=1,v=1,a=0,b=9",         "n=IESO,v=1,a=0,b=10",         "n=FCMEN,v=1,a=0,b=11",
};
constexpr auto kConfigGroups =
    JoinScript(kPic12F675Group, {"1: pic12f635/16f636/639"}, k68xRows, {"n=WURE,v=1,a=0,b=12", "2: pic16f68x"}, k68xRows,
               {"3: pic16f91x/946"}, k68xRows, {"n=DEBUG,v=1,a=0,b=12", "4: pic16f722/3/6"}, k68xRows,
               {"n=DEBUG,v=1,a=0,b=12", "$end"});

// The 20-pin chip seated the ordinary way on the newer programmers.
constexpr PicPackage kDip20 = {
    20, ModelRule::FromQel7720, 30, 0, "pic16dip20std.bit", 14, 11, 30,
    SocketPinMask(11) | SocketPinMask(14) | SocketPinMask(28) | SocketPinMask(29) | SocketPinMask(30)};
// The 8-pin chip with its contact test on VDD, MCLR and pins 6..8 only.
constexpr PicPackage kDip8Sparse = {
    8, ModelRule::Any, 24, 0, "pic16dip08.bit", 20, 17, 24,
    SocketPinMask(17) | SocketPinMask(20) | SocketPinMask(22) | SocketPinMask(23) | SocketPinMask(24)};
constexpr PicPackage kPackages[] = {kDip40, kDip28, kDip18, kDip14Reversed, kDip20Reversed, kDip14, kDip20,
                                        kDip8Sparse};

void Pic12F6xxPkgErase(Flash14State& st) {
  if (!BulkEraseModeListed(st, kEraseModeWord)) return;
  BulkEraseByMode(st, kEraseModeWord);
  ExitProgramMode();
}

void Pic12F6xxPkgLogConfig(const Flash14State& st) {
  LogLine(FormatText("Config = %04x", st.configValue & 0x3FFF));
}

constexpr Flash14Traits kTraits = {
    .generalLines = kGeneralLines,
    .generalLinesWithoutData = {},
    .configGroups = kConfigGroups,
    .packages = kPackages,
    .erase = Pic12F6xxPkgErase,
    .logReadConfig = Pic12F6xxPkgLogConfig,
    .extraCodeWords = 1,
    .groundRoutedAtInit = true,
    .bulkEraseBegins = false,
    .writesLastWord = true,
    .blankFailureClosesProgress = false,
    .logsConfigWrite = false,
    .readDataLine = "OK,Data saved to at 4200h",
    .writeDataProgress = true,
};

Flash14State state;

InitResult Pic12F6xxPkgInit(Flash14State& st) { return Flash14Init(st, kTraits); }

constexpr ModuleDefinition<Flash14State> kPic12F6xxPkg = {
    "Pic12F6xxPkg", &state, Pic12F6xxPkgInit, Flash14Describe, kGeneralLines, kFlash14Operations,
};

const bool registered = RegisterModule(kPic12F6xxPkg, Pic12F6xxPkgCommand, RowNames(kFlash14Rows), {}, kFlash14LabelRows);

}  // namespace

int32_t Pic12F6xxPkgCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPic12F6xxPkg, code, buffer, record, lines);
}
