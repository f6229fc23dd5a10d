// EepromX28: the X28 page-write parallel EEPROMs (X28HC256 in 28- and 32-pin
// packages, X28C010, X28C020) on the flash-bus designs made for them. Device-line
// keyword "X28HC256".
//
// The chip size comes from "len=" and the page size from "pag=". The write covers
// the whole chip from address 0 page by page, each page opened by the
// protected-write command slots and paced only by the page delay of choice list 1;
// Unprotect sends the protection-disable slots. Verify, blank check and read move
// 8192 bytes per block read.
#include <cstdint>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/flash_bus/flash_bus.h"
#include "modules/memory/flash_helpers.h"
#include "modules/memory/memory_entries.h"

namespace {

using namespace memory;

struct EepromX28Type {
  const char* name = "";
  const char* bitFile = nullptr;  // null: no chip (refused)
  int32_t vccPin = 0;             // also the placement code: 34 (28 pins), 36 (32 pins)
  int32_t gndPin = 0;
  uint64_t contactMask = 0;
};

constexpr EepromX28Type kTypeRows[] = {
    {.name = "Exit"},
    {.name = "1: X28HC256 (DIP28)", .bitFile = "x28hc256p28.bit", .vccPin = 34, .gndPin = 20,
     .contactMask = SocketPinRange(8, 31) | SocketPinsOf({33, 34})},
    {.name = "2: X28HC256 (DIP28, pins 7..34)", .bitFile = "x28hc256p28.bit", .vccPin = 34, .gndPin = 20,
     .contactMask = SocketPinRange(7, 34)},
    {.name = "3: X28HC256 (PLCC32)", .bitFile = "x28hc256p32.bit", .vccPin = 36, .gndPin = 20},
    {.name = "4: X28HC256 (32 pins)", .bitFile = "x28hc256p32.bit", .vccPin = 36, .gndPin = 20},
    {.name = "5: X28C010", .bitFile = "x28c010dip32.bit", .vccPin = 36, .gndPin = 20},
    {.name = "6: X28C020", .bitFile = "x28c020dip32.bit", .vccPin = 36, .gndPin = 20},
};

struct EepromX28State : ModuleCallState {
  const EepromX28Type* row = nullptr;
  int32_t lastAddress = 0;      // "len=" - 1
  int32_t lastAddressCopy = 0;  // bounds the write
  int32_t vccWriteMillivolts = 0;
  int32_t vccReadMillivolts = 0;
  int32_t readStart = 0;  // chip start of the last read or blank check
};

EepromX28State state;

constexpr const char* kGeneralLines[] = {
    "$Fonc:", "20 Unprotect", "23 Write", "24 Verify", "$DisTool:", "21,22,25,26,29,30,31,",
    "$Radio1:03,Page Delay(页延迟)", "2 Ms", "3 Ms", "4 Ms", "5 Ms", "6 Ms", "7 Ms", "8 Ms", "$end",
};

constexpr int32_t kSupplyMillivolts = 5000;
constexpr int32_t kPageDelayWord = 128;
constexpr int32_t kPageDelayChoices = 7;
// The page delay of the first choice ("2 Ms").
constexpr int32_t kShortestPageDelayMs = 2;
// Each page travels in one transfer with its delay: eight command bytes a byte.
constexpr int32_t kLargestPage = 4096;
constexpr const char* kPageTooLarge = "Page size too large (pag=)! *页大小(pag=)太大!";
// Control line 7 low (RegControlLines) before the page data.
constexpr uint8_t kPageDataLines = 7;
constexpr uint8_t kStrobeLine = 4;
constexpr int32_t kPinOe = 28;
constexpr int32_t kPinCe = 26;

// VCC cycled off and on at the row's pin, the power checked, then the bus made
// ready: lines 2, 4, 3, 5 and 6 high, address 0, line 1 high, line 3 low.
bool EepromX28PrepareBus(EepromX28State& st) {
  static constexpr BusLineLevel kBefore[] = {{2, true}, {4, true}, {3, true}, {5, true}, {6, true}};
  if (!CycleFlashBusVcc(st.row->vccPin)) return false;
  ReadyFlashBus(kBefore, kBusLinesAfterAddress);
  return true;
}

// The protection-disable sequence in the command state.
void EepromX28Unprotect(EepromX28State& st) {
  SetVccVoltage(st.vccWriteMillivolts);
  if (!EepromX28PrepareBus(st)) return;
  FlashBusWriteState();
  IssueFlashSlots({kSlotUnlock1, kSlotUnlock2, kSlotEraseSetup, kSlotUnlock1, kSlotUnlock2, kSlotEight});
  PutCommandByte(CmdWait10ms);
  FlushCommands();
  RouteVccToPin(0);
}

// The whole chip from address 0, its data from buffer start on, page by page: the
// protected-write slots, the page's bytes each latched onto the next address, the
// page delay, one transfer per page. Chip start and chip end are not applied.
void EepromX28Write(EepromX28State& st) {
  const int32_t pageSize = GetDeviceParam("pag=");
  if (!PageSizeUsable(pageSize)) return;
  if (pageSize > kLargestPage) {
    FailOperation(kPageTooLarge);
    return;
  }
  const AddressWindow window = ReadAddressWindow(st.record);
  const int64_t pages = st.lastAddressCopy > 0 ? (int64_t{st.lastAddressCopy} + pageSize - 1) / pageSize : 0;
  if (!BufferWindowFits(window.bufferStart, pages * pageSize)) {
    FailOperation(kBufferWindowRefusal);
    return;
  }
  SetVccVoltage(st.vccWriteMillivolts);
  if (!EepromX28PrepareBus(st)) return;
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return;
  errorFlag = 0;
  SetBusLineHigh(6);
  SetBusLineLow(1);
  SetBusLineHigh(3);
  SetBusLineLow(2);
  SetBusLineHigh(kStrobeLine);
  SetFlashAddress(0);
  const int32_t delayMs = ChoiceIndex(st.record, kPageDelayWord, kPageDelayChoices) + kShortestPageDelayMs;
  for (int32_t page = 0; page < st.lastAddressCopy; page += pageSize) {
    ShowRunProgress(page);
    IssueFlashSlots({kSlotUnlock1, kSlotUnlock2, kSlotProgram});
    WriteBoardRegister(RegControlLines, kPageDataLines);
    const uint8_t* data = st.buffer + window.bufferStart + page;
    for (int32_t i = 0; i < pageSize; ++i) {
      SetBusLineHigh(kStrobeLine);
      PutPortCommand(3, data[i]);
      SetBusLineLow(kStrobeLine);
      PutPortCommand(0, 0xFF);
    }
    SetBusLineHigh(kStrobeLine);
    for (int32_t ms = 0; ms < delayMs; ++ms) PutCommandByte(CmdWait1ms);
    FlushCommands();
  }
  SetBusLineLow(3);
  SetBusLineHigh(2);
  ShowRunProgress(-1);
  RouteVccToPin(0);
  SetPinLow(kPinOe);
  SetPinLow(kPinCe);
}

// From address 0 the blocks up to chip end; chip start..chip end compared.
void EepromX28Verify(EepromX28State& st) {
  const FlashBusVerify verify = {
      .blocks = {.lastAddress = st.lastAddress}, .window = ReadAddressWindow(st.record), .buffer = st.buffer};
  if (!FlashWindowFits(verify.window, verify.blocks.LastRead())) return;
  SetVccVoltage(st.vccReadMillivolts);
  if (!EepromX28PrepareBus(st)) return;
  RunFlashBusVerify(verify);
}

// From chip start, whole blocks that must read 0xFF, up to the block that holds
// chip end.
void EepromX28Blank(EepromX28State& st) {
  const AddressWindow window = ReadAddressWindow(st.record);
  SetVccVoltage(st.vccReadMillivolts);
  if (!EepromX28PrepareBus(st)) return;
  if (!CheckPowerGood()) return;
  st.readStart = window.chipStart;
  RunFlashBusBlank(window.chipStart, {.blocks = {.lastAddress = st.lastAddress},
                                      .lastOffset = int64_t{window.chipEnd} - window.chipStart});
}

// The chip's bytes from chip start on land at buffer offset 0 on.
void EepromX28Read(EepromX28State& st) {
  const AddressWindow window = ReadAddressWindow(st.record);
  SetVccVoltage(st.vccReadMillivolts);
  if (!CheckPowerGood()) return;
  if (!EepromX28PrepareBus(st)) return;
  st.readStart = window.chipStart;
  SetFlashAddress(window.chipStart);
  SetBusLineHigh(1);
  SetBusLineLow(3);
  SetBusLineLow(2);
  SetBusLineHigh(kStrobeLine);
  FlushCommands();
  if (!ReadFlashBusBlocks({.blocks = {.lastAddress = st.lastAddress}}, st.buffer)) return;
  RouteVccToPin(0);
  ShowRunProgress(-1);
  SetAddressWords(st.lastAddress);
}

// The row's design and placement, the size of "len=", VPP 0 V, VCC 5 V, ground on
// the row's pin. A size whose blocks would leave the buffer is refused.
InitResult EepromX28Init(EepromX28State& st) {
  const EepromX28Type* row = SubTypeRowAt(kTypeRows, selectedSubType);
  const int64_t lastAddress = int64_t{GetDeviceParam("len=")} - 1;
  if (row == nullptr || row->bitFile == nullptr) return InitResult::Refused;
  if (lastAddress >= 0 && !BlockReadsFit(lastAddress, kFlashBlockBytes)) return InitResult::Refused;
  st.row = row;
  LoadFpgaBitstream(row->bitFile);
  ShowPlacementByCode(row->vccPin);
  st.lastAddress = static_cast<int32_t>(lastAddress);
  SetVppVoltage(0);
  st.lastAddressCopy = st.lastAddress;
  st.vccWriteMillivolts = kSupplyMillivolts;
  st.vccReadMillivolts = kSupplyMillivolts;
  SetVccVoltage(kSupplyMillivolts);
  RouteGndToPin(row->gndPin);
  return InitResult::Bound;
}

void EepromX28Options(EepromX28State& st, uint32_t* words, ScriptLines* lines) {
  DescribeFlashBusChip(words, lines, kGeneralLines, st.lastAddress, st.row->gndPin, st.row->contactMask);
}

// Erase and Read ID do nothing: they are not listed.
// Erase and Read ID are accepted and do nothing.
constexpr ModuleOperation<EepromX28State> kOperations[] = {
    {OpUnprotect, EepromX28Unprotect},
    {OpErase, DoesNothing<EepromX28State>},
    {OpBlank, EepromX28Blank},
    {OpWrite, EepromX28Write},
    {OpVerify, EepromX28Verify},
    {OpRead, EepromX28Read},
    {OpReadId, DoesNothing<EepromX28State>},
};

constexpr ModuleDefinition<EepromX28State> kEepromX28 = {
    "EepromX28", &state, EepromX28Init, EepromX28Options, kGeneralLines, kOperations,
};

// The script disables Erase and Blank, which the module still answers.
constexpr int32_t kUnscriptedCodes[] = {OpErase, OpBlank};
const bool registered = RegisterModule(kEepromX28, EepromX28Command, RowNames(kTypeRows), kUnscriptedCodes);

}  // namespace

int32_t EepromX28Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEepromX28, code, buffer, record, lines);
}
