// P97C2051: the 20-pin 97C1051 and 97C2051 one-time-programmable chips in the
// 20-pin layout of the 40-pin parallel design ("qel6620.bit"). Device-line
// keyword "P97C2051".
//
// The chip sits at socket pins 11-30 (chip pin k at socket pin k + 10). RST
// (pin 11) carries VPP; the chip's address counter steps at every change of P3.0
// (pin 12); data travels on P1 through the 20-pin put and sample; P3.2 (pin 16)
// is the program strobe, 25 pulses a byte; P3.3, P3.4, P3.5 and P3.7 select the
// mode, and design ports 1 to 3 the lock bits. No erase, no contact test.
#include <string>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/frame/mcs51_frame.h"

namespace {

using namespace mcs51;

struct SubTypeRow {
  const char* name;
  int32_t lastAddress;
};

constexpr SubTypeRow kTypeRows[] = {
    {"Exit", 0},
    {"1: 97C1051 (1k)", 0x3FF},
    {"2: 97C2051 (2k)", 0x7FF},
};

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  uint8_t port1 = 0;  // shadows of design ports 1 to 3
  uint8_t port2 = 0;
  uint8_t port3 = 0;
  uint8_t busMode = 0;
  uint8_t stepCount = 0;  // address steps since the set-up
};

ModuleState state;

const char* const kGeneralLines[] = {
    "$Fonc:", "22 Blank", "23 Write", "24 Verify", "26 Security", "$DisTool:", "21,25,29,30,31,", "$end",
};

// Mode pins P3.3, P3.4, P3.5, P3.7.
constexpr int32_t kModePins[] = {kPin20P33, kPin20P34, kPin20P35, kPin20P37};
constexpr const char* kModeRead = "LLHH";
constexpr const char* kModeWrite = "LHHH";
constexpr const char* kModeSignature = "LLLL";

// Port 2 selects the lock bit.
constexpr uint8_t kLockBitPort2[] = {0xFF, 0xF3};

constexpr int32_t kBlockSize = 64;
constexpr int32_t kPulsesPerByte = 25;

// ---------------------------------------------------------------- private steps

void P97C2051Setup(ModuleState& st) {
  st.stepCount = 0;
  SetBusMode(kBusModeDrive);
  st.port1 = st.port2 = st.port3 = 0xFF;
  for (uint8_t port = 1; port <= 3; ++port) PutPortCommand(port, 0);
  PutPortCommand(1, st.port1);
  PutPortCommand(2, st.port2);
  PutPortCommand(3, st.port3);
  RouteGndToPin(kPin20Gnd);
  RouteVccToPin(0);
  RouteVccToPin(kPin20Vcc);
  RouteClockToPin(kPin20Xtal1);
  SetVppVoltage(12500);
  SetPinHigh(kPin20P30);
  SetPinLow(kPin20RstVpp);
  PutCommandByte(CmdWait10ms);
  SetPinHigh(kPin20RstVpp);
  SetPinLow(kPin20P30);
  PutCommandByte(CmdWait10ms);
  FlushCommands();
}

// P3.0 high after an odd count of steps, low after an even one.
void P97C2051NextAddress(ModuleState& st) {
  ++st.stepCount;
  SetPinLevel(st.stepCount & 1, kPin20P30);
}

void P97C2051ProgramByte(uint8_t value) {
  PutPin20Data(value);
  for (int32_t i = 0; i < kPulsesPerByte; ++i) {
    SetPinLow(kPin20Prog);
    PutCommandByte(CmdWait50us);
    SetPinHigh(kPin20Prog);
  }
}

void P97C2051ReadLevels(const ModuleState& st) {
  SetBusMode(st.busMode);
  SetPinLevels(kModePins, kModeRead);
}

// 64 bytes sampled from the chip's counter on into target.
void P97C2051ReadBlock(ModuleState& st, uint8_t* target) {
  for (int32_t i = 0; i < kBlockSize; ++i) {
    SamplePin20Data();
    P97C2051NextAddress(st);
  }
  ReadReply64(target);
}

// The blocks compared with the buffer (expected) or 0xFF; false at the first
// byte that differs, recorded and shown.
bool P97C2051CompareBlocks(ModuleState& st, const uint8_t* expected) {
  const int32_t last = st.row->lastAddress;
  for (int32_t block = 0; block <= last; block += kBlockSize) {
    ShowRunProgress(block);
    P97C2051ReadBlock(st, replyBuffer);
    const int32_t at =
        FirstMismatch(replyBuffer, expected ? expected + block : nullptr, PageBytes(block, last, kBlockSize));
    if (at >= 0) {
      RecordMismatch(block + at, replyBuffer[at]);
      ShowRunProgress(errorAddress);
      return false;
    }
  }
  return true;
}

void P97C2051ReadIdBytes(ModuleState& st) {
  P97C2051Setup(st);
  SetBusMode(st.busMode);
  SetPinLevels(kModePins, kModeSignature);
  SamplePin20Data();
  P97C2051NextAddress(st);
  SamplePin20Data();
  ReadReply64(replyBuffer);
  chipId[0] = replyBuffer[0];
  chipId[1] = replyBuffer[1];
  const std::string line = FormatText("%02x,%02x", chipId[0], chipId[1]);
  LogLine(line);
  RouteVccToPin(0);
  LogLine(line);
}

// The identification, then "R=(..)  S=(..)"; another chip fails the operation.
bool P97C2051CheckId(ModuleState& st) {
  P97C2051ReadIdBytes(st);
  LogLine(FormatText("R=(%02x,%02x)  S=(%02x,%02x)", chipId[0], chipId[1], expectedId[0], expectedId[1]));
  if (IdentificationMatches()) return true;
  LogLine("Type error!");
  errorFlag = 1;
  return false;
}

void P97C2051LockBit(ModuleState& st, int32_t bit) {
  P97C2051Setup(st);
  SetBusMode(kBusModeDrive);
  st.port2 = kLockBitPort2[bit];
  PutPortCommand(3, st.port3);
  PutPortCommand(2, st.port2);
  RouteVppToPin(kPin20RstVpp);
  PutPortCommand(1, st.port1);
  for (int32_t i = 0; i < kPulsesPerByte; ++i) {
    SetPinLow(kPin20Prog);
    SetPinHigh(kPin20Prog);
  }
  RouteVppToPin(0);
  SetBusMode(st.busMode);
}

// ---------------------------------------------------------------- operations

void P97C2051Read(ModuleState& st) {
  P97C2051Setup(st);
  SetBusMode(st.busMode);
  if (!CheckPowerGood()) return;
  P97C2051ReadLevels(st);
  FlushCommands();
  for (int32_t block = 0; block <= st.row->lastAddress; block += kBlockSize) {
    ShowRunProgress(block);
    P97C2051ReadBlock(st, st.buffer + block);
  }
  ShowRunProgress(-1);
  SuppliesOff();
}

// A blank chip stays powered afterwards; one that is not gets VPP, then VCC,
// routed off.
void P97C2051Blank(ModuleState& st) {
  if (!P97C2051CheckId(st)) return;
  P97C2051Setup(st);
  SetBusMode(st.busMode);
  P97C2051ReadLevels(st);
  if (!CheckPowerGood()) return;
  errorFlag = 0;
  const bool blank = P97C2051CompareBlocks(st, nullptr);
  ShowRunProgress(-1);
  if (!blank) SuppliesOff();
}

void P97C2051Verify(ModuleState& st) {
  P97C2051Setup(st);
  if (!CheckPowerGood()) return;
  SetBusMode(st.busMode);
  P97C2051ReadLevels(st);
  FlushCommands();
  if (!P97C2051CompareBlocks(st, st.buffer)) {
    RouteVccToPin(0);
    return;
  }
  errorFlag = 0;
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

// Every byte, 0 to the last address; a flush after each 256.
void P97C2051Write(ModuleState& st) {
  if (!P97C2051CheckId(st)) return;
  P97C2051Setup(st);
  SetPinLevels(kModePins, kModeWrite);
  SetVppVoltage(12500);
  RouteVppToPin(kPin20RstVpp);
  if (!CheckPowerGood()) return;
  for (int32_t address = 0; address <= st.row->lastAddress; ++address) {
    P97C2051ProgramByte(st.buffer[address]);
    P97C2051NextAddress(st);
    if ((address & 0xFF) == 0xFF) {
      ShowRunProgress(address);
      FlushCommands();
    }
  }
  RouteVppToPin(0);
  errorFlag = 0;
  ShowRunProgress(-1);
  SuppliesOff();
}

// Both lock bits, whatever the options; then the read levels and VCC off. The
// read samples that used to follow are never read back, and a reply queued
// without being read would be taken by the next operation's reads: none is
// queued.
void P97C2051Lock(ModuleState& st) {
  P97C2051LockBit(st, 0);
  P97C2051LockBit(st, 1);
  P97C2051Setup(st);
  SetBusMode(st.busMode);
  P97C2051ReadLevels(st);
  RouteVccToPin(0);
}

void P97C2051ReadId(ModuleState& st) { P97C2051ReadIdBytes(st); }

// ---------------------------------------------------------------- init and emitter

// The design its sequences are written for is loaded here, whatever the previous
// chip left in the FPGA.
InitResult P97C2051Init(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr) return InitResult::Refused;
  st.busMode = kBusMode20Pin;
  // 20 pins from socket pin 11.
  ShowPlacementByCode(30);
  LoadFpgaBitstream("qel6620.bit");
  return InitResult::Bound;
}

// No contact test.
void P97C2051Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress});
  EmitOptionScript(lines, kGeneralLines, kOneGroupWithoutRows, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpBlank, P97C2051Blank}, {OpWrite, P97C2051Write}, {OpVerify, P97C2051Verify},
    {OpLock, P97C2051Lock},   {OpRead, P97C2051Read},   {OpReadId, P97C2051ReadId},
};

constexpr ModuleDefinition<ModuleState> kP97C2051 = {
    "P97C2051", &state, P97C2051Init, P97C2051Options, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kP97C2051, P97C2051Command, RowNames(kTypeRows));

}  // namespace

int32_t P97C2051Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kP97C2051, code, buffer, record, lines);
}
