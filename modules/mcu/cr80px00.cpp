// Cr80Px00: the one-time-programmable CR80P100 (1K words), CR80P200 (2K words)
// and CR80P110 (1K words) through the port design "cr80px00.bit". Device-line
// keyword "CR80PX00".
//
// A 14-bit word travels as two 7-bit halves on the row's data port (line C low:
// bits 0 to 6, high: bits 7 to 13) and is read back by the row's sample command;
// the control lines A to F and line 1 are set through port 2 (the line number,
// | 0x80 for high): A and B mode lines, D and E the program pulse, F the address
// clock, line 1 high while reading. The mode goes out on the data port while VPP
// rises: 0 program memory, 1 identification words, 2 configuration, 5 security.
// The configuration word is built from the three choice lists.
//
// Buffer layout: one 14-bit word per little-endian 16-bit word. The CR80P110
// keeps its code two words further on in the chip: its transfers skip the first
// two chip words, and it has no configuration write.
#include "modules/mcu/cr80.h"

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcu/mcu_entries.h"
#include "modules/mcu/mcu_lines.h"

namespace {

using namespace mcu;

struct SubTypeRow {
  const char* name;
  int32_t codeLast;
  int32_t vppPin;
  int32_t vccPin;
  int32_t gndPin;
  uint8_t lineA, lineB, lineC, lineD, lineE, lineF;
  uint8_t dataPort;
  uint8_t sampleCommand;
  uint64_t contactMask;
  bool noMaskOnOlder;   // no contact test on the qel6630, qel6640 and qel6685
  bool skipsTwoWords;   // the CR80P110: code two words further on, no configuration write
};

constexpr SubTypeRow kTypeRows[] = {
    {"Exit", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, false},
    {"1: CR80P100 (1k)", 2047, 14, 25, 16, 5, 6, 8, 3, 4, 7, 0, CmdSampleBus, SocketPinRange(12, 29), true, false},
    {"2: CR80P200 (2k)", 4095, 7, 8, 10, 2, 11, 3, 5, 6, 10, 1, CmdSampleLines,
     SocketPinsOf({7, 8, 10}) | SocketPinRange(12, 34), false, false},
    {"3: CR80P110 (1k)", 2047, 14, 25, 16, 5, 6, 8, 3, 4, 7, 0, CmdSampleBus, SocketPinRange(12, 29), true, true},
};

// Modes on the data port.
constexpr uint8_t kProgramMemory = 0;
constexpr uint8_t kIdentification = 1;
constexpr uint8_t kConfiguration = 2;
constexpr uint8_t kSecurity = 5;

constexpr int32_t kBlockBytes = 64;

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  uint64_t contactMask = 0;
  uint32_t option = 0;      // the last configuration word written
  uint8_t configuration = 0;  // the configuration byte last read
};

ModuleState state;

const char* const kGeneralLines[] = {
    "$Fonc:", "22 Blank", "23 Write", "24 Verify", "25 Config", "26 Security", "$DisTool:", "20,21,28,30,31,",
    "$Gridw:Option", "User.ID(用户信息)", "FFFF", "MFA.ID(厂家代码)", "FFFF",
    "$Radio1:03,OSC(震荡方式)", "RC(阻容振荡)", "LF(低频晶震)", "XT(普通晶震)", "HF(高频晶震)",
    "$Radio2:02,WDT(看门狗)", "Dis(禁止)", "Sleep dis(睡眠时禁止)", "Enable(全部允许)",
    "$Radio3:03,Osc Delay(震荡延迟)", "172uS", "22mS", "44mS", "88mS", "$end",
};

// ---------------------------------------------------------------- port steps

void PulseCr80Clock(const SubTypeRow& row, int32_t count) {
  for (int32_t pulse = 0; pulse < count; ++pulse) {
    SetPortLineHigh(row.lineF);
    SetPortLineLow(row.lineF);
  }
}

void Cr80ProgramPulse(const SubTypeRow& row) {
  SetPortLineHigh(row.lineD);
  SetPortLineLow(row.lineE);
  PutCommandByte(CmdWait100us);
  SetPortLineHigh(row.lineE);
  SetPortLineLow(row.lineD);
}

void WriteCr80Word(const SubTypeRow& row, uint32_t value) {
  SetPortLineLow(row.lineC);
  PutPortCommand(row.dataPort, static_cast<uint8_t>(value));
  Cr80ProgramPulse(row);
  SetPortLineHigh(row.lineC);
  PutPortCommand(row.dataPort, static_cast<uint8_t>(value >> 7));
  Cr80ProgramPulse(row);
  PulseCr80Clock(row, 4);
}

// Two reply bytes: bits 0 to 6, then bits 7 to 13.
void ReadCr80Word(const SubTypeRow& row) {
  SetPortLineLow(row.lineC);
  PutCommandByte(row.sampleCommand);
  SetPortLineHigh(row.lineC);
  PutCommandByte(row.sampleCommand);
  SetPortLineLow(row.lineC);
  PulseCr80Clock(row, 4);
}

// VCC on with the lines at rest; clears the error flag.
void Cr80PowerUp(const SubTypeRow& row) {
  DisablePinDrivers();
  errorFlag = 0;
  SetModeLine1(false);
  for (uint8_t line : {row.lineE, row.lineD, row.lineC}) SetPortLineHigh(line);
  for (uint8_t line : {row.lineF, row.lineA, row.lineB}) SetPortLineLow(line);
  RouteVccToPin(row.vccPin);
  PulseCr80Clock(row, 3);
  FlushCommands();
}

void Cr80EnterMode(const SubTypeRow& row, uint8_t mode) {
  SetPortLineHigh(row.lineB);
  PutPortCommand(row.dataPort, mode);
  PutCommandByte(CmdWaitLong);
  RouteVppToPin(row.vppPin);
  PutCommandByte(CmdWaitLong);
  PulseCr80Clock(row, row.skipsTwoWords ? 2 : 5);
  FlushCommands();
}

// The start of the program-memory operations; false when the power is weak
// (the check has logged it and set the error flag).
bool Cr80StartProgramMemory(const SubTypeRow& row, bool checkPower) {
  Cr80PowerUp(row);
  Cr80EnterMode(row, kProgramMemory);
  return !checkPower || CheckPowerGood();
}

// The blocks of 32 words from offset 0 below code-last, each into
// `target(offset)`, after the CR80P110's two skipped words; `check(offset)` may
// end the loop (false).
template <typename Target, typename Check>
bool Cr80ReadBlocks(const ModuleState& st, Target target, Check check) {
  const SubTypeRow& row = *st.row;
  SetModeLine1(true);
  SetPortLineLow(row.lineD);
  if (row.skipsTwoWords) {
    ReadCr80Word(row);
    ReadCr80Word(row);
    ReadReply64(replyBuffer);
  }
  return ReadWordBlocks(
      row.codeLast, [&row] { ReadCr80Word(row); }, target, check);
}

// Blank and Verify: every word read against `expected(offset)`.
template <typename Expected>
void Cr80Compare(ModuleState& st, bool checkPower, Expected expected) {
  if (!Cr80StartProgramMemory(*st.row, checkPower)) return;
  errorFlag = 0;
  const bool same = Cr80ReadBlocks(
      st, [](int32_t) { return replyBuffer; },
      [&expected](int32_t offset) {
        for (int32_t i = 0; i < kBlockBytes; i += 2) {
          if (Cr80JoinHalves(replyBuffer[i], replyBuffer[i + 1]) == expected(offset + i)) continue;
          RecordMismatch(offset + i, replyBuffer[i]);
          SuppliesOff();
          return false;
        }
        return true;
      });
  if (!same) return;
  ShowRunProgress(-1);
  SuppliesOff();
}

// One complete power cycle reading `count` words of an area into the reply
// area; false when the power check asked for fails.
bool Cr80ReadArea(const SubTypeRow& row, uint8_t mode, int32_t count, bool checkPower) {
  Cr80PowerUp(row);
  Cr80EnterMode(row, mode);
  if (checkPower && !CheckPowerGood()) return false;
  SetModeLine1(true);
  SetPortLineLow(row.lineD);
  FlushCommands();
  for (int32_t word = 0; word < count; ++word) ReadCr80Word(row);
  ReadReply64(replyBuffer);
  SuppliesOff();
  return true;
}

// ---------------------------------------------------------------- operations

void Cr80Px00Blank(ModuleState& st) {
  Cr80Compare(st, true, [](int32_t) { return uint32_t{0x3FFF}; });
}

// Without a power check.
void Cr80Px00Verify(ModuleState& st) {
  const uint8_t* buffer = st.buffer;
  Cr80Compare(st, false, [buffer](int32_t index) { return (buffer[index] | buffer[index + 1] << 8) & 0x3FFFu; });
}

void Cr80Px00Read(ModuleState& st) {
  if (!Cr80StartProgramMemory(*st.row, true)) return;
  uint8_t* buffer = st.buffer;
  Cr80ReadBlocks(
      st, [buffer](int32_t offset) { return buffer + offset; }, [](int32_t) { return true; });
  for (int32_t i = 0; i < st.row->codeLast; i += 2) Cr80JoinReadHalves(st.buffer[i], st.buffer[i + 1]);
  ShowRunProgress(-1);
  SuppliesOff();
}

// Programs every word with its bits 14 and 15 cleared in the buffer; no read-back.
void Cr80Px00Write(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  for (int32_t i = 1; i <= row.codeLast; i += 2) st.buffer[i] &= 0x3F;
  if (!Cr80StartProgramMemory(row, true)) return;
  if (row.skipsTwoWords) {
    WriteCr80Word(row, 0xFFFF);
    WriteCr80Word(row, 0xFFFF);
  }
  for (int32_t i = 0; i <= row.codeLast; i += 2) {
    if (i % 32 == 0) {
      ShowRunProgress(i);
      FlushCommands();
    }
    WriteCr80Word(row, st.buffer[i] | st.buffer[i + 1] << 8);
  }
  SetPortLineLow(row.lineD);
  PutCommandByte(CmdWait10ms);
  FlushCommands();
  ShowRunProgress(-1);
  SuppliesOff();
}

// The configuration word from the three choice lists, its complement first.
void Cr80Px00WriteConfig(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  if (row.skipsTwoWords) return;
  Cr80PowerUp(row);
  st.option = Cr80OptionWord(ChoiceIndex(st.record, kCr80OscillatorWord, 4), ChoiceIndex(st.record, kCr80WatchdogWord, 3),
                             ChoiceIndex(st.record, kCr80DelayWord, 4));
  LogLine(FormatText("Option = %04x", st.option));
  Cr80EnterMode(row, kConfiguration);
  WriteCr80Word(row, ~st.option);
  WriteCr80Word(row, st.option);
  FlushCommands();
  SetPortLineLow(row.lineD);
  SuppliesOff();
}

void Cr80Px00Lock(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  Cr80PowerUp(row);
  Cr80EnterMode(row, kSecurity);
  WriteCr80Word(row, 0);
  FlushCommands();
  SetPortLineLow(row.lineD);
  SuppliesOff();
}

// Configuration and security, and for the CR80P100 and CR80P200 the
// identification and sum words too, which set the choice lists and word 64.
void Cr80Px00ReadConfig(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  if (row.skipsTwoWords) {
    Cr80ReadArea(row, kConfiguration, 7, false);
    st.configuration = replyBuffer[6];
    Cr80ReadArea(row, kSecurity, 1, false);
    LogLine(FormatText("Config=%02x,Secu=%02x", st.configuration, replyBuffer[0]));
    return;
  }
  if (!Cr80ReadArea(row, kConfiguration, 2, true)) return;
  st.configuration = replyBuffer[2];
  Cr80ReadArea(row, kSecurity, 1, false);
  const uint8_t security = replyBuffer[0];
  Cr80ReadArea(row, kIdentification, 8, false);
  const Cr80Identification id = Cr80DecodeIdentification(replyBuffer);
  LogLine(FormatText("Config=%02x, ID=%02x%02x, Sum=%04x,Protect=%02x,Secu=%02x", st.configuration, id.id0 & 0xFF,
                     id.id1 & 0xFF, id.sum, id.protect, security));
  const Cr80Choices choices = Cr80ChoicesOfConfiguration(st.configuration);
  st.record[kCr80WatchdogWord] = choices.watchdog;
  st.record[kCr80OscillatorWord] = choices.oscillator;
  st.record[kCr80DelayWord] = choices.delay;
  st.record[kCr80UserIdWord] = id.id1 << 8 | id.id0;
}

// ---------------------------------------------------------------- init and emitter

InitResult Cr80Px00Init(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || st.row->vccPin == 0) return InitResult::Refused;
  const bool olderModel = modelCode == ModelQel6630 || modelCode == ModelQel6640 || modelCode == ModelQel6685;
  st.contactMask = st.row->noMaskOnOlder && olderModel ? 0 : st.row->contactMask;
  LoadFpgaBitstream("cr80px00.bit");
  if (st.row->vccPin == 8) ShowPlacementByCode(34);
  if (st.row->vccPin == 25) ShowPlacementByCode(29);
  RouteGndToPin(st.row->gndPin);
  SetVccVoltage(3300);
  SetVppVoltage(12000);
  return InitResult::Bound;
}

void Cr80Px00Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.row->codeLast, .gndPin = st.row->gndPin, .contactMask = st.contactMask});
  EmitOptionScript(lines, kGeneralLines, kOneGroupWithoutRows, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpBlank, Cr80Px00Blank},           {OpWrite, Cr80Px00Write}, {OpVerify, Cr80Px00Verify},
    {OpWriteConfig, Cr80Px00WriteConfig}, {OpLock, Cr80Px00Lock},   {OpRead, Cr80Px00Read},
    {OpReadConfig, Cr80Px00ReadConfig},
};

constexpr ModuleDefinition<ModuleState> kCr80Px00 = {
    "Cr80Px00", &state, Cr80Px00Init, Cr80Px00Options, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kCr80Px00, Cr80Px00Command, RowNames(kTypeRows));

}  // namespace

int32_t Cr80Px00Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kCr80Px00, code, buffer, record, lines);
}
