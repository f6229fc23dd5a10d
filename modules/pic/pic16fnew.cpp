// Pic16FNew: the 14-bit flash PICs with three configuration words (PIC16F882 to
// 887, PIC16F91x/946, PIC16F722/723/726) in 8- to 40-pin DIP packages. Device-line
// keyword "PIC16F_NEW"; the code image holds "fla=" + 1 words, "ee=" data bytes
// (none without it: no data window), "dly=" the 1 ms waits of a program cycle (2
// without it), "pkg=" the package, "vcc=" the level it programs at. A row of the
// 14-bit flash engine (flash14_engine.h): it reads at 4400 mV and programs at the
// "vcc=" level, ends every program cycle, scales the waits by the "Delay" choice,
// keeps no calibration and writes configuration words 0x2007 to 0x2009.
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/pic/flash14_engine.h"
#include "modules/pic/pic_entries.h"

namespace {

using namespace pic;
using namespace pic::flash14;

constexpr int32_t kEraseModeWord = 129;  // "$Radio2:" Erase
constexpr int32_t kDelayWord = 130;      // "$Radio3:" Delay: standard, halved, doubled

constexpr const char* kOperations[] = {
    "$Fonc:",    "21 Erase",      "22 Blank",          "23 Write", "24 Verify", "32 WrData", "25 WtConfig",
    "$DisTool:", "26,28,30,",     "$Gridw:Option",     "User.ID(用户信息)", "FFFF", "MFA.ID(厂家代码)", "FFFF",
};
constexpr const char* kOperationsWithoutData[] = {
    "$Fonc:",    "21 Erase",      "22 Blank",          "23 Write", "24 Verify", "25 WtConfig",
    "$DisTool:", "26,28,30,",     "$Gridw:Option",     "User.ID(用户信息)", "FFFF", "MFA.ID(厂家代码)", "FFFF",
};
constexpr const char* kOscillatorChoice[] = {"$Radio1:07,OSC(震荡方式)"};
constexpr const char* kEraseChoice[] = {
    "$Radio2:02,Erase(擦除方式)", "Code(程序区)", "Data(数据区)", "All (程序+数据)",
};
constexpr const char* kDelayChoice[] = {"$Radio3:00,Delay(延迟)", "1 (标准)", "2 (快)", "3 (慢)", "$end"};
constexpr auto kGeneralLines =
    JoinScript(kOperations, kOscillatorChoice, kEightOscillatorItems, kEraseChoice, kDelayChoice);
constexpr auto kGeneralLinesWithoutData =
    JoinScript(kOperationsWithoutData, kOscillatorChoice, kEightOscillatorItems, kDelayChoice);

const char* const kConfigGroups[] = {
    "0:for 16f882/3/4/6/7",
    "n=/DEBUG,v=1,a=0,b=13",
    "n=LVP,l=1,v=1,a=0,b=12",
    "n=FCMEN,l=1,v=1,a=0,b=11",
    "n=IESO,l=1,v=1,a=0,b=10",
    "n=BOREN1,l=1,v=1,a=0,b=9",
    "n=BOREN0,l=1,v=1,a=0,b=8",
    "n=/CPD (Data加密),v=1,a=0,b=7",
    "n=/CP (加密),v=1,a=0,b=6",
    "n=MCLRE,l=1,v=1,a=0,b=5",
    "n=/PWRTE,v=1,a=0,b=4",
    "n=WDTEN (看门狗),l=1,v=1,a=0,b=3",
    "n=FOSC0,v=1,a=0,b=0,c=1,m=0x01",
    "n=FOSC1,v=1,a=0,b=1,c=1,m=0x02",
    "n=FOSC2,v=1,a=0,b=2,c=1,m=0x04",
    "n=WRT1,v=1,a=1,b=10",
    "n=WRT0,v=1,a=1,b=9",
    "n=BOR4V,l=1,v=1,a=1,b=8",
    "n=FCAL6,v=1,a=2,b=12",
    "n=FCAL5,v=1,a=2,b=11",
    "n=FCAL4,v=1,a=2,b=10",
    "n=FCAL3,v=1,a=2,b=9",
    "n=FCAL2,v=1,a=2,b=8",
    "n=FCAL1,v=1,a=2,b=7",
    "n=FCAL0,v=1,a=2,b=6",
    "n= POR2,v=1,a=2,b=5",
    "n=POR1,v=1,a=2,b=4",
    "n=POR0,v=1,a=2,b=3",
    "n=BOR2,v=1,a=2,b=2",
    "n=BOR1,v=1,a=2,b=1",
    "n=BOR0,v=1,a=2,b=0",
    "1: pic16f91x/946",
    "n=FOSC0,v=1,a=0,b=0,c=1,m=0x01",
    "n=FOSC1,v=1,a=0,b=1,c=1,m=0x02",
    "n=FOSC2,v=1,a=0,b=2,c=1,m=0x04",
    "n=WDTEN (看门狗),l=1,v=1,a=0,b=3",
    "n=PWRTE,v=1,a=0,b=4",
    "n=MCLRE,l=1,v=1,a=0,b=5",
    "n=CP (加密),v=1,a=0,b=6",
    "n=CPD (Data加密),v=1,a=0,b=7",
    "n=BODEN0,l=1,v=1,a=0,b=8",
    "n=BODEN1,l=1,v=1,a=0,b=9",
    "n=IESO,v=1,a=0,b=10",
    "n=FCMEN,v=1,a=0,b=11",
    "n=DEBUG,v=1,a=0,b=12",
    "n=BOD0,v=1,a=1,b=0",
    "n=BOD1,v=1,a=1,b=1",
    "n=BOD2,v=1,a=1,b=2",
    "n=POR0,v=1,a=1,b=3",
    "n=POR1,v=1,a=1,b=4",
    "n=FCAL0,v=1,a=1,b=6",
    "n=FCAL1,v=1,a=1,b=7",
    "n=FCAL2,v=1,a=1,b=8",
    "n=FCAL3,v=1,a=1,b=9",
    "n=FCAL4,v=1,a=1,b=10",
    "n=FCAL5,v=1,a=1,b=11",
    "n=FCAL6,v=1,a=1,b=12",
    "2: pic16f722/3/6",
    "n=FOSC0,v=1,a=0,b=0,c=1,m=0x01",
    "n=FOSC1,v=1,a=0,b=1,c=1,m=0x02",
    "n=FOSC2,v=1,a=0,b=2,c=1,m=0x04",
    "n=WDTEN (看门狗),l=1,v=1,a=0,b=3",
    "n=PWRTE,v=1,a=0,b=4",
    "n=MCLRE,l=1,v=1,a=0,b=5",
    "n=CP (加密),v=1,a=0,b=6",
    "n=BODEN0,l=1,v=1,a=0,b=8",
    "n=BODEN1,l=1,v=1,a=0,b=9",
    "n=BORV,v=1,a=0,b=10",
    "n=PLLEN,v=1,a=0,b=12",
    "n=DEBUG,v=1,a=0,b=13",
    "n=VCAPEN0,v=1,a=1,b=4",
    "n=VCAPEN1,v=1,a=1,b=5",
    "$end",
};

constexpr PicPackage kPackages[] = {kDip40, kDip28, kDip18, kDip14Reversed, kDip20Reversed, kDip14, kDip8};

// Program memory alone without data EEPROM; nothing saved or written back.
void Pic16FNewErase(Flash14State& st) {
  if (st.dataLastAddress > 0 && !BulkEraseModeListed(st, kEraseModeWord)) return;
  if (st.dataLastAddress <= 0) {
    BulkErase(st, kBulkEraseProgram);
  } else {
    BulkEraseByMode(st, kEraseModeWord);
  }
  ExitProgramMode();
}

void Pic16FNewLogConfig(const Flash14State& st) {
  LogLine(FormatText("User.ID=%04X,MFA.ID=%04X", st.userId, st.record[65]));
  LogLine(FormatText("Config=%04X,%04X,%04X", st.record[0], st.record[1], st.record[2]));
}

constexpr Flash14Traits kTraits = {
    .generalLines = kGeneralLines,
    .generalLinesWithoutData = kGeneralLinesWithoutData,
    .configGroups = kConfigGroups,
    .packages = kPackages,
    .erase = Pic16FNewErase,
    .logReadConfig = Pic16FNewLogConfig,
    .extraCodeWords = 1,
    .groundRoutedAtInit = true,
    .readMillivolts = 4400,
    .defaultProgramDelayMs = 2,
    .delayScaleWord = kDelayWord,
    .endsProgramming = true,
    .bulkEraseBegins = false,
    .writesLastWord = true,
    .blankFailureClosesProgress = false,
    .readLogsOk = false,
    .configWords = 3,
    .deviceIdMask = 0x3FF0,
    .logsConfigWrite = false,
    .readDataThroughLast = true,
    .readBackWritesRegister20 = false,
};

Flash14State state;

InitResult Pic16FNewInit(Flash14State& st) { return Flash14Init(st, kTraits); }

constexpr ModuleDefinition<Flash14State> kPic16FNew = {
    "Pic16FNew", &state, Pic16FNewInit, Flash14Describe, kGeneralLines, kFlash14Operations,
};

const bool registered = RegisterModule(kPic16FNew, Pic16FNewCommand, RowNames(kFlash14Rows), {}, kFlash14LabelRows);

}  // namespace

int32_t Pic16FNewCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPic16FNew, code, buffer, record, lines);
}
