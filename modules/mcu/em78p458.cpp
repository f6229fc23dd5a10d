// Em78P458: the one-time-programmable EM78P458 and EM78P459 (13-bit words) in the
// socket, through the serial design "em78p458.bit". Device-line keyword
// "EMC78P458"; "len=" gives the program size in words.
//
// While VPP comes up, auxiliary line 1 selects the area (high: the two
// configuration words R1 and R2, low: the program memory). Blank first checks the
// configuration word; Verify and Read read it and let it be. The protection bit
// is a configuration bit: there is no erase, lock or identification read.
#include <algorithm>
#include <cstdint>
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

constexpr uint64_t kContactPins = SocketPinMask(15) | SocketPinRange(18, 23) | SocketPinMask(26);

constexpr Em78TypeRow kTypeRows[] = {
    {"Exit", 0, 0, 0, 0, 0},
    {"1:EM78P458 (1Kx13)", 8191, 22, 26, 15, kContactPins},
    {"2:EM78P459 (1Kx13)", 8191, 22, 26, 15, kContactPins},
};

constexpr Em78WordTraits kWord = {.nopBeforePulse = false, .clockLine = 6, .clockPulses = 2, .areaLine = 1};

struct ModuleState : ModuleCallState {
  const Em78TypeRow* row = nullptr;
  int32_t codeLast = 0;  // the row's, or 2 x "len=" - 1
};

ModuleState state;

const char* const kGeneralLines[] = {
    "$Fonc:",   "22 Blank", "23 Write", "24 Verify", "25 WriteCfg", "$DisTool:", "21,26,28,30,31,", "$Gridw:Option",
    "User.ID(用户信息)", "FFFF", "$end",
};

const char* const kConfigGroups[] = {
    "0:  for 458,459",
    "n=ID0,v=1,a=0,b=0",
    "n=ID1,v=1,a=0,b=1",
    "n=ID2,v=1,a=0,b=2",
    "n=ID3,v=1,a=0,b=3",
    "n=ID4,v=1,a=0,b=4",
    "n=ID5,v=1,a=0,b=5",
    "n=HLP,v=1,a=0,b=6",
    "n=RCT,v=1,a=0,b=7",
    "n=HLF(振荡频率),v=1,a=0,b=8,0=Low Freq*低频率,1=Hi Freq*高频率",
    "n=PTB(加密),v=1,a=0,b=9",
    "n=CLK(指令时钟数),v=1,a=0,b=10,0=2 Clock,1=4 Clock",
    "n=ENWDTB,v=1,a=0,b=11",
    "n=MS(振荡方式),v=1,a=0,b=12,0=RC*RC振荡,1=XT*XT晶体振荡",
    "n=VOF10,v=1,a=1,b=5",
    "n=VOF11,v=1,a=1,b=6",
    "n=VOF12,v=1,a=1,b=7",
    "n=SIGN1(电压极性1),v=1,a=1,b=8,0=-,1=+",
    "n=VOF20,v=1,a=1,b=9",
    "n=VOF21,v=1,a=1,b=10",
    "n=VOF22,v=1,a=1,b=11",
    "n=SIGN2(电压极性2),v=1,a=1,b=12,0=-,1=+",
    "$end",
};

// ---------------------------------------------------------------- private steps

// Power-up into programming mode, the area chosen while VPP comes up; ends with a flush.
void Em78P458EnterProgramming(const ModuleState& st, bool configArea) {
  RouteGndToPin(0);
  PutCommandByte(CmdWait10ms);
  SetAuxLevels({AuxLineLow(4), AuxLineHigh(3), AuxLineHigh(5), AuxLineLow(6), AuxLineLow(2), AuxLineLow(1),
                AuxLineLow(2), AuxLineLow(6)});
  RouteVccToPin(st.row->vccPin);
  RouteGndToPin(st.row->gndPin);
  SetAuxLevels({{kWord.areaLine, configArea}});
  // VCC settles before VPP on the newer programmers.
  if (modelCode == ModelQel6685) QueueDelayTicks(15);
  if (modelCode > ModelQel6685) QueueDelayTicks(10);
  RouteVppToPin(st.row->vppPin);
  QueueDelayTicks(10);
  Em78ClockAddress(kWord);
  SetAuxLevels({AuxLineLow(kWord.areaLine), AuxLineLow(kEm78ReadLine)});
  FlushCommands();
}

// The first `words` configuration words into the reply; the supplies stay on.
void Em78P458ReadConfigWords(const ModuleState& st, int32_t words) {
  Em78P458EnterProgramming(st, true);
  SetAuxLineLow(kEm78ReadLine);
  for (int32_t word = 0; word < words; ++word) Em78ReadWord(kWord);
  ReadReply64(replyBuffer);
}

// The program memory for reading.
void Em78P458EnterReading(const ModuleState& st) {
  Em78P458EnterProgramming(st, false);
  SetAuxLineLow(kEm78ReadLine);
}

// ---------------------------------------------------------------- operations

void Em78P458Blank(ModuleState& st) {
  Em78P458ReadConfigWords(st, 1);
  if (!Em78BlankPair(st.buffer, 0, replyBuffer[0], replyBuffer[1])) {
    errorFlag = 1;
    Em78SuppliesOff();
    return;
  }
  Em78SuppliesOff();
  Em78P458EnterReading(st);
  if (!Em78CompareBlocks(kWord, st.codeLast, st.buffer, Em78BlankPair)) return;
  Em78ReportSuccess();
}

void Em78P458Verify(ModuleState& st) {
  Em78P458ReadConfigWords(st, 1);
  Em78SuppliesOff();
  Em78P458EnterReading(st);
  if (!Em78CompareBlocks(kWord, st.codeLast, st.buffer, Em78VerifyPair)) return;
  Em78ReportSuccess();
}

void Em78P458Read(ModuleState& st) {
  Em78P458ReadConfigWords(st, 1);
  Em78SuppliesOff();
  Em78P458EnterReading(st);
  Em78ReadBlocks(kWord, st.codeLast, st.buffer);
  Em78SwapPairs(st.buffer, st.codeLast);
  ShowRunProgress(-1);
  Em78SuppliesOff();
}

void Em78P458Write(ModuleState& st) {
  if (!CheckCdsFile()) return;
  Em78P458EnterProgramming(st, false);
  SetAuxLineHigh(kEm78ReadLine);
  Em78WriteWords(kWord, st.buffer, st.codeLast, 0xF);
  Em78ReportSuccess();
}

void Em78P458ReadConfig(ModuleState& st) {
  Em78P458ReadConfigWords(st, 2);
  Em78SuppliesOff();
  const uint32_t r1 = Em78ReplyWord(0);
  const uint32_t r2 = Em78ReplyWord(1);
  LogLine(FormatText("R1=%04x   R2=%04x ", r1, r2));
  st.record[0] = r1;
  st.record[1] = r2;
}

void Em78P458WriteConfig(ModuleState& st) {
  Em78P458EnterProgramming(st, true);
  SetAuxLineHigh(kEm78ReadLine);
  Em78WriteWord(kWord, st.record[0]);
  Em78WriteWord(kWord, st.record[1]);
  Em78SuppliesOff();
}

// ---------------------------------------------------------------- init and emitter

InitResult Em78P458Init(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr) return InitResult::Refused;
  const int64_t words = GetDeviceParam("len=");
  st.codeLast = words >= 1 ? static_cast<int32_t>(std::min<int64_t>(2 * words - 1, INT32_MAX)) : st.row->codeLast;
  if (!BlockReadsFit(st.codeLast, kEm78BlockBytes)) return InitResult::Refused;
  LoadFpgaBitstream("em78p458.bit");
  SetVccVoltage(4400);
  SetVppVoltage(12000);
  RouteGndToPin(st.row->gndPin);
  if (selectedSubType == 1) ShowPlacementByCode(30);
  if (selectedSubType == 2) ShowPlacementByCode(32);
  return InitResult::Bound;
}

void Em78P458Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.codeLast, .gndPin = st.row->gndPin, .contactMask = st.row->contactMask});
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice(), GroupEnd::DigitLine);
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpBlank, Em78P458Blank},         {OpWrite, Em78P458Write}, {OpVerify, Em78P458Verify},
    {OpWriteConfig, Em78P458WriteConfig}, {OpRead, Em78P458Read},   {OpReadConfig, Em78P458ReadConfig},
};

constexpr ModuleDefinition<ModuleState> kEm78P458 = {
    "Em78P458", &state, Em78P458Init, Em78P458Options, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kEm78P458, Em78P458Command, RowNames(kTypeRows));

}  // namespace

int32_t Em78P458Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEm78P458, code, buffer, record, lines);
}
