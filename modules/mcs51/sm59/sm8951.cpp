// Sm8951: the SM8951A to SM89516 8051 flash chips in parallel mode with 12 V on
// EA/VPP, the erase held for a row's count of pulses. Device-line keyword "SM8951".
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/sequence_notation.h"
#include "modules/mcs51/sm59/sm59_engine.h"

namespace {

using namespace mcs51;
using namespace mcs51::sm59;
using namespace mcs51::notation;

// The 16 and 32 KiB rows cover their parts' sizes, as their names and erase-pulse
// counts say.
constexpr SmRow kTypeRows[] = {
    {"Exit", 0, 0},
    {"1: SM8951A 4K", 0x0FFF, 8},
    {"2: SM8952A 8K", 0x1FFF, 8},
    {"3: SM8954C 16K", 0x3FFF, 16},
    {"4: SM8958C  32", 0x7FFF, 32},
    {"5: SM89516  64K", 0xFFFF, 64},
};

constexpr auto kGeneralLines =
    JoinScript(kStandardOperations, {"25,28,29,30,31,", "$Radio1:01,Delay(写延迟)"}, kSm89DelayItems, {"$end"});

// ---------------------------------------------------------------- private steps

void Sm8951Setup(SmState&) {
  // Control pins get their levels before VccOn, so the chip powers up with them defined. The
  // low-high step on pin 9 comes only once power is on, and F sends the queue after a 10 ms wait.
  DisablePinDrivers();
  RouteGndToPin(gndPin);
  ReleasePin(kPinVcc40, true);
  VccOff();
  RouteClockToPin(0);
  ReleasePin(kPinXtal2, true);
  RouteClockToPin(kPinXtal1);
  Bus(kBusModeRead);
  H(30);
  H(29);
  H(15);
  H(10);
  H(11);
  H(12);
  H(13);
  H(14);
  L(16);
  L(17);
  H(31);
  VccOn();
  L(9);
  H(9);
  W10ms();
  F();
}

// Pin 10 = bit 0, pin 11 = bit 1, pin 12 = bit 2.
void Sm8951ModePins(int32_t value) {
  // Bits above 2 are ignored: 3 raises pins 10 and 11 and lowers pin 12, 0 lowers all three.
  SetPinLevel(value & 1, kPinP30);
  SetPinLevel(value & 2, kPinP31);
  SetPinLevel(value & 4, 12);
}

// The value is on the bus before a strobe moves. StrobeDelay is spent with pin 11 high and pins 15
// and 30 low; pin 11 falls first to end it, then pin 30 is pulsed and left low.
void Sm8951ProgramByte(SmState& st, uint8_t value) {
  D(value);
  H(11);
  L(30);
  L(15);
  StrobeDelay(st);
  L(11);
  H(30);
  L(30);
  H(15);
}

// "S, H15 H30 L30 L29, M 0": the read mode of Read, Blank and Verify.
void Sm8951ReadMode(SmState& st) {
  H(15);
  H(30);
  L(30);
  L(29);
  M(st, 0);
}

// ---------------------------------------------------------------- operations

void Sm8951Read(SmState& st) {
  S(st);
  Sm8951ReadMode(st);
  if (!Pwr()) return;
  F();
  ReadPageLoop(st);
  VccOff();
}

// Two passes, each holding the erase mode for the row's pulses of 24 ms.
void Sm8951Erase(SmState& st) {
  S(st);
  Bus(kBusModeDrive);
  F();
  A(st, 0xFFFF);
  D(0xFF);
  H(13);
  H(14);
  H(15);
  H(29);
  L(30);
  H(31);
  VppOn();
  if (!Pwr()) return;
  // The time grows with the row: 16 pulses of 24 ms make 384 ms a pass and 768 ms in all, 64
  // pulses 1536 ms and 3072 ms.
  Times(2, [&] {
    L(13);
    L(15);
    Times(st.row->erasePulses, [&] {
      M(st, 1);
      Times(24, W1ms);
      M(st, 0);
      // Sending after each pulse keeps the queue down to one pulse's commands instead of a whole
      // pass.
      F();
    });
    H(13);
    H(15);
  });
  VppOff();
  VccOff();
}

void Sm8951Blank(SmState& st) {
  S(st);
  if (!Pwr()) return;
  Sm8951ReadMode(st);
  // Null takes the place of Verify's buffer. Both endings cut VCC, so the chip is not left powered
  // whatever the comparison finds.
  CompareWithEndings(
      st, st.row->lastAddress, nullptr,
      [] {
        VppOff();
        VccOff();
      },
      [] { VccOff(); });
}

void Sm8951Verify(SmState& st) {
  S(st);
  Sm8951ReadMode(st);
  if (!Pwr()) return;
  CompareWithEndings(st, st.row->lastAddress, st.buffer, [] { VccOff(); }, [] { VccOff(); });
}

void Sm8951Write(SmState& st) {
  S(st);
  L(15);
  H(29);
  H(30);
  H(13);
  H(14);
  Bus(kBusModeDrive);
  A(st, 0);
  // Mode 2 raises pin 11 alone; Sm8951ProgramByte lowers it after its delay and raises it again
  // for each byte.
  M(st, 2);
  H(31);
  VppOn();
  if (!Pwr()) return;
  WritePageLoop(st);
  M(st, 0);
  VppOff();
  VccOff();
  WL();
  F();
}

void Sm8951Lock(SmState& st) {
  S(st);
  A(st, 0);
  Bus(kBusModeDrive);
  D(0xFF);
  VppOn();
  if (!Pwr()) return;
  H(29);
  H(13);
  H(14);
  L(30);
  L(15);
  // Mode 3 itself is the lock pulse: with pins 15 and 30 already low, pins 10 and 11 stay high for
  // 3 x 100 us = 300 us until mode 0 drops them.
  M(st, 3);
  Times(3, W100us);
  M(st, 0);
  H(30);
  H(15);
  VppOff();
  VccOff();
}

// ---------------------------------------------------------------- module

constexpr SmTraits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .levels = {{.vpp = false, .millivolts = 5000}, {.vpp = true, .millivolts = 12000}},
    .setup = Sm8951Setup,
    .modePins = Sm8951ModePins,
    .programByte = Sm8951ProgramByte,
};

SmState state;

InitResult Sm8951Init(SmState& st) { return SmInit(st, kTraits); }

constexpr ModuleOperation<SmState> kOperations[] = {
    {OpErase, Sm8951Erase},   {OpBlank, Sm8951Blank}, {OpWrite, Sm8951Write},
    {OpVerify, Sm8951Verify}, {OpLock, Sm8951Lock},   {OpRead, Sm8951Read},
};

constexpr ModuleDefinition<SmState> kSm8951 = {
    "Sm8951", &state, Sm8951Init, SmDescribe, kGeneralLines, kOperations,
};

// The bool exists so that registration runs during static initialisation; kSm8951 is constexpr and
// ready by then.
const bool registered = RegisterModule(kSm8951, Sm8951Command, RowNames(kTypeRows));

}  // namespace

int32_t Sm8951Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kSm8951, code, buffer, record, lines);
}
