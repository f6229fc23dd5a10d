// At89S8252: the AT89S8252, AT89LS8252 and AT89LS53 in parallel high-voltage mode
// through the 40-pin parallel design. Device-line keyword "AT89X8252".
//
// On the 40-pin parallel engine (parallel_engine.h) as At89C5x, but: no address
// bit above 13 is driven; every entry into programming mode sets VCC to 5 V and
// VPP to 12 V; reads and the identification run with VPP routed and the
// identification ends with every pin driven high; Blank stops silently at a
// protected chip, Write logs both identifications before comparing them; bytes
// framed by P2.7. Lock writes lock bytes rather than single bits, and the
// configuration byte (the ISP-disable bit) is written and read from
// configuration word 0.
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
    {"1: AT89S8252", 0x27FF},
    {"2: AT89LS8252", 0x1FFF},
    {"3: AT89LS53", 0x2FFF},
};

// The configuration write is listed; no speed choice.
constexpr auto kGeneralLines = JoinScript(
    {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "25 Config", "24 Verify", "26 Security", "$DisTool:", "30,31,"},
    kAt89LockChoice, {"$end"});

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=ISP(ISP),v=1,a=0,b=0,0=允许ISP,1=禁止ISP",
    "$end",
};

// Mode pins P2.6, P2.7, P3.3, P3.6, P3.7.
constexpr int32_t kModePins[] = {kPinP26, kPinP27, kPinP33, kPinP36, kPinP37};
constexpr const char* kModeLock = "H.H..";
constexpr const char* kModeLockByte = "HL.HL";
constexpr const char* kModeConfigWrite = "LHHLH";
constexpr const char* kModeConfigRead = "HH.LH";

// The lock bytes of each lock choice, in the order they are written.
struct LockBytes {
  int32_t count;
  uint8_t bytes[3];
};
constexpr LockBytes kLockBytes[] = {{1, {0x7F}}, {2, {0x80, 0x40}}, {3, {0x80, 0x40, 0x20}}};

// ---------------------------------------------------------------- hooks and own handlers

bool At89S8252EnterProgramMode(ParallelState&) {
  RouteGndToPin(gndPin);
  SetVccVoltage(5000);
  SetVppVoltage(12000);
  SetBusMode(kBusModeDrive);
  RouteVccToPin(vccPin);
  StartProgramClock();
  return true;
}

void At89S8252Lock(ParallelState& st) {
  EnterProgramMode(st);
  SetBusMode(kBusModeDrive);
  ReleaseXtalPins();
  SetAddress(st, 0);
  SetMode(st, kModeLock);
  const int32_t choice = static_cast<int32_t>(st.record[kLockChoiceWord]);
  const LockBytes& lock = kLockBytes[LockBitCount(choice) - 1];
  for (int32_t i = 0; i < lock.count; ++i) {
    PutDataBus(lock.bytes[i]);
    PutCommandByte(CmdWait100us);
    SetMode(st, kModeLockByte);
    RouteVppToPin(vppPin);
    if (!CheckPowerGood()) return;
    StrobeAleProg({.low = {2, {CmdWait10ms, CmdWait10ms}}, .high = {2, {CmdWait1ms, CmdWait1ms}}});
    RouteVppToPin(0);
  }
  if (choice != 0) errorFlag = 0;
  SuppliesOff();
}

void At89S8252WriteConfig(ParallelState& st) {
  EnterProgramMode(st);
  SetBusMode(kBusModeDrive);
  SetMode(st, kModeConfigWrite);
  RouteVppToPin(vppPin);
  if (!CheckPowerGood()) return;
  PutDataBus(static_cast<uint8_t>(st.record[0] & 0xFF));
  StrobeAleProg({.low = {1, {CmdWait10ms}}, .high = {}});
  SuppliesOff();
  errorFlag = 0;
}

void At89S8252ReadConfig(ParallelState& st) {
  EnterProgramMode(st);
  SetBusMode(kBusModeRead);
  SetControlPins();
  SetMode(st, kModeConfigRead);
  RouteVppToPin(vppPin);
  if (!CheckPowerGood()) return;
  SetAddress(st, 0);
  ReadReply256(replyBuffer);
  st.record[0] = replyBuffer[0];
  SuppliesOff();
  LogLine(FormatText("ISP Config = %02x", replyBuffer[0]));
}

// ---------------------------------------------------------------- traits and module

constexpr ParallelTraits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
    .initLevels = {{SupplyKind::Vcc, 4400}, {SupplyKind::Vpp, 12000}},
    .modePins = kModePins,
    .modes = {.read = "LL.HH", .write = "LH.HH", .erase = "HLHLL", .id = "LL.LL"},
    .enterProgramMode = At89S8252EnterProgramMode,
    .readsWithVpp = true,
    .queryId = QuerySignatureBlock,
    .idEndsWithPinsHigh = true,
    .blankCheck = ChipNotProtected,  // silent
    .writeCheck = IdentificationPasses,
    .idComparisonLine = true,
    .idClearsError = true,
    .programByte = ProgramByteFramedByP27,
    .byteWait = {CmdWait1ms, 2, 0},
    .writeBlock = 16,
    .writeReleasedPin = kPinP34,
    .writeSetsAddress = true,
    .eraseStrobe = {.low = {1, {CmdWait10ms}}, .high = {1, {CmdWaitLong}}},
};

ParallelState state;

InitResult At89S8252Init(ParallelState& st) { return ParallelInit(st, kTraits); }

constexpr ModuleOperation<ParallelState> kOperations[] = {
    {OpErase, ParallelErase},   {OpBlank, ParallelBlank}, {OpWrite, ParallelWrite},
    {OpVerify, ParallelVerify}, {OpWriteConfig, At89S8252WriteConfig}, {OpLock, At89S8252Lock},
    {OpRead, ParallelRead},     {OpReadId, ParallelReadId}, {OpReadConfig, At89S8252ReadConfig},
};

constexpr ModuleDefinition<ParallelState> kAt89S8252 = {
    "At89S8252", &state, At89S8252Init, ParallelDescribe, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kAt89S8252, At89S8252Command, RowNames(kTypeRows));

}  // namespace

int32_t At89S8252Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAt89S8252, code, buffer, record, lines);
}
