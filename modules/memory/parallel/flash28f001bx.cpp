// Flash28F001Bx: 12 V boot-block flash with a status register, 28F001 BX-T/B and
// 28F002 BC-T/B, a 32-pin DIP at socket pins 5..36 on the universal parallel
// design. Device-line keyword "PI28F001".
//
// On the 28F engine's rows, address routine, checks and read (flash28f_engine.h),
// with ground routed by each of them. Its own: the erase walks the row's block
// layout, each block erased with 0x20, 0xD0 from a reset of the socket and
// supplies, then the status register polled (0x70) until bit 7 reports ready, at
// most 101 reads; VPP is added on the boot pin while the boot block is erased or
// programmed. The write programs each byte with 0x40 and a short wait and reads
// nothing back.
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

// Socket pins 6..33, 35 and 36 for every chip.
constexpr uint64_t kContactMask = SocketPinRange(6, 33) | SocketPinMask(35) | SocketPinMask(36);

constexpr Flash28FBlockRun kBlocksBxT[] = {{112, 1}, {4, 1}, {4, 1}, {8, 1}};
constexpr Flash28FBlockRun kBlocksBxB[] = {{8, 1}, {4, 1}, {4, 1}, {112, 1}};
constexpr Flash28FBlockRun kBlocksBcT[] = {{128, 1}, {96, 1}, {8, 1}, {8, 1}, {16, 1}};
constexpr Flash28FBlockRun kBlocksBcB[] = {{16, 1}, {8, 1}, {8, 1}, {96, 1}, {128, 1}};

// The names end with a blank.
constexpr Flash28FType kTypeRows[] = {
    {.name = "???"},
    {.name = "i28f001 BX-T ", .lastAddress = 0x1FFFF, .vccPin = 36, .vppPin = 5, .bootVppPin = 28,
     .vppMillivolts = 12000, .blocks = kBlocksBxT, .bootStart = 0x1E000, .bootEnd = 0x1FFFF,
     .contactMask = kContactMask},
    {.name = "i28f001 BX-B ", .lastAddress = 0x1FFFF, .vccPin = 36, .vppPin = 5, .bootVppPin = 28,
     .vppMillivolts = 12000, .blocks = kBlocksBxB, .bootStart = 0x0000, .bootEnd = 0x1FFF,
     .contactMask = kContactMask},
    {.name = "i28f002 BC-T ", .lastAddress = 0x3FFFF, .vccPin = 36, .vppPin = 5, .vppMillivolts = 12000,
     .blocks = kBlocksBcT, .contactMask = kContactMask},
    {.name = "i28f002 BC-B ", .lastAddress = 0x3FFFF, .vccPin = 36, .vppPin = 5, .vppMillivolts = 12000,
     .blocks = kBlocksBcB, .contactMask = kContactMask},
};

constexpr const char* kGeneralLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "25,26,29,30,31,", "$end",
};

constexpr Flash28FTraits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .checksRouteGround = true,
};

Flash28FState state;

constexpr uint8_t kProgramCommand = 0x40;
constexpr uint8_t kBlockEraseCommand = 0x20;
constexpr uint8_t kEraseConfirmCommand = 0xD0;
constexpr uint8_t kReadStatusCommand = 0x70;
constexpr uint8_t kStatusReady = 0x80;
constexpr int32_t kStatusReads = 101;
constexpr int32_t kLayoutEntries = 16;
// RouteVppToPin: the pin added as a second VPP pin.
constexpr int32_t kSecondVppPin = 0x80;

bool InBootBlock(const Flash28FType& row, int32_t address) {
  return row.bootStart <= address && address <= row.bootEnd;
}

// Supplies off, every socket pin low, then every one high.
void ResetSocketPins() {
  RouteVppToPin(0);
  RouteVccToPin(0);
  SetAllPins(0);
  DelayStub(10);
  SetAllPins(1);
}

// One command write with a 100 us write-enable pulse given by hand.
void WriteCommandCycle(Flash28FState& st, int32_t address, uint8_t command) {
  SetBusMode(kParBusDrive);
  Flash28FSetAddress(st, address);
  PutPortCommand(2, command);
  SetPinHigh(kParPinOe);
  SetPinLow(kParPinCe);
  SetPinLow(kFlash28FPinWe);
  PutCommandByte(CmdWait100us);
  SetPinHigh(kFlash28FPinWe);
  SetPinLow(kParPinOe);
}

// The status register read until bit 7 (ready) is set, at most 101 times, 30 ms
// apart; the error bits are not examined. Returns the last status read.
uint8_t WaitStatusReady() {
  PutCommandByte(CmdWait10ms);
  SetBusMode(kParBusRead);
  uint8_t status = 0;
  for (int32_t read = 0; read < kStatusReads; ++read) {
    PutPortCommand(2, kReadStatusCommand);
    SetPinLow(kFlash28FPinWe);
    PutCommandByte(CmdWait100us);
    SetPinHigh(kFlash28FPinWe);
    SetPinLow(kParPinOe);
    PutCommandByte(CmdSamplePins);
    SetPinHigh(kParPinOe);
    status = ReadReply64(replyBuffer);
    if ((status & kStatusReady) != 0) break;
    for (int wait = 0; wait < 3; ++wait) PutCommandByte(CmdWait10ms);
    FlushCommands();
  }
  SetBusMode(kParBusDrive);
  return status;
}

// Erases the block that holds the address, from a reset of the socket; VPP on
// the boot pin as well when the address lies in the boot block.
uint8_t EraseBlock(Flash28FState& st, int32_t address) {
  const Flash28FType& row = *st.row;
  ResetSocketPins();
  SetVppVoltage(row.vppMillivolts);
  RouteGndToPin(kParPinGnd);
  PutCommandByte(CmdWaitLong);
  RouteVccToPin(row.vccPin);
  RouteVppToPin(row.vppPin);
  if (InBootBlock(row, address)) RouteVppToPin(row.bootVppPin | kSecondVppPin);
  SetBusMode(kParBusDrive);
  SetPinHigh(kParPinOe);
  SetPinLow(kParPinCe);
  WriteCommandCycle(st, address, kBlockEraseCommand);
  WriteCommandCycle(st, address, kEraseConfirmCommand);
  return WaitStatusReady();
}

// Every block of the row's layout from address 0 upward; a weak supply found after
// a block ends the erase. The status of a block is not examined: the blank check
// that follows judges the chip.
void Flash28F001BxErase(Flash28FState& st) {
  const Flash28FType& row = *st.row;
  const int32_t step = row.lastAddress / kLayoutEntries;
  int32_t address = 0;
  for (int32_t entry = 0; entry < kLayoutEntries; ++entry) {
    ShowRunProgress(entry * step);
    if (static_cast<size_t>(entry) >= row.blocks.size() || row.blocks[static_cast<size_t>(entry)].count == 0) break;
    const Flash28FBlockRun& run = row.blocks[static_cast<size_t>(entry)];
    for (int32_t block = 0; block < run.count; ++block) {
      EraseBlock(st, address);
      if (!CheckPowerGood()) return;
      address += run.kib * 1024;
      for (int wait = 0; wait < 10; ++wait) PutCommandByte(CmdWait10ms);
    }
  }
  ShowRunProgress(-1);
  RouteVppToPin(0);
  RouteVccToPin(0);
}

// VPP onto the boot pin for the blocks of the boot range, back to the VPP pin
// alone for the first block above it.
void TrackBootVpp(Flash28FState& st, int32_t address) {
  const Flash28FType& row = *st.row;
  if (!st.bootVppActive && InBootBlock(row, address)) {
    RouteVppToPin(row.bootVppPin);
    st.bootVppActive = true;
    PutCommandByte(CmdWait10ms);
  }
  if (st.bootVppActive && address > row.bootEnd) {
    RouteVppToPin(0);
    RouteVppToPin(row.vppPin);
    st.bootVppActive = false;
  }
}

// Chip start..chip end from buffer start on, 0x40 and the byte strobed on WE# per
// address and a CmdNop, one transfer per 1 KiB block; nothing read back.
void Flash28F001BxWrite(Flash28FState& st) {
  const Flash28FType& row = *st.row;
  const AddressWindow window = ReadAddressWindow(st.record);
  if (!ChipRangeFits(window, row.Size())) return;
  ResetSocketPins();
  SetPinHigh(kFlash28FPinWe);
  SetPinHigh(kParPinOe);
  SetPinLow(kParPinCe);
  RouteGndToPin(kParPinGnd);
  SetVppVoltage(row.vppMillivolts);
  RouteVccToPin(row.vccPin);
  RouteVppToPin(row.vppPin);
  RouteVppToPin(row.bootVppPin | kSecondVppPin);
  if (!CheckPowerGood()) return;
  PutCommandByte(CmdWaitLong);
  SetBusMode(kParBusDrive);
  SetPinLow(kParPinCe);
  SetPinHigh(kParPinOe);
  Flash28FSetAddress(st, 0);
  ShowRunProgress(0);
  st.bootVppActive = false;
  errorFlag = 0;
  for (int32_t block = 0; block < st.activeLastAddress && block <= window.chipEnd; block += kParBlockBytes) {
    SetBusMode(kParBusDrive);
    Flash28FSetAddress(st, block);
    ShowRunProgress(block);
    TrackBootVpp(st, block);
    SetPinLow(kParPinCe);
    SetPinHigh(kParPinOe);
    RouteVppToPin(row.vppPin | kSecondVppPin);
    ProgramBlockPositions(block, kParBlockBytes, window, st.buffer, [](uint8_t data) {
      PutPort2PairStrobed(kProgramCommand, data);
      PutCommandByte(CmdNop);
    });
    FlushCommands();
  }
  RouteVppToPin(0);
  ShowRunProgress(-1);
  RouteVccToPin(0);
  RouteVccToPin(0);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
}

// VCC 5 V (no "vcc=" key), VPP 0 V, every output reset; ground is routed by each
// operation, the VPP level by erase and write.
InitResult Flash28F001BxInit(Flash28FState& st) {
  if (!Flash28FBindRow(st, kTraits)) return InitResult::Refused;
  SetVccVoltage(5000);
  SetVppVoltage(0);
  ResetProgrammerOutputs();
  return InitResult::Bound;
}

constexpr ModuleOperation<Flash28FState> kOperations[] = {
    {OpErase, Flash28F001BxErase}, {OpBlank, Flash28FBlank}, {OpWrite, Flash28F001BxWrite},
    {OpVerify, Flash28FVerify},    {OpRead, Flash28FRead},   {OpReadId, Flash28FReadId},
};

constexpr ModuleDefinition<Flash28FState> kFlash28F001Bx = {
    "Flash28F001Bx", &state, Flash28F001BxInit, Flash28FDescribe, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kFlash28F001Bx, Flash28F001BxCommand, RowNames(kTypeRows));

}  // namespace

int32_t Flash28F001BxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kFlash28F001Bx, code, buffer, record, lines);
}
