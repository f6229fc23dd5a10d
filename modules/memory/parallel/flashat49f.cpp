// FlashAt49F: 5 V flash of 128, 256 and 512 KiB programmed byte by byte with the
// JEDEC command set, AT49F010/001 to AT49F040/004 in 32-pin packages, on the
// universal parallel design. Device-line keyword "AT49F".
//
// On the 29F engine's address routine, command cycles and loops (jedec_flash.h).
// Its own: VPP at 12 V from init on, routed to the socket pin of "tmp=" during
// erase and write; an erase wait of "era=" seconds in 10 ms steps; a 100 us wait
// after every programmed byte and no read-back.
#include <cstdint>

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

constexpr uint64_t kMask010 = SocketPinRange(6, 33) | SocketPinMask(35) | SocketPinMask(36);

constexpr JedecFlashRow kTypeRows[] = {
    {"???", 0, 0, 0, 0},
    {"AT49f010/001", 0x20000, 36, 0, kMask010},
    {"AT49f020/002", 0x40000, 36, 0, kMask010},
    {"AT49f040/004", 0x80000, 36, 0, SocketPinRange(5, 36)},
};

struct ModuleState : JedecFlashState {
  int32_t tmpPin = 0;  // "tmp=": the socket pin of VPP during erase and write (0: unrouted)
};

ModuleState state;

// 10 s unless "era=" gives the seconds.
constexpr int32_t kDefaultEraseSeconds = 10;

void FlashAt49FErase(ModuleState& st) {
  RouteGndToPin(kParPinGnd);
  JedecResetPins(true);
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return;
  JedecSetAddress(st, 0);
  SetBusMode(kParBusDrive);
  RouteVppToPin(st.tmpPin);
  SetPinHigh(kParPinOe);
  SetPinLow(kParPinCe);
  JedecChipErase();
  const int32_t seconds = GetDeviceParam("era=");
  // Counted wide: a large "era=" only waits long.
  const int64_t ticks = static_cast<int64_t>(seconds > 0 ? seconds : kDefaultEraseSeconds) * 100;
  const int64_t step = st.LastAddress() / ticks;
  ShowRunProgress(0);
  for (int64_t i = 0; i < ticks; ++i) {
    ShowRunProgress(static_cast<int32_t>(i * step));
    PutCommandByte(CmdWait10ms);
    FlushCommands();
  }
  ShowRunProgress(-1);
  RouteVppToPin(0);
  RouteVccToPin(0);
}

void FlashAt49FBlank(ModuleState& st) {
  JedecBlank(st, {.routeGround = true,
                  .mapping = BufferMapping::Window,
                  .stopAboveChipEnd = false,
                  .closingProgress = -1,
                  .vccBeforeGround = true,
                  .powerCheckLast = true});
}

// Chip start..chip end from buffer start on, each byte with its three command
// cycles and 100 us; nothing read back.
void FlashAt49FWrite(ModuleState& st) {
  if (!JedecWindowFits(st, BufferMapping::Window)) return;
  if (!JedecPowerUp(st, true)) return;
  SetBusMode(kParBusDrive);
  SetPinHigh(kParPinOe);
  JedecSetAddress(st, 0);
  errorFlag = 0;
  RouteVppToPin(st.tmpPin);
  JedecWriteBlocks(st, {.mapping = BufferMapping::Window,
                        .stopAboveChipEnd = true,
                        .waitUnits = 1,
                        .openBlock = true,
                        .waitOpcode = CmdWait100us,
                        .progressFirst = true});
  ShowRunProgress(-1);
  for (int twice = 0; twice < 2; ++twice) {
    RouteVppToPin(0);
    RouteVccToPin(0);
  }
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
}

void FlashAt49FVerify(ModuleState& st) {
  JedecVerify(st, {.routeGround = true,
                   .mapping = BufferMapping::Window,
                   .stopAboveChipEnd = false,
                   .closingProgress = -1,
                   .vccBeforeGround = true});
}

void FlashAt49FRead(ModuleState& st) { JedecRead(st, {.routeGround = true}); }

// The two signature bytes with A9 at high voltage, logged; nothing is compared.
void FlashAt49FReadId(ModuleState&) { ReadChipId16(); }

// Outputs reset (ground unrouted until an operation routes it), VPP 12 V, VCC
// from "vcc=" when it is 1800 or more, else 5000 mV.
InitResult FlashAt49FInit(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || st.row->size == 0) return InitResult::Refused;
  LoadFpgaBitstream("qel6620.bit");
  ShowPlacementByCode(st.row->vccPin);
  ResetProgrammerOutputs();
  st.tmpPin = GetDeviceParam("tmp=");
  SetVppVoltage(12000);
  SetVccVoltage(VccFromDevice(1800));
  return InitResult::Bound;
}

void FlashAt49FOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  JedecDescribe(st, words, lines, kJedecFlashLines);
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, FlashAt49FErase},   {OpBlank, FlashAt49FBlank}, {OpWrite, FlashAt49FWrite},
    {OpVerify, FlashAt49FVerify}, {OpRead, FlashAt49FRead},   {OpReadId, FlashAt49FReadId},
};

constexpr ModuleDefinition<ModuleState> kFlashAt49F = {
    "FlashAt49F", &state, FlashAt49FInit, FlashAt49FOptions, kJedecFlashLines, kOperations,
};

const bool registered = RegisterModule(kFlashAt49F, FlashAt49FCommand, RowNames(kTypeRows));

}  // namespace

int32_t FlashAt49FCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kFlashAt49F, code, buffer, record, lines);
}
