// Pic16F5xx: the flash baseline chips PIC16F505/506, PIC12F508/509/510 and
// PIC10F200/204/206 through the serial PIC designs. Device-line keyword
// "PIC16F5XX"; "fla=" program words, "pkg=" the package and its design, "vcc="
// the supply, "cfg=" the configuration grid and the oscillator list. A row of the
// baseline engine (baseline_engine.h) like Pic10F20x: the calibration word in the
// last program word is always kept; ground is routed once by the init, the
// configuration word is written as the grid holds it.
#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/pic/baseline_engine.h"
#include "modules/pic/pic_designs.h"
#include "modules/pic/pic_entries.h"
#include "modules/pic/pic_packages.h"
#include "modules/pic/pic_programming.h"

namespace {

using namespace pic;
using namespace pic::baseline;

// The rows name chips only: the package gives the design, pins and mask.
constexpr BaselineRow kTypeRows[] = {
    {"Exit", "", 0, 0, 0, 0, 0},
    {"1: PIC12F508 (.5k)", "", 0, 20, 17, 24, 0},
    {"2: PIC12F509 (1k)", "", 0, 20, 17, 24, 0},
    {"3: PIC12F510 (1k)", "", 0, 20, 17, 24, 0},
};

constexpr PicPackage kPackages[] = {kDip40, kDip28, kDip18, kDip14Reversed, kDip20Reversed, kDip14, kDip8};

constexpr const char* kGeneralLines[] = {
    "$Fonc:",    "21 Erase",     "22 Blank",      "23 Write",          "24 Verify", "25 Config",
    "$DisTool:", "26,28,30,31,", "$Gridw:Option", "User.ID(用户信息)", "FFFF",      "$end",
};
// The oscillator list of "cfg=" 0 and 1, and of "cfg=" 2 and 3.
constexpr auto kEightOscillators = JoinScript({"$Radio1:03,OSC(震荡方式)"}, kEightOscillatorItems, {"$end"});
constexpr const char* kFourOscillators[] = {
    "$Radio1:03,OSC(震荡方式)", "LP(低频晶震)", "XT(普通晶震)", "INTOSC(内部振荡)", "EXTRC(外部RC)", "$end",
};

constexpr const char* kPic16F505Rows[] = {
    "n=FOSC0,v=1,a=0,b=0,c=1,m=0x01", "n=FOSC1,v=1,a=0,b=1,c=1,m=0x02", "n=FOSC2,v=1,a=0,b=2,c=1,m=0x04",
    "n=WDTEN (看门狗),l=1,v=1,a=0,b=3", "n=CP (加密),v=1,a=0,b=4",     "n=MCLRE,l=1,v=1,a=0,b=5",
};
constexpr const char* kPic12F508Oscillator[] = {"n=FOSC0,v=1,a=0,b=0,c=1,m=0x01", "n=FOSC1,v=1,a=0,b=1,c=1,m=0x02"};
constexpr const char* kPic10F200Rows[] = {
    "n=WDTEN (看门狗),l=1,v=1,a=0,b=2", "n=CP (加密),v=1,a=0,b=3", "n=MCLRE,l=1,v=1,a=0,b=4",
};
constexpr auto kConfigGroups = JoinScript(
    {"0: pic16f505"}, kPic16F505Rows, {"1: pic16f506"}, kPic16F505Rows, {"n=IOSCFS,v=1,a=0,b=6", "2: pic12f508/9"},
    kPic12F508Oscillator, kPic10F200Rows, {"3: pic12f510"}, kPic12F508Oscillator, kPic10F200Rows,
    {"n=IOSCFS,v=1,a=0,b=5", "4: pic10f200/204/206"}, kPic10F200Rows, {"$end"});

// VCC, then VPP; ground stays routed from the init.
void PowerUpChip(BaselineState& st) {
  errorFlag = 0;
  FlushCommands();
  PutCommandByte(CmdPicBegin);
  RouteVccToPin(st.vccPin);
  RouteVppToPin(st.vppPin);
  FlushCommands();
}

void Pic16F5xxProgramWord(const BaselineState&, uint32_t word) { ProgramWordMs(word, 2); }

uint32_t Pic16F5xxConfigToWrite(const BaselineState& st) { return st.record[0]; }

int32_t Pic16F5xxWriteEnd(const BaselineState& st) { return st.lastAddress - 2; }

constexpr BaselineTraits kTraits = {
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
    .enterProgramMode = PowerUpChip,
    .enterForRead = PowerUpChip,
    .programWord = Pic16F5xxProgramWord,
    .configToWrite = Pic16F5xxConfigToWrite,
    .writeFlushMask = 0,  // a flush after every word
    .vppOffBeforeWrite = true,
    .blankSkippedWords = 2,
    .verifySkippedWords = 1,
    .readConfigSetsOscillator = false,
    .readConfigLine = "Config = %04x",
    .writeConfigLine = nullptr,
    .logsConfigFirst = false,
    .readConfigStoresConfig = false,
    .checksPower = true,
    .progressEveryWord = true,
    .verifyProgressPerBatch = true,
    .writeEnd = Pic16F5xxWriteEnd,
};

BaselineState state;

InitResult Pic16F5xxInit(BaselineState& st) {
  const BaselineRow* row = SubTypeRowAt(kTypeRows, selectedSubType);
  const PicPackage* package = FindPicPackage(kPackages, GetDeviceParam("pkg="));
  // A "pkg=" that names no package would leave the previous chip's design loaded.
  if (row == nullptr || package == nullptr) return InitResult::Refused;
  const int64_t lastAddress = 2 * int64_t{GetDeviceParam("fla=")} - 1;
  if (!BufferWindowFits(0, lastAddress + 1) || lastAddress + 2 * kReadBatchWords > kReplyBufferSize) {
    return InitResult::Refused;
  }
  BindBaselinePackage(st, kTraits, row, *package, static_cast<int32_t>(lastAddress));
  const int32_t vcc = GetDeviceParam("vcc=");
  SetVccVoltage(vcc >= 2500 ? vcc : 5000);
  RouteGndToPin(st.gndPin);
  SetVppVoltage(12700);
  return InitResult::Bound;
}

// The oscillator list follows "cfg=": eight items for the PIC16F505/506, four for
// the PIC12F508/509/510, none for the PIC10F20x.
void Pic16F5xxOptions(BaselineState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress, .gndPin = st.gndPin, .contactMask = st.contactMask});
  const int32_t group = ConfigGroupOfDevice();
  const ScriptTable oscillators = group == 0 || group == 1   ? ScriptTable(kEightOscillators)
                                  : group == 2 || group == 3 ? ScriptTable(kFourOscillators)
                                                             : ScriptTable();
  const ScriptTable parts[] = {kGeneralLines, oscillators};
  EmitOptionScriptParts(lines, parts, kConfigGroups, group, GroupHeader::FirstDigit);
}

constexpr ModuleDefinition<BaselineState> kPic16F5xx = {
    "Pic16F5xx", &state, Pic16F5xxInit, Pic16F5xxOptions, kGeneralLines, kBaselineFlashOperations,
};

const bool registered = RegisterModule(kPic16F5xx, Pic16F5xxCommand, RowNames(kTypeRows));

}  // namespace

int32_t Pic16F5xxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPic16F5xx, code, buffer, record, lines);
}
