/*
 * Writes, verifies, reads and switches the software protection of page-write parallel EEPROMs.
 * PageEepromInit must run first: it binds the chip row and the traits that the other functions use
 * to choose pins, waits and loop bounds. Addresses go out through PageEepromSetAddress, either
 * directly or through the callback handed to the shared block routines. Both protection sequences
 * save the first block, send command writes and then rewrite the first page from savedFirstBlock,
 * so the contents survive. Handlers return early on a failed check, and an ordinary finish routes
 * VCC off.
 */
#include "modules/memory/parallel/page_eeprom_engine.h"

#include <algorithm>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"
#include "modules/memory/flash_helpers.h"
#include "modules/memory/memory_designs.h"
#include "modules/memory/parallel/universal_parallel.h"

namespace memory {

namespace {

// A8..A14 of a 28-pin chip; A8..A18 of a 32-pin chip.
constexpr int32_t kAddressPins28[] = {31, 30, 27, 29, 8, 32, 7};
// Entry k carries address bit 8 + k, as in the 28-pin table; the two differ from A14 on, which is
// socket pin 33 here and 7 there.
constexpr int32_t kAddressPins32[] = {31, 30, 27, 29, 8, 32, 33, 7, 6, 34, 5};
// The same socket pin is A14 on a 32-pin chip, so the row's layout must be known before it is
// driven.
constexpr int32_t kWePin28 = 33;
// Raised before a read (the WE pin of the 32-pin chips).
constexpr int32_t kPinRaisedForRead = 35;

// Init sets this level, but the engine's own steps route VPP to no socket pin.
constexpr int32_t kVppMillivolts = 12000;

// Read back: the page that starts each 256 bytes.
constexpr int32_t kReadBackStride = 256;

// The callback holds a reference to st, so it must not be kept beyond the life of that state.
ParallelAddressRoutine AddressRoutine(PageEepromState& st) {
  return [&st](int32_t address) { PageEepromSetAddress(st, address); };
}

// The strobe pin is built into the opcode, hence one opcode per layout; a wePin other than 33 is
// treated as the 32-pin case.
uint8_t WeStrobe(const PageEepromRow& row) { return row.wePin == kWePin28 ? CmdParStrobePin33 : CmdParStrobePin35; }

// The first 1024 bytes of the chip into the save area; `settle` waits after CE
// falls. False when the block came back short (VCC is then routed off).
bool SaveFirstBlock(PageEepromState& st, bool settle) {
  // CE and OE stay low on return, and the lock sequence relies on CE still being low for its
  // command writes.
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
  if (settle) PutCommandByte(CmdWaitLong);
  SetBusMode(kParBusRead);
  PageEepromSetAddress(st, 0);
  if (ReadParallelBlock(st.savedFirstBlock.data())) return true;
  RouteVccToPin(0);
  return false;
}

// The saved first page written back, a byte per WE strobe.
void RewriteFirstPage(PageEepromState& st) {
  // The caller must have the bus in drive mode and OE high. The address is set once, then stepped
  // after each strobe, so the bytes follow closely enough for the chip to take them as one page.
  PageEepromSetAddress(st, 0);
  SetPinLow(kParPinCe);
  for (int32_t i = 0; i < st.row->pageSize; ++i) {
    PutPortCommand(2, st.savedFirstBlock[static_cast<size_t>(i)]);
    PutCommandByte(WeStrobe(*st.row));
    PutCommandByte(CmdParNextAddress);
  }
  SetPinHigh(kParPinCe);
  // Two waits, 20 ms in all, give the chip time to finish its internal page write before OE goes
  // low again.
  PutCommandByte(CmdWait10ms);
  PutCommandByte(CmdWait10ms);
  SetPinLow(kParPinOe);
}

// The window of a write: it holds an address of the chip, and the buffer bytes
// of the pages it visits, from the first page at or above chip start to the end
// of the page that holds chip end, inside the chip, stay in the buffer.
bool PageWindowFits(const AddressWindow& window, const PageEepromRow& row) {
  if (!WindowHoldsAddress(window, row.size - 1)) return false;
  // Rounds chip end up to the last byte of its page, since pages are written whole: with 64-byte
  // pages, chip end 100 gives 64 + 63 = 127. The 64-bit arithmetic keeps a chip end near the
  // int32_t limit from overflowing.
  const int64_t pageEnd = int64_t{window.chipEnd} / row.pageSize * row.pageSize + row.pageSize - 1;
  return ChipWindowFits(window, std::max(window.chipStart, 0), std::min<int64_t>(pageEnd, row.size - 1));
}

}  // namespace

// ---------------------------------------------------------------- steps

void PageEepromSetAddress(PageEepromState& st, int32_t address) {
  // Sets each line above the chip's range high. For size 0x2000 the mask is 0xFFFFE000, so command
  // address 0x5555 goes out as 0xFFFFF555, and the chip still sees 0x1555 on its own thirteen
  // lines.
  const uint32_t filled = static_cast<uint32_t>(address) | static_cast<uint32_t>(-st.row->size);
  if (st.row->wePin == kWePin28) {
    st.addressLowImage = PutParallelAddress(filled, kAddressPins28);
  } else {
    st.addressLowImage = PutParallelAddress(filled, kAddressPins32);
  }
  // When the trait is off, callers have to raise WE themselves before the first strobe.
  if (st.traits->addressRaisesWe) SetPinHigh(st.row->wePin);
}

// Expects CE low, OE high and the bus in drive mode; the address and data must both be in place
// before the strobe latches them.
void PageEepromCommandWrite(PageEepromState& st, int32_t address, uint8_t data) {
  PageEepromSetAddress(st, address);
  PutPortCommand(2, data);
  PutCommandByte(WeStrobe(*st.row));
}

bool PageEepromUnprotectSequence(PageEepromState& st) {
  const PageEepromTraits& traits = *st.traits;
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return false;
  // No settling wait is asked for here; this sequence does its waiting just before the commands
  // instead.
  if (!SaveFirstBlock(st, false)) return false;
  SetBusMode(kParBusDrive);
  if (!traits.addressRaisesWe) SetPinHigh(st.row->wePin);
  SetPinHigh(kParPinOe);
  SetPinLow(kParPinCe);
  if (traits.settleWaits) {
    PutCommandByte(CmdWaitLong);
    FlushCommands();
  }
  // The six writes must reach the chip in this order with nothing between them, or it does not
  // recognise the command and keeps its protection.
  PageEepromCommandWrite(st, 0x5555, 0xAA);
  PageEepromCommandWrite(st, 0x2AAA, 0x55);
  PageEepromCommandWrite(st, 0x5555, 0x80);
  PageEepromCommandWrite(st, 0x5555, 0xAA);
  PageEepromCommandWrite(st, 0x2AAA, 0x55);
  PageEepromCommandWrite(st, 0x5555, 0x20);
  RewriteFirstPage(st);
  FlushCommands();
  RouteVccToPin(0);
  // True means that the sequence was sent; the protection state is not read back.
  return true;
}

// ---------------------------------------------------------------- init and emitter

InitResult PageEepromInit(PageEepromState& st, const PageEepromTraits& traits) {
  // Only the address is kept, so the traits object must outlive the state.
  st.traits = &traits;
  st.row = SubTypeRowAt(traits.rows, selectedSubType);
  // An unknown sub-type or the placeholder row is refused before the design is loaded or a supply
  // level is set.
  if (st.row == nullptr || st.row->size == 0) return InitResult::Refused;
  LoadFpgaBitstream("qel6620.bit");
  ShowPlacementByCode(st.row->vccPin);
  RouteGndToPin(kParPinGnd);
  const int32_t vcc = VccLevelOfDevice();
  if (traits.vccBeforeVpp) {
    SetVccVoltage(vcc);
    SetVppVoltage(kVppMillivolts);
  } else {
    SetVppVoltage(kVppMillivolts);
    SetVccVoltage(vcc);
  }
  st.lastAddressCopy = st.row->size - 1;
  return InitResult::Bound;
}

void PageEepromDescribe(PageEepromState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddressCopy, .gndPin = kParPinGnd, .contactMask = st.row->contactMask});
  EmitOptionScript(lines, st.traits->generalLines, AddressSpaceLines(st.lastAddressCopy), kOneGroupWithoutRows,
                   ConfigGroupOfDevice());
}

// ---------------------------------------------------------------- handlers

void PageEepromUnprotect(PageEepromState& st) { PageEepromUnprotectSequence(st); }

void PageEepromWrite(PageEepromState& st) {
  const PageEepromTraits& traits = *st.traits;
  const PageEepromRow& row = *st.row;
  const AddressWindow window = ReadAddressWindow(st.record);
  // Checked before VCC is routed, so a window that does not fit never powers the chip.
  if (!PageWindowFits(window, row)) return;
  RouteVccToPin(row.vccPin);
  if (!CheckPowerGood()) return;
  const int32_t page = row.pageSize;
  if (!WriteStartAligned(st.record + 64, page)) return;
  errorFlag = 0;
  if (traits.settleWaits) {
    PageEepromSetAddress(st, 0);
    PutCommandByte(CmdWaitLong);
    FlushCommands();
  }
  // The speed list adds to a minimum of two waits: index 0 gives 20 ms per page and index 3 gives
  // 50 ms.
  const int32_t waits = ChoiceIndex(st.record, kWriteSpeedChoiceWord, kWriteSpeedChoices) + 2;
  for (int32_t a = 0; a < st.lastAddressCopy; a += page) {
    // Pages are chosen by their first address. With 64-byte pages and a window of 64..150, pages
    // 64 and 128 are written, the second in full up to 191, which is why PageWindowFits counts to
    // the page end.
    const bool inRange = a >= window.chipStart && a <= window.chipEnd;
    if (!traits.progressOnlyInRange) ShowRunProgress(a);
    if (!inRange) continue;
    if (traits.progressOnlyInRange) ShowRunProgress(a);
    // With chip start 256 and buffer start 0, page 320 is taken from buffer byte 64. The read-back
    // below compares against this same pointer.
    const uint8_t* data = st.buffer + window.bufferStart + (int64_t{a} - window.chipStart);
    SetBusMode(kParBusDrive);
    PageEepromSetAddress(st, a);
    if (!traits.addressRaisesWe) SetPinHigh(row.wePin);
    // CE goes high before WE falls, so lowering WE does not by itself begin a write cycle.
    SetPinHigh(kParPinCe);
    SetPinHigh(kParPinOe);
    SetPinLow(row.wePin);
    FlushCommands();
    for (int32_t i = 0; i < page; ++i) PutCommandPair(CmdParPageByte, data[i]);
    FlushCommands();
    SetPinHigh(row.wePin);
    FlushCommands();
    for (int32_t i = 0; i < waits; ++i) PutCommandByte(CmdWait10ms);
    FlushCommands();
    // With 64-byte pages, those at 0, 256 and 512 are read back, while 64, 128 and 192 go
    // unchecked until a verify.
    if (a % kReadBackStride != 0) continue;
    SetBusMode(kParBusRead);
    PageEepromSetAddress(st, a);
    SetPinLow(kParPinOe);
    SetPinLow(kParPinCe);
    if (!ReadParallelBlock(replyBuffer)) {
      RouteVccToPin(0);
      return;
    }
    // Only this page of the block read is compared, and only up to chip end: for page 256 and chip
    // end 300 that is 256..300, though the whole page was written.
    for (int32_t i = 0; i < page && a + i <= window.chipEnd; ++i) {
      if (replyBuffer[i] != data[i]) return ReportMismatch(a + i, replyBuffer[i]);
    }
    SetPinHigh(kParPinCe);
    SetPinLow(kParPinOe);
  }
  ShowRunProgress(-1);
  RouteVccToPin(0);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
}

void PageEepromVerify(PageEepromState& st) {
  const AddressWindow window = ReadAddressWindow(st.record);
  if (!ChipRangeFits(window, st.row->size)) return;
  if (!BeginParallelCheck(st.row->vccPin, AddressRoutine(st))) return;
  const BlockCheck check = {.size = st.row->size,
                            .window = window,
                            .expected = st.buffer,
                            .stopAboveChipEnd = st.traits->verifyStopsAboveChipEnd};
  // The block loop calls PageEepromSetAddress through the callback; when it returns false, the
  // closing steps below are skipped.
  if (!CheckParallelBlocks(AddressRoutine(st), check)) return;
  ShowRunProgress(-1);
  if (st.traits->allPinsLowAtEnd) SetAllPins(0);
  RouteVccToPin(0);
}

void PageEepromLock(PageEepromState& st) {
  const bool settle = st.traits->settleWaits;
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return;
  if (!SaveFirstBlock(st, settle)) return;
  // OE goes high before the bus is driven, so the chip releases the data lines before the
  // programmer takes them.
  SetPinHigh(kParPinOe);
  SetBusMode(kParBusDrive);
  if (settle) PutCommandByte(CmdWaitLong);
  PageEepromCommandWrite(st, 0x5555, 0xAA);
  PageEepromCommandWrite(st, 0x2AAA, 0x55);
  // 0xA0 announces a protected write; the page that follows completes the sequence, so the saved
  // bytes must be sent straight after it.
  PageEepromCommandWrite(st, 0x5555, 0xA0);
  RewriteFirstPage(st);
  PageEepromSetAddress(st, 0);
  RouteVccToPin(0);
}

void PageEepromRead(PageEepromState& st) {
  SetPinLow(kParPinCe);
  SetPinLow(kParPinOe);
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return;
  SetBusMode(kParBusRead);
  PageEepromSetAddress(st, 0);
  SetPinHigh(kPinRaisedForRead);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
  FlushCommands();
  // The whole chip goes to the start of the buffer whatever window is set, so the buffer must hold
  // row->size bytes.
  if (!ReadParallelBlocks(AddressRoutine(st), st.buffer, st.row->size)) return;
  if (st.traits->allPinsLowAtEnd) SetAllPins(0);
  RouteVccToPin(0);
  ShowRunProgress(-1);
  SetAddressWords(st.lastAddressCopy);
}

}  // namespace memory
