// At89S8253: the AT89S8253 (12 KiB code flash, 2 KiB data EEPROM) in parallel
// high-voltage mode through the 40-pin parallel design. Device-line keyword
// "AT89S8253".
//
// On the 40-pin parallel engine (parallel_engine.h), but: modes are selected with
// P3.3-P3.7 (pins 13-17) and address bits 14 and 15 go to P2.6 and P2.7 (pins 27
// and 28); the entry sets the code-read mode and address 0 itself; VPP is routed
// in every operation; the data EEPROM lies in the code buffer right after the
// code (buffer address = chip address) and is read and verified after it. Code
// is written in pages of 64 bytes and the data EEPROM in pages of 32, each page
// strobed into the chip and followed by one 10 ms wait. Erase, Lock and the
// configuration program one byte in their mode: 0xFF, the lock byte and the fuse
// byte from configuration words 1 and 0 of the grid.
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
    {"1: AT89S8253 12Kx8", 0x2FFF},
};

// clang-format off
const char* const kGeneralLines[] = {
    "$Fonc:",
    "21 Erase",
    "22 Blank",
    "23 Write",
    "25 Config",
    "24 Verify",
    "26 Security",
    "$DisTool:",
    "30,31,",
    "$end",
};
// clang-format on

// Word 1 holds the lock byte (LB1-LB3), word 0 the fuse byte.
const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=LB1(加密方式),v=0,a=1,b=0",
    "n=LB2(加密方式),v=0,a=1,b=1",
    "n=LB3(加密方式),v=1,a=1,b=2",
    "n=ISP,v=0,a=0,b=0,0=允许ISP,1=禁止ISP",
    "n=Clock,v=1,a=0,b=1,0=6 Clock,1=12 Clock",
    "n=UsrRowPrgEn,v=1,a=0,b=2",
    "n=Ext Clock En,v=1,a=0,b=3",
    "$end",
};

constexpr int32_t kFuseWord = 0;
constexpr int32_t kLockWord = 1;

// Mode pins P3.3, P3.4, P3.5, P3.6, P3.7.
constexpr int32_t kModePins[] = {kPinP33, kPinP34, kPinP35, kPinP36, kPinP37};
constexpr const char* kModeCodeRead = "LLHHH";  // also the entry's mode
constexpr const char* kModeCodeWrite = "LHHHH";
constexpr const char* kModeDataWrite = "LHLHH";
constexpr const char* kModeErase = "HLHLL";
constexpr const char* kModeSignature = "LLHLL";
constexpr const char* kModeLockWrite = "HLHHL";
constexpr const char* kModeFuseWrite = "LHHLH";
constexpr const char* kModeFuseRead = "HHHLH";

constexpr int32_t kDataSize = 2048;
constexpr int32_t kCodePage = 64;
constexpr int32_t kDataPage = 32;

// ---------------------------------------------------------------- hooks and own handlers

bool At89S8253EnterProgramMode(ParallelState& st) {
  SetBusMode(kBusModeRead);
  RouteClockToPin(kPinXtal1);
  PutCommandByte(CmdWait10ms);
  ReleasePin(kPinXtal2, 1);
  RouteGndToPin(gndPin);
  SetPinHigh(kPinRst);
  PutCommandByte(CmdWait10ms);
  SetPinHigh(kPinAleProg);
  SetPinHigh(kPinEaVpp);
  SetPinLow(kPinPsen);
  RouteVccToPin(vccPin);
  SetMode(st, kModeCodeRead);
  SetAddress(st, 0);
  FlushCommands();
  return true;
}

// The chip collects the page: no wait per byte.
void At89S8253ProgramByte(ParallelState&, uint8_t value) {
  PutDataBus(value);
  SetPinLow(kPinAleProg);
  SetPinHigh(kPinAleProg);
}

// The signature bytes at 0x30 and 0x31.
bool At89S8253QueryId(ParallelState& st) {
  EnterProgramMode(st);
  RouteVppToPin(vppPin);
  SetAddress(st, 0);
  SetMode(st, kModeSignature);
  ReadReply256(replyBuffer);
  chipId[0] = replyBuffer[0x30];
  chipId[1] = replyBuffer[0x31];
  SuppliesOff();
  return true;
}

// One byte strobed in, then 10 ms, then the supplies off.
void At89S8253ProgramOneByte(ParallelState& st, uint8_t value) {
  ProgramByte(st, value);
  PutCommandByte(CmdWait10ms);
  SuppliesOff();
}

// A run of pages written from the buffer: each page set, its bytes strobed in, 10 ms.
void At89S8253WritePages(ParallelState& st, int32_t from, int32_t to, int32_t pageSize) {
  for (int32_t page = from; page < to; page += pageSize) {
    ShowRunProgress(page);
    SetAddress(st, page);
    for (int32_t i = 0; i < pageSize; ++i) {
      ProgramByte(st, st.buffer[page + i]);
      NextAddress(st);
    }
    PutCommandByte(CmdWait10ms);
    FlushCommands();
  }
}

void At89S8253Write(ParallelState& st) {
  if (!IdentificationPasses(st)) return;
  EnterProgramMode(st);
  RouteVppToPin(vppPin);
  if (!CheckPowerGood()) return;
  SetBusMode(kBusModeDrive);
  FlushCommands();
  const int32_t dataStart = st.lastAddress + 1;
  SetMode(st, kModeCodeWrite);
  At89S8253WritePages(st, 0, dataStart, kCodePage);
  SetMode(st, kModeDataWrite);
  At89S8253WritePages(st, dataStart, dataStart + kDataSize, kDataPage);
  FlushCommands();
  ShowRunProgress(-1);
  SuppliesOff();
}

void At89S8253Erase(ParallelState& st) {
  EnterProgramMode(st);
  SetAddress(st, 0);
  RouteVppToPin(vppPin);
  SetMode(st, kModeErase);
  ProgramByte(st, 0xFF);
  for (int i = 0; i < 10; ++i) PutCommandByte(CmdWait10ms);
  SuppliesOff();
}

void At89S8253Lock(ParallelState& st) {
  EnterProgramMode(st);
  RouteVppToPin(vppPin);
  SetMode(st, kModeLockWrite);
  SetBusMode(kBusModeDrive);
  At89S8253ProgramOneByte(st, static_cast<uint8_t>(st.record[kLockWord] & 0xFF));
}

void At89S8253WriteConfig(ParallelState& st) {
  EnterProgramMode(st);
  SetBusMode(kBusModeDrive);
  RouteVppToPin(vppPin);
  SetMode(st, kModeFuseWrite);
  At89S8253ProgramOneByte(st, static_cast<uint8_t>(st.record[kFuseWord] & 0xFF));
}

void At89S8253ReadConfig(ParallelState& st) {
  EnterProgramMode(st);
  RouteVppToPin(vppPin);
  SetAddress(st, 0);
  SetMode(st, kModeFuseRead);
  ReadReply256(replyBuffer);
  SuppliesOff();
  LogLine(FormatText("Fuse = %02x", replyBuffer[0]));
  st.record[kFuseWord] = replyBuffer[0];
}

// ---------------------------------------------------------------- traits and module

constexpr ParallelTraits kTraits = {
    .rows = kTypeRows,
    .dataSize = kDataSize,
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
    .initLevels = {{SupplyKind::Vpp, 12000}, {SupplyKind::Vcc, 3300}},
    .addressBit14Pin = kPinP26,
    .addressBit15Pin = kPinP27,
    .modePins = kModePins,
    .modes = {.read = kModeCodeRead, .dataRead = "LLLHH"},
    .enterProgramMode = At89S8253EnterProgramMode,
    .entrySetsAddress = true,
    .readsWithVpp = true,
    .queryId = At89S8253QueryId,
    .idLine = "MFA = %02x,%02x",
    .blankCheck = IdentificationPasses,
    .writeCheck = IdentificationPasses,
    .idMismatchMessage = "Chip type error!*错误的型号!",
    .programByte = At89S8253ProgramByte,
};

ParallelState state;

InitResult At89S8253Init(ParallelState& st) { return ParallelInit(st, kTraits); }

constexpr ModuleOperation<ParallelState> kOperations[] = {
    {OpErase, At89S8253Erase},   {OpBlank, ParallelBlank}, {OpWrite, At89S8253Write},
    {OpVerify, ParallelVerify},  {OpWriteConfig, At89S8253WriteConfig}, {OpLock, At89S8253Lock},
    {OpRead, ParallelRead},      {OpReadId, ParallelReadId}, {OpReadConfig, At89S8253ReadConfig},
};

constexpr ModuleDefinition<ParallelState> kAt89S8253 = {
    "At89S8253", &state, At89S8253Init, ParallelDescribe, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kAt89S8253, At89S8253Command, RowNames(kTypeRows));

}  // namespace

int32_t At89S8253Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAt89S8253, code, buffer, record, lines);
}
