// EepromAt28C256: the 28-pin page-write EEPROMs AT28C64B and 28C256 on the page
// EEPROM engine, with a chip erase (12 V on OE) and a blank check. Device-line
// keyword "AT28C256".
//
// Its address routine drives the 28-pin layout and leaves WE alone: the page
// write and the protection sequences raise WE themselves; long waits let the chip
// settle before the first page and around the protection commands.
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/memory_designs.h"
#include "modules/memory/memory_entries.h"
#include "modules/memory/parallel/page_eeprom_engine.h"
#include "modules/memory/parallel/universal_parallel.h"

namespace {

using namespace memory;

constexpr PageEepromRow kTypeRows[] = {
    {"???", 0, 1, 0, 0, 0},
    {"AT28C64B (8K)", 8192, 64, 34, 33, SocketPinRange(8, 31) | SocketPinMask(33) | SocketPinMask(34)},
    {"28C256 (32K)", 32768, 64, 34, 33, SocketPinRange(7, 34)},
};

constexpr const char* kOperationLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "25,28,29,30,31,",
};
constexpr auto kGeneralLines = JoinScript(kOperationLines, kWriteSpeedChoice, {"$end"});

constexpr PageEepromTraits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .addressRaisesWe = false,
    .vccBeforeVpp = true,
    .settleWaits = true,
    .progressOnlyInRange = true,
    .verifyStopsAboveChipEnd = true,
    .allPinsLowAtEnd = false,
};

PageEepromState state;

// The protection off first (whatever it finds), then 12 V on OE while CE and WE
// are low.
void EepromAt28C256Erase(PageEepromState& st) {
  const PageEepromRow& row = *st.row;
  PageEepromUnprotectSequence(st);
  RouteVccToPin(0);
  PutCommandByte(CmdWait10ms);
  SetPinHigh(kParPinCe);
  RouteVccToPin(row.vccPin);
  RouteVppToPin(kParPinOe);
  if (!CheckPowerGood()) return;
  PutCommandByte(CmdWaitLong);
  SetBusMode(kParBusDrive);
  SetPinHigh(row.wePin);
  SetPinHigh(kParPinOe);
  SetPinLow(kParPinCe);
  SetPinLow(row.wePin);
  PutCommandByte(CmdWaitLong);
  PutCommandByte(CmdWaitLong);
  SetPinHigh(row.wePin);
  PutCommandByte(CmdWaitLong);
  PutCommandByte(CmdWaitLong);
  SetPinHigh(kParPinCe);
  SetPinLow(kParPinCe);
  RouteVppToPin(0);
  RouteVccToPin(0);
}

// The whole chip, whatever chip start and chip end say.
void EepromAt28C256Blank(PageEepromState& st) {
  SetPinLow(kParPinCe);
  SetPinLow(kParPinOe);
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return;
  SetBusMode(kParBusRead);
  PageEepromSetAddress(st, 0);
  errorFlag = 0;
  const auto address = [&st](int32_t a) { PageEepromSetAddress(st, a); };
  if (!CheckParallelBlocks(address, {.size = st.row->size, .window = WholeChip(st.row->size)})) return;
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

InitResult EepromAt28C256Init(PageEepromState& st) { return PageEepromInit(st, kTraits); }

// Unprotect is not in the script's list: it is answered for a caller that sends the
// code by number, and the erase runs the sequence itself. Lock (26) stays enabled.
constexpr ModuleOperation<PageEepromState> kOperations[] = {
    {OpUnprotect, PageEepromUnprotect}, {OpErase, EepromAt28C256Erase}, {OpBlank, EepromAt28C256Blank},
    {OpWrite, PageEepromWrite},         {OpVerify, PageEepromVerify},   {OpLock, PageEepromLock},
    {OpRead, PageEepromRead},
};

constexpr ModuleDefinition<PageEepromState> kEepromAt28C256 = {
    "EepromAt28C256", &state, EepromAt28C256Init, PageEepromDescribe, kGeneralLines, kOperations,
};

constexpr int32_t kUnscriptedCodes[] = {OpUnprotect};
const bool registered = RegisterModule(kEepromAt28C256, EepromAt28C256Command, RowNames(kTypeRows), kUnscriptedCodes);

}  // namespace

int32_t EepromAt28C256Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEepromAt28C256, code, buffer, record, lines);
}
