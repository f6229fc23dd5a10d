// Em78P153: the one-time-programmable EM78P153 (512 words of 13 bits, three
// configuration words: Option, RCMx and the ID) in the socket, through the serial
// design "em78p153.bit" or, from the qel7710 on, "em78p153std.bit" on the
// standard placement (always row 2). Device-line keyword "EMC78P153".
//
// Its word primitives are the EM78 engine's with one CmdNop before the program
// pulse and a single clock pulse on auxiliary line 8. While VPP comes up, line 5
// selects the area (high: the configuration words); afterwards it is the read
// strobe, and line 7 is raised before reading.
#include <iterator>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcu/em78_serial.h"
#include "modules/mcu/mcu_entries.h"

namespace {

using namespace mcu;

// The table's size (the chip's 512 words): every operation covers the whole chip.
constexpr Em78TypeRow kTypeRows[] = {
    {"Exit", 0, 0, 0, 0, 0},
    {"1:EM78P153 (512x13)", 1023, 14, 11, 30, SocketPinRange(8, 14) | SocketPinRange(27, 33)},
    {"2:EM78P153 (512x13)", 1023, 20, 17, 24, SocketPinRange(18, 23)},
};

// The row every chip uses on the standard placement of the qel7710 and later.
constexpr int32_t kStandardRow = 2;

constexpr Em78WordTraits kWord = {.nopBeforePulse = true, .clockLine = 8, .clockPulses = 1, .areaLine = 5};

constexpr uint8_t kReadEnableLine = 7;  // high before reading, low for writing
constexpr int32_t kReadVcc = 3300;
constexpr int32_t kWriteVcc = 4400;

struct ModuleState : ModuleCallState {
  const Em78TypeRow* row = nullptr;
};

ModuleState state;

const char* const kGeneralLines[] = {
    "$Fonc:",
    "22 Blank",
    "23 Write",
    "24 Verify",
    "25 WtConfig",
    "$DisTool:",
    "21,26,28,30,31,",
    "$Radio1:03,OSCx(震荡方式)",
    "LXT(低频晶震)",
    "HXT(高频晶震)",
    "ERC(外部RC)",
    "IRC(内部RC)",
    "$Radio2:03,RCMx(震荡频率)",
    "455KHz",
    "1MHz",
    "8MHz",
    "4MHz",
    "$Gridw:Option",
    "User.ID(用户信息)",
    "FFFF",
    "$end",
};

const char* const kConfigGroups[] = {
    "0: ",
    "n=C0(RC振荡较准),v=1,a=0,b=0",
    "n=C1(RC振荡较准),v=1,a=0,b=1",
    "n=C2(RC振荡较准),v=1,a=0,b=2",
    "n=RCOUT(P64),v=1,l=1,a=0,b=3,0=P64 IO,1=Out clock",
    "n=TYPE(型号),v=1,a=0,b=4,0=78P153,1=x",
    "n=SUT0(起振时间),v=1,a=0,b=5",
    "n=SUT1(起振时间),v=1,a=0,b=6",
    "n=CS(加密保护),v=1,a=0,b=7",
    "n=OSC2,v=1,a=0,b=8,c=1,m=0x02",
    "n=OSC1,v=1,a=0,b=9,c=1,m=0x01",
    "n=CLKS(指令时钟数),v=1,a=0,b=10,0=2 Clock,1=4 Clock",
    "n=ENWDT(看门狗),v=1,a=0,b=11",
    "n=RESET(复位),v=1,a=0,b=12,0=Ext*外部复位,1=In*内部复位",
    "n=RCM0,v=1,a=1,b=0,c=2,m=0x01",
    "n=RCM1,v=1,a=1,b=1,c=2,m=0x02",
    "$end",
};

// ---------------------------------------------------------------- private steps

// Power-up into programming mode, the area chosen on line 5 while VPP comes up;
// ends with a flush.
void Em78P153EnterProgramming(const ModuleState& st, bool configArea) {
  DisablePinDrivers();
  SetAuxLevels({AuxLineHigh(4), AuxLineHigh(3), AuxLineLow(5), AuxLineLow(6), AuxLineLow(2), AuxLineLow(1)});
  QueueDelayTicks(100);
  RouteVccToPin(st.row->vccPin);
  QueueDelayTicks(1);
  SetAuxLevels({AuxLineLow(kReadEnableLine), AuxLineLow(2), AuxLineLow(1), {kWord.areaLine, configArea}});
  FlushCommands();
  QueueDelayTicks(3);
  SetAuxLineHigh(6);
  PutCommandByte(CmdWait100us);
  SetAuxLineLow(6);
  QueueDelayTicks(2);
  RouteVppToPin(st.row->vppPin);
  QueueDelayTicks(300);
  SetAuxLineHigh(4);
  Em78ClockAddress(kWord);
  FlushCommands();
}

// The program memory with line 7 raised and the read strobe at `strobeHigh`.
void Em78P153EnterReading(const ModuleState& st, bool strobeHigh) {
  Em78P153EnterProgramming(st, false);
  SetAuxLineHigh(kReadEnableLine);
  SetAuxLevels({{kEm78ReadLine, strobeHigh}});
}

// Blank and Verify: on success the bar goes to the offset that ended the loop, less one.
void Em78P153Compare(const ModuleState& st, bool strobeHigh, const uint8_t* buffer, Em78PairCheck check) {
  SetVccVoltage(kReadVcc);
  Em78P153EnterReading(st, strobeHigh);
  int32_t end = 0;
  if (!Em78CompareBlocks(kWord, st.row->codeLast, buffer, check, &end)) return;
  errorFlag = 0;
  ShowRunProgress(end - 1);
  Em78SuppliesOff();
}

// ---------------------------------------------------------------- operations

void Em78P153Blank(ModuleState& st) { Em78P153Compare(st, true, st.buffer, Em78BlankPairMasked); }

void Em78P153Verify(ModuleState& st) { Em78P153Compare(st, false, st.buffer, Em78VerifyPairMasked); }

// At the VCC level set last.
void Em78P153Read(ModuleState& st) {
  Em78P153EnterReading(st, true);
  Em78ReadBlocks(kWord, st.row->codeLast, st.buffer);
  ShowRunProgress(Em78SwapPairs(st.buffer, st.row->codeLast) - 1);
  Em78SuppliesOff();
}

void Em78P153Write(ModuleState& st) {
  if (!CheckCdsFile()) return;
  SetVccVoltage(kWriteVcc);
  Em78P153EnterProgramming(st, false);
  SetAuxLineHigh(kEm78ReadLine);
  Em78WriteWords(kWord, st.buffer, st.row->codeLast, 0xFF);
  Em78ReportSuccess();
}

// The chip stays powered afterwards, its pin drivers on.
void Em78P153ReadConfig(ModuleState& st) {
  SetVccVoltage(kReadVcc);
  Em78P153EnterProgramming(st, true);
  SetAuxLineHigh(kReadEnableLine);
  for (int32_t word = 0; word < 3; ++word) Em78ReadWord(kWord);
  ReadReply64(replyBuffer);
  Em78SuppliesOff();
  const uint32_t option = Em78ReplyWord(0);
  const uint32_t rcm = Em78ReplyWord(1);
  const uint32_t id = Em78ReplyWord(2);
  LogLine(FormatText("Option=%04x,   RCMx=%04x,   ID=%04x", option, rcm, id));
  st.record[0] = option;
  st.record[1] = rcm & 3;
  st.record[64] = id;
  SetPinDriversEnabled(true);
  RouteVccToPin(st.row->vccPin);
}

// Opens the run window, which it leaves open.
void Em78P153WriteConfig(ModuleState& st) {
  ShowRunProgress(0);
  SetVccVoltage(kWriteVcc);
  Em78P153EnterProgramming(st, true);
  SetAuxLineHigh(kEm78ReadLine);
  Em78WriteWord(kWord, st.record[0]);
  Em78WriteWord(kWord, st.record[1]);
  Em78SuppliesOff();
}

// ---------------------------------------------------------------- init and emitter

InitResult Em78P153Init(ModuleState& st) {
  const bool standard = modelCode >= ModelQel7710;
  st.row = SubTypeRowAt(kTypeRows, standard ? kStandardRow : selectedSubType);
  if (st.row == nullptr) return InitResult::Refused;
  if (standard) {
    selectedSubType = kStandardRow;
    LoadFpgaBitstream("em78p153std.bit");
  } else {
    LoadFpgaBitstream("em78p153.bit");
    ShowSocketPlacement(8, 14, 0, 0);
  }
  SetVccVoltage(kReadVcc);
  SetVppVoltage(12000);
  RouteGndToPin(st.row->gndPin);
  return InitResult::Bound;
}

void Em78P153Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words,
                {.lastAddress = st.row->codeLast, .gndPin = st.row->gndPin, .contactMask = st.row->contactMask});
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice(), GroupEnd::DigitLine);
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpBlank, Em78P153Blank},         {OpWrite, Em78P153Write}, {OpVerify, Em78P153Verify},
    {OpWriteConfig, Em78P153WriteConfig}, {OpRead, Em78P153Read},   {OpReadConfig, Em78P153ReadConfig},
};

constexpr ModuleDefinition<ModuleState> kEm78P153 = {
    "Em78P153", &state, Em78P153Init, Em78P153Options, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kEm78P153, Em78P153Command, RowNames(kTypeRows));

}  // namespace

int32_t Em78P153Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEm78P153, code, buffer, record, lines);
}
