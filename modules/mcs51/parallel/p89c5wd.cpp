// P89C5Wd: one row for any 40-pin AT89/AT87 flash chip of the AT89C5x kind, its
// size taken from the device line ("fla="), in parallel high-voltage mode through
// the DIP40 design. Device-line keyword "P89C5WD".
//
// On the 40-pin parallel engine (parallel_engine.h) as At89C5x, but: the DIP40
// design only; address bit 14 on pin 14; the entry routes VCC off and drives its
// pin low first; bytes framed by P2.7 in blocks of 32, EA/VPP driven low while
// writing; Blank and Verify make no power check; the identification is the first
// byte of three signature pages; Erase runs four rounds with the VPP test pin on
// VCC's pin and checks the lock bits after it; Lock retries up to five times
// until a lock bit reads back; ReadConfig logs the lock bits.
#include <string>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/parallel/parallel_engine.h"

namespace {

using namespace mcs51;
using namespace mcs51::parallel;

// The only row; its size comes from "fla=" at every init.
constexpr ParallelRow kTypeRows[] = {
    {"0: AT89/87", 0},
};

constexpr auto kGeneralLines =
    JoinScript(kStandardOperations, {"25,30,31,"}, kAt89LockChoice, kParallelSpeedChoice, {"$end"});

// Mode pins P2.6, P2.7, P3.3, P3.6, P3.7.
constexpr int32_t kModePins[] = {kPinP26, kPinP27, kPinP33, kPinP36, kPinP37};
constexpr const char* kModeErase = "HLHLL";
constexpr const char* kModeLock = "H.H..";
constexpr const char* kModeLockRead = "HHLHL";
constexpr int32_t kLockBitPins[] = {kPinP27, kPinP36, kPinP37};
constexpr const char* kLockBitLevels[] = {"HHH", "HLL", "LHL"};

constexpr int32_t kEraseRounds = 4;
constexpr int32_t kLockAttempts = 5;

// ---------------------------------------------------------------- hooks and own handlers

// GND stays routed from the init.
bool P89C5WdEnterProgramMode(ParallelState&) {
  RouteVccToPin(0);
  SetPinLow(vccPin);
  RouteVccToPin(vccPin);
  ReleasePin(kPinXtal2, 1);
  RouteClockToPin(kPinXtal1);
  RouteVppToPin(0);
  SetControlPins();
  SetBusMode(kBusModeRead);
  FlushCommands();
  return true;
}

// Lock bits 1-3 (data bits 2-4 of the lock-bit read); non-zero = locked.
uint8_t P89C5WdReadLockBits(ParallelState& st) {
  EnterProgramMode(st);
  SetBusMode(kBusModeRead);
  SetAddress(st, 0);
  SetMode(st, kModeLockRead);
  ReadReply256(replyBuffer);
  RouteVccToPin(0);
  return replyBuffer[0] & 0x1C;
}

void P89C5WdLockBit(int32_t bit) {
  SetPinLevels(kLockBitPins, kLockBitLevels[bit]);
  PutCommandByte(CmdWaitLong);
  RouteVppToPin(vppPin);
  PutCommandByte(CmdWait10ms);
  SetPinLow(kPinAleProg);
  PutCommandByte(CmdWait100us);
  SetPinHigh(kPinAleProg);
  PutCommandByte(CmdWait10ms);
  RouteVppToPin(0);
}

void P89C5WdErase(ParallelState& st) {
  EnterProgramMode(st);
  SetBusMode(kBusModeDrive);
  SetMode(st, kModeErase);
  SetPinHigh(kPinVcc40);
  RouteVccToPin(0);
  for (int32_t round = 1; round <= kEraseRounds; ++round) {
    ShowRunProgress(st.lastAddress / kEraseRounds * round);
    SetVppTestPin(kPinVcc40);
    PutCommandByte(CmdWait10ms);
    FlushCommands();
    RouteVppToPin(vppPin);
    SetPinLow(kPinAleProg);
    SetPinHigh(kPinAleProg);
    for (int i = 0; i < 15; ++i) PutCommandByte(CmdWait10ms);
    FlushCommands();
    RouteVppToPin(0);
    SetVppTestPin(0);
    PutCommandByte(CmdWaitLong);
    FlushCommands();
  }
  if (P89C5WdReadLockBits(st) != 0) {
    errorFlag = 1;
    LogLine("Erase error! you had to do again.*擦除失败!需要重新操作。");
  }
}

void P89C5WdLock(ParallelState& st) {
  const int32_t bits = LockBitCount(static_cast<int32_t>(st.record[kLockChoiceWord]));
  for (int32_t attempt = 0; attempt < kLockAttempts; ++attempt) {
    EnterProgramMode(st);
    SetVppTestPin(kPinVcc40);
    SetBusMode(kBusModeDrive);
    SetAddress(st, 0);
    SetMode(st, kModeLock);
    for (int32_t bit = 0; bit < bits; ++bit) P89C5WdLockBit(bit);
    SetVppTestPin(0);
    if (P89C5WdReadLockBits(st) != 0) {
      // The attempts that failed before this one.
      if (attempt > 0) LogLine(std::to_string(attempt));
      return;
    }
    RouteVccToPin(0);
  }
  errorFlag = 1;
  LogLine("Lock error!*加密失败!");
}

void P89C5WdReadConfig(ParallelState& st) { LogLine(FormatText("Lock= %02x", P89C5WdReadLockBits(st))); }

// ---------------------------------------------------------------- traits and module

constexpr ParallelTraits kTraits = {
    .rows = kTypeRows,
    .sizeKey = "fla=",
    .generalLines = kGeneralLines,
    .configGroups = kOneGroupWithoutRows,
    .dip40Only = true,
    .initLevels = {{SupplyKind::Vcc, 5000}, {SupplyKind::WaitLong, 0}, {SupplyKind::Vpp, 12000}},
    .addressBit14Pin = kPinP34,
    .modePins = kModePins,
    .modes = {.read = "LLLHH", .write = "LHHHH", .erase = kModeErase, .id = "LLLLL"},
    .enterProgramMode = P89C5WdEnterProgramMode,
    .comparesCheckPower = false,
    .queryId = QuerySignaturePages,
    .programByte = ProgramByteFramedByP27,
    .byteWait = {CmdWait100us, 2, 2},
    .writeBlock = 32,
    .writeReleasedPin = kPinP30,
    .eaLowWhileWriting = true,
};

ParallelState state;

InitResult P89C5WdInit(ParallelState& st) { return ParallelInit(st, kTraits); }

constexpr ModuleOperation<ParallelState> kOperations[] = {
    {OpErase, P89C5WdErase}, {OpBlank, ParallelBlank},   {OpWrite, ParallelWrite},
    {OpVerify, ParallelVerify}, {OpLock, P89C5WdLock},   {OpRead, ParallelRead},
    {OpReadId, ParallelReadId}, {OpReadConfig, P89C5WdReadConfig},
};

constexpr ModuleDefinition<ParallelState> kP89C5Wd = {
    "P89C5Wd", &state, P89C5WdInit, ParallelDescribe, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kP89C5Wd, P89C5WdCommand, RowNames(kTypeRows));

}  // namespace

int32_t P89C5WdCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kP89C5Wd, code, buffer, record, lines);
}
