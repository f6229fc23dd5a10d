// Em78P451: the one-time-programmable EM78P451 (40 pins, 4K words of 13 bits,
// one configuration word) through the port design "em78p451.bit". Device-line
// keyword "EMC78P451".
//
// Each word goes out on port 0 in two parts, bits 14..7 first while control line
// 2 is high, then bits 6..0 with line 2 low, and is programmed by a low pulse on
// line 4; a read takes two data-bus samples (bits 6..0 with line 2 low, bits 12..7
// with it high), which the block read turns into the little-endian word. Line 1
// is the address clock (two pulses per word), line 3 the direction. The PTB row
// of the grid names configuration word 1, which the module neither writes nor
// reads: the chip's protection bit (word 0 bit 9) stays 1.
#include <iterator>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcu/em78_serial.h"
#include "modules/mcu/mcu_entries.h"
#include "modules/mcu/mcu_scripts.h"

namespace {

using namespace mcu;

constexpr Em78TypeRow kTypeRows[] = {
    {"Exit", 0, 0, 0, 0, 0},
    {"EM78P451P (4Kx13)", 8191, 2, 38, 1,
     SocketPinRange(1, 2) | SocketPinRange(13, 14) | SocketPinRange(28, 34) | SocketPinMask(36) | SocketPinMask(38) |
         SocketPinMask(40)},
    // Routes no supply.
    {"EM78P451AQ (4Kx13)", 8191, 0, 0, 0, 0},
};

// Control lines of the design.
constexpr uint8_t kClockLine = 1;      // address clock, two pulses per word
constexpr uint8_t kPartLine = 2;       // low: bits 6..0, high: the upper part
constexpr uint8_t kDirectionLine = 3;  // high: writing, low: reading
constexpr uint8_t kPulseLine = 4;      // program pulse, active low

// Port 0 during the entry: the area.
constexpr uint8_t kProgramMode = 0;
constexpr uint8_t kConfigMode = 2;

struct ModuleState : ModuleCallState {
  const Em78TypeRow* row = nullptr;
};

ModuleState state;

constexpr auto kGeneralLines = JoinScript(kOtpOperations, {"$end"});

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=DEL0(输入延迟0),v=1,b=4",
    "n=DEL1(输入延迟1),v=1,b=5",
    "n=HLP(功耗),v=1,a=0,b=6,0=Low*低功耗有效,1=Hi*低功耗无效",
    "n=RCT(RC方式),v=1,a=0,b=7,0=In RC*内部RC,1=Ext RC*外部RC",
    "n=HLF(振荡频率),v=1,a=0,b=8,0=Low Freq*低频率,1=Hi Freq*高频率",
    "n=PTB(加密),v=1,a=1,b=9",
    "n=CLKS(指令时钟数),v=1,a=0,b=10,0=2 Clock,1=4 Clock",
    "n=WDT(看门狗),v=1,a=0,b=11",
    "n=MS(振荡方式),v=1,a=0,b=12,0=RC*RC振荡,1=XT*XT晶体振荡",
    "$end",
};

// ---------------------------------------------------------------- private steps

void Em78P451ClockAddress() {
  for (int32_t pulse = 0; pulse < 2; ++pulse) {
    SetControlLineHigh(kClockLine);
    SetControlLineLow(kClockLine);
  }
}

void Em78P451PowerOn(const ModuleState& st) { RouteVccToPin(st.row->vccPin); }

void Em78P451EnterMode(const ModuleState& st, uint8_t mode) {
  SetControlLineHigh(kDirectionLine);
  SetControlLineHigh(kPartLine);
  SetControlLineHigh(kPulseLine);
  FlushCommands();
  SetControlLineLow(kClockLine);
  PutPortCommand(0, mode);
  PutCommandByte(CmdWait10ms);
  RouteVppToPin(st.row->vppPin);
  PutCommandByte(CmdWait10ms);
  PutCommandByte(CmdWait10ms);
  SetControlLineLow(kDirectionLine);
  Em78P451ClockAddress();
  FlushCommands();
}

// Powered, in the mode, reading.
void Em78P451EnterReading(const ModuleState& st, uint8_t mode) {
  Em78P451PowerOn(st);
  Em78P451EnterMode(st, mode);
  SetControlLineLow(kDirectionLine);
}

void Em78P451WriteWord(uint32_t value) {
  PutPortCommand(0, static_cast<uint8_t>(value >> 7));
  SetControlLineLow(kPartLine);
  PutPortCommand(0, value & 0x7F);
  SetControlLineLow(kPulseLine);
  PutCommandByte(CmdWait100us);
  SetControlLineHigh(kPulseLine);
  SetControlLineHigh(kPartLine);
  Em78P451ClockAddress();
}

void Em78P451ReadWord() {
  SetControlLineLow(kPartLine);
  PutCommandByte(CmdSampleBus);
  SetControlLineHigh(kPartLine);
  PutCommandByte(CmdSampleBus);
  Em78P451ClockAddress();
}

void Em78P451ReadBlock(uint8_t* target) {
  ReadReply64(target);
  for (int32_t pair = 0; pair < kEm78BlockBytes; pair += 2) Em78P451FixPair(target[pair], target[pair + 1]);
}

// The block loop: each block's 32 words into `target + offset` (or into the
// reply area when `intoBuffer` is false), then `check` on the block; false when
// the check stopped it.
template <typename Check>
bool Em78P451Blocks(const ModuleState& st, uint8_t* buffer, bool intoBuffer, Check check) {
  for (int32_t offset = 0; offset < st.row->codeLast; offset += kEm78BlockBytes) {
    ShowRunProgress(offset);
    for (int32_t word = 0; word < kEm78BlockBytes / 2; ++word) Em78P451ReadWord();
    uint8_t* target = intoBuffer ? buffer + offset : replyBuffer;
    Em78P451ReadBlock(target);
    if (!check(offset, target)) return false;
  }
  return true;
}

void Em78P451Fail(int32_t address, uint8_t read) {
  errorFlag = 1;
  errorAddress = address;
  errorData = read;
  Em78SuppliesOff();
}

// ---------------------------------------------------------------- operations

void Em78P451Blank(ModuleState& st) {
  Em78P451EnterReading(st, kConfigMode);
  Em78P451ReadWord();
  Em78P451ReadBlock(replyBuffer);
  if (replyBuffer[0] != 0xFF || replyBuffer[1] != 0x1F) {
    errorFlag = 1;
    Em78SuppliesOff();
    return;
  }
  Em78SuppliesOff();
  Em78P451EnterReading(st, kProgramMode);
  const bool blank = Em78P451Blocks(st, st.buffer, false, [](int32_t offset, const uint8_t* block) {
    for (int32_t pair = 0; pair < kEm78BlockBytes; pair += 2) {
      if (block[pair] == 0xFF && block[pair + 1] == 0x1F) continue;
      Em78P451Fail(offset + pair, block[pair]);
      return false;
    }
    return true;
  });
  if (blank) Em78ReportSuccess();
}

void Em78P451Verify(ModuleState& st) {
  Em78P451EnterReading(st, kProgramMode);
  const uint8_t* expected = st.buffer;
  const bool same = Em78P451Blocks(st, st.buffer, false, [expected](int32_t offset, const uint8_t* block) {
    for (int32_t byte = 0; byte < kEm78BlockBytes; ++byte) {
      if (Em78P451ByteMatches(offset + byte, block[byte], expected[offset + byte])) continue;
      Em78P451Fail(offset + byte, block[byte]);
      return false;
    }
    return true;
  });
  if (same) Em78ReportSuccess();
  SetVccVoltage(5000);
}

void Em78P451Read(ModuleState& st) {
  Em78P451EnterReading(st, kProgramMode);
  Em78P451Blocks(st, st.buffer, true, [](int32_t, const uint8_t*) { return true; });
  ShowRunProgress(-1);
  Em78SuppliesOff();
}

// A weak supply ends the write before VPP, with VCC still routed.
void Em78P451Write(ModuleState& st) {
  if (!CheckCdsFile()) return;
  Em78P451PowerOn(st);
  if (!CheckPowerGood()) return;
  Em78P451EnterMode(st, kProgramMode);
  SetControlLineHigh(kDirectionLine);
  SetControlLineHigh(kPartLine);
  Em78WriteWords(st.buffer, st.row->codeLast, 0xF, Em78P451WriteWord);
  Em78ReportSuccess();
}

void Em78P451ReadConfig(ModuleState& st) {
  Em78P451EnterReading(st, kConfigMode);
  Em78P451ReadWord();
  Em78P451ReadBlock(replyBuffer);
  const uint32_t value = ((replyBuffer[1] * 256u) & 0x1FFF) | replyBuffer[0];
  Em78SuppliesOff();
  LogLine(FormatText("Config =%04x", value));
  st.record[0] = value;
}

// Opens the run window, which it leaves open. The word goes out as the grid
// built it: the first port value carries its bits 14..7.
void Em78P451WriteConfig(ModuleState& st) {
  ShowRunProgress(0);
  Em78P451PowerOn(st);
  Em78P451EnterMode(st, kConfigMode);
  SetControlLineHigh(kDirectionLine);
  Em78P451WriteWord(st.record[0]);
  Em78SuppliesOff();
}

// ---------------------------------------------------------------- init and emitter

InitResult Em78P451Init(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr) return InitResult::Refused;
  LoadFpgaBitstream("em78p451.bit");
  RouteGndToPin(st.row->gndPin);
  SetVccVoltage(5000);
  SetVppVoltage(12000);
  ShowPlacementByCode(40);
  return InitResult::Bound;
}

void Em78P451Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words,
                {.lastAddress = st.row->codeLast, .gndPin = st.row->gndPin, .contactMask = st.row->contactMask});
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice(), GroupEnd::DigitLine);
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpBlank, Em78P451Blank},         {OpWrite, Em78P451Write}, {OpVerify, Em78P451Verify},
    {OpWriteConfig, Em78P451WriteConfig}, {OpRead, Em78P451Read},   {OpReadConfig, Em78P451ReadConfig},
};

constexpr ModuleDefinition<ModuleState> kEm78P451 = {
    "Em78P451", &state, Em78P451Init, Em78P451Options, kGeneralLines, kOperations,
};

// Row 2 routes no supply: a chip picked there would never be powered.
constexpr RowServingNoChip kRowsServingNoChip[] = {{2, NoChipReason::RoutesNoSupply}};

const bool registered = RegisterModule(kEm78P451, Em78P451Command, RowNames(kTypeRows), {}, kRowsServingNoChip);

}  // namespace

int32_t Em78P451Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEm78P451, code, buffer, record, lines);
}
