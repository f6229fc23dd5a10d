// At89S5x: the AT89S51, AT89S52 and AT89S53 in parallel high-voltage mode through
// the 40-pin parallel design. Device-line keyword "AT89S5X".
//
// On the 40-pin parallel engine (parallel_engine.h) as At89C5x, but: address bits
// 14 and 15 on pins 14 and 15; every entry into programming mode sets VCC to 5 V
// and checks the power; Read, Blank, Write, Lock and the identification start
// with a reset pulse; Blank also drives pins 14 and 15 low; bytes framed by P2.7
// in blocks of 32; Verify sets VCC to 5 V again at its end; the identification
// is the first byte of three signature pages; Erase holds the chip in erase mode
// for one second; the lock bits are pulsed without a power check between them.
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
    {"1: AT89S51", 0x0FFF},
    {"2: AT89S52", 0x1FFF},
    {"3: AT89S53", 0x2FFF},
};

// Its own texts of the lock choice.
constexpr const char* kLockChoice[] = {
    "$Radio1:01,Lock(加密方式)", "No MOVC(禁止MOVC指令)", "No read(禁止读)", "No ext(禁止外部程序)",
};
constexpr auto kGeneralLines =
    JoinScript(kStandardOperations, {"25,29,30,31,"}, kLockChoice, kParallelSpeedChoice, {"$end"});

// Mode pins P2.6, P2.7, P3.3, P3.6, P3.7, then the address pins 14 and 15, which
// Blank alone drives low with the mode.
constexpr int32_t kModePins[] = {kPinP26, kPinP27, kPinP33, kPinP36, kPinP37, kPinP34, kPinP35};
constexpr const char* kModeErase = "HLHLL";
constexpr const char* kModeLock = "H.H..";
constexpr int32_t kLockBitPins[] = {kPinP27, kPinP36, kPinP37};
constexpr const char* kLockBitLevels[] = {"HHH", "HLL", "LHL"};

// Erase holds erase mode for 100 x 10 ms.
constexpr int32_t kEraseTicks = 100;

// ---------------------------------------------------------------- hooks and own handlers

// False when the power check fails: the operation stops.
bool At89S5xEnterProgramMode(ParallelState&) {
  RouteGndToPin(gndPin);
  SetVccVoltage(5000);
  PutCommandByte(CmdWaitLong);
  RouteVccToPin(vccPin);
  StartProgramClock();
  return CheckPowerGood();
}

void At89S5xErase(ParallelState& st) {
  if (!EnterProgramMode(st)) return;
  SetVccVoltage(5000);
  FlushCommands();
  RouteVccToPin(vccPin);
  SetMode(st, kModeErase);
  FlushCommands();
  RouteVppToPin(vppPin);
  if (!CheckPowerGood()) return;
  SetPinLow(kPinAleProg);
  SetPinHigh(kPinAleProg);
  for (int32_t tick = 1; tick <= kEraseTicks; ++tick) {
    ShowRunProgress(st.lastAddress / kEraseTicks * tick);
    PutCommandByte(CmdWait10ms);
    FlushCommands();
  }
  RouteVccToPin(0);
  RouteVccToPin(vccPin);
  SetPinLow(kPinAleProg);
  SetPinHigh(kPinAleProg);
  FlushCommands();
  ShowRunProgress(-1);
  SuppliesOff();
  errorFlag = 0;
}

void At89S5xLockBit(int32_t bit) {
  SetPinLevels(kLockBitPins, kLockBitLevels[bit]);
  RouteVppToPin(vppPin);
  PutCommandByte(CmdWait10ms);
  SetPinLow(kPinAleProg);
  PutCommandByte(CmdWait100us);
  SetPinHigh(kPinAleProg);
  PutCommandByte(CmdWait10ms);
  RouteVppToPin(0);
}

void At89S5xLock(ParallelState& st) {
  ResetPulse();
  if (!EnterProgramMode(st)) return;
  SetBusMode(kBusModeDrive);
  SetAddress(st, 0);
  SetMode(st, kModeLock);
  SetVccVoltage(5000);
  const int32_t choice = static_cast<int32_t>(st.record[kLockChoiceWord]);
  const int32_t bits = LockBitCount(choice);
  for (int32_t bit = 0; bit < bits; ++bit) At89S5xLockBit(bit);
  SetVccVoltage(5000);
  if (choice != 0) errorFlag = 0;
  RouteVccToPin(0);
}

// ---------------------------------------------------------------- traits and module

constexpr ParallelTraits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .configGroups = kOneGroupWithoutRows,
    // On the 44-pin adapter the contact test also covers socket pins 33-42 and 48.
    .adapter44MaskHigh = 0x83FF,
    .initLevels = {{SupplyKind::Vcc, 5000}, {SupplyKind::Vpp, 0}, {SupplyKind::Vpp, 12000}},
    .addressBit14Pin = kPinP34,
    .addressBit15Pin = kPinP35,
    .modePins = kModePins,
    .modes = {.read = "LLLHH", .blank = "LLLHHLL", .write = "LHHHH", .erase = kModeErase, .id = "LLLLL"},
    .enterProgramMode = At89S5xEnterProgramMode,
    .resetPulse = true,
    .queryId = QuerySignaturePages,
    .programByte = ProgramByteFramedByP27,
    .byteWait = {CmdWait100us, 1, 1},
    .writeBlock = 32,
    .writeReleasedPin = kPinP30,
    .waitBeforeWrite = true,
    .vccAfterVerify = 5000,
};

ParallelState state;

InitResult At89S5xInit(ParallelState& st) { return ParallelInit(st, kTraits); }

constexpr ModuleOperation<ParallelState> kOperations[] = {
    {OpErase, At89S5xErase}, {OpBlank, ParallelBlank}, {OpWrite, ParallelWrite},    {OpVerify, ParallelVerify},
    {OpLock, At89S5xLock},   {OpRead, ParallelRead},   {OpReadId, ParallelReadId},
};

constexpr ModuleDefinition<ParallelState> kAt89S5x = {
    "At89S5x", &state, At89S5xInit, ParallelDescribe, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kAt89S5x, At89S5xCommand, RowNames(kTypeRows));

}  // namespace

int32_t At89S5xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAt89S5x, code, buffer, record, lines);
}
