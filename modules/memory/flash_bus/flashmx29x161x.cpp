// FlashMx29x161x ("MX29X161X") and FlashMx29F1615 ("MX29F1615"): 16-Mbit
// page-mode flash on the flash-bus designs "mx1611sop44.bit" and
// "mx1615dip42.bit", the size from "mem=" (1 to 5: 128 KiB to 2 MiB). Both write
// in pages of 128 bytes, byte by byte (FlashMx29x161x) or word by word
// (FlashMx29F1615) through the design's ports below firmware '3', and from '3' on
// by uploading the page and letting the programmer program it.
//
// One unit, a trait row per module: they share the read, the blank check and the
// verify (the bus preparation, the identification check of FlashMx29x161x and
// the last steps as traits) and the description; each has its own init, erase and
// write, and FlashMx29x161x its identification read and chip unprotect.
//
// Both write paths program chip address a from buffer byte buffer start + (a -
// chip start), as the verify compares; pages below chip start or above chip end
// are skipped.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <span>
#include <utility>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/flash_bus/flash_bus.h"
#include "modules/memory/flash_helpers.h"
#include "modules/memory/memory_designs.h"
#include "modules/memory/memory_entries.h"

namespace {

using namespace memory;

struct MxFlashType {
  const char* name = "";
  const char* bitFile = nullptr;  // none: no chip (refused)
  int32_t vccPin = 0;
  int32_t gndPin = 0;  // 100: the two-pin ground code
  std::array<uint64_t, 8> contactMaskByMem = {};

  // "mem=" 1 to 5 give 128 KiB to 2 MiB; any other value size 0.
  static int32_t LastAddressByMem(int32_t mem) { return mem >= 1 && mem <= 5 ? (0x10000 << mem) - 1 : 0; }
};

constexpr std::array<uint64_t, 8> kSop44Masks = {0, 0, 0, 0, 0x001FFFFFFFF8, 0xC3FFFFFFFFFF, 0, 0};
constexpr std::array<uint64_t, 8> kWideMasks = {0, 0, 0, 0, 0, 0x81FFFFFFFFFF, 0, 0};

constexpr MxFlashType kMx29x161xRows[] = {
    {.name = "???"},
    {"1: SOP 44 pins", "mx1611sop44.bit", 21, 100, kSop44Masks},
    {"2: SOP 44 pins", "mx1611sop44.bit", 21, 100, kWideMasks},
};
constexpr MxFlashType kMx29F1615Rows[] = {
    {.name = "???"},
    {"1: SOP 44 pins", "mx1611sop44.bit", 21, 30, kSop44Masks},
    {"2: DIP 42 pins", "mx1615dip42.bit", 21, 100, kWideMasks},
};

constexpr const char* kMx29x161xLines[] = {
    "$Fonc:",  "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "25,26,29,30,31,",
    "$Radio1:05,Page Delay(页延迟)", "5 Ms", "6 Ms", "7 Ms", "8 Ms", "9 Ms", "10 Ms",
    "$Radio2:00,Unprotect(解保护)", "Disable(禁止)", "Enable(允许)", "$end",
};
constexpr const char* kMx29F1615Lines[] = {
    "$Fonc:",      "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "20,25,26,28,29,30,31,",
    "$Radio1:00,Erase Delay", "32 Sec", "64 Sec", "128 Sec", "256 Sec", "$end",
};

// A bus line and its level.
struct BusLine {
  uint8_t line;
  bool high;
};

constexpr BusLine kMx29x161xLinesBeforeAddress[] = {{2, true}, {4, true}, {3, true}, {5, true}, {6, true}};
constexpr BusLine kMx29x161xLinesAfterAddress[] = {{1, true}, {3, false}};
constexpr BusLine kMx29F1615LinesBeforeAddress[] = {{0, false}, {2, true}, {4, true}, {3, true}, {5, true}};
constexpr BusLine kMx29F1615LinesAfterAddress[] = {{3, false}};

struct MxFlashTraits {
  std::span<const MxFlashType> rows;
  // The preparation: line 1 high before anything, the lines before and after the
  // address 0.
  bool prepareRaisesLine1First = false;
  std::span<const BusLine> prepareBeforeAddress;
  std::span<const BusLine> prepareAfterAddress;
  // The verify compares the identification with the device line's first.
  bool verifyComparesId = false;
  // The verify sends its address before the blocks.
  bool verifyFlushesAddress = false;
  // The blank check and the verify leave every socket pin low at the end.
  bool checksEndWithPinsLow = false;
};

struct MxFlashState : ModuleCallState {
  const MxFlashTraits* traits = nullptr;
  const MxFlashType* row = nullptr;
  int32_t lastAddress = 0;
  int32_t memIndex = 0;
  int32_t eraseSteps = 0;  // "dly=", FlashMx29x161x
  int32_t vccMillivolts = 0;
};

constexpr int32_t kPageBytes = 128;
constexpr int32_t kBlockBytes = kFlashBlockBytes;
constexpr int32_t kChoicePageDelay = 128;  // FlashMx29x161x: (choice + 5) ms per page
constexpr int32_t kChoiceUnprotect = 129;  // FlashMx29x161x: unprotect before the erase
constexpr int32_t kChoiceEraseDelay = 128;  // FlashMx29F1615: (choice + 1) x 32 s
constexpr int32_t kEraseStepsPer32s = 3200;  // 10 ms steps
constexpr int32_t kPinVpp = 31;
constexpr uint8_t kExtPageBytes = 24;  // the uploaded page programmed byte-wide
constexpr uint8_t kExtPageWords = 23;  // ... word-wide
constexpr uint8_t kPagePort2 = 7;

void SetLines(std::span<const BusLine> lines) {
  for (const BusLine& line : lines) {
    if (line.high) {
      SetBusLineHigh(line.line);
    } else {
      SetBusLineLow(line.line);
    }
  }
}

bool PrepareFlashBus(const MxFlashState& st) {
  const MxFlashTraits& traits = *st.traits;
  if (traits.prepareRaisesLine1First) SetBusLineHigh(1);
  RouteVccToPin(0);
  PutCommandByte(CmdWait10ms);
  RouteVccToPin(st.row->vccPin);
  PutCommandByte(CmdWait10ms);
  if (!CheckPowerGood()) return false;
  IssueFlashCommandCycle(kSlotNone);
  SetLines(traits.prepareBeforeAddress);
  SetFlashAddress(0);
  SetLines(traits.prepareAfterAddress);
  SetBusMode(0);
  FlushCommands();
  return true;
}

bool NewFirmware() { return FirmwareCharacter() >= '3'; }

// The row of the device line's sub-type; a sub-type beyond the table, row 0 or a
// "mem=" above 7 is refused before anything is sent.
bool BindRow(MxFlashState& st, const MxFlashTraits& traits) {
  st.traits = &traits;
  st.row = SubTypeRowAt(traits.rows, selectedSubType);
  if (st.row == nullptr || st.row->bitFile == nullptr) return false;
  const int32_t mem = GetDeviceParam("mem=");
  if (mem < 0 || mem > 7) return false;
  st.memIndex = mem;
  st.lastAddress = MxFlashType::LastAddressByMem(mem);
  return true;
}

void MxDescribe(MxFlashState& st, uint32_t* words, ScriptLines* lines, ScriptTable general) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress,
                        .gndPin = st.row->gndPin,
                        .contactMask = st.row->contactMaskByMem[static_cast<size_t>(st.memIndex)]});
  EmitOptionScript(lines, general, AddressSpaceLines(st.lastAddress), kOneGroupWithoutRows, ConfigGroupOfDevice());
}

void ChecksEnd(const MxFlashState& st) {
  ShowRunProgress(-1);
  if (st.traits->checksEndWithPinsLow) SetAllPins(0);
  RouteVccToPin(0);
}

// The chip from chip start on into the buffer from 0, block by block until the
// chip address passes chip end.
void MxRead(MxFlashState& st) {
  if (!CheckPowerGood() || !PrepareFlashBus(st)) return;
  const AddressWindow window = ReadAddressWindow(st.record);
  SetFlashAddress(window.chipStart);
  FlashBusReadState();
  int64_t address = window.chipStart;
  for (int32_t offset = 0; offset < st.lastAddress; offset += kBlockBytes) {
    ShowRunProgress(offset);
    if (!ReadFlashBlock(st.buffer + offset)) return;
    address += kBlockBytes;
    if (address > window.chipEnd) break;
  }
  RouteVccToPin(0);
  ShowRunProgress(-1);
  SetAddressWords(st.lastAddress);
}

// Every byte from chip start on must read 0xFF; a failure names its offset from
// chip start.
void MxBlank(MxFlashState& st) {
  if (!PrepareFlashBus(st) || !CheckPowerGood() || !PrepareFlashBus(st)) return;
  const AddressWindow window = ReadAddressWindow(st.record);
  FlashBusReadState();
  SetFlashAddress(window.chipStart);
  errorFlag = 0;
  int64_t address = window.chipStart;
  for (int32_t offset = 0; offset < st.lastAddress; offset += kBlockBytes) {
    ShowRunProgress(static_cast<int32_t>(address));
    if (!ReadFlashBlock(replyBuffer) || !FlashBlockBlank(offset)) return;
    address += kBlockBytes;
    if (address > window.chipEnd) break;
  }
  errorFlag = 0;
  ChecksEnd(st);
}

// The identification into chipId, logged; false when the power failed or the
// block came back short (the operation has failed).
bool ReadMxId(const MxFlashState& st) {
  if (!PrepareFlashBus(st) || !CheckPowerGood()) return false;
  return ReadFlashBusId(FlashIdAddress::AfterLine3);
}

void Mx29x161xReadId(MxFlashState& st) { ReadMxId(st); }

// Chip start..chip end compared with the buffer from buffer start on.
void MxVerify(MxFlashState& st) {
  const AddressWindow window = ReadAddressWindow(st.record);
  if (!FlashWindowFits(window, FlashBlocksEnd(st.lastAddress))) return;
  if (st.traits->verifyComparesId && expectedId[0] != 0) {
    if (!ReadMxId(st)) return;
    if (chipId[0] != expectedId[0] || chipId[1] != expectedId[1]) {
      errorFlag = 1;
      return;
    }
  }
  if (!PrepareFlashBus(st)) return;
  FlashBusReadState();
  SetFlashAddress(0);
  if (st.traits->verifyFlushesAddress) FlushCommands();
  errorFlag = 0;
  int64_t k = window.bufferStart;
  for (int32_t offset = 0; offset < st.lastAddress && offset <= window.chipEnd; offset += kBlockBytes) {
    ShowRunProgress(offset);
    if (!ReadFlashBlock(replyBuffer) || !CompareFlashBlock(st.buffer, window, offset, k)) return;
  }
  ChecksEnd(st);
}

// The pages a write programs: p = 0, 128 ... below the last address, from chip
// start to chip end; false (the operation refused, nothing sent) when there is
// none or their buffer bytes leave the buffer.
struct PageRange {
  int32_t first = 0;
  int32_t last = -1;
};

bool PagesOfWrite(const MxFlashState& st, const AddressWindow& window, PageRange& pages) {
  const int64_t first = (std::max<int64_t>(window.chipStart, 0) + kPageBytes - 1) / kPageBytes * kPageBytes;
  const int64_t lastStart = std::min<int64_t>(window.chipEnd, st.lastAddress - 1);
  const int64_t last = lastStart < 0 ? -1 : lastStart / kPageBytes * kPageBytes;
  pages = {static_cast<int32_t>(std::min<int64_t>(first, INT32_MAX)), static_cast<int32_t>(last)};
  if (!RangeHoldsAddress(first, last + 1)) return false;
  return ChipWindowFits(window, first, last < first ? first - 1 : last + kPageBytes - 1);
}

// Slots 1, 2, 3 and port 2 := 7: the chip takes a page.
void OpenPage() {
  IssueFlashSlots({kSlotUnlock1, kSlotUnlock2, kSlotProgram});
  PutPortCommand(2, kPagePort2);
}

// The page uploaded, opened and programmed by (CmdExtended, subCode, 0, 128).
void ProgramUploadedPage(const uint8_t* data, uint8_t subCode) {
  UploadDataBlock(data, kPageBytes);
  OpenPage();
  PutCommandQuad(CmdExtended, subCode, 0, kPageBytes);
}

const uint8_t* PageData(const MxFlashState& st, const AddressWindow& window, int32_t page) {
  return st.buffer + (int64_t{window.bufferStart} + page - window.chipStart);
}

// `steps` waits of one `wait` each, one USB write a step, then VPP and VCC off.
void WaitEraseSteps(const MxFlashState& st, int32_t steps, uint8_t wait) {
  const int32_t step = ProgressStep(st.lastAddress, steps);
  for (int32_t i = 0; i < steps; ++i) {
    ShowRunProgress(i * step);
    PutCommandByte(wait);
    FlushCommands();
  }
  ShowRunProgress(-1);
  FlushCommands();
  RouteVppToPin(0);
  RouteVccToPin(0);
}

// What both writes do before their pages: the pages checked against the buffer,
// the bus prepared, VCC routed, the power checked, errorFlag cleared. False: the
// write ends.
bool BeginPageWrite(MxFlashState& st, const AddressWindow& window, PageRange& pages) {
  if (!PagesOfWrite(st, window, pages) || !PrepareFlashBus(st)) return false;
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return false;
  errorFlag = 0;
  return true;
}

// ---------------------------------------------------------------- FlashMx29x161x

constexpr MxFlashTraits kMx29x161xTraits = {
    .rows = kMx29x161xRows,
    .prepareBeforeAddress = kMx29x161xLinesBeforeAddress,
    .prepareAfterAddress = kMx29x161xLinesAfterAddress,
    .verifyComparesId = true,
    .checksEndWithPinsLow = true,
};

MxFlashState mx29x161xState;

InitResult Mx29x161xInit(MxFlashState& st) {
  if (!BindRow(st, kMx29x161xTraits)) return InitResult::Refused;
  ShowSmdPackagePicture();
  LoadFpgaBitstream(st.row->bitFile);
  st.eraseSteps = GetDeviceParam("dly=");
  SetVppVoltage(0);
  st.vccMillivolts = GetDeviceParam("vcc=");
  SetVccVoltage(st.vccMillivolts);
  RouteGndToPin(st.row->gndPin);
  return InitResult::Bound;
}

void Mx29x161xDescribe(MxFlashState& st, uint32_t* words, ScriptLines* lines) {
  MxDescribe(st, words, lines, kMx29x161xLines);
}

// The chip's unprotect command: five command writes, then 0x40 at address 0.
void Mx29x161xUnprotect(MxFlashState& st) {
  constexpr std::pair<int32_t, uint8_t> kWrites[] = {
      {0xAAAA, 0xAA}, {0x5554, 0x55}, {0xAAAA, 0x60}, {0xAAAA, 0xAA}, {0x5554, 0x55}};
  if (!PrepareFlashBus(st) || !CheckPowerGood()) return;
  SetBusLineHigh(3);
  SetBusLineLow(2);
  SetBusLineLow(1);
  IssueFlashCommandCycle(kSlotNone);
  for (const auto& [address, data] : kWrites) {
    SetFlashAddress(address);
    PutCommandPair(CmdFbusProgramByte, data);
    SetBusLineLow(4);
    SetBusLineHigh(4);
  }
  SetFlashAddress(0);
  PutCommandPair(CmdFbusProgramByte, 0x40);
  FlushCommands();
  RouteVccToPin(0);
}

// Chip erase, then "dly=" steps of 1 ms, one USB write each; nothing polled.
void Mx29x161xErase(MxFlashState& st) {
  if (ChoiceIndex(st.record, kChoiceUnprotect, 2) == 1) Mx29x161xUnprotect(st);
  if (!PrepareFlashBus(st)) return;
  FlashBusWriteState();
  IssueFlashSlots({kSlotUnlock1, kSlotUnlock2, kSlotEraseSetup, kSlotUnlock1, kSlotUnlock2, kSlotChipErase});
  WaitEraseSteps(st, st.eraseSteps, CmdWait1ms);
}

void Mx29x161xWrite(MxFlashState& st) {
  const AddressWindow window = ReadAddressWindow(st.record);
  PageRange pages;
  if (!BeginPageWrite(st, window, pages)) return;
  SetBusLineHigh(6);
  SetBusLineLow(1);
  SetBusLineHigh(3);
  SetBusLineLow(2);
  SetBusLineHigh(4);
  // The design steps the address as it programs, from 0 on; a write that starts
  // above page 0 sets its first page's address.
  SetFlashAddress(0);
  const int32_t pageWaits = ChoiceIndex(st.record, kChoicePageDelay, 6) + 5;
  for (int32_t page = pages.first; page <= pages.last; page += kPageBytes) {
    if (page == pages.first && page != 0) SetFlashAddress(page);
    ShowRunProgress(page);
    FlushCommands();
    const uint8_t* data = PageData(st, window, page);
    if (NewFirmware()) {
      ProgramUploadedPage(data, kExtPageBytes);
      QueueDelayTicks(pageWaits);
    } else {
      OpenPage();
      for (int32_t i = 0; i < kPageBytes; ++i) {
        SetBusLineHigh(4);
        PutPortCommand(3, data[i]);
        SetBusLineLow(4);
        PutPortCommand(0, 0xFF);
      }
      SetBusLineHigh(4);
      QueueDelayTicks(pageWaits);
      FlushCommands();
    }
  }
  SetBusLineLow(3);
  SetBusLineHigh(2);
  ShowRunProgress(-1);
  RouteVccToPin(0);
  RouteVccToPin(0);
  SetPinLow(28);
  SetPinLow(26);
}

constexpr ModuleOperation<MxFlashState> kMx29x161xOperations[] = {
    {OpUnprotect, Mx29x161xUnprotect}, {OpErase, Mx29x161xErase}, {OpBlank, MxBlank},
    {OpWrite, Mx29x161xWrite},         {OpVerify, MxVerify},      {OpRead, MxRead},
    {OpReadId, Mx29x161xReadId},
};
constexpr int32_t kMx29x161xUnscripted[] = {OpUnprotect};

constexpr ModuleDefinition<MxFlashState> kFlashMx29x161x = {
    "FlashMx29x161x", &mx29x161xState, Mx29x161xInit, Mx29x161xDescribe, kMx29x161xLines, kMx29x161xOperations,
};

const bool mx29x161xRegistered =
    RegisterModule(kFlashMx29x161x, FlashMx29x161xCommand, RowNames(kMx29x161xRows), kMx29x161xUnscripted);

// ---------------------------------------------------------------- FlashMx29F1615

constexpr MxFlashTraits kMx29F1615Traits = {
    .rows = kMx29F1615Rows,
    .prepareRaisesLine1First = true,
    .prepareBeforeAddress = kMx29F1615LinesBeforeAddress,
    .prepareAfterAddress = kMx29F1615LinesAfterAddress,
    .verifyFlushesAddress = true,
};

MxFlashState mx29F1615State;

InitResult Mx29F1615Init(MxFlashState& st) {
  if (!BindRow(st, kMx29F1615Traits)) return InitResult::Refused;
  LoadFpgaBitstream(st.row->bitFile);
  ShowPlacementPicture("DIP42.bmp");
  st.vccMillivolts = GetDeviceParam("vcc=");
  SetVccVoltage(st.vccMillivolts);
  RouteGndToPin(st.row->gndPin);
  SetVppVoltage(10000);
  SetPullUps(true);
  return InitResult::Bound;
}

void Mx29F1615Describe(MxFlashState& st, uint32_t* words, ScriptLines* lines) {
  MxDescribe(st, words, lines, kMx29F1615Lines);
}

// Chip erase with 10 V on socket pin 31, then (choice + 1) x 3200 steps of 10 ms,
// one USB write each: 32, 64, 96 or 128 s. Nothing polled.
void Mx29F1615Erase(MxFlashState& st) {
  if (!PrepareFlashBus(st)) return;
  SetBusLineLow(1);
  SetBusLineHigh(3);
  SetBusLineHigh(2);
  RouteVppToPin(kPinVpp);
  IssueFlashSlots({kSlotUnlock1, kSlotUnlock2, kSlotEraseSetup, kSlotUnlock1, kSlotUnlock2, kSlotChipErase});
  RouteVppToPin(0);
  SetBusLineLow(2);
  SetBusLineLow(3);
  SetBusLineHigh(1);
  WaitEraseSteps(st, (ChoiceIndex(st.record, kChoiceEraseDelay, 4) + 1) * kEraseStepsPer32s, CmdWait10ms);
}

void Mx29F1615Write(MxFlashState& st) {
  const AddressWindow window = ReadAddressWindow(st.record);
  PageRange pages;
  if (!BeginPageWrite(st, window, pages)) return;
  SetBusLineLow(1);
  SetBusLineHigh(3);
  SetBusLineHigh(2);
  RouteVppToPin(kPinVpp);
  for (int32_t page = pages.first; page <= pages.last; page += kPageBytes) {
    ShowRunProgress(page);
    SetFlashAddress(page);
    FlushCommands();
    const uint8_t* data = PageData(st, window, page);
    if (NewFirmware()) {
      ProgramUploadedPage(data, kExtPageWords);
      PutCommandByte(CmdWait1ms);
    } else {
      OpenPage();
      for (int32_t j = 0; j < kPageBytes; j += 2) {
        SetBusLineLow(2);
        PutPortCommand(3, data[j]);
        PutPortCommand(4, data[j + 1]);
        SetBusLineHigh(2);
        PutPortCommand(1, 0xFF);
      }
      PutCommandByte(CmdWait100us);
      PutCommandByte(CmdWait1ms);
      FlushCommands();
    }
  }
  SetBusLineHigh(2);
  SetBusLineLow(3);
  ShowRunProgress(-1);
  RouteVppToPin(0);
  RouteVccToPin(0);
  errorFlag = 0;
}

// Unprotect is accepted and does nothing (the script disables it).
constexpr ModuleOperation<MxFlashState> kMx29F1615Operations[] = {
    {OpUnprotect, DoesNothing<MxFlashState>},
    {OpErase, Mx29F1615Erase},
    {OpBlank, MxBlank},
    {OpWrite, Mx29F1615Write},
    {OpVerify, MxVerify},
    {OpRead, MxRead},
};
constexpr int32_t kMx29F1615Unscripted[] = {OpUnprotect};

constexpr ModuleDefinition<MxFlashState> kFlashMx29F1615 = {
    "FlashMx29F1615", &mx29F1615State, Mx29F1615Init, Mx29F1615Describe, kMx29F1615Lines, kMx29F1615Operations,
};

const bool mx29F1615Registered =
    RegisterModule(kFlashMx29F1615, FlashMx29F1615Command, RowNames(kMx29F1615Rows), kMx29F1615Unscripted);

}  // namespace

int32_t FlashMx29x161xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kFlashMx29x161x, code, buffer, record, lines);
}

int32_t FlashMx29F1615Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kFlashMx29F1615, code, buffer, record, lines);
}
