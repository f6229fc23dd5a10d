// Pic16C505: the one-time-programmable 14-pin baseline chip PIC16C505 (1024
// words) through the serial PIC designs. Device-line keyword "P16C505". A member
// of the baseline engine (baseline_engine.h): VCC before VPP with CmdPicBegin
// once, the VPP pin also driven high, a fixed 100 us pulse, Write flushing every
// 128 words, the configuration word written whole from the grid, and a second
// half of its table for ModelQel7720 and later models, where the chip sits the
// ordinary way from socket pin 14 instead of rotated from socket pin 8.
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

// Rows 0 to 9 serve the models before ModelQel7720, rows 10 up the later ones.
// Row 1 seats the chip rotated by 180 degrees (pin 1 at socket pin 27).
constexpr BaselineRow kTypeRows[] = {
    {"Exit", "", 0, 0, 0, 0, 0},
    {" PIC1C505 DIP14", "pic16dip14.bit",
     SocketPinRange(8, 14) | SocketPinRange(27, 29) | SocketPinRange(31, 33), 30, 27, 14, 2047},
    {"", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
    {"", "", 0, 0, 0, 0, 0},
    {"Isp", "", 0, 0, 0, 0, 0},
    {" PIC1C505 DIP14", "pic16dip14std.bit",
     SocketPinMask(14) | SocketPinMask(17) | SocketPinRange(25, 27), 17, 14, 27, 2047},
};
constexpr int32_t kSecondHalf = 10;

constexpr const char* kChoices[] = {
    "$Radio1:07,OSC(震荡方式)", "LP(低频晶震)", "XT(普通晶震)", "HS(高频晶震)", "Blank(空)",
    "In RC",                    "In RC,CLKOUT", "Ext RC",       "Ext RC,CLKOUT", "$end",
};
constexpr auto kGeneralLines = JoinScript(kOtpScriptHead, kChoices);

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=FOSC0,v=1,a=0,b=0,c=1,m=0x01",
    "n=FOSC1,v=1,a=0,b=1,c=1,m=0x02",
    "n=FOSC2,v=1,a=0,b=2,c=1,m=0x04",
    "n=WDTE(看门狗),l=1,v=1,a=0,b=3",
    "n=CP 加密,v=1,a=0,b=4",
    "n=MCLRE,l=1,v=1,a=0,b=5",
    "n=CP(加密保护),v=1,a=0,b=6",
    "n=CP(加密保护),v=1,a=0,b=7",
    "n=CP(加密保护),v=1,a=0,b=8",
    "n=CP(加密保护),v=1,a=0,b=9",
    "n=CP(加密保护),v=1,a=0,b=10",
    "n=CP(加密保护),v=1,a=0,b=11",
    "$end",
};

// Ground, VCC, 10 ms, CmdPicBegin once, flush.
void PowerUpChip(const BaselineState& st) {
  errorFlag = 0;
  RouteGndToPin(st.gndPin);
  RouteVccToPin(st.vccPin);
  PutCommandByte(CmdWait10ms);
  PutCommandByte(CmdPicBegin);
  FlushCommands();
}

// Blank check, write, verify and the configuration operations: VPP routed to MCLR
// and the pin driven high.
void EnterProgramMode(BaselineState& st) {
  PowerUpChip(st);
  RouteVppToPin(st.vppPin);
  SetPinHigh(st.vppPin);
}

// Read: VPP routed only.
void EnterForRead(BaselineState& st) {
  PowerUpChip(st);
  RouteVppToPin(st.vppPin);
}

void Pic16C505ProgramWord(const BaselineState&, uint32_t word) { ProgramWordPulsed(word, 1); }

// The grid's word whole: its FOSC rows follow the oscillator list.
uint32_t Pic16C505ConfigToWrite(const BaselineState& st) { return st.record[0]; }

constexpr BaselineTraits kTraits = {
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
    .enterProgramMode = EnterProgramMode,
    .enterForRead = EnterForRead,
    .programWord = Pic16C505ProgramWord,
    .configToWrite = Pic16C505ConfigToWrite,
    .writeFlushMask = 0xFF,
    .vppOffBeforeWrite = true,
    .readConfigSetsOscillator = false,
    .readConfigLine = "Config = %04x",
    .writeConfigLine = "Config = %04x",
    .logsConfigFirst = true,
};

BaselineState state;

// On ModelQel7720 and later models the sub-type is raised into the second half
// (selectedSubType is rewritten); rows 0 and 10 and the unfilled rows serve no chip.
InitResult Pic16C505Init(BaselineState& st) {
  const int32_t subType = SubTypeOfModelHalf();
  if (!BindBaselineRow(st, kTraits, SubTypeRowAt(kTypeRows, subType))) return InitResult::Refused;
  LoadFpgaBitstream(st.bitFile);
  if (subType < kSecondHalf) {
    ShowSocketPlacement(8, 14, 0, 1);  // from socket pin 8, pin 1 at the far end
  } else {
    ShowPlacementByCode(27);
  }
  SetVppVoltage(12000);
  SetVccVoltage(5000);
  return InitResult::Bound;
}

constexpr ModuleDefinition<BaselineState> kPic16C505 = {
    "Pic16C505", &state, Pic16C505Init, BaselineDescribe, kGeneralLines, kBaselineOperations,
};

// Row 10 ("Isp") opens the second half as "Exit" opens the first: no design, no chip.
constexpr RowServingNoChip kPlaceholderRows[] = {{10, NoChipReason::Placeholder}};

const bool registered =
    RegisterModule(kPic16C505, Pic16C505Command, RowNamesOfHalves(kTypeRows, kSecondHalf), {}, kPlaceholderRows);

}  // namespace

int32_t Pic16C505Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPic16C505, code, buffer, record, lines);
}
