// Pic12F508: the flash baseline chips PIC12F508, PIC12F509 and PIC12F510 in 8-pin
// DIP and the PIC10F20x in 8-pin DIP and 6-pin SOT-23 through the serial PIC
// designs. Device-line keyword "P12F508"; the sub-type names the chip and its
// design. A row of the baseline engine (baseline_engine.h) that can erase: the
// calibration word in the last program word is read first and written back after
// the bulk erase unless the "OSCCAL" list says "Change", which asks first, leaves
// the word erased on an erase and has write program it from the buffer.
#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/pic/baseline_engine.h"
#include "modules/pic/pic_designs.h"
#include "modules/pic/pic_entries.h"
#include "modules/pic/pic_programming.h"

namespace {

using namespace pic;
using namespace pic::baseline;

constexpr BaselineRow kTypeRows[] = {
    {"Exit", "", 0, 0, 0, 0, 0},
    {"1: PIC12F508 (.5k)", "pic16dip08.bit", SocketPinRange(17, 24), 20, 17, 24, 1023},
    {"2: PIC12F509 (1k)", "pic16dip08.bit", SocketPinRange(17, 24), 20, 17, 24, 2047},
    {"3: PIC12F510 (1k)", "pic16dip08.bit", SocketPinRange(17, 24), 20, 17, 24, 2047},
    {"4: PIC10F20X-PDIP8 (.5k)", "pic10f8pin.bit", kPic10F20xDip8Mask, 24, 18, 23, 511},
    {"5: PIC10F20X-SOP23 (.5k)", "pic10f6pin.bit", kPic10F20xSot23Mask, 23, 22, 19, 511},
};

constexpr int32_t kOscillatorWord = 128;   // choice 128: bits 1..0 of the configuration word
constexpr int32_t kSpeedWord = 129;        // choice 129: a program pulse of 1 ms or 2 ms
constexpr int32_t kCalibrationWord = 130;  // choice 130: "Remain" or "Change" the calibration word
constexpr int32_t kChange = 1;

constexpr const char* kGeneralLines[] = {
    "$Fonc:",          "21 Erase",          "22 Blank",       "23 Write",        "24 Verify",
    "25 Config",       "$DisTool:",         "26,28,30,31,",   "$Gridw:Option",   "User.ID(用户信息)",
    "FFFF",            "$Radio1:01,OSC(震荡方式)", "LP(低频晶振)", "XT(高频晶振)", "IntRC(内部阻振)",
    "ExtRC(外部阻振)", "$Radio2:01,Speed(写速度)", "1 Ms",    "2 Ms",            "$Radio3:00,OSCCAL(振荡校准)",
    "Remain(保留)",    "Change(重新写)",    "$end",
};

constexpr auto kConfigGroups = JoinScript({"0: "}, kBaselineFlashConfigRows, {"1: "}, kBaselineFlashConfigRows,
                                          {"n=IOSCFS,v=1,a=0,b=5", "2: "}, kBaselineFlashConfigRows, {"$end"});

// Ground, VCC, then VPP: the whole program-mode entry.
void PowerUpChip(BaselineState& st) {
  errorFlag = 0;
  FlushCommands();
  PutCommandByte(CmdPicBegin);
  RouteGndToPin(st.gndPin);
  RouteVccToPin(st.vccPin);
  RouteVppToPin(st.vppPin);
  FlushCommands();
}

void Pic12F508ProgramWord(const BaselineState& st, uint32_t word) {
  ProgramWordMs(word, ChoiceIndex(st.record, kSpeedWord, 2) + 1);
}

uint32_t Pic12F508ConfigToWrite(const BaselineState& st) {
  return (st.record[0] & 0xFFFC) | static_cast<uint32_t>(ChoiceIndex(st.record, kOscillatorWord, 4));
}

bool Changes(const BaselineState& st) { return ChoiceIndex(st.record, kCalibrationWord, 2) == kChange; }

// With "Change" the calibration word is written from the buffer too.
int32_t Pic12F508WriteEnd(const BaselineState& st) { return Changes(st) ? st.lastAddress : st.lastAddress - 2; }

bool Pic12F508ConfirmWrite(const BaselineState& st) {
  return !Changes(st) || ConfirmYesCancel(PickLanguageText("Change OSCCAL?*真的要重新写OSCCAL吗?"));
}

constexpr BaselineTraits kTraits = {
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
    .enterProgramMode = PowerUpChip,
    .enterForRead = PowerUpChip,
    .programWord = Pic12F508ProgramWord,
    .configToWrite = Pic12F508ConfigToWrite,
    .writeFlushMask = 0x0F,
    .vppOffBeforeWrite = true,
    .blankSkippedWords = 2,
    .verifySkippedWords = 1,
    .readConfigSetsOscillator = true,
    .readConfigLine = "Config=%04x,UserID=%04x",
    .writeConfigLine = "%02x OK",
    .logsConfigFirst = false,
    .checksPower = true,
    .progressEveryWord = true,
    .verifyProgressPerBatch = false,
    .writeEnd = Pic12F508WriteEnd,
    .confirmWrite = Pic12F508ConfirmWrite,
    .calibrationChoiceWord = kCalibrationWord,
};

BaselineState state;

InitResult Pic12F508Init(BaselineState& st) {
  if (!BindBaselineRow(st, kTraits, SubTypeRowAt(kTypeRows, selectedSubType))) return InitResult::Refused;
  LoadFpgaBitstream(st.bitFile);
  ShowPlacementByCode(24);  // 8 pins from socket pin 17, for every row
  WriteBoardRegister(RegAuxLines, 4);
  SetVppVoltage(12000);
  SetVccVoltage(5000);
  return InitResult::Bound;
}

constexpr ModuleDefinition<BaselineState> kPic12F508 = {
    "Pic12F508", &state, Pic12F508Init, BaselineDescribe, kGeneralLines, kBaselineFlashOperations,
};

const bool registered = RegisterModule(kPic12F508, Pic12F508Command, RowNames(kTypeRows));

}  // namespace

int32_t Pic12F508Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPic12F508, code, buffer, record, lines);
}
