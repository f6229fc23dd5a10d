// Msu295x: the MSU2951 to MSU2958 8051 flash chips in parallel mode, clocked by
// the module itself on XTAL1, with VPP at 0 mV routed to EA/VPP around the
// operations. Device-line keyword "MSU2958".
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

constexpr SmRow kTypeRows[] = {
    {"Exit", 0},
    {"1: MSU2951", 0x0FFF},
    {"2: MSU2952", 0x1FFF},
    {"3: MSU2953", 0x1FFF},
    {"4: MSU2954", 0x3FFF},
    {"5: MSU2955", 0x3FFF},
    {"6: MSU2956", 0x5FFF},
    {"7: MSU2957", 0x5FFF},
    {"8: MSU2958", 0x7FFF},
};

constexpr auto kGeneralLines = JoinScript(kStandardOperations, {"25,28,29,30,31,", "$Radio1:01,Era Delay(擦除延迟)"},
                                          {"0.5 秒", "1  秒", "2  秒", "$end"});

// The erase delay choice (option word 128): 0.5 s, 1 s, 2 s in 100 ms waits.
constexpr int32_t kEraseDelayWord = 128;
constexpr int32_t kEraseWaits[] = {5, 10, 20};

// ---------------------------------------------------------------- private steps

void Msu295xSetup(SmState&) {
  DisablePinDrivers();
  RouteGndToPin(gndPin);
  ReleasePin(vccPin, true);
  VccOff();
  RouteClockToPin(0);
  ReleasePin(kPinXtal2, true);
  ReleasePin(kPinXtal1, false);
  L(19);
  Bus(kBusModeRead);
  L(19);
  VccOn();
  H(17);
  H(30);
  L(29);
  L(10);
  L(11);
  L(12);
  L(13);
  L(14);
  L(15);
  H(31);
  L(9);
  H(9);
  Times(48, [] {
    H(19);
    Nop();
    L(19);
    Nop();
  });
  F();
}

void Msu295xProgramByte(SmState&, uint8_t value) {
  D(value);
  L(30);
  L(17);
  H(17);
  H(30);
  W100us();
}

// "S, L29 H30 L30, VPP on, PWR": the read mode of Blank and Verify.
bool Msu295xReadMode(SmState& st) {
  S(st);
  L(29);
  H(30);
  L(30);
  VppOn();
  return Pwr();
}

// ---------------------------------------------------------------- operations

void Msu295xRead(SmState& st) {
  S(st);
  L(29);
  H(30);
  L(30);
  H(17);
  VppOn();
  if (!Pwr()) return;
  F();
  ReadPageLoop(st);
  VppOff();
  VccOff();
}

// A clearing pass with 0x00 on the bus, then the erase pass with 0xFF held for
// the chosen delay. VCC stays routed, and the last pin levels stay queued.
void Msu295xErase(SmState& st) {
  S(st);
  A(st, 0);
  Bus(kBusModeDrive);
  D(0x00);
  H(29);
  L(30);
  L(17);
  H(17);
  W1ms();
  H(30);
  L(29);
  F();

  S(st);
  if (!Pwr()) return;
  A(st, 0);
  Bus(kBusModeDrive);
  D(0xFF);
  H(29);
  L(30);
  L(17);
  H(17);
  Times(kEraseWaits[ChoiceIndex(st.record, kEraseDelayWord, 3)], WL);
  F();
  H(30);
  L(29);
  ShowRunProgress(-1);
}

void Msu295xBlank(SmState& st) {
  if (!Msu295xReadMode(st)) return;
  CompareWithEndings(
      st, st.row->lastAddress, nullptr,
      [] {
        VppOff();
        VccOff();
      },
      [] {
        VppOff();
        VccOff();
      });
}

// A byte that differs routes VPP, then VCC, off, as Blank's does.
void Msu295xVerify(SmState& st) {
  if (!Msu295xReadMode(st)) return;
  CompareWithEndings(
      st, st.row->lastAddress, st.buffer,
      [] {
        VppOff();
        VccOff();
      },
      [] {
        VppOff();
        VccOff();
      });
}

void Msu295xWrite(SmState& st) {
  S(st);
  H(14);
  H(15);
  Bus(kBusModeDrive);
  H(29);
  VppOn();
  if (!Pwr()) return;
  WritePageLoop(st);
  VppOff();
  VccOff();
}

void Msu295xLock(SmState& st) {
  S(st);
  VppOn();
  if (!Pwr()) return;
  Bus(kBusModeDrive);
  D(0xFF);
  A(st, 0);
  L(10);
  L(11);
  L(12);
  L(13);
  L(16);
  L(14);
  H(15);
  H(29);
  L(30);
  L(17);
  H(17);
  Times(3, W100us);
  H(30);
  H(29);
  Times(2, W10ms);
  VppOff();
  VccOff();
}

// ---------------------------------------------------------------- module

constexpr SmTraits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .levels = {{.vpp = true, .millivolts = 0}, {.vpp = false, .millivolts = 5000}},
    .setup = Msu295xSetup,
    .programByte = Msu295xProgramByte,
};

SmState state;

InitResult Msu295xInit(SmState& st) { return SmInit(st, kTraits); }

constexpr ModuleOperation<SmState> kOperations[] = {
    {OpErase, Msu295xErase},   {OpBlank, Msu295xBlank}, {OpWrite, Msu295xWrite},
    {OpVerify, Msu295xVerify}, {OpLock, Msu295xLock},   {OpRead, Msu295xRead},
};

constexpr ModuleDefinition<SmState> kMsu295x = {
    "Msu295x", &state, Msu295xInit, SmDescribe, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kMsu295x, Msu295xCommand, RowNames(kTypeRows));

}  // namespace

int32_t Msu295xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kMsu295x, code, buffer, record, lines);
}
