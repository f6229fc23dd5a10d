// FlashMx29F0x0: the 5 V flash memories MX29F010/001, MX29F020/002 and
// MX29F040/004 in 32-pin packages with the JEDEC command set, on the universal
// parallel design. Device-line keyword "MX29F".
//
// A row of the 29F engine (jedec_flash.h): its address routine, command cycles
// and loops. Its own: VPP stays at 0 V for the whole binding, the chip-erase
// command goes out ten times with about a second of waiting after each, and the
// write reads every programmed block back.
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

// One contact mask for every row: socket pins 5 and 34 are not tested.
constexpr uint64_t kMask = SocketPinRange(6, 33) | SocketPinMask(35) | SocketPinMask(36);

constexpr JedecFlashRow kTypeRows[] = {
    {"???", 0, 0, 0, 0},
    {"Mx29f010/001", 131072, 36, 0, kMask},
    {"Mx29f020/002", 262144, 36, 0, kMask},
    {"Mx29f040/004", 524288, 36, 0, kMask},
};

JedecFlashState state;

// Ten chip-erase commands, each followed by 100 waits of 10 ms.
void FlashMx29F0x0Erase(JedecFlashState& st) {
  RouteVccToPin(0);
  SetAllPins(0);
  PutCommandByte(CmdWaitLong);
  RouteVccToPin(st.row->vccPin);
  RouteVppToPin(st.row->vppPin);
  if (!CheckPowerGood()) return;
  SetBusMode(kParBusDrive);
  JedecSetAddress(st, 0);
  ShowRunProgress(0);
  const int32_t step = st.LastAddress() / 10;
  for (int32_t i = 1; i <= 10; ++i) {
    ShowRunProgress(i * step);
    SetBusMode(kParBusDrive);
    SetPinHigh(kParPinOe);
    SetPinLow(kParPinCe);
    JedecChipErase();
    for (int wait = 0; wait < 100; ++wait) PutCommandByte(CmdWait10ms);
    FlushCommands();
  }
  ShowRunProgress(-1);
  RouteVppToPin(0);
  RouteVccToPin(0);
}

void FlashMx29F0x0Blank(JedecFlashState& st) {
  JedecBlank(st, {.routeGround = true, .mapping = BufferMapping::Window, .stopAboveChipEnd = false,
                  .closingProgress = -1});
}

// Every block read back after it is programmed; no program wait.
void FlashMx29F0x0Write(JedecFlashState& st) {
  if (!JedecWindowFits(st, BufferMapping::Window)) return;
  RouteVccToPin(st.row->vccPin);
  RouteGndToPin(kParPinGnd);
  if (!CheckPowerGood()) return;
  errorFlag = 0;
  if (!JedecWriteBlocks(st, {.mapping = BufferMapping::Window,
                             .stopAboveChipEnd = true,
                             .waitUnits = 0,
                             .openBlock = true,
                             .readBack = ReadBack::CeThenOe})) {
    return;
  }
  ShowRunProgress(-1);
  RouteVccToPin(0);
  RouteVccToPin(0);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
}

void FlashMx29F0x0Verify(JedecFlashState& st) {
  JedecVerify(st, {.routeGround = true, .mapping = BufferMapping::Window, .stopAboveChipEnd = true,
                   .closingProgress = -1});
}

void FlashMx29F0x0Read(JedecFlashState& st) { JedecRead(st, {.routeGround = true}); }

// The two signature bytes with A9 at high voltage, logged; nothing is compared.
void FlashMx29F0x0ReadId(JedecFlashState&) { ReadChipId16(); }

InitResult FlashMx29F0x0Init(JedecFlashState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || st.row->size == 0) return InitResult::Refused;
  LoadFpgaBitstream("qel6620.bit");
  RouteGndToPin(kParPinGnd);
  SetVppVoltage(0);
  SetVccVoltage(5000);
  ShowPlacementByCode(st.row->vccPin);
  return InitResult::Bound;
}

void FlashMx29F0x0Options(JedecFlashState& st, uint32_t* words, ScriptLines* lines) {
  JedecDescribe(st, words, lines, kJedecFlashLines);
}

constexpr ModuleOperation<JedecFlashState> kOperations[] = {
    {OpErase, FlashMx29F0x0Erase},   {OpBlank, FlashMx29F0x0Blank}, {OpWrite, FlashMx29F0x0Write},
    {OpVerify, FlashMx29F0x0Verify}, {OpRead, FlashMx29F0x0Read},   {OpReadId, FlashMx29F0x0ReadId},
};

constexpr ModuleDefinition<JedecFlashState> kFlashMx29F0x0 = {
    "FlashMx29F0x0", &state, FlashMx29F0x0Init, FlashMx29F0x0Options, kJedecFlashLines, kOperations,
};

const bool registered = RegisterModule(kFlashMx29F0x0, FlashMx29F0x0Command, RowNames(kTypeRows));

}  // namespace

int32_t FlashMx29F0x0Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kFlashMx29F0x0, code, buffer, record, lines);
}
