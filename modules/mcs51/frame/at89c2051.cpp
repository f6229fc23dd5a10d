// At89C2051: the 20-pin 89C1051, 89C2051 and 89C4051 flash chips in parallel
// high-voltage mode, through the 20-pin layout of the 40-pin design
// ("qel6620.bit"). Device-line keyword "P2051".
//
// The chip sits at socket pins 11-30 (chip pin k at socket pin k + 10). It has no
// address lines: raising RST after VCC is on starts its address counter at 0 and
// each pulse on XTAL1 steps it, so every operation walks the array from 0. Data
// travels on P1 through (0x26, value) and 0x25; P3.2 is the program strobe; RST
// doubles as the VPP input (13 V).
#include <algorithm>
#include <iterator>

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
    {"1: 89C1051 (1k)", 0x03FF},
    {"2: 89C2051 (2k)", 0x07FF},
    {"3: 89C4051 (4k)", 0x0FFF},
};

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
};

ModuleState state;

constexpr auto kGeneralLines = JoinScript(kStandardOperations, {"25,29,30,31,"}, kAt89LockChoice,
                                          {"$Radio2:00,Speed(烧写速度)", "2 Ms", "4 Ms ", "6 Ms ", "$end"});

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "$end",
};

// Socket pins 11-30 in the contact test.
constexpr uint64_t kContactMask = 0x3FFFFC00;

// Mode pins P3.3, P3.4, P3.5, P3.7 for reading and the signature; the writing
// steps set P3.2 high first.
constexpr int32_t kModePins[] = {kPin20P33, kPin20P34, kPin20P35, kPin20P37};
constexpr const char* kModeRead = "LLHH";
constexpr const char* kModeSignature = "LLLL";
constexpr int32_t kStrobeModePins[] = {kPin20Prog, kPin20P33, kPin20P34, kPin20P35, kPin20P37};
constexpr const char* kModeWrite = "HLHHH";
constexpr const char* kModeErase = "HHLLL";
constexpr const char* kModeLockBit[] = {"HHHHH", "HHHLL"};

constexpr int32_t kBlockSize = 64;

// ---------------------------------------------------------------- private steps

// The chip's address counter steps on a rising XTAL1.
void NextAddress() {
  SetPinHigh(kPin20Xtal1);
  SetPinLow(kPin20Xtal1);
}

void At89C2051EnterProgramMode() {
  RouteGndToPin(kPin20Gnd);
  SetBusMode(kBusModeDrive);
  RouteClockToPin(0);
  SetBusMode(kBusMode20Pin);
  ReleasePin(kPin20Xtal2, 1);
  ReleasePin(kPin20Xtal1, 0);
  SetPinLow(kPin20RstVpp);
  SetPinLow(kPin20Xtal1);
  SetPinHigh(kPin20Prog);
  FlushCommands();
  RouteVccToPin(kPin20Vcc);
  PutCommandByte(CmdWait10ms);
  // RST rising clears the chip's address counter.
  SetPinHigh(kPin20RstVpp);
  SetPinHigh(kPin20Prog);
  FlushCommands();
}

// 64 bytes from the chip's counter on, each sample followed by a step.
void At89C2051ReadBlock(uint8_t* target) {
  for (int32_t i = 0; i < kBlockSize; ++i) {
    SamplePin20Data();
    NextAddress();
  }
  ReadReply64(target);
}

// The blocks compared with the buffer (expected) or 0xFF; false at the first
// byte that differs, with the failing address recorded.
bool At89C2051CompareBlocks(const ModuleState& st, const uint8_t* expected) {
  const int32_t last = st.row->lastAddress;
  for (int32_t block = 0; block <= last; block += kBlockSize) {
    ShowRunProgress(block);
    At89C2051ReadBlock(replyBuffer);
    const int32_t at =
        FirstMismatch(replyBuffer, expected ? expected + block : nullptr, PageBytes(block, last, kBlockSize));
    if (at >= 0) {
      RecordMismatch(block + at, replyBuffer[at]);
      return false;
    }
  }
  return true;
}

void At89C2051LockBit(int32_t bit) {
  At89C2051EnterProgramMode();
  if (!CheckPowerGood()) return;
  SetPinLevels(kStrobeModePins, kModeLockBit[bit]);
  RouteVppToPin(kPin20RstVpp);
  SetPinLow(kPin20Prog);
  PutCommandByte(CmdWait100us);
  SetPinHigh(kPin20Prog);
  PutCommandByte(CmdWaitLong);
  FlushCommands();
  SuppliesOff();
}

// ---------------------------------------------------------------- operations

void At89C2051Erase(ModuleState&) {
  At89C2051EnterProgramMode();
  SetPinLevels(kStrobeModePins, kModeErase);
  FlushCommands();
  RouteVppToPin(kPin20RstVpp);
  if (!CheckPowerGood()) return;
  SetPinLow(kPin20Prog);
  for (int i = 0; i < 3; ++i) PutCommandByte(CmdWait10ms);
  SetPinHigh(kPin20Prog);
  FlushCommands();
  SuppliesOff();
  errorFlag = 0;
}

// A byte that is not 0xFF ends the check without a progress update.
void At89C2051Blank(ModuleState& st) {
  At89C2051EnterProgramMode();
  if (!CheckPowerGood()) return;
  SetPinLevels(kModePins, kModeRead);
  SetBusMode(kBusMode20Pin);
  FlushCommands();
  errorFlag = 0;
  if (!At89C2051CompareBlocks(st, nullptr)) {
    SuppliesOff();
    return;
  }
  SuppliesOff();
  ShowRunProgress(-1);
}

void At89C2051Write(ModuleState& st) {
  At89C2051EnterProgramMode();
  SetBusMode(kBusModeDrive);
  ReleasePin(kPin20Busy, 1);
  SetPinLevels(kStrobeModePins, kModeWrite);
  FlushCommands();
  RouteVppToPin(kPin20RstVpp);
  if (!CheckPowerGood()) return;
  errorFlag = 0;
  // 2, 4 or 6 ms after each pulse by the speed choice.
  const int32_t waits = (ChoiceIndex(st.record, kSpeedChoiceWord, 3) + 1) * 2;
  const int32_t last = st.row->lastAddress;
  for (int32_t address = 0; address <= last; ++address) {
    PutPin20Data(st.buffer[address]);
    SetPinLow(kPin20Prog);
    PutCommandByte(CmdWait100us);
    SetPinHigh(kPin20Prog);
    for (int32_t i = 0; i < waits; ++i) PutCommandByte(CmdWait1ms);
    NextAddress();
    ShowRunProgress(address);
    FlushCommands();
  }
  SetPinLow(kPin20RstVpp);
  FlushCommands();
  SuppliesOff();
}

void At89C2051Verify(ModuleState& st) {
  At89C2051EnterProgramMode();
  if (!CheckPowerGood()) return;
  SetBusMode(kBusMode20Pin);
  SetPinLevels(kModePins, kModeRead);
  FlushCommands();
  if (!At89C2051CompareBlocks(st, st.buffer)) {
    ShowRunProgress(errorAddress);
    RouteVccToPin(0);
    return;
  }
  SuppliesOff();
  errorFlag = 0;
  ShowRunProgress(-1);
}

// Choice 0: lock bit 1; any other choice: lock bits 1 and 2.
void At89C2051Lock(ModuleState& st) {
  At89C2051LockBit(0);
  if (st.record[kLockChoiceWord] != 0) At89C2051LockBit(1);
}

void At89C2051Read(ModuleState& st) {
  At89C2051EnterProgramMode();
  if (!CheckPowerGood()) return;
  SetBusMode(kBusMode20Pin);
  SetPinLevels(kModePins, kModeRead);
  const int32_t last = st.row->lastAddress;
  for (int32_t block = 0; block <= last; block += kBlockSize) {
    ShowRunProgress(block);
    At89C2051ReadBlock(st.buffer + block);
  }
  ShowRunProgress(-1);
  SuppliesOff();
}

// Signature bytes 0 and 1; the chip has no third.
void At89C2051ReadId(ModuleState&) {
  At89C2051EnterProgramMode();
  SetBusMode(kBusMode20Pin);
  SetPinLevels(kModePins, kModeSignature);
  SamplePin20Data();
  NextAddress();
  SamplePin20Data();
  ReadReply64(replyBuffer);
  chipId[0] = replyBuffer[0];
  chipId[1] = replyBuffer[1];
  chipId[2] = 0xFF;
  SuppliesOff();
  LogLine(FormatText("%02x,%02x", chipId[0], chipId[1]));
}

// ---------------------------------------------------------------- init and emitter

InitResult At89C2051Init(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr) {
    return InitResult::Refused;
  }
  LoadFpgaBitstream("qel6620.bit");
  gndPin = kPin20Gnd;
  vccPin = kPin20Vcc;
  vppPin = kPin20RstVpp;
  contactMask = kContactMask;
  SetVccVoltage(5000);
  SetVppVoltage(13000);
  // 20 pins from socket pin 11.
  ShowPlacementByCode(30);
  return InitResult::Bound;
}

void At89C2051Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress, .gndPin = kPin20Gnd, .contactMask = kContactMask});
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, At89C2051Erase},
    {OpBlank, At89C2051Blank},
    {OpWrite, At89C2051Write},
    {OpVerify, At89C2051Verify},
    {OpLock, At89C2051Lock},
    {OpRead, At89C2051Read},
    {OpReadId, At89C2051ReadId},
};

constexpr ModuleDefinition<ModuleState> kAt89C2051 = {
    "At89C2051", &state, At89C2051Init, At89C2051Options, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kAt89C2051, At89C2051Command, RowNames(kTypeRows));

}  // namespace

int32_t At89C2051Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAt89C2051, code, buffer, record, lines);
}
