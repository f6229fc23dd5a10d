// At89C5x: the 40-pin AT89C51/52/55, AT89LV51/52, AT80F51/52 and the AT87F51/52
// OTP chips in parallel high-voltage mode, through the 40-pin parallel design.
// Device-line keyword "P89C51".
//
// The full member of the 40-pin parallel engine (parallel_engine.h): address bit
// 14 on pin 10, mode pins P2.6, P2.7, P3.3, P3.6, P3.7; bytes written one at a
// time, each pulse lengthened by the speed choice and closed by a P2.7 pulse;
// blocks of 16 bytes; Blank stops at a protected chip, Write at another chip;
// the lock bits programmed one pulse each, with a power check before each.
//
// The shape of a module on an engine, top to bottom: its rows, its script tables,
// its own mode levels, its hooks and own handlers, its traits row, its state, its
// init, its operation table, its definition and, last, the entry, which hands
// every call to the module runner.
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/parallel/parallel_engine.h"

namespace {

using namespace mcs51;
using namespace mcs51::parallel;

constexpr ParallelRow kTypeRows[] = {
    {"Exit", 0},
    {"1: AT89C51", 0x0FFF},
    {"2: AT89LV51", 0x0FFF},
    {"3: AT89C52", 0x1FFF},
    {"4: AT89LV52", 0x1FFF},
    {"5: AT89C55", 0x4FFF},
    {"6: AT80F51", 0x0FFF},
    {"7: AT80F52", 0x1FFF},
    // The OTP rows are handled exactly like the flash rows, erase included.
    {"8: AT87F51(OTP)", 0x0FFF},
    {"9: AT87F52(OTP)", 0x1FFF},
};

constexpr auto kGeneralLines =
    JoinScript(kStandardOperations, {"25,29,30,31,"}, kAt89LockChoice, kParallelSpeedChoice, {"$end"});

// Mode pins P2.6, P2.7, P3.3, P3.6, P3.7.
constexpr int32_t kModePins[] = {kPinP26, kPinP27, kPinP33, kPinP36, kPinP37};
constexpr const char* kModeLock = "HLH..";
// Lock bits 1, 2 and 3 on P2.7, P3.6, P3.7.
constexpr int32_t kLockBitPins[] = {kPinP27, kPinP36, kPinP37};
constexpr const char* kLockBitLevels[] = {"HHH", "HLL", "LHL"};

// ---------------------------------------------------------------- hooks and own handlers

bool At89C5xEnterProgramMode(ParallelState&) {
  SetBusMode(kBusModeDrive);
  ReleasePin(kPinP34, 1);
  RouteGndToPin(gndPin);
  RouteVccToPin(vccPin);
  StartProgramClock();
  return true;
}

// The byte on the bus; pin 30 low for the byte wait; a P2.7 pulse; pin 30 high.
void At89C5xProgramByte(ParallelState& st, uint8_t value) {
  PutDataBus(value);
  SetPinLow(kPinAleProg);
  const int32_t waits = ByteWaitCount(st);
  for (int32_t i = 0; i < waits; ++i) PutCommandByte(CmdWait1ms);
  SetPinHigh(kPinP27);
  SetPinLow(kPinP27);
  SetPinHigh(kPinAleProg);
}

void At89C5xLockBit(int32_t bit) {
  SetPinLevels(kLockBitPins, kLockBitLevels[bit]);
  FlushCommands();
  RouteVppToPin(vppPin);
  if (!CheckPowerGood()) return;
  PutCommandByte(CmdWait1ms);
  SetPinLow(kPinAleProg);
  PutCommandByte(CmdWait10ms);
  SetPinHigh(kPinAleProg);
  for (int i = 0; i < 4; ++i) PutCommandByte(CmdWait1ms);
  RouteVppToPin(0);
}

// The lock bits of the lock choice, in order, each with its own VPP pulse.
void At89C5xLock(ParallelState& st) {
  EnterProgramMode(st);
  SetBusMode(kBusModeDrive);
  ReleaseXtalPins();
  if (!CheckPowerGood()) return;
  SetAddress(st, 0);
  SetMode(st, kModeLock);
  const int32_t bits = LockBitCount(static_cast<int32_t>(st.record[kLockChoiceWord]));
  for (int32_t bit = 0; bit < bits; ++bit) At89C5xLockBit(bit);
  RouteVccToPin(0);
}

// ---------------------------------------------------------------- traits and module

constexpr ParallelTraits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .configGroups = kOneGroupWithoutRows,
    .initLevels = {{SupplyKind::Vcc, 5000}, {SupplyKind::Vpp, 0}, {SupplyKind::Vpp, 12000}},
    .addressBit14Pin = kPinP30,
    .modePins = kModePins,
    .modes = {.read = "LL.HH", .write = "LL.HH", .erase = "HLHLL", .id = "LL.LL"},
    .enterProgramMode = At89C5xEnterProgramMode,
    .queryId = QuerySignatureBlock,
    .blankCheck = ChipNotProtected,
    .writeCheck = IdentificationPasses,
    .protectedMessage = "May be the chip protected! *器件可能加了密!",
    .idMismatchMessage = "Type error!*错误的型号!",
    .idClearsError = true,
    .programByte = At89C5xProgramByte,
    .byteWait = {CmdWait1ms, 2, 1},
    .writeBlock = 16,
    .writeReleasedPin = kPinP34,
    .writeSetsAddress = true,
    .eraseStrobe = {.low = {2, {CmdWait10ms, CmdWaitLong}}, .high = {}},
    .vccBeforeVerify = 5000,
};

ParallelState state;

InitResult At89C5xInit(ParallelState& st) { return ParallelInit(st, kTraits); }

constexpr ModuleOperation<ParallelState> kOperations[] = {
    {OpErase, ParallelErase}, {OpBlank, ParallelBlank}, {OpWrite, ParallelWrite},    {OpVerify, ParallelVerify},
    {OpLock, At89C5xLock},    {OpRead, ParallelRead},   {OpReadId, ParallelReadId},
};

constexpr ModuleDefinition<ParallelState> kAt89C5x = {
    "At89C5x", &state, At89C5xInit, ParallelDescribe, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kAt89C5x, At89C5xCommand, RowNames(kTypeRows));

}  // namespace

int32_t At89C5xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAt89C5x, code, buffer, record, lines);
}
