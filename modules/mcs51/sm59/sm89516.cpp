// Sm89516: the SM8908 to SM89516A 8051 flash chips in parallel mode with 12 V on
// EA/VPP, six mode pins on P3.0-P3.5. Device-line keyword "SM89516".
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

// Rows leave out the erase pulse count, since Sm89516Erase times every size alike; the last
// address still bounds Blank and Verify and scales the erase bar.
constexpr SmRow kTypeRows[] = {
    {"Exit", 0},
    {"1: SMxxx  4K", 0x0FFF},
    {"2: SM8908  8K", 0x1FFF},
    {"3: SMxxx  8K", 0x1FFF},
    {"4: SM8954A  16K", 0x3FFF},
    {"5: SM8958A  32K", 0x7FFF},
    {"6: SM89516A 64K", 0xFFFF},
};

constexpr auto kGeneralLines =
    JoinScript(kStandardOperations, {"25,28,29,30,31,", "$Radio1:00,Delay(写延迟)"}, kSm89DelayItems, {"$end"});

// ---------------------------------------------------------------- private steps

// Pins 10..15 = bits 0..5.
void Sm89516ModePins(int32_t value) {
  // Bits above 5 are dropped, so 0xFF raises all six pins; 23 (binary 010111) raises pins 10, 11,
  // 12 and 14 and lowers 13 and 15.
  for (int32_t bit = 0; bit < 6; ++bit) SetPinLevel((value >> bit) & 1, kPinP30 + bit);
}

void Sm89516Setup(SmState& st) {
  // Everything starts low, and the mode pins and pin 31 go high before power arrives; the low-high
  // step on pin 9 follows VccOn.
  SetAllPins(false);
  ReleasePin(kPinVcc40, true);
  VccOff();
  RouteClockToPin(0);
  ReleasePin(kPinXtal2, true);
  RouteClockToPin(kPinXtal1);
  Bus(kBusModeRead);
  M(st, 0xFF);
  H(31);
  VccOn();
  L(9);
  H(9);
  H(29);
  L(30);
  W10ms();
  F();
}

void Sm89516ProgramByte(SmState& st, uint8_t value) {
  // Pin 30 low is the whole program pulse and StrobeDelay its width; the mode pins stay put
  // between bytes.
  D(value);
  L(30);
  StrobeDelay(st);
  H(30);
}

// ---------------------------------------------------------------- operations

void Sm89516Read(SmState& st) {
  // The voltage is set ahead of S because setup switches VCC on. Read, Blank and Verify use 4.4 V,
  // the other three 5.0 V, so each operation sets its own and none relies on the one before.
  Vcc(4400);
  S(st);
  M(st, 0xFF);
  L(29);
  if (!Pwr()) return;
  F();
  ReadPageLoop(st);
  VccOff();
  H(29);
}

// Pin 30 held low about 1001 ms, the queue sent every 1 ms so that the bar moves
// in thousandths of the code area.
void Sm89516Erase(SmState& st) {
  Vcc(5000);
  S(st);
  Bus(kBusModeDrive);
  M(st, 30);
  H(29);
  H(31);
  H(29);
  H(30);
  VppOn();
  if (!Pwr()) return;
  L(30);
  for (int32_t i = 0; i <= 1000; ++i) {
    // The division comes first and drops the remainder: 0xFFFF / 1000 is 65, so the bar ends at
    // 65000, not 65535.
    ShowRunProgress(st.row->lastAddress / 1000 * i);
    W1ms();
    F();
  }
  H(30);
  VppOff();
  VccOff();
}

void Sm89516Blank(SmState& st) {
  Vcc(4400);
  S(st);
  if (!Pwr()) return;
  M(st, 0xFF);
  L(29);
  CompareWithEndings(
      st, st.row->lastAddress, nullptr,
      [] {
        VppOff();
        VccOff();
      },
      [] { VccOff(); });
}

void Sm89516Verify(SmState& st) {
  Vcc(4400);
  S(st);
  M(st, 0xFF);
  L(29);
  if (!Pwr()) return;
  CompareWithEndings(st, st.row->lastAddress, st.buffer, [] { VccOff(); }, [] { VccOff(); });
}

void Sm89516Write(SmState& st) {
  Vcc(5000);
  S(st);
  // Mode 23 is in place before VPP comes on, and mode 0 replaces it before VPP goes off.
  M(st, 23);
  H(29);
  H(30);
  Bus(kBusModeDrive);
  A(st, 0);
  H(31);
  VppOn();
  if (!Pwr()) return;
  WritePageLoop(st);
  M(st, 0);
  VppOff();
  VccOff();
}

// No power check.
void Sm89516Lock(SmState& st) {
  Vcc(5000);
  S(st);
  A(st, 0);
  Bus(kBusModeDrive);
  M(st, 15);
  H(29);
  H(30);
  VppOn();
  L(30);
  // Pin 30 gives the 300 us lock pulse here, while mode 15 stays on the pins.
  Times(3, W100us);
  H(30);
  VppOff();
  VccOff();
}

// ---------------------------------------------------------------- module

constexpr SmTraits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .levels = {{.vpp = false, .millivolts = 5000}, {.vpp = true, .millivolts = 12000}},
    .setup = Sm89516Setup,
    .modePins = Sm89516ModePins,
    .programByte = Sm89516ProgramByte,
};

// One state serves every operation through kSm89516, so what Sm89516Init binds is what they find
// in st.
SmState state;

InitResult Sm89516Init(SmState& st) { return SmInit(st, kTraits); }

constexpr ModuleOperation<SmState> kOperations[] = {
    {OpErase, Sm89516Erase},   {OpBlank, Sm89516Blank}, {OpWrite, Sm89516Write},
    {OpVerify, Sm89516Verify}, {OpLock, Sm89516Lock},   {OpRead, Sm89516Read},
};

constexpr ModuleDefinition<SmState> kSm89516 = {
    "Sm89516", &state, Sm89516Init, SmDescribe, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kSm89516, Sm89516Command, RowNames(kTypeRows));

}  // namespace

int32_t Sm89516Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kSm89516, code, buffer, record, lines);
}
