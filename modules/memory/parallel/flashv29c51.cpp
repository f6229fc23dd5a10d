// FlashV29C51: the V29C51000, V29C51001, V29C51002 and V29C51004 flash memories
// (T and B) in 32-pin packages with the JEDEC command set, on the universal
// parallel design. Device-line keyword "V29C51004".
//
// A row of the 29F engine (jedec_flash.h): its address routine, command cycles
// and loops. Its own: the erase polls DQ7 after the first 2.5 s, protect and
// unprotect put 12 V on the control pins, ground is routed once at init, and
// there is no identification.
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

constexpr JedecFlashRow kTypeRows[] = {
    {"???", 0, 0, 0, 0},
    {"No256", 32768, 36, 0, 0},
    {"V29C51000T/B", 65536, 36, 0, SocketPinRange(8, 34)},
    {"V29C51001T/B", 131072, 36, 0, kMask001},
    {"V29C51002T/B", 262144, 36, 0, kMask001},
    {"V29C51004T/B", 524288, 36, 0, kMask001},
};

constexpr const char* kGeneralLines[] = {
    "$Fonc:",    "20 Unprotect", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Protect",
    "$DisTool:", "25,28,29,30,31,", "$end",
};

// The erase waits up to 1000 x 10 ms and polls DQ7 from the 251st wait on.
constexpr int32_t kEraseWaits = 1000;
constexpr int32_t kFirstPoll = 250;
// The level of protect and unprotect on the control pins.
constexpr int32_t kProtectVpp = 12000;
// A9 high: the address of protect and unprotect.
constexpr int32_t kProtectAddress = 0x200;

JedecFlashState state;

// The erase ends when DQ7 reads 1 or after 1000 waits, neither an error.
void FlashV29C51Erase(JedecFlashState& st) {
  JedecResetPins(true);
  RouteVccToPin(st.row->vccPin);
  RouteVppToPin(st.row->vppPin);
  if (!CheckPowerGood()) return;
  JedecEraseBus(st);
  JedecChipErase();
  // The chip is read continuously at address 0.
  SetBusMode(kParBusRead);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
  const int32_t step = st.LastAddress() / kEraseWaits;
  for (int32_t i = 0; i < kEraseWaits; ++i) {
    ShowRunProgress(i * step);
    PutCommandByte(CmdWait10ms);
    FlushCommands();
    if (i < kFirstPoll) continue;
    PutCommandByte(CmdSamplePins);
    if (ReadReply64(replyBuffer) & 0x80) break;
  }
  RouteVppToPin(0);
  RouteVccToPin(0);
}

void FlashV29C51Blank(JedecFlashState& st) {
  JedecBlank(st, {.routeGround = false, .mapping = BufferMapping::Window, .stopAboveChipEnd = false,
                  .closingProgress = -1});
}

// No program wait: the strobe is the last command of each byte.
void FlashV29C51Write(JedecFlashState& st) { JedecWriteFromWindow(st, 0); }

void FlashV29C51Verify(JedecFlashState& st) {
  JedecVerify(st, {.routeGround = false, .mapping = BufferMapping::Window, .stopAboveChipEnd = true,
                   .closingProgress = -1});
}

void FlashV29C51Read(JedecFlashState& st) { JedecRead(st, {.routeGround = false, .stopAboveChipEnd = true}); }

// "26 Protect": 12 V on A9 and OE# with a WE# pulse; no power check.
void FlashV29C51Protect(JedecFlashState& st) {
  SetVppVoltage(kProtectVpp);
  PutCommandByte(CmdWaitLong);
  PutPortCommand(2, 0xFF);
  RouteVccToPin(st.row->vccPin);
  JedecSetAddress(st, kProtectAddress);
  SetPinLow(kParPinCe);
  SetPinLow(kJedecPinWe);
  RouteVppToPin(kJedecPinA9);
  RouteVppToPin(0x80 | kParPinOe);
  SetPinHigh(kParPinOe);
  SetPinHigh(kJedecPinWe);
  SetPinHigh(kParPinCe);
  RouteVppToPin(0);
  RouteVccToPin(0);
  SetVppVoltage(0);
}

// "20 Unprotect": 12 V on OE# and A9, then on CE#, with a WE# pulse.
void FlashV29C51Unprotect(JedecFlashState& st) {
  SetVppVoltage(kProtectVpp);
  PutCommandByte(CmdWaitLong);
  PutPortCommand(2, 0x01);
  RouteVccToPin(st.row->vccPin);
  JedecSetAddress(st, kProtectAddress);
  SetPinHigh(kParPinCe);
  RouteVppToPin(kParPinOe);
  RouteVppToPin(0x80 | kJedecPinA9);
  if (!CheckPowerGood()) return;
  RouteVppToPin(kParPinCe);
  SetPinHigh(kParPinOe);
  SetPinLow(kJedecPinWe);
  SetPinHigh(kJedecPinWe);
  SetPinHigh(kParPinCe);
  RouteVppToPin(0);
  RouteVccToPin(0);
  SetVppVoltage(0);
}

// VCC from "vcc=" when it is 1800 or more, else 5000.
InitResult FlashV29C51Init(JedecFlashState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || st.row->size == 0) return InitResult::Refused;
  LoadFpgaBitstream("qel6620.bit");
  ShowPlacementByCode(st.row->vccPin);
  JedecSuppliesGroundedAtInit(VccFromDevice(1800));
  return InitResult::Bound;
}

void FlashV29C51Options(JedecFlashState& st, uint32_t* words, ScriptLines* lines) {
  JedecDescribe(st, words, lines, kGeneralLines);
}

constexpr ModuleOperation<JedecFlashState> kOperations[] = {
    {OpUnprotect, FlashV29C51Unprotect}, {OpErase, FlashV29C51Erase},   {OpBlank, FlashV29C51Blank},
    {OpWrite, FlashV29C51Write},         {OpVerify, FlashV29C51Verify}, {OpLock, FlashV29C51Protect},
    {OpRead, FlashV29C51Read},
};

constexpr ModuleDefinition<JedecFlashState> kFlashV29C51 = {
    "FlashV29C51", &state, FlashV29C51Init, FlashV29C51Options, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kFlashV29C51, FlashV29C51Command, RowNames(kTypeRows));

}  // namespace

int32_t FlashV29C51Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kFlashV29C51, code, buffer, record, lines);
}
