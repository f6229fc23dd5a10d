// Pic12C50x: the one-time-programmable 8-pin baseline chips PIC12C508 and
// PIC12C509 through the serial design "pic16dip08.bit". Device-line keyword
// "P12C508". The first member of the baseline engine (baseline_engine.h): program
// mode is entered with CmdPicBegin twice and VPP before VCC, the program pulse
// comes from the "Speed" choice, Write flushes every 8 words, and the
// configuration word is written with the oscillator choice in bits 1..0 and every
// bit above bit 4 set.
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

constexpr uint64_t kMask8 = SocketPinRange(17, 24);

constexpr BaselineRow kTypeRows[] = {
    {"Exit", "", 0, 0, 0, 0, 0},
    {"1: PIC12C508 (.5k)", "pic16dip08.bit", kMask8, 20, 17, 24, 1023},
    {"2: PIC12C509 (1k)", "pic16dip08.bit", kMask8, 20, 17, 24, 2047},
};

constexpr int32_t kOscillatorWord = 128;  // choice 128: bits 1..0 of the configuration word
constexpr int32_t kSpeedWord = 129;  // choice 129: the pulse lasts (choice + 1) x 100 us
constexpr int32_t kSpeedItems = 3;

constexpr const char* kChoices[] = {
    "$Radio1:01,Osc(震荡方式)", "LP(低频晶振)", "XT(高频晶振)", "RC(内部阻振)", "ExtRC(外部阻振)",
    "$Radio2:01,Speed(写速度)", "Quick(快)",    "Nomal(标准)",  "Slow(慢)",     "$end",
};
constexpr auto kGeneralLines = JoinScript(kOtpScriptHead, kChoices);

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=WDT(看门狗),l=1,v=1,a=0,b=2",
    "n=CP(加密位),v=1,a=0,b=3",
    "n=MCLRE(外部复位),l=1,v=1,a=0,b=4",
    "$end",
};

// CmdPicBegin twice, then ground, VPP and VCC: the whole program-mode entry.
void PowerUpChip(BaselineState& st) {
  errorFlag = 0;
  PutCommandByte(CmdPicBegin);
  PutCommandByte(CmdPicBegin);
  RouteGndToPin(st.gndPin);
  RouteVppToPin(st.vppPin);
  RouteVccToPin(st.vccPin);
  FlushCommands();
}

void Pic12C50xProgramWord(const BaselineState& st, uint32_t word) {
  ProgramWordPulsed(word, ChoiceIndex(st.record, kSpeedWord, kSpeedItems) + 1);
}

// The grid's bits 2..4 with the oscillator in bits 1..0; the bits above bit 4 set.
uint32_t Pic12C50xConfigToWrite(const BaselineState& st) {
  const uint32_t word =
      (st.record[0] & 0xFFFC) | static_cast<uint32_t>(ChoiceIndex(st.record, kOscillatorWord, kOscillatorItems));
  return word | ~uint32_t{0x1F};
}

constexpr BaselineTraits kTraits = {
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
    .enterProgramMode = PowerUpChip,
    .enterForRead = PowerUpChip,
    .programWord = Pic12C50xProgramWord,
    .configToWrite = Pic12C50xConfigToWrite,
    .writeFlushMask = 0x0F,
    .readConfigSetsOscillator = true,
    .readConfigLine = "Config = %04x",
    .writeConfigLine = "%02x OK",
    .logsConfigFirst = false,
};

BaselineState state;

InitResult Pic12C50xInit(BaselineState& st) {
  if (!BindBaselineRow(st, kTraits, SubTypeRowAt(kTypeRows, selectedSubType))) return InitResult::Refused;
  LoadFpgaBitstream(st.bitFile);
  ShowPlacementByCode(24);  // 8 pins from socket pin 17
  WriteBoardRegister(RegAuxLines, 4);
  SetVppVoltage(12000);
  SetVccVoltage(5000);
  RouteGndToPin(24);
  return InitResult::Bound;
}

constexpr ModuleDefinition<BaselineState> kPic12C50x = {
    "Pic12C50x", &state, Pic12C50xInit, BaselineDescribe, kGeneralLines, kBaselineOperations,
};

const bool registered = RegisterModule(kPic12C50x, Pic12C50xCommand, RowNames(kTypeRows));

}  // namespace

int32_t Pic12C50xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPic12C50x, code, buffer, record, lines);
}
