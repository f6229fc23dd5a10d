/*
 * Runs the protection, erase and write sequences of page-organised flash and passes blank check,
 * verify and read to the shared Jedec loops with options from the traits. PageFlashBind has to
 * succeed first, because the other entries use the row or the traits it stores in the state. The
 * write walks chip pages and buffer with separate cursors, checks the window before it touches the
 * power, and reads back selected pages as it goes. A short block or a differing byte ends the
 * sequence early with VCC routing already off.
 */
#include "modules/memory/parallel/page_flash.h"

#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"
#include "modules/memory/flash_helpers.h"
#include "modules/memory/memory_designs.h"
#include "modules/memory/parallel/universal_parallel.h"

namespace memory {

namespace {

// Choice list 1: the write wait ("Nomal", "Mid", "Slow").
constexpr int32_t kSpeedWord = 128;
constexpr int32_t kSpeeds = 3;

bool PowerUp(const PageFlashState& st) { return JedecPowerUp(st, st.traits->groundEachOperation); }

// The page's bytes into the chip while WE# is low: 0x53 pairs and a flush, or
// the upload and CmdExtended 25 on firmware '3' and above where the module
// takes that path.
void LoadPage(const PageFlashState& st, const uint8_t* data, int32_t page) {
  if (st.traits->uploadPages && FirmwareCharacter() >= '3') {
    UploadDataBlock(data, page);
    // The page length travels as two bytes, high first: 256 goes out as 0x01, 0x00. No flush
    // follows here; PageFlashWrite flushes once it has raised WE#.
    PutCommandQuad(CmdExtended, ExtWriteUploadedPage, static_cast<uint8_t>(page >> 8), static_cast<uint8_t>(page));
    return;
  }
  for (int32_t i = 0; i < page; ++i) PutCommandPair(CmdParPageByte, data[i]);
  FlushCommands();
}

// The page at `a` read back; its bytes inside chip start..chip end compared with
// the buffer from `data` on. False on a difference or a short block.
bool ReadBackPage(PageFlashState& st, const AddressWindow& window, int32_t a, const uint8_t* data) {
  // WE# goes high before CE and OE go low, so the chip sees a read and not another write cycle.
  SetPinHigh(st.row->wePin);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
  SetBusMode(kParBusRead);
  JedecSetAddress(st, a);
  // A whole 1024-byte block arrives even for a smaller page. Only its first pageSize bytes are
  // compared, since the pages after it are not loaded yet.
  if (!ReadParallelBlock(replyBuffer)) {
    RouteVccToPin(0);
    return false;
  }
  for (int32_t i = 0; i < st.row->pageSize; ++i) {
    // The write calls this for pages that start inside the window, so what gets skipped is the
    // tail of the last one: with 256-byte pages, a page at 0x300 and chip end 0x37F, only i = 0 to
    // 0x7F are compared.
    if (a + i < window.chipStart || a + i > window.chipEnd) continue;
    if (replyBuffer[i] != data[i]) {
      ReportMismatch(a + i, replyBuffer[i]);
      return false;
    }
  }
  SetPinHigh(kParPinCe);
  return true;
}

// The pages a write loads: those whose start lies in chip start..chip end.
int64_t PagesInWindow(const PageFlashState& st, const AddressWindow& window) {
  int64_t pages = 0;
  // The bounds must stay the same as in the loop of PageFlashWrite, because the count times the
  // page size is taken as the number of buffer bytes that loop consumes. Window 0x100..0x2FF with
  // 256-byte pages gives the starts 0x100 and 0x200, so two pages.
  for (int32_t a = 0; a < st.LastAddress(); a += st.row->pageSize) {
    if (a >= window.chipStart && a <= window.chipEnd) ++pages;
  }
  return pages;
}

// Protection off (six cycles) or on (three), each followed by its data step.
void Protection(PageFlashState& st, bool on) {
  const bool savePage = st.traits->protection == ProtectionData::SavedFirstPage;
  const int32_t page = st.row->pageSize;
  if (!PowerUp(st)) return;
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
  SetBusMode(kParBusRead);
  JedecSetAddress(st, 0);
  // The block is 1024 bytes, which st.saved just holds, so a first page of up to 1024 bytes can be
  // written back from it.
  if (!ReadParallelBlock(savePage ? st.saved.data() : replyBuffer)) {
    RouteVccToPin(0);
    return;
  }
  SetBusMode(kParBusDrive);
  SetPinHigh(kParPinOe);
  SetPinLow(kParPinCe);
  if (!on) {
    JedecSixCycleCommand(0x20);
  } else {
    JedecThreeCycleCommand(0xA0);
    if (!savePage) JedecSetAddress(st, 0);
  }
  SetPinLow(kParPinCe);
  if (savePage) {
    JedecSetAddress(st, 0);
    for (int32_t i = 0; i < page; ++i) {
      // Data on port 2, then the strobe, then the step to the next address. The address is set
      // once before the loop, so the step has to come last to keep it level with i.
      PutPortCommand(2, st.saved[static_cast<size_t>(i)]);
      PutCommandByte(CmdParStrobePin35);
      PutCommandByte(CmdParNextAddress);
    }
  } else {
    PutPortCommand(2, 0xFF);
    if (!WriteStartAligned(st.record + 64, page)) return;
    for (int32_t a = 0; a < st.LastAddress(); a += page) {
      JedecSetAddress(st, a);
      ShowRunProgress(a);
      PutCommandByte(CmdParStrobePin35);
    }
  }
  SetPinHigh(kParPinCe);
  // 20 ms in all after the data step, before OE goes low again and VCC is switched off.
  PutCommandByte(CmdWait10ms);
  PutCommandByte(CmdWait10ms);
  SetPinLow(kParPinOe);
  if (on) {
    JedecSetAddress(st, 0);
  } else {
    FlushCommands();
  }
  RouteVccToPin(0);
}

}  // namespace

bool PageFlashBind(PageFlashState& st, const PageFlashTraits& traits) {
  st.traits = &traits;
  st.row = SubTypeRowAt(traits.rows, selectedSubType);
  // A page size of 0 has to be refused here, since the page loops advance by it and would never
  // end. The traits are kept by address and must outlive the state.
  return st.row != nullptr && st.row->size != 0 && st.row->pageSize > 0;
}

void PageFlashDescribe(PageFlashState& st, uint32_t* words, ScriptLines* lines) {
  JedecDescribe(st, words, lines, st.traits->generalLines);
}

void PageFlashUnprotect(PageFlashState& st) { Protection(st, false); }

void PageFlashLock(PageFlashState& st) { Protection(st, true); }

void PageFlashErase(PageFlashState& st) {
  // A completed protection sequence leaves VCC routed off, so the erase sets the pins and brings
  // the power up again itself.
  PageFlashUnprotect(st);
  SetBusMode(kParBusDrive);
  RouteVccToPin(0);
  SetAllPins(0);
  SetAllPins(1);
  SetPinHigh(36);
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return;
  SetPinHigh(kParPinOe);
  JedecSetAddress(st, 0);
  JedecChipErase();
  // The wait is queued ahead of switching VCC off, so the chip keeps its supply while it erases.
  PutCommandByte(CmdWaitLong);
  FlushCommands();
  RouteVccToPin(0);
  SetAllPins(0);
}

void PageFlashBlank(PageFlashState& st) {
  JedecBlank(st, {.routeGround = st.traits->groundEachOperation || st.traits->blankRoutesGround,
                  .mapping = BufferMapping::Window,
                  .stopAboveChipEnd = false,
                  .closingProgress = -1});
}

void PageFlashWrite(PageFlashState& st) {
  const PageFlashTraits& traits = *st.traits;
  const int32_t page = st.row->pageSize;
  const AddressWindow window = ReadAddressWindow(st.record);
  // Both window checks stand before the first power step, so a refused write never powers the
  // chip.
  if (!WindowHoldsAddress(window, st.LastAddress())) return;
  // Every page in the window is loaded whole from the buffer.
  if (!BufferWindowFits(window.bufferStart, PagesInWindow(st, window) * page)) {
    FailOperation(kBufferWindowRefusal);
    return;
  }
  if (traits.writeCyclesVcc) RouteVccToPin(0);
  if (!PowerUp(st)) return;
  if (!WriteStartAligned(st.record + 64, page)) return;
  errorFlag = 0;
  // Choice index 2 gives four waits, 40 ms for each page; without a speed list it is two waits, 20
  // ms.
  const int32_t waits = traits.speedChoice ? ChoiceIndex(st.record, kSpeedWord, kSpeeds) + 2 : 2;
  const uint8_t* data = st.buffer + window.bufferStart;
  for (int32_t a = 0; a < st.LastAddress(); a += page) {
    // A skipped page does not move the data pointer, so the first page loaded takes the bytes at
    // bufferStart. For window 0x1000..0x11FF and 256-byte pages, 0x1000 gets buffer offsets
    // 0..0xFF from there and 0x1100 gets 0x100..0x1FF.
    if (a < window.chipStart || a > window.chipEnd) continue;
    SetBusMode(kParBusDrive);
    JedecSetAddress(st, a);
    ShowRunProgress(a);
    SetPinHigh(kParPinCe);
    SetPinHigh(kParPinOe);
    SetPinLow(st.row->wePin);
    FlushCommands();
    LoadPage(st, data, page);
    SetPinHigh(st.row->wePin);
    FlushCommands();
    // WE# is high by now, and the waits must run before the read-back, which would otherwise reach
    // the chip during its own write cycle.
    for (int32_t wait = 0; wait < waits; ++wait) PutCommandByte(CmdWait10ms);
    FlushCommands();
    // With 4096 and 256-byte pages, the page at 0x1000 is read back and the next fifteen are not.
    // A failure has already switched VCC off, hence the plain return.
    if (a % traits.readBackEvery == 0 && !ReadBackPage(st, window, a, data)) return;
    data += page;
  }
  ShowRunProgress(-1);
  RouteVccToPin(0);
  RouteVccToPin(0);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
}

void PageFlashVerify(PageFlashState& st) {
  JedecVerify(st, {.routeGround = st.traits->groundEachOperation,
                   .mapping = BufferMapping::Window,
                   .stopAboveChipEnd = st.traits->verifyStopsAtChipEnd,
                   .closingProgress = -1});
}

void PageFlashRead(PageFlashState& st) { JedecRead(st, {.routeGround = st.traits->groundEachOperation}); }

}  // namespace memory
