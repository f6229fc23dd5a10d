// Eeprom93Sxx: the Microwire EEPROMs 93S46, 93S56 and 93S66 (x16) in an 8-pin DIP
// on the Microwire design, with a program-enable input PE (chip pin 6, socket pin
// 22) held high for every write and a protect register selected by PRE (chip pin
// 7, socket pin 23). Device-line keyword "ST93S"; "vcc=" sets the supply, "wrt="
// the wait after each word.
//
// A row of the Microwire engine (microwire_engine.h) for Read, Verify, Blank and
// Write, with its own start of every operation and word write; Erase (the
// write-all command), Lock (the protect register written), the register read
// and Unprotect are its own. Unprotect is answered but no script offers it.
#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"
#include "modules/memory/memory_entries.h"
#include "modules/memory/microwire/microwire_engine.h"

namespace {

using namespace memory::microwire;

constexpr MicrowireRow kTypeRows[] = {
    {"Exit", 0, 0, 0},
    {"1: 93S46    64x16", 6, 16, 127},
    {"2: 93S56  128x16", 8, 16, 255},
    {"3: 93S66    256x16", 8, 16, 511},
};

// PE is the engine's ORG line, PRE its pin-7 line.
constexpr int32_t kPinPe = kDesignPins.org;
constexpr int32_t kPinPre = kDesignPins.pin7;
constexpr int32_t kPinCs = kDesignPins.cs;

constexpr int32_t kEraseWaits = 10;
constexpr int32_t kLockWaits = 50;
// The protect-register enable and clear headers of Unprotect, 11 bits each.
constexpr uint32_t kProtectEnable = 0x4FF;
constexpr uint32_t kProtectClear = 0x7FF;
// The address whose READ with PRE high gives the protect register.
constexpr int32_t kRegisterAddress = 255;

const char* const kGeneralLines[] = {"$Fonc:", "23 Write", "24 Verify", "$DisTool:", "25,28,30,31,", "$end"};

// Every pin high, DI driven, DO an input, PRE, SK, CS and PE low, ground and VCC.
void Eeprom93SxxPrepare(MicrowireState&) {
  SetAllPins(1);
  ReleasePin(kDesignPins.di, false);
  ReleasePin(kDesignPins.dout, true);
  SetPinLow(kPinPre);
  SetPinLow(kDesignPins.sk);
  SetPinLow(kPinCs);
  SetPinLow(kPinPe);
  RouteGndToPin(kDesignPins.gnd);
  RouteVccToPin(kDesignPins.vcc);
  FlushCommands();
}

// PE frames the write; the wait is "wrt=" units; no ready polling.
void Eeprom93SxxWriteWord(MicrowireState& st, int32_t word, uint32_t value) {
  SetPinHigh(kPinPe);
  SetPinHigh(kPinCs);
  MwSendOpcode(st, kMwWrite);
  MwSendBits(st, static_cast<uint32_t>(word), st.row->addrBits);
  MwSendBits(st, value, 16);
  SetPinLow(kPinCs);
  SetPinLow(kPinPe);
  QueueDelayTicks(st.writeDelay);
  FlushCommands();
}

constexpr MicrowireTraits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .bytesPerWord = 2,
    .readProgressEndsAtLast = true,
    .progressEndsAtLast = true,
    .prepare = Eeprom93SxxPrepare,
    .writeWord = Eeprom93SxxWriteWord,
};

MicrowireState state;

// The write-all command fills the chip with 0xFFFF: its sub-code 01 in the two
// highest address bits.
void Eeprom93SxxErase(MicrowireState& st) {
  if (!MwStart(st)) return;
  SetPinHigh(kPinCs);
  MwSpecialCommand(st, kMwEnableWrite);
  SetPinHigh(kPinPe);
  SetPinHigh(kPinCs);
  MwSendOpcode(st, kMwSpecial);
  MwSendBits(st, st.row->addrBits == 6 ? 0x10 : 0x40, st.row->addrBits);
  MwSendBits(st, 0xFFFF, 16);
  SetPinLow(kPinPe);
  SetPinLow(kPinCs);
  MwSpecialCommand(st, kMwDisableWrite);
  for (int32_t i = 0; i < kEraseWaits; ++i) PutCommandByte(CmdWaitLong);
  FlushCommands();
  RouteVccToPin(0);
}

// The protect register written, without a power check: its enable, then the
// write of the protect address 16. The chip takes both only with PRE and PE high,
// each instruction framed by CS; they stay high until the write has been taken.
void Eeprom93SxxLock(MicrowireState& st) {
  Eeprom93SxxPrepare(st);
  SetPinHigh(kPinPe);
  SetPinHigh(kPinCs);
  SetPinHigh(kPinPre);
  MwSendOpcode(st, kMwSpecial);
  MwSendBits(st, 0xFF, 8);
  SetPinLow(kPinCs);
  SetPinHigh(kPinCs);
  MwSendOpcode(st, kMwWrite);
  MwSendBits(st, 0x10, st.row->addrBits);
  SetPinLow(kPinCs);
  SetPinHigh(kPinCs);
  SetPinLow(kPinPe);
  SetPinLow(kPinPre);
  QueueDelayTicks(kLockWaits);
  SetPinLow(kPinCs);
  FlushCommands();
  RouteVccToPin(0);
}

// The protect register's high byte in the log; PRE stays high until the next
// operation's start.
void Eeprom93SxxReadRegister(MicrowireState& st) {
  if (!MwStart(st)) return;
  SetPinHigh(kPinPre);
  const uint32_t value = MwReadWord(st, kRegisterAddress);
  LogLine(FormatText("Register=%04x", value >> 8));
  RouteVccToPin(0);
}

// The protect register cleared, without a power check.
void Eeprom93SxxUnprotect(MicrowireState& st) {
  Eeprom93SxxPrepare(st);
  SetPinHigh(kPinPe);
  SetPinHigh(kPinCs);
  SetPinHigh(kPinPre);
  MwSendBits(st, kProtectEnable, 11);
  SetPinLow(kPinCs);
  SetPinHigh(kPinCs);
  MwSendBits(st, kProtectClear, 11);
  SetPinLow(kPinCs);
  SetPinHigh(kPinCs);
  QueueDelayTicks(st.writeDelay);
  FlushCommands();
  MwSpecialCommand(st, kMwDisableWrite);
  RouteVccToPin(0);
}

InitResult Eeprom93SxxInit(MicrowireState& st) {
  if (!MicrowireBindRow(st, kTraits)) return InitResult::Refused;
  const int32_t vcc = GetDeviceParam("vcc=");
  SetVccVoltage(vcc > 0 ? vcc : 5000);
  LoadFpgaBitstream("p93cxxx.bit");
  ShowDipPlacement(8);
  const int32_t delay = GetDeviceParam("wrt=");
  st.writeDelay = delay > 0 ? delay : 10;
  return InitResult::Bound;
}

constexpr ModuleOperation<MicrowireState> kOperations[] = {
    {OpUnprotect, Eeprom93SxxUnprotect}, {OpErase, Eeprom93SxxErase}, {OpBlank, MicrowireBlank},
    {OpWrite, MicrowireWrite},           {OpVerify, MicrowireVerify}, {OpLock, Eeprom93SxxLock},
    {OpRead, MicrowireRead},             {OpReadConfig, Eeprom93SxxReadRegister},
};

constexpr ModuleDefinition<MicrowireState> kEeprom93Sxx = {
    "Eeprom93Sxx", &state, Eeprom93SxxInit, MicrowireDescribe, kGeneralLines, kOperations,
};

constexpr int32_t kUnscripted[] = {OpUnprotect};
const bool registered = RegisterModule(kEeprom93Sxx, Eeprom93SxxCommand, RowNames(kTypeRows), kUnscripted);

}  // namespace

int32_t Eeprom93SxxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEeprom93Sxx, code, buffer, record, lines);
}
