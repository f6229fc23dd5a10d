/*
 * Binds one chip row to the module state, then programs, blank-checks, verifies or reads that chip
 * over the parallel socket pins. Flash28FBindRow must succeed first, because describing, writing,
 * checking and reading all dereference the row it stores. Write and verify take their range from
 * the record's address window, while blank check and read cover the whole chip. The traits switch
 * VPP, ground routing and the unlock step, so one set of sequences serves several modules.
 */
#include "modules/memory/parallel/flash28f_engine.h"

#include <algorithm>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_services.h"
#include "modules/memory/memory_designs.h"
#include "modules/memory/parallel/universal_parallel.h"

namespace memory {

namespace {

// Entry i carries address bit 8 + i, so the order is the wiring: address 0x2000 is bit 13, entry
// 5, socket pin 32.
constexpr int32_t kAddressPins[] = {31, 30, 27, 29, 8, 32, 33, 7, 6, 34, 5};

// The program command of the 28F chips, followed by the byte.
constexpr uint8_t kProgramCommand = 0x40;

// The returned routine holds st by reference and must not outlive it.
ParallelAddressRoutine AddressRoutine(Flash28FState& st) {
  return [&st](int32_t address) { Flash28FSetAddress(st, address); };
}

}  // namespace

void Flash28FSetAddress(Flash28FState& st, int32_t address) {
  // For a 32 KiB row the fill is 0xFFFF8000, so address 0x0123 goes out as 0xFFFF8123 and A15..A18
  // stay high.
  st.addressLowImage = PutParallelAddress(static_cast<uint32_t>(address) | st.row->AddressFill(), kAddressPins);
  SetPinHigh(kFlash28FPinWe);
}

bool Flash28FBindRow(Flash28FState& st, const Flash28FTraits& traits) {
  st.traits = &traits;
  st.row = SubTypeRowAt(traits.rows, selectedSubType);
  // The null test must come first, as a sub-type outside the table gives no row to read.
  if (st.row == nullptr || st.row->lastAddress <= 0 || !BlockReadsFit(st.row->lastAddress, kParBlockBytes)) {
    return false;
  }
  LoadFpgaBitstream("qel6620.bit");
  ShowPlacementByCode(st.row->vccPin);
  st.activeLastAddress = st.row->lastAddress;
  return true;
}

void Flash28FDescribe(Flash28FState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress, .gndPin = kParPinGnd, .contactMask = st.row->contactMask});
  EmitOptionScript(lines, st.traits->generalLines, AddressSpaceLines(st.row->lastAddress), kOneGroupWithoutRows,
                   ConfigGroupOfDevice());
}

void Flash28FWrite(Flash28FState& st) {
  const Flash28FType& row = *st.row;
  const bool vpp = st.traits->writeRoutesVpp;
  const AddressWindow window = ReadAddressWindow(st.record);
  // Tested before any supply is routed, so a refused window leaves the socket unpowered by this
  // call.
  if (!ChipRangeFits(window, row.Size())) return;
  RouteVccToPin(row.vccPin);
  if (!CheckPowerGood()) return;
  if (st.traits->afterWritePowerCheck != nullptr) st.traits->afterWritePowerCheck(st);
  errorFlag = 0;
  if (vpp) {
    SetPinLow(kParPinCe);
    SetPinHigh(kParPinOe);
    RouteVppToPin(row.vppPin);
  }
  // Blocks count from 0 even when the window starts higher. With chip end 0x5FF, blocks 0 and
  // 0x400 run and 0x800 ends the loop.
  for (int32_t block = 0; block < st.activeLastAddress && block <= window.chipEnd; block += kParBlockBytes) {
    // Needed on every pass, because the read-back below leaves the bus in read mode.
    SetBusMode(kParBusDrive);
    Flash28FSetAddress(st, block);
    ShowRunProgress(block);
    SetPinLow(kParPinCe);
    SetPinHigh(kParPinOe);
    if (vpp) RouteVppToPin(row.vppPin);
    ProgramBlockPositions(block, kParBlockBytes, window, st.buffer,
                          [](uint8_t data) { PutPort2PairStrobed(kProgramCommand, data); });
    FlushCommands();
    // The block read back.
    if (vpp) RouteVppToPin(0);
    SetBusMode(kParBusRead);
    // Programming has stepped the address through the block, so it returns to the start and
    // replyBuffer[0] matches chip address block.
    Flash28FSetAddress(st, block);
    SetPinLow(kParPinOe);
    SetPinLow(kParPinCe);
    if (!ReadParallelBlock(replyBuffer)) {
      RouteVccToPin(0);
      return;
    }
    // The result is a chip address, negative when all bytes match: in block 0x400, a difference at
    // 0x412 is replyBuffer[0x12].
    if (const int32_t at = FirstBlockDifference(block, window, st.buffer); at >= 0) {
      if (vpp) RouteVppToPin(0);
      ReportMismatch(at, replyBuffer[at - block]);
      return;
    }
    SetPinHigh(kParPinCe);
  }
  RouteVppToPin(0);
  ShowRunProgress(-1);
  RouteVccToPin(0);
  RouteVccToPin(0);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
}

void Flash28FBlank(Flash28FState& st) {
  if (st.traits->checksRouteGround) RouteGndToPin(kParPinGnd);
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return;
  SetBusMode(kParBusRead);
  SetPinLow(kParPinCe);
  SetPinLow(kParPinOe);
  errorFlag = 0;
  // The whole chip, whatever the address-space words say.
  const int32_t size = st.row->Size();
  if (!CheckParallelBlocks(AddressRoutine(st), {.size = size, .window = WholeChip(size)})) return;
  ShowRunProgress(-1);
  SetAllPins(0);
  RouteVccToPin(0);
}

void Flash28FVerify(Flash28FState& st) {
  const int32_t size = st.row->Size();
  const AddressWindow window = ReadAddressWindow(st.record);
  if (!ChipRangeFits(window, size)) return;
  if (st.traits->checksRouteGround) RouteGndToPin(kParPinGnd);
  const ParallelAddressRoutine setAddress = AddressRoutine(st);
  if (!BeginParallelCheck(st.row->vccPin, setAddress)) return;
  if (!CheckParallelBlocks(setAddress, {.size = size,
                                        .window = window,
                                        .expected = st.buffer,
                                        .stopAboveChipEnd = st.traits->verifyStopsAboveChipEnd})) {
    return;
  }
  ShowRunProgress(-1);
  SetAllPins(0);
  RouteVccToPin(0);
}

void Flash28FRead(Flash28FState& st) {
  SetPinLow(kParPinCe);
  SetPinLow(kParPinOe);
  if (st.traits->checksRouteGround) RouteGndToPin(kParPinGnd);
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return;
  SetBusMode(kParBusRead);
  Flash28FSetAddress(st, 0);
  SetPinHigh(kFlash28FPinWe);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
  FlushCommands();
  if (!ReadParallelBlocks(AddressRoutine(st), st.buffer, st.row->Size())) return;
  SetAllPins(0);
  RouteVccToPin(0);
  ShowRunProgress(-1);
  // Reached only after a complete read; a failed one returns earlier and leaves the address words
  // alone.
  SetAddressWords(st.row->lastAddress);
}

void Flash28FReadId(Flash28FState&) { ReadChipId16(); }

}  // namespace memory
