// Flash28F: byte-wide flash programmed and erased with 12 V on VPP through the 28F
// command set, 28F256 to 28F040 and the 28F004/28F008 rows, a 32-pin DIP at socket
// pins 5..36 on the universal parallel design. Device-line keyword "PI28F".
//
// On the 28F engine (flash28f_engine.h). Its own: ground routed and VPP set to
// 12 V at init; the erase repeats the erase command pair with a 100 ms pulse up to
// 101 times and, from the 21st pulse on, ends once the erase-verify read of
// address 0 gives 0xFF.
#include <cstdint>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/parallel/flash28f_engine.h"
#include "modules/memory/memory_designs.h"
#include "modules/memory/memory_entries.h"
#include "modules/memory/parallel/universal_parallel.h"

namespace {

using namespace memory;

constexpr uint64_t kMask512 = SocketPinMask(5) | SocketPinRange(7, 33) | SocketPinMask(35) | SocketPinMask(36);
constexpr uint64_t kMask010 = SocketPinRange(6, 33) | SocketPinMask(35) | SocketPinMask(36);

// Rows 7 to 10 are empty. Rows 13 to 15 need A19, which the address routine does
// not drive.
constexpr Flash28FType kTypeRows[] = {
    {.name = "???"},
    {.name = "i28f256", .lastAddress = 0x7FFF, .vccPin = 36, .vppPin = 5},
    {.name = "i28f257", .lastAddress = 0x7FFF, .vccPin = 36, .vppPin = 5},
    {.name = "i28f512", .lastAddress = 0xFFFF, .vccPin = 36, .vppPin = 5, .contactMask = kMask512},
    {.name = "i28f010", .lastAddress = 0x1FFFF, .vccPin = 36, .vppPin = 5, .contactMask = kMask010},
    {.name = "i28f020", .lastAddress = 0x3FFFF, .vccPin = 36, .vppPin = 5, .contactMask = kMask010},
    {.name = "i28f040", .lastAddress = 0x7FFFF, .vccPin = 36, .vppPin = 5},
    {},
    {},
    {},
    {},
    {.name = "28f004 BX-T", .lastAddress = 0x7FFFF, .vccPin = 36, .vppPin = 5},
    {.name = "28f004 Bx-B", .lastAddress = 0x7FFFF, .vccPin = 36, .vppPin = 5},
    {.name = "28f008 Bx-T ", .lastAddress = 0xFFFFF, .vccPin = 36, .vppPin = 5},
    {.name = "28f008 Bx-B ", .lastAddress = 0xFFFFF, .vccPin = 36, .vppPin = 5},
    {.name = "28f008SA", .lastAddress = 0xFFFFF, .vccPin = 36, .vppPin = 5},
};

constexpr const char* kGeneralLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "25,26,29,30,31,", "$end",
};

constexpr Flash28FTraits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
};

Flash28FState state;

constexpr uint8_t kEraseCommand = 0x20;        // set-up and erase, both 0x20
constexpr uint8_t kEraseVerifyCommand = 0xA0;
constexpr int32_t kErasePulses = 101;
constexpr int32_t kFirstVerifiedPulse = 20;    // counted from 0: the 21st pulse
constexpr int32_t kPulseWaits = 10;            // 10 x 10 ms

// Erase pulses at address 0 until the erase-verify read gives 0xFF (from the 21st
// pulse on) or 101 pulses are given; nothing is reported either way, the blank
// check that follows judges the chip.
void Flash28FErase(Flash28FState& st) {
  const Flash28FType& row = *st.row;
  RouteVccToPin(row.vccPin);
  RouteVppToPin(row.vppPin);
  if (!CheckPowerGood()) return;
  SetBusMode(kParBusDrive);
  Flash28FSetAddress(st, 0);
  const int32_t step = row.lastAddress / 100;
  ShowRunProgress(0);
  for (int32_t pulse = 0; pulse < kErasePulses; ++pulse) {
    ShowRunProgress(pulse * step);
    SetBusMode(kParBusDrive);
    SetPinHigh(kParPinOe);
    SetPinLow(kParPinCe);
    PutPort2PairStrobed(kEraseCommand, kEraseCommand);
    for (int32_t wait = 0; wait < kPulseWaits; ++wait) PutCommandByte(CmdWait10ms);
    // The erase-verify command, its write-enable strobe given by hand, then the
    // data lines read.
    PutPortCommand(2, kEraseVerifyCommand);
    SetPinHigh(kParPinOe);
    SetPinLow(kParPinCe);
    SetPinLow(kFlash28FPinWe);
    SetPinHigh(kFlash28FPinWe);
    SetPinHigh(kParPinCe);
    SetPinLow(kParPinOe);
    SetBusMode(kParBusRead);
    SetPinLow(kParPinCe);
    FlushCommands();
    if (pulse >= kFirstVerifiedPulse) {
      PutCommandByte(CmdSamplePins);
      if (ReadReply64(replyBuffer) == 0xFF) break;
    }
  }
  ShowRunProgress(-1);
  RouteVppToPin(0);
  RouteVccToPin(0);
}

// Ground routed from here on; VPP set to 12 V, not routed; VCC from "vcc=" when it
// is 2500 mV or more, else 5000 mV.
InitResult Flash28FInit(Flash28FState& st) {
  if (!Flash28FBindRow(st, kTraits)) return InitResult::Refused;
  RouteGndToPin(kParPinGnd);
  SetVppVoltage(12000);
  SetVccVoltage(VccLevelOfDevice());
  return InitResult::Bound;
}

constexpr ModuleOperation<Flash28FState> kOperations[] = {
    {OpErase, Flash28FErase},   {OpBlank, Flash28FBlank}, {OpWrite, Flash28FWrite},
    {OpVerify, Flash28FVerify}, {OpRead, Flash28FRead},   {OpReadId, Flash28FReadId},
};

constexpr ModuleDefinition<Flash28FState> kFlash28F = {
    "Flash28F", &state, Flash28FInit, Flash28FDescribe, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kFlash28F, Flash28FCommand, RowNames(kTypeRows));

}  // namespace

int32_t Flash28FCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kFlash28F, code, buffer, record, lines);
}
