// Msu2964: the 64 KiB MSU2964 8051 flash chip (and its smaller settings) driven by
// bus command cycles: chip erase and every byte write are preceded by the unlock
// cycles 0xAA at 0x5555 and 0x55 at 0x2AAA. In this design the low address byte
// travels through the data-bus put and the value through port 0; bytes are read
// with the bus sample in blocks of 64. Device-line keyword "MSU2964".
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
    {"1:MSU2964    64K", 0xFFFF},
    {"2:MSU2964as32K 32K", 0x7FFF},
    {"3:MSU2964as16K 16K", 0x3FFF},
    {"4:MSU2964as8K  8K", 0x1FFF},
    {"5:MSU2964as4K  4K", 0x0FFF},
};

constexpr auto kGeneralLines = JoinScript(kStandardOperations, {"25,28,29,30,31,", "$Radio1:01,Era Delay(擦除延迟)"},
                                          {"1  Second", "2  Second", "3  Second", "$end"});

// The erase delay choice (option word 128): 1, 2 or 3 s in 100 ms waits.
constexpr int32_t kEraseDelayWord = 128;
constexpr int32_t kEraseWaits[] = {10, 20, 30};

constexpr int32_t kBlockSize = 64;

// ---------------------------------------------------------------- private steps

// Port 0 cleared, bits 8-15 on pins 21..28, the low byte on the data bus.
void Msu2964SetAddress(SmState& st, int32_t address) {
  PutPortCommand(0, 0);
  for (int32_t bit = 8; bit < 16; ++bit) SetPinLevel((address >> bit) & 1, kAddressHighFirstPin + bit - 8);
  st.addressLow = static_cast<uint8_t>(address & 0xFF);
  D(st.addressLow);
}

void Msu2964NextAddress(SmState& st) {
  ++st.addressLow;
  D(st.addressLow);
}

// The value on port 0, strobed by pin 30 low around a pulse of pin 17.
void Msu2964WriteCycle(uint8_t value) {
  PutPortCommand(0, value);
  L(30);
  L(17);
  H(17);
  H(30);
}

// A command cycle C(a, v).
void C(SmState& st, int32_t address, uint8_t value) {
  Msu2964SetAddress(st, address);
  Msu2964WriteCycle(value);
}

void Msu2964Setup(SmState&) {
  RouteGndToPin(gndPin);
  ReleasePin(kPinVcc40, true);
  VccOff();
  RouteClockToPin(0);
  ReleasePin(kPinXtal2, true);
  ReleasePin(kPinXtal1, true);
  RouteClockToPin(kPinXtal1);
  Bus(1);
  VccOn();
  SetAllPins(false);
  H(17);
  H(30);
  L(29);
  L(10);
  L(11);
  L(12);
  L(13);
  H(14);
  H(15);
  H(16);
  H(17);
  H(31);
  L(9);
  H(9);
  F();
}

// 64 bytes at the address: a bus sample per address, two CmdNop, the reply.
void Msu2964ReadBlock(SmState& st, int32_t address, uint8_t* target) {
  Msu2964SetAddress(st, address);
  Times(kBlockSize, [&] {
    PutCommandByte(CmdSampleBus);
    Msu2964NextAddress(st);
  });
  PutCommandPair(CmdNop, CmdNop);
  ReadReply64(target);
}

// The clearing step before an erase.
void Msu2964ClearStep(SmState& st) {
  S(st);
  VppOn();
  for (int32_t pin = 1; pin <= 8; ++pin) ReleasePin(pin, false);
  PutPortCommand(0, 0);
  Msu2964SetAddress(st, 0);
  H(10);
  L(11);
  L(12);
  H(13);
  H(14);
  H(15);
  H(16);
  H(30);
  H(29);
  L(30);
  L(17);
  W1ms();
  H(17);
  H(30);
  L(29);
  Times(2, W1ms);
  VppOff();
  VccOff();
}

// "S, L29 H30 L30, VPP on, PWR, block reads compared": Blank and Verify.
void Msu2964Compare(SmState& st, const uint8_t* expected) {
  S(st);
  L(29);
  H(30);
  L(30);
  VppOn();
  if (!Pwr()) return;
  for (int32_t block = 0; block < st.row->lastAddress; block += kBlockSize) {
    Msu2964ReadBlock(st, block, replyBuffer);
    const int32_t at = FirstMismatch(replyBuffer, expected ? expected + block : nullptr, kBlockSize);
    if (at >= 0) {
      RecordMismatch(block + at, replyBuffer[at]);
      ShowRunProgress(errorAddress);
      VppOff();
      VccOff();
      return;
    }
  }
  errorFlag = 0;
  ShowRunProgress(-1);
  VppOff();
  VccOff();
}

// ---------------------------------------------------------------- operations

void Msu2964Read(SmState& st) {
  S(st);
  L(29);
  H(30);
  L(30);
  H(17);
  VppOn();
  VppOn();
  if (!Pwr()) return;
  for (int32_t block = 0; block < st.row->lastAddress; block += kBlockSize) {
    ShowRunProgress(block);
    Msu2964ReadBlock(st, block, st.buffer + block);
  }
  ShowRunProgress(-1);
  VppOff();
  VccOff();
  F();
}

void Msu2964Blank(SmState& st) { Msu2964Compare(st, nullptr); }

void Msu2964Verify(SmState& st) { Msu2964Compare(st, st.buffer); }

// VPP and VCC stay routed.
void Msu2964Erase(SmState& st) {
  Msu2964ClearStep(st);
  S(st);
  Bus(0);
  VppOn();
  if (!Pwr()) return;
  H(29);
  C(st, 0x5555, 0xAA);
  C(st, 0x2AAA, 0x55);
  C(st, 0x5555, 0x80);
  C(st, 0x5555, 0xAA);
  C(st, 0x2AAA, 0x55);
  C(st, 0x5555, 0x10);
  Times(kEraseWaits[ChoiceIndex(st.record, kEraseDelayWord, 3)], WL);
  L(29);
  F();
}

// Four command cycles per byte, flushed once per 256 bytes.
void Msu2964Write(SmState& st) {
  S(st);
  if (!Pwr()) return;
  Bus(0);
  L(29);
  for (int32_t page = 0; page < st.row->lastAddress; page += kPageSize) {
    ShowRunProgress(page);
    for (int32_t j = 0; j < kPageSize; ++j) {
      const int32_t address = page + j;
      H(29);
      C(st, 0x5555, 0xAA);
      C(st, 0x2AAA, 0x55);
      C(st, 0x5555, 0xA0);
      C(st, address, st.buffer[address]);
      L(29);
    }
    F();
  }
  ShowRunProgress(-1);
  VppOff();
  VccOff();
}

void Msu2964Lock(SmState& st) {
  S(st);
  RouteClockToPin(0);
  ReleasePin(kPinXtal1, false);
  H(19);
  VppOn();
  if (!Pwr()) return;
  Bus(0);
  PutPortCommand(0, 0);
  Msu2964SetAddress(st, 0);
  L(10);
  H(11);
  L(12);
  H(13);
  H(14);
  H(15);
  H(16);
  H(30);
  H(29);
  L(30);
  L(17);
  Times(3, W100us);
  H(17);
  H(30);
  L(29);
  Times(2, W10ms);
  F();
  VppOff();
  VccOff();
  F();
}

// ---------------------------------------------------------------- module

constexpr SmTraits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .levels = {{.vpp = true, .millivolts = 5000}, {.vpp = false, .millivolts = 5000}},
    .levelsBeforeDesign = true,
    .setup = Msu2964Setup,
};

SmState state;

InitResult Msu2964Init(SmState& st) { return SmInit(st, kTraits); }

constexpr ModuleOperation<SmState> kOperations[] = {
    {OpErase, Msu2964Erase},   {OpBlank, Msu2964Blank}, {OpWrite, Msu2964Write},
    {OpVerify, Msu2964Verify}, {OpLock, Msu2964Lock},   {OpRead, Msu2964Read},
};

constexpr ModuleDefinition<SmState> kMsu2964 = {
    "Msu2964", &state, Msu2964Init, SmDescribe, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kMsu2964, Msu2964Command, RowNames(kTypeRows));

}  // namespace

int32_t Msu2964Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kMsu2964, code, buffer, record, lines);
}
