// Flash29Fxxx and FlashAm29F040: 5 V byte-wide 29F flash memories in 32-pin
// packages (29F256 to 29F040 and the boot-block 29F001/002/004 T and B) with the
// JEDEC command set, on the universal parallel design. Device-line keywords "P29F"
// and "AMD29f040".
//
// One engine (jedec_flash.h) with a trait row per module; the rows differ in
// their names, the erase (Flash29Fxxx: VPP on the row's pin and 30 long waits;
// FlashAm29F040: its unprotect first, then a wait chosen from a list), the
// program wait, where the write takes its bytes (Flash29Fxxx ignores buffer
// start), the unprotect and lock of FlashAm29F040 and the identification.
// Neither script lists OpUnprotect: both modules answer it for a caller that sends
// the code by number, and FlashAm29F040 also runs its unprotect inside its erase.
#include <algorithm>
#include <iterator>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/parallel/jedec_flash.h"
#include "modules/memory/memory_designs.h"
#include "modules/memory/memory_entries.h"

namespace {

using namespace memory;

constexpr uint64_t kMask001 = SocketPinRange(6, 33) | SocketPinMask(35) | SocketPinMask(36);
constexpr uint64_t kMask32 = SocketPinRange(5, 36);

// VCC on socket pin 36; the boot-block rows take 12 V on socket pin 5 while erasing.
constexpr JedecFlashRow kFlash29FxxxRows[] = {
    {"???", 0, 0, 0, 0},
    {"29f256", 32768, 36, 0, 0},
    {"29f512", 65536, 36, 0, 0},
    {"29f010", 131072, 36, 0, kMask001},
    {"29f020", 262144, 36, 0, kMask001},
    {"29f040", 524288, 36, 0, kMask32},
    {"29f001 BX-T ", 131072, 36, 5, kMask001},
    {"29f001 BX-B ", 131072, 36, 5, kMask001},
    {"29f002 Bx-T ", 262144, 36, 5, kMask001},
    {"29f002 Bx-B ", 262144, 36, 5, kMask001},
    {"29f004 Bx-T ", 524288, 36, 5, kMask001},
    {"29f004 Bx-B ", 524288, 36, 5, kMask32},
};

constexpr JedecFlashRow kFlashAm29F040Rows[] = {
    {"???", 0, 0, 0, 0},
    {"AM29f256", 32768, 36, 0, 0},
    {"AM29f512", 65536, 36, 0, 0},
    {"AM29f010", 131072, 36, 0, kMask001},
    {"AM29f020", 262144, 36, 0, kMask001},
    {"AM29f040", 524288, 36, 0, kMask32},
    {"29f001 BX-T ", 131072, 36, 5, kMask001},
    {"29f001 BX-B ", 131072, 36, 5, kMask001},
    {"29f002 Bx-T ", 262144, 36, 5, kMask001},
    {"29f002 Bx-B ", 262144, 36, 5, kMask001},
    {"29f004 Bx-T ", 524288, 36, 5, kMask001},
    {"29f004 Bx-B ", 524288, 36, 5, kMask32},
};

struct ModuleState : JedecFlashState {
  int32_t unprotectMethod = 0;  // FlashAm29F040: "upr=" of the last init
};

// A "tmp=" of 5 routes VPP to socket pin 5 in the erase and write of Flash29Fxxx.
constexpr int32_t kTemporaryVppPin = 5;
// Option words of FlashAm29F040's lists: the erase wait and the program wait.
constexpr int32_t kEraseDelayWord = 128;
constexpr int32_t kProgramDelayWord = 129;

const char* const kFlashAm29F040Lines[] = {
    "$Fonc:",
    "21 Erase",
    "22 Blank",
    "23 Write",
    "24 Verify",
    "$DisTool:",
    "25,29,30,31,",
    "$Radio1:01,EraDelay(擦除延迟)",
    "10 Second",
    "20 Second",
    "30 Second",
    "40 Second",
    "50 Second",
    "$Radio2:02,ProDelay(写延迟)",
    "30 uS",
    "40 uS",
    "50 uS",
    "60 uS",
    "70 uS",
    "80 uS",
    "$end",
};

// ---------------------------------------------------------------- shared steps of the pair

bool TemporaryVpp() { return GetDeviceParam("tmp=") == kTemporaryVppPin; }

// The A9 unprotect pulse: A9 (socket pin 30) at the VPP level, OE# low, CE# low
// for 10 ms, then 10 ms more.
void PulseCeWithA9AtVpp() {
  SetPinHigh(kJedecPinA9);
  RouteVppToPin(kJedecPinA9);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
  PutCommandByte(CmdWait10ms);
  SetPinHigh(kParPinCe);
  PutCommandByte(CmdWait10ms);
}

// ---------------------------------------------------------------- Flash29Fxxx

void Flash29FxxxErase(ModuleState& st) {
  JedecResetPins(true);
  RouteVccToPin(st.row->vccPin);
  RouteVppToPin(st.row->vppPin);
  if (TemporaryVpp()) RouteVppToPin(kTemporaryVppPin);
  if (!CheckPowerGood()) return;
  JedecEraseBus(st);
  JedecChipErase();
  for (int i = 0; i < 30; ++i) {
    PutCommandByte(CmdWaitLong);
    FlushCommands();
  }
  RouteVppToPin(0);
  RouteVccToPin(0);
}

void Flash29FxxxBlank(ModuleState& st) {
  JedecBlank(st, {.routeGround = true, .mapping = BufferMapping::ChipAddress, .stopAboveChipEnd = false,
                  .closingProgress = st.LastAddress()});
}

void Flash29FxxxWrite(ModuleState& st) {
  if (!JedecWindowFits(st, BufferMapping::ChipAddress)) return;
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return;
  errorFlag = 0;
  SetBusMode(kParBusDrive);
  SetPinLow(kParPinCe);
  SetPinHigh(kParPinOe);
  if (TemporaryVpp()) RouteVppToPin(kTemporaryVppPin);
  JedecWriteBlocks(st, {.mapping = BufferMapping::ChipAddress, .stopAboveChipEnd = false, .waitUnits = 3});
  ShowRunProgress(-1);
  RouteVppToPin(0);
  RouteVccToPin(0);
  RouteVppToPin(0);
  RouteVccToPin(0);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
}

void Flash29FxxxVerify(ModuleState& st) {
  JedecVerify(st, {.routeGround = true, .mapping = BufferMapping::ChipAddress, .stopAboveChipEnd = false,
                   .closingProgress = -1});
}

void Flash29FxxxRead(ModuleState& st) { JedecRead(st, {.routeGround = true}); }

// The two signature bytes with A9 at high voltage, logged; nothing is compared.
void Flash29FxxxReadId(ModuleState&) { ReadChipId16(); }

// By "upr=", read at every call: 0 pulses CE# with A9 at the VPP level, 1 sets
// address 0x11240 and pulses CE# with VPP on OE# and WE#; any other value only
// switches the supplies off, as every method ends.
void Flash29FxxxUnprotect(ModuleState& st) {
  const int32_t vcc = st.row->vccPin;
  switch (GetDeviceParam("upr=")) {
    case 0:
      JedecSetAddress(st, 0);
      PutPortCommand(2, 0x00);
      PutCommandByte(CmdWait10ms);
      SetPinLow(kParPinCe);
      RouteVccToPin(vcc);
      if (!CheckPowerGood()) return;
      PulseCeWithA9AtVpp();
      break;
    case 1:
      JedecSetAddress(st, 0x11240);  // A6, A9, A12 and A16 high
      PutCommandByte(CmdWaitLong);
      RouteVccToPin(vcc);
      if (!CheckPowerGood()) return;
      SetPinHigh(kParPinOe);
      SetPinHigh(kParPinCe);
      RouteVppToPin(kParPinOe);
      RouteVppToPin(0x80 | kJedecPinWe);
      SetPinLow(kParPinCe);
      PutCommandByte(CmdWaitLong);
      SetPinHigh(kParPinCe);
      break;
    default:
      break;
  }
  RouteVppToPin(0);
  RouteVccToPin(0);
  RouteVppToPin(0);
}

InitResult Flash29FxxxInit(ModuleState& st) {
  st.row = SubTypeRowAt(kFlash29FxxxRows, selectedSubType);
  if (st.row == nullptr || st.row->size == 0) return InitResult::Refused;
  LoadFpgaBitstream("qel6620.bit");
  ShowPlacementByCode(st.row->vccPin);
  RouteGndToPin(kParPinGnd);
  SetVppVoltage(12000);
  SetVccVoltage(5000);
  return InitResult::Bound;
}

void Flash29FxxxOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  JedecDescribe(st, words, lines, kJedecFlashLines);
}

// ---------------------------------------------------------------- FlashAm29F040

// By "upr=" of the init: 1, 2 or 3 high-voltage pulse methods; every method ends
// with VPP and VCC off and the VCC pin low.
void FlashAm29F040Unprotect(ModuleState& st) {
  const int32_t vcc = st.row->vccPin;
  switch (st.unprotectMethod) {
    case 1:
      JedecSetAddress(st, 0x20);
      SetPinLow(vcc);
      RouteVccToPin(vcc);
      if (!CheckPowerGood()) return;
      SetPinLow(kParPinOe);
      SetPinHigh(kParPinCe);
      RouteVppToPin(kJedecPinWe);
      PutCommandByte(CmdWait1ms);
      RouteVppToPin(0x80 | kParPinOe);
      for (int pulse = 0; pulse < 2; ++pulse) {
        SetPinLow(kParPinCe);
        PutCommandByte(CmdWaitLong);
        SetPinHigh(kParPinCe);
        PutCommandByte(CmdWaitLong);
      }
      break;
    case 2:
      JedecSetAddress(st, 0);
      PutPortCommand(2, 0x00);
      SetPinLow(kParPinCe);
      RouteVccToPin(vcc);
      PulseCeWithA9AtVpp();
      break;
    case 3:
      JedecSetAddress(st, 0);
      PutPortCommand(2, 0xFF);
      SetPinLow(kParPinCe);
      RouteVccToPin(vcc);
      SetPinHigh(kJedecPinA9);
      RouteVppToPin(kJedecPinA9);
      RouteVppToPin(0x80 | kParPinOe);
      SetPinLow(kParPinCe);
      RouteVppToPin(0x80 | kParPinCe);
      SetPinLow(kJedecPinWe);
      PutCommandByte(CmdWait10ms);
      SetPinHigh(kJedecPinWe);
      PutCommandByte(CmdWait10ms);
      break;
    default:
      break;
  }
  RouteVppToPin(0);
  RouteVccToPin(0);
  SetPinLow(vcc);
}

void FlashAm29F040Erase(ModuleState& st) {
  errorFlag = 0;
  FlashAm29F040Unprotect(st);
  ShowRunProgress(0);
  JedecResetPins(false);
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return;
  SetPinHigh(kJedecPinWe);
  JedecEraseBus(st);
  JedecChipErase();
  // 1000 steps of (choice + 1) x 10 ms: 10 s to 50 s.
  const int32_t ticks = (ChoiceIndex(st.record, kEraseDelayWord, 5) + 1) * 10;
  const int32_t step = st.LastAddress() / 1000;
  for (int32_t i = 0; i < 1000; ++i) {
    ShowRunProgress(i * step);
    QueueDelayTicks(ticks);
    FlushCommands();
  }
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

void FlashAm29F040Blank(ModuleState& st) {
  JedecBlank(st, {.routeGround = true, .mapping = BufferMapping::Window, .stopAboveChipEnd = false,
                  .closingProgress = -1});
}

// "30 uS" to "80 uS": 3 to 8 CmdNop after each strobe.
void FlashAm29F040Write(ModuleState& st) { JedecWriteFromWindow(st, ChoiceIndex(st.record, kProgramDelayWord, 6) + 3); }

void FlashAm29F040Verify(ModuleState& st) {
  JedecVerify(st, {.routeGround = true, .mapping = BufferMapping::Window, .stopAboveChipEnd = false,
                   .closingProgress = -1});
}

// Method 1 only: A9 and OE# at high voltage and a WE# pulse.
void FlashAm29F040Lock(ModuleState& st) {
  if (st.unprotectMethod == 1) {
    JedecSetAddress(st, 0);
    RouteVccToPin(st.row->vccPin);
    if (!CheckPowerGood()) return;
    SetPinHigh(kJedecPinWe);
    SetPinLow(kParPinCe);
    RouteVppToPin(kJedecPinA9);
    RouteVppToPin(0x80 | kParPinOe);
    SetPinLow(kJedecPinWe);
    SetPinHigh(kJedecPinWe);
  }
  PutCommandByte(CmdWait10ms);
  RouteVppToPin(0);
  RouteVccToPin(0);
}

void FlashAm29F040Read(ModuleState& st) { JedecRead(st, {.routeGround = true}); }

// Manufacturer, device and protection bytes at chip addresses 0, 1 and 2, read
// with A9 at the VPP level, logged.
void FlashAm29F040ReadId(ModuleState& st) {
  JedecSetAddress(st, 0);
  RouteVccToPin(st.row->vccPin);
  RouteVppToPin(kJedecPinA9);
  if (!CheckPowerGood()) return;
  SetBusMode(kParBusRead);
  SetPinHigh(kJedecPinWe);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
  FlushCommands();
  PutCommandByte(CmdParReadBlock);
  FlushCommands();
  const bool whole = ReadRawBlock(replyBuffer, kParBlockBytes);
  RouteVppToPin(0);
  RouteVccToPin(0);
  if (!whole) return;
  LogLine(FormatText("MFG:%02x, Device:%02x, Protect:%02x", replyBuffer[0], replyBuffer[1], replyBuffer[2]));
}

InitResult FlashAm29F040Init(ModuleState& st) {
  st.row = SubTypeRowAt(kFlashAm29F040Rows, selectedSubType);
  if (st.row == nullptr || st.row->size == 0) return InitResult::Refused;
  LoadFpgaBitstream("qel6620.bit");
  ShowDipPlacement(32);
  RouteGndToPin(kParPinGnd);
  const int32_t vcc = GetDeviceParam("vcc=");
  SetVccVoltage(vcc > 0 ? vcc : 5000);
  SetVppVoltage(12000);
  st.unprotectMethod = GetDeviceParam("upr=");
  return InitResult::Bound;
}

void FlashAm29F040Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  JedecDescribe(st, words, lines, kFlashAm29F040Lines);
}

// ---------------------------------------------------------------- definitions

constexpr ModuleOperation<ModuleState> kFlash29FxxxOperations[] = {
    {OpUnprotect, Flash29FxxxUnprotect}, {OpErase, Flash29FxxxErase},   {OpBlank, Flash29FxxxBlank},
    {OpWrite, Flash29FxxxWrite},         {OpVerify, Flash29FxxxVerify}, {OpRead, Flash29FxxxRead},
    {OpReadId, Flash29FxxxReadId},
};

constexpr ModuleOperation<ModuleState> kFlashAm29F040Operations[] = {
    {OpUnprotect, FlashAm29F040Unprotect}, {OpErase, FlashAm29F040Erase}, {OpBlank, FlashAm29F040Blank},
    {OpWrite, FlashAm29F040Write},         {OpVerify, FlashAm29F040Verify}, {OpLock, FlashAm29F040Lock},
    {OpRead, FlashAm29F040Read},           {OpReadId, FlashAm29F040ReadId},
};

// Unprotect is answered although no script lists it.
constexpr int32_t kUnscriptedCodes[] = {OpUnprotect};

ModuleState flash29FxxxState;
ModuleState flashAm29F040State;

constexpr ModuleDefinition<ModuleState> kFlash29Fxxx = {
    "Flash29Fxxx",     &flash29FxxxState, Flash29FxxxInit, Flash29FxxxOptions, kJedecFlashLines,
    kFlash29FxxxOperations,
};
constexpr ModuleDefinition<ModuleState> kFlashAm29F040 = {
    "FlashAm29F040",     &flashAm29F040State, FlashAm29F040Init, FlashAm29F040Options, kFlashAm29F040Lines,
    kFlashAm29F040Operations,
};

const bool registered =
    RegisterModule(kFlash29Fxxx, Flash29FxxxCommand, RowNames(kFlash29FxxxRows), kUnscriptedCodes) &&
    RegisterModule(kFlashAm29F040, FlashAm29F040Command, RowNames(kFlashAm29F040Rows), kUnscriptedCodes);

}  // namespace

int32_t Flash29FxxxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kFlash29Fxxx, code, buffer, record, lines);
}

int32_t FlashAm29F040Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kFlashAm29F040, code, buffer, record, lines);
}
