// Is89C5x: the IS89C51A, IS89C52A, IS89LV51A and IS89LV52A 8051 flash chips in
// parallel mode, through a design of their own ("p51dip40.bit", or "p51plcc44.bit"
// on the 44-pin adapter). Device-line keyword "IS89C52".
//
// These chips take command bytes: the command goes on the data bus and a low
// pulse on P2.6 (pin 27) strobes it in; a second bus byte (the data, or the
// confirm code 0xD0) follows and ALE/PROG (pin 30) starts the action. Reads use
// the block read after the read command.
#include <algorithm>
#include <iterator>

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
  int32_t vccMv;
};

constexpr SubTypeRow kTypeRows[] = {
    {"Exit", 0, 0},
    {"IS89C51A", 0x0FFF, 5000},
    {"IS89C52A", 0x1FFF, 5000},
    {"IS89LV51A 3.3v", 0x0FFF, 3300},
    {"IS89LV52A 3.3v", 0x1FFF, 3300},
};

struct ModuleState : ModuleCallState {
  uint8_t addressLow = 0;
  const SubTypeRow* row = nullptr;
};

ModuleState state;

constexpr auto kGeneralLines = JoinScript(kStandardOperations, {"25,28,29,30,31,", "$end"});

// The three security bits in configuration word 0; a bit in state 1 is programmed.
const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=SB1(加密位1),v=1,l=1,b=0",
    "n=SB2(加密位2),v=1,l=1,b=1",
    "n=SB3(加密位3),v=1,l=1,b=2",
    "$end",
};

// Command codes on the data bus.
constexpr uint8_t kCommandRead = 0xC0;
constexpr uint8_t kCommandErase = 0x20;
constexpr uint8_t kCommandConfirm = 0xD0;
constexpr uint8_t kCommandAfterErase = 0xA0;
constexpr uint8_t kCommandProgram = 0x40;
constexpr uint8_t kCommandSecurityBit[] = {0x60, 0x70, 0x80};

// P2.6 strobes a command in.
constexpr int32_t kPinCommand = kPinP26;

// ---------------------------------------------------------------- private steps

// Bits 0-7 on port 0, bits 8-12 on pins 21-25: the 8 KiB rows need bit 12, which
// goes where the standard mapping puts it.
void Is89C5xSetAddress(ModuleState& st, int32_t address) { st.addressLow = PutAddressBits(address, 5); }

void Is89C5xNextAddress(ModuleState& st) { st.addressLow = StepAddressLow(st.addressLow); }

void Is89C5xEnterProgramMode() {
  RouteVccToPin(0);
  SetPinLow(kPinVcc40);
  RouteClockToPin(kPinXtal1);
  SetBusMode(kBusModeDrive);
  ReleaseXtalPins();
  RouteVppToPin(0);
  SetControlPins();
  SetPinHigh(kPinP36);
  SetPinHigh(kPinP37);
  PutCommandByte(CmdWait10ms);
  SetPinHigh(kPinCommand);
  SetPinHigh(kPinAleProg);
  SetPinLow(kPinP27);
  RouteVccToPin(vccPin);
  FlushCommands();
}

// A command byte strobed in by P2.6.
void PutCommand(uint8_t code) {
  PutDataBus(code);
  SetPinLow(kPinCommand);
  SetPinHigh(kPinCommand);
}

void Is89C5xReadCommand(ModuleState& st) {
  SetPinHigh(kPinP27);
  PutCommand(kCommandRead);
  SetPinLow(kPinP27);
  SetBusMode(kBusModeRead);
  Is89C5xSetAddress(st, 0);
}

void Is89C5xProgramByte(uint8_t value) {
  PutCommand(kCommandProgram);
  PutDataBus(value);
  SetPinLow(kPinAleProg);
  for (int i = 0; i < 5; ++i) PutCommandByte(CmdWait100us);
  SetPinHigh(kPinAleProg);
}

void Is89C5xLockCommand(uint8_t code) {
  PutCommand(code);
  PutDataBus(kCommandConfirm);
  SetPinLow(kPinAleProg);
  PutCommandByte(CmdWait1ms);
  SetPinHigh(kPinAleProg);
}

// The read command after the entry: read mode at address 0.
bool Is89C5xEnterReadMode(ModuleState& st) {
  Is89C5xEnterProgramMode();
  Is89C5xReadCommand(st);
  return true;
}

// ---------------------------------------------------------------- operations

// No power check; the flag is left as it was.
void Is89C5xErase(ModuleState& st) {
  SetAllPins(0);
  Is89C5xEnterProgramMode();
  Is89C5xSetAddress(st, 0);
  SetPinHigh(vppPin);
  SetPinHigh(kPinP27);
  SetPinHigh(kPinP27);
  SetBusMode(kBusModeDrive);
  PutDataBus(kCommandErase);
  SetPinLow(kPinCommand);
  PutCommandByte(CmdWait100us);
  SetPinHigh(kPinCommand);
  PutDataBus(kCommandConfirm);
  RouteVppToPin(vppPin);
  SetPinLow(kPinAleProg);
  PutCommandByte(CmdWaitLong);
  PutCommandByte(CmdWaitLong);
  SetPinHigh(kPinAleProg);
  PutCommandByte(CmdWait1ms);
  RouteVppToPin(0);
  PutDataBus(kCommandAfterErase);
  SetPinLow(kPinCommand);
  PutCommandByte(CmdWait100us);
  SetPinHigh(kPinCommand);
  SetPinLow(kPinP27);
  SetBusMode(kBusModeRead);
  FlushCommands();
  SuppliesOff();
}

void Is89C5xBlank(ModuleState& st) {
  CompareCodeArea([&] { return Is89C5xEnterReadMode(st); }, [&](int32_t page) { Is89C5xSetAddress(st, page); },
                  st.row->lastAddress, nullptr);
}

void Is89C5xWrite(ModuleState& st) {
  Is89C5xEnterProgramMode();
  Is89C5xSetAddress(st, 0);
  SetPinHigh(vppPin);
  SetPinHigh(kPinP27);
  RouteVppToPin(vppPin);
  if (!CheckPowerGood()) return;
  const int32_t last = st.row->lastAddress;
  for (int32_t page = 0; page <= last; page += kPageSize) {
    ShowRunProgress(page);
    Is89C5xSetAddress(st, page);
    for (int32_t i = 0; i < kPageSize; ++i) {
      Is89C5xProgramByte(st.buffer[page + i]);
      Is89C5xNextAddress(st);
    }
    FlushCommands();
  }
  ShowRunProgress(-1);
  SuppliesOff();
}

// The entry is made twice; at a mismatch only VCC goes off.
void Is89C5xVerify(ModuleState& st) {
  Is89C5xEnterProgramMode();
  Is89C5xEnterProgramMode();
  Is89C5xReadCommand(st);
  if (!ComparePages([&](int32_t page) { Is89C5xSetAddress(st, page); }, 0, st.row->lastAddress + 1, st.buffer)) {
    RouteVccToPin(0);
    return;
  }
  SuppliesOff();
  errorFlag = 0;
  ShowRunProgress(-1);
}

// The security bits whose grid rows are in state 1, in order.
void Is89C5xLock(ModuleState& st) {
  Is89C5xEnterProgramMode();
  RouteVppToPin(vppPin);
  SetPinHigh(kPinP27);
  for (int32_t bit = 0; bit < 3; ++bit) {
    if ((st.record[0] >> bit) & 1) Is89C5xLockCommand(kCommandSecurityBit[bit]);
  }
  RouteClockToPin(0);
  SuppliesOff();
}

// No power check.
void Is89C5xRead(ModuleState& st) {
  ReadCodeArea([&] { return Is89C5xEnterReadMode(st); }, [&](int32_t page) { Is89C5xSetAddress(st, page); },
               st.buffer, st.row->lastAddress);
}

// ---------------------------------------------------------------- init and emitter

InitResult Is89C5xInit(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr) {
    return InitResult::Refused;
  }
  ShowPackagePicture();
  if (OnAdapter44()) {
    UseSocketPackage({"p51plcc44.bit", 20, 42, 33, 0xFFull << 32 | 0x7FEFFDFFu});
  } else {
    UseSocketPackage({"p51dip40.bit", 20, 40, 31, 0xFFull << 32 | 0xFFFFFFFFu});
  }
  RouteGndToPin(gndPin);
  SetVccVoltage(st.row->vccMv);
  SetVppVoltage(5000);
  return InitResult::Bound;
}

// No data area and no contact test.
void Is89C5xOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress});
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, Is89C5xErase},
    {OpBlank, Is89C5xBlank},
    {OpWrite, Is89C5xWrite},
    {OpVerify, Is89C5xVerify},
    {OpLock, Is89C5xLock},
    {OpRead, Is89C5xRead},
};

constexpr ModuleDefinition<ModuleState> kIs89C5x = {
    "Is89C5x", &state, Is89C5xInit, Is89C5xOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kIs89C5x, Is89C5xCommand, RowNames(kTypeRows));

}  // namespace

int32_t Is89C5xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kIs89C5x, code, buffer, record, lines);
}
