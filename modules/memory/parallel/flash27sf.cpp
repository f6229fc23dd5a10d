// Flash27Sf: the EPROM-compatible flash SST27SF256 to SST27SF040 and SST37VF512 to
// SST37VF040, on the universal parallel design. Device-line keyword "SST27SF".
//
// The chips have no command set for erase and program: they are erased with high
// voltage on A9 and the VPP pin and programmed a byte at a time with a 100 us
// pulse on their program pin, as an EPROM is. A 28-pin chip sits at socket pins
// 7..34, a 32-pin chip at 5..36; CE# on 26, OE# on 28, A9 on 30, ground on 20;
// VCC, VPP and the program pin come from the row.
#include <algorithm>
#include <cstdint>
#include <span>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/parallel/jedec_flash.h"
#include "modules/memory/memory_designs.h"
#include "modules/memory/memory_entries.h"
#include "modules/memory/parallel/universal_parallel.h"

namespace {

using namespace memory;

struct SubTypeRow {
  const char* name = "";
  int32_t lastAddress = 0;    // chip size minus one; 0: no chip (refused)
  int32_t pageLastIndex = 0;  // the last byte of the page the lock and unprotect write back
  int32_t vccPin = 0;         // also the placement code (34: 28 pins from socket pin 7, 36: 32 from 5)
  int32_t vppPin = 0;         // 12 V while erasing and programming
  int32_t programPin = 0;     // pulsed low to program a byte, held low during the erase pulse
  uint64_t contactMask = 0;

  int32_t Size() const { return lastAddress + 1; }
  uint32_t AddressFill() const { return 0u - static_cast<uint32_t>(Size()); }
};

constexpr uint64_t kMask28 = SocketPinRange(8, 34);
constexpr uint64_t kMask32 = SocketPinRange(6, 33) | SocketPinMask(35) | SocketPinMask(36);

constexpr SubTypeRow kTypeRows[] = {
    {.name = "???"},
    {"SST27SF256 (32Kx8)", 0x7FFF, 0, 34, 7, 26, kMask28},
    {"SST27SF512 (64Kx8)", 0xFFFF, 0, 34, 28, 26, kMask28},
    {"SST27SF010 (128Kx8)", 0x1FFFF, 0, 36, 5, 35, kMask32},
    {"SST27SF020 (256Kx8)", 0x3FFFF, 0, 36, 5, 35, kMask32},
    {"WSST27SF040 (512Kx8)", 0x7FFFF, 0, 36, 28, 28, kMask32},
    {"SST37VF512 (64Kx8)", 0xFFFF, 0, 36, 28, 35, SocketPinRange(7, 33) | SocketPinMask(35) | SocketPinMask(36)},
    {"SST37VF010 (128Kx8)", 0x1FFFF, 0, 36, 28, 35, kMask32},
    {"SST37VF020 (256Kx8)", 0x3FFFF, 0, 36, 28, 35, SocketPinRange(6, 36)},
    {"WSST37VF040 (512Kx8)", 0x7FFFF, 0, 36, 28, 35, SocketPinRange(5, 36)},
    {},
    {},
    {},
    {},
    {},
    {},
};

constexpr const char* kGeneralLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "25,29,30,31,", "$end",
};

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  uint8_t port0Image = 0;  // never set
  uint8_t addressLowImage = 0;
  uint8_t port3Image = 0;  // bits 0 and 2 cleared for a read cycle, set for a write cycle
  uint8_t port4Image = 0;  // never set
};

ModuleState state;

constexpr int32_t kAddressPins[] = {31, 30, 27, 29, 8, 32, 33, 7, 6, 34, 5};
constexpr int32_t kPinA9 = 30;
// RouteVppToPin: the pin added as a second VPP pin.
constexpr int32_t kSecondVppPin = 0x80;
constexpr int32_t kEraseTicks = 1000;  // 1 ms each
constexpr int32_t kReadBackEvery = 4096;
constexpr uint8_t kPort3CycleBits = 0x05;

// The address ORed with the fill bits: A0..A7 reversed on port 1, A8..A18 on their
// socket pins. The program pin is left to the operation; nothing is flushed.
void Flash27SfSetAddress(ModuleState& st, int32_t address) {
  st.addressLowImage = PutParallelAddress(static_cast<uint32_t>(address) | st.row->AddressFill(), kAddressPins);
}

ParallelAddressRoutine AddressRoutine(ModuleState& st) {
  return [&st](int32_t address) { Flash27SfSetAddress(st, address); };
}

// One high-voltage erase pulse of about a second, 12 V on the VPP pin and on A9,
// the 1000 waits in one transfer; VCC stays routed. Nothing is reported: the
// blank check that follows judges the chip.
void Flash27SfErase(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  SetBusMode(kParBusDrive);
  Flash27SfSetAddress(st, 0);
  RouteVccToPin(row.vccPin);
  PutCommandByte(CmdWaitLong);
  SetPinHigh(row.programPin);
  SetPinHigh(kParPinCe);
  SetPinHigh(kParPinOe);
  SetPinHigh(kPinA9);
  SetPinHigh(row.vppPin);
  RouteVppToPin(row.vppPin);
  RouteVppToPin(kSecondVppPin | kPinA9);
  if (!CheckPowerGood()) return;
  SetPinLow(kParPinCe);
  SetPinLow(row.programPin);
  const int32_t step = row.lastAddress / kEraseTicks;
  for (int32_t tick = 0; tick < kEraseTicks; ++tick) {
    ShowRunProgress(tick * step);
    PutCommandByte(CmdWait1ms);
  }
  SetPinHigh(row.programPin);
  SetPinHigh(kParPinCe);
  SetPinLow(kParPinOe);
  SetPinHigh(kParPinCe);
  RouteVppToPin(0);
}

// Chip start..chip end from buffer start on, one program pulse per byte, one
// transfer per 1 KiB block; the blocks that start at a multiple of 4 KiB are read
// back. A weak supply in any block ends the write: the power check has routed VPP
// and VCC off, and no block is programmed without them.
void Flash27SfWrite(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  const AddressWindow window = ReadAddressWindow(st.record);
  if (!ChipRangeFits(window, row.Size())) return;
  SetPinHigh(row.programPin);
  RouteVccToPin(row.vccPin);
  if (!CheckPowerGood()) return;
  errorFlag = 0;
  for (int32_t block = 0; block < row.lastAddress && block <= window.chipEnd; block += kParBlockBytes) {
    SetBusMode(kParBusDrive);
    Flash27SfSetAddress(st, block);
    SetPinHigh(kParPinCe);
    SetPinHigh(kParPinOe);
    RouteVppToPin(row.vppPin);
    if (!CheckPowerGood()) return;
    ShowRunProgress(block);
    ProgramBlockPositions(block, kParBlockBytes, window, st.buffer, [&row](uint8_t data) {
      PutPortCommand(2, data);
      SetPinLow(kParPinCe);
      SetPinLow(row.programPin);
      PutCommandByte(CmdWait100us);
      SetPinHigh(row.programPin);
    });
    FlushCommands();
    if (block % kReadBackEvery != 0) continue;
    RouteVppToPin(0);
    SetBusMode(kParBusRead);
    Flash27SfSetAddress(st, block);
    SetPinLow(kParPinCe);
    SetPinLow(kParPinOe);
    if (!ReadParallelBlock(replyBuffer)) {
      RouteVccToPin(0);
      return;
    }
    if (const int32_t at = FirstBlockDifference(block, window, st.buffer); at >= 0) {
      ReportMismatch(at, replyBuffer[at - block]);
      return;
    }
  }
  RouteVppToPin(0);
  ShowRunProgress(-1);
  RouteVccToPin(0);
  RouteVccToPin(0);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
}

void Flash27SfVerify(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  const AddressWindow window = ReadAddressWindow(st.record);
  if (!ChipRangeFits(window, row.Size())) return;
  RouteVccToPin(row.vccPin);
  if (!CheckPowerGood()) return;
  SetBusMode(kParBusRead);
  SetPinHigh(row.programPin);
  SetPinLow(kParPinCe);
  SetPinLow(kParPinOe);
  Flash27SfSetAddress(st, 0);
  errorFlag = 0;
  if (!CheckParallelBlocks(AddressRoutine(st),
                           {.size = row.Size(), .window = window, .expected = st.buffer, .stopAboveChipEnd = true})) {
    return;
  }
  ShowRunProgress(-1);
  SetAllPins(0);
  RouteVccToPin(0);
}

// As many bytes as the chip holds, from chip start on (addresses past the chip's
// end reach its beginning again); a failing byte is reported by its distance from
// chip start. Chip end is not used.
void Flash27SfBlank(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  RouteVccToPin(row.vccPin);
  if (!CheckPowerGood()) return;
  SetBusMode(kParBusRead);
  SetPinHigh(row.programPin);
  SetPinLow(kParPinCe);
  SetPinLow(kParPinOe);
  errorFlag = 0;
  const int32_t chipStart = ReadAddressWindow(st.record).chipStart;
  int32_t address = chipStart;
  for (int32_t offset = 0; offset < row.Size(); offset += kParBlockBytes) {
    address = static_cast<int32_t>(static_cast<uint32_t>(chipStart) + static_cast<uint32_t>(offset));
    Flash27SfSetAddress(st, address);
    ShowRunProgress(address);
    if (!ReadParallelBlock(replyBuffer)) {
      RouteVccToPin(0);
      return;
    }
    for (int32_t i = 0; i < kParBlockBytes; ++i) {
      if (replyBuffer[i] != 0xFF) {
        ReportMismatch(offset + i, replyBuffer[i]);
        return;
      }
    }
  }
  ShowRunProgress(address + kParBlockBytes - 1);
  SetAllPins(0);
  RouteVccToPin(0);
}

void Flash27SfRead(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  SetPinLow(kParPinCe);
  SetPinLow(kParPinOe);
  RouteVccToPin(row.vccPin);
  if (!CheckPowerGood()) return;
  SetBusMode(kParBusRead);
  Flash27SfSetAddress(st, 0);
  SetPinHigh(row.programPin);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
  FlushCommands();
  if (!ReadParallelBlocks(AddressRoutine(st), st.buffer, row.Size())) return;
  SetAllPins(0);
  RouteVccToPin(0);
  ShowRunProgress(-1);
  SetAddressWords(row.lastAddress);
}

// The two signature bytes with A9 at high voltage, logged; nothing compared or
// stored.
void Flash27SfReadId(ModuleState&) { ReadChipId16(); }

// The single-byte cycles of the lock and unprotect. They take the address the
// sequence names but put none out: the chip sees port 1 as last set, ports 0 and
// 4 at 0 and A8..A18 as the last address left them.
uint8_t Flash27SfReadByteAt(ModuleState& st, int32_t /*address*/) {
  st.port3Image = static_cast<uint8_t>(st.port3Image & ~kPort3CycleBits);
  PutPortCommand(0, st.port0Image);
  PutPortCommand(1, st.addressLowImage);
  PutPortCommand(4, st.port4Image);
  PutPortCommand(3, st.port3Image);
  PutPortCommand(2, 0xFF);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
  return SendByteReadReply(CmdSampleLines);
}

void Flash27SfWriteByteAt(ModuleState& st, int32_t /*address*/, uint8_t data) {
  st.port3Image = static_cast<uint8_t>(st.port3Image | kPort3CycleBits);
  PutPortCommand(0, st.port0Image);
  PutPortCommand(1, st.addressLowImage);
  PutPortCommand(3, st.port3Image);
  PutPortCommand(4, st.port4Image);
  PutPortCommand(2, data);
  SetPinLow(kParPinCe);
  SetPinLow(st.row->programPin);
  SetPinHigh(st.row->programPin);
  SetPinHigh(kParPinCe);
}

struct ByteCycle {
  int32_t address;
  uint8_t data;
};

constexpr ByteCycle kUnprotectCycles[] = {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x80},
                                          {0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0x20}};
constexpr ByteCycle kLockCycles[] = {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xA0}};

// The page the lock and unprotect write back: a first read, then the page read
// and kept.
constexpr int32_t kMaxPageBytes = 256;
struct KeptPage {
  uint8_t bytes[kMaxPageBytes] = {};
  int32_t count = 0;
};

KeptPage ReadKeptPage(ModuleState& st) {
  KeptPage page;
  Flash27SfReadByteAt(st, 0);
  page.count = std::min(st.row->pageLastIndex + 1, kMaxPageBytes);
  for (int32_t i = 0; i < page.count; ++i) page.bytes[i] = Flash27SfReadByteAt(st, i);
  return page;
}

void WriteCyclesAndPage(ModuleState& st, std::span<const ByteCycle> cycles, const KeptPage& page) {
  for (const ByteCycle& cycle : cycles) Flash27SfWriteByteAt(st, cycle.address, cycle.data);
  for (int32_t i = 0; i < page.count; ++i) Flash27SfWriteByteAt(st, i, page.bytes[i]);
}

// Neither the unprotect nor the lock checks the power, reads anything back or
// touches errorFlag.
void Flash27SfUnprotect(ModuleState& st) {
  SetBusMode(kParBusRead);
  RouteVccToPin(st.row->vccPin);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
  const KeptPage page = ReadKeptPage(st);
  SetBusMode(kParBusDrive);
  SetPinHigh(kParPinOe);
  SetPinLow(kParPinCe);
  WriteCyclesAndPage(st, kUnprotectCycles, page);
  SetPinLow(kParPinOe);
  SetPinHigh(kParPinCe);
  RouteVccToPin(0);
}

void Flash27SfLock(ModuleState& st) {
  RouteVccToPin(st.row->vccPin);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
  const KeptPage page = ReadKeptPage(st);
  SetPinHigh(kParPinOe);
  WriteCyclesAndPage(st, kLockCycles, page);
  SetPinLow(kParPinOe);
  SetPinHigh(kParPinCe);
  RouteVccToPin(0);
}

// VCC from "vcc=" when above 0, else 5000 mV; every output reset, VPP 12 V for the
// whole binding, ground routed once.
InitResult Flash27SfInit(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || st.row->lastAddress <= 0) return InitResult::Refused;
  LoadFpgaBitstream("qel6620.bit");
  ShowPlacementByCode(st.row->vccPin);
  SetVccVoltage(VccFromDevice(1));
  ResetProgrammerOutputs();
  SetVppVoltage(12000);
  RouteGndToPin(kParPinGnd);
  return InitResult::Bound;
}

void Flash27SfOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress, .gndPin = kParPinGnd, .contactMask = st.row->contactMask});
  EmitOptionScript(lines, kGeneralLines, AddressSpaceLines(st.row->lastAddress), kOneGroupWithoutRows,
                   ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpUnprotect, Flash27SfUnprotect}, {OpErase, Flash27SfErase}, {OpBlank, Flash27SfBlank},
    {OpWrite, Flash27SfWrite},         {OpVerify, Flash27SfVerify}, {OpLock, Flash27SfLock},
    {OpRead, Flash27SfRead},           {OpReadId, Flash27SfReadId},
};

constexpr ModuleDefinition<ModuleState> kFlash27Sf = {
    "Flash27Sf", &state, Flash27SfInit, Flash27SfOptions, kGeneralLines, kOperations,
};

// The unprotect has no script line: it is answered for a caller that sends it.
constexpr int32_t kUnscriptedCodes[] = {OpUnprotect};

const bool registered = RegisterModule(kFlash27Sf, Flash27SfCommand, RowNames(kTypeRows), kUnscriptedCodes);

}  // namespace

int32_t Flash27SfCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kFlash27Sf, code, buffer, record, lines);
}
