// FlashAt29C256: the 32 KiB page-write flash 29C256 in a 28-pin package at
// socket pins 7..34, on the universal parallel design. Device-line keyword
// "AT29C256".
//
// A traits row of the page-write engine (page_flash.h) without protection: a
// fixed 20 ms wait after each page, the first page of every 1 KiB read back, the
// write switching VCC off before it routes it; its erase is its own, 12 V on the
// chip's OE# (socket pin 28) around a WE# strobe.
#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/memory_designs.h"
#include "modules/memory/memory_entries.h"
#include "modules/memory/parallel/page_flash.h"

namespace {

using namespace memory;

// Every row is tested on socket pins 7..34.
constexpr JedecFlashRow kTypeRows[] = {
    {.name = "???", .size = 0, .vccPin = 0, .contactMask = 0},
    {.name = "29C256 (32K)", .size = 0x8000, .vccPin = 34, .contactMask = SocketPinRange(7, 34), .pageSize = 64, .wePin = 7},
};

constexpr const char* kGeneralLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "25,26,28,29,30,31,", "$end",
};

constexpr PageFlashTraits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .blankRoutesGround = true,
    .writeCyclesVcc = true,
    .readBackEvery = 1024,
    .speedChoice = false,
    .verifyStopsAtChipEnd = false,
};

// The erase level on OE#.
constexpr int32_t kEraseVpp = 12000;

PageFlashState state;

// 12 V on OE# while CE# is low for the WE# strobe (0x2E) and 20 ms.
void FlashAt29C256Erase(PageFlashState& st) {
  SetVppVoltage(kEraseVpp);
  PutCommandByte(CmdWaitLong);
  SetPinHigh(kParPinCe);
  RouteVccToPin(st.row->vccPin);
  RouteVppToPin(kParPinOe);
  if (!CheckPowerGood()) return;
  SetBusMode(kParBusDrive);
  SetPinHigh(kParPinOe);
  SetPinLow(kParPinCe);
  PutCommandByte(CmdParStrobePin7);
  PutCommandByte(CmdWait10ms);
  PutCommandByte(CmdWait10ms);
  SetPinHigh(kParPinCe);
  RouteVppToPin(0);
  RouteVccToPin(0);
  SetVppVoltage(0);
}

// VCC from "vcc=" (2500 or more, else 5000 mV), VPP 0 V, every output reset,
// then ground on socket pin 20 for good.
InitResult FlashAt29C256Init(PageFlashState& st) {
  if (!PageFlashBind(st, kTraits)) return InitResult::Refused;
  LoadFpgaBitstream("qel6620.bit");
  ShowPlacementByCode(st.row->vccPin);
  SetVccVoltage(VccFromDevice(2500));
  SetVppVoltage(0);
  ResetProgrammerOutputs();
  RouteGndToPin(kParPinGnd);
  return InitResult::Bound;
}

constexpr ModuleOperation<PageFlashState> kOperations[] = {
    {OpErase, FlashAt29C256Erase}, {OpBlank, PageFlashBlank}, {OpWrite, PageFlashWrite},
    {OpVerify, PageFlashVerify},   {OpRead, PageFlashRead},
};

constexpr ModuleDefinition<PageFlashState> kFlashAt29C256 = {
    "FlashAt29C256", &state, FlashAt29C256Init, PageFlashDescribe, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kFlashAt29C256, FlashAt29C256Command, RowNames(kTypeRows));

}  // namespace

int32_t FlashAt29C256Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kFlashAt29C256, code, buffer, record, lines);
}
