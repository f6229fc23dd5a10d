// Flash28F640: block-erase flash with the Intel-type command set (block erase
// 0x20/0xD0, status 0x70, identifier 0x90, block unlock 0x60/0xD0, lock-down
// 0x60/0x2F), 8 and 16 bits wide, 128 KiB to 8 MiB, on the flash-bus designs.
// Device-line keyword "F640".
//
// The chip size comes from "mem=". Erase and lock walk the block layout of eight
// small blocks at each end and large blocks between; each block erase waits up to
// "dly=" x 25 x 10 ms, polling the status where the programmer reports it. The
// write programs each word or byte once with the design's Intel-type opcode and
// reads nothing back. "oth=" bit 1 unlocks blocks before erase and write.
#include <algorithm>
#include <array>
#include <cstdint>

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

constexpr int32_t kMemValues = 8;

struct Flash28F640Type {
  const char* name = "";
  const char* bitFile = nullptr;  // null: no chip (refused)
  int32_t busWidth = 0;           // 16 or 8
  int32_t vccPin = 0;
  int32_t vppPin = 0;
  int32_t gndPin = 0;       // 100: the two-pin ground code
  int32_t smallBlock = 0;   // in address units (words on 16-bit rows)
  int32_t largeBlock = 0;
  std::array<int32_t, kMemValues> lastAddressByMem = {};  // by "mem="; 0: size not offered
  std::array<uint64_t, kMemValues> contactMaskByMem = {};
};

// 128 KiB ("mem=1") to 8 MiB ("mem=7").
constexpr std::array<int32_t, kMemValues> kSizesTo8M = {0,        0x1FFFF,  0x3FFFF,  0x7FFFF,
                                                        0xFFFFF,  0x1FFFFF, 0x3FFFFF, 0x7FFFFF};
constexpr std::array<int32_t, kMemValues> kSizesTo1M = {0, 0x1FFFF, 0x3FFFF, 0x7FFFF, 0xFFFFF, 0, 0, 0};

constexpr uint64_t k48Pins43To46 = SocketPinRange(1, 40) | SocketPinRange(43, 46);
constexpr std::array<uint64_t, kMemValues> kMasksTsop48 = {
    0,
    SocketPinRange(2, 40) | SocketPinRange(43, 46),
    k48Pins43To46,
    k48Pins43To46,
    k48Pins43To46 | SocketPinMask(48),
    SocketPinRange(1, 40) | SocketPinRange(43, 48),
    SocketPinRange(1, 40) | SocketPinRange(43, 48),
    SocketPinRange(1, 40) | SocketPinRange(42, 48)};
constexpr std::array<uint64_t, kMemValues> kMasksSop44 = {
    kMasksTsop48[0], kMasksTsop48[1], kMasksTsop48[2], kMasksTsop48[3], kMasksTsop48[4], 0, 0, 0};
constexpr uint64_t kTsop40Pins = SocketPinRange(1, 18) | SocketPinRange(20, 26) | SocketPinRange(29, 40);
constexpr std::array<uint64_t, kMemValues> kMasksTsop40 = {
    0,           0,           SocketPinMask(1) | SocketPinRange(4, 18) | SocketPinRange(20, 26) | SocketPinRange(29, 40),
    kTsop40Pins, kTsop40Pins, kTsop40Pins,
    kTsop40Pins, kTsop40Pins};

constexpr Flash28F640Type kTypeRows[] = {
    {.name = "Exit"},
    {.name = "1: 28F320/28F640/28F128 (TSOP48, x16)", .bitFile = "intel48tsop16.bit", .busWidth = 16, .vccPin = 21,
     .vppPin = 45, .gndPin = 100, .smallBlock = 4096, .largeBlock = 32768, .lastAddressByMem = kSizesTo8M,
     .contactMaskByMem = kMasksTsop48},
    {.name = "2: 28F008/28F016 (TSOP40, x8)", .bitFile = "intel40ts08.bit", .busWidth = 8, .vccPin = 21,
     .vppPin = 1, .gndPin = 13, .smallBlock = 8192, .largeBlock = 65536, .lastAddressByMem = kSizesTo8M,
     .contactMaskByMem = kMasksTsop40},
    {.name = "3: 28F320/28F640/28F128 (TSOP48, x16, large blocks)", .bitFile = "intel48tsop16.bit", .busWidth = 16, .vccPin = 21,
     .vppPin = 45, .gndPin = 100, .smallBlock = 4096, .largeBlock = 65536, .lastAddressByMem = kSizesTo8M,
     .contactMaskByMem = kMasksTsop48},
    {.name = "4: 28F008/28F016 (TSOP40, x8, large blocks)", .bitFile = "intel40ts08.bit", .busWidth = 8, .vccPin = 21,
     .vppPin = 1, .gndPin = 13, .smallBlock = 8192, .largeBlock = 131072, .lastAddressByMem = kSizesTo8M,
     .contactMaskByMem = kMasksTsop40},
    {.name = "5: 28F400/28F800 (SOP44, x16)", .bitFile = "intel44sop.bit", .busWidth = 16, .vccPin = 21, .vppPin = 47,
     .gndPin = 100, .smallBlock = 4096, .largeBlock = 32768, .lastAddressByMem = kSizesTo1M,
     .contactMaskByMem = kMasksSop44},
    {.name = "6: 28F400/28F800 (SOP44, x8)", .bitFile = "intel44sop.bit", .busWidth = 8, .vccPin = 21, .vppPin = 47,
     .gndPin = 100, .smallBlock = 4096, .largeBlock = 32768, .lastAddressByMem = kSizesTo1M,
     .contactMaskByMem = kMasksSop44},
    {.name = "7: 28F400/28F800 (SOP44, x8, VCC on 11)", .bitFile = "intel44sop.bit", .busWidth = 8, .vccPin = 11,
     .vppPin = 32, .gndPin = 5, .smallBlock = 4096, .largeBlock = 32768, .lastAddressByMem = kSizesTo1M,
     .contactMaskByMem = kMasksSop44},
    {.name = "8: 28F008/28F016 (DIP32)", .bitFile = "p28f001bxdip32.bit", .busWidth = 8, .vccPin = 36, .vppPin = 5,
     .gndPin = 20, .smallBlock = 8192, .largeBlock = 131072, .lastAddressByMem = kSizesTo8M},
};

struct Flash28F640State : ModuleCallState {
  const Flash28F640Type* row = nullptr;
  int32_t memIndex = 0;
  int32_t lastAddress = 0;
  int32_t eraseSteps = 0;  // "dly=": each unit allows 25 waits of 10 ms per block
  int32_t otherFlags = 0;  // "oth=": bit 1 unlocks blocks before erase and write
};

Flash28F640State state;

constexpr const char* kGeneralLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "30,31,", "$end",
};

constexpr uint8_t kCmdBlockErase = 0x20;
constexpr uint8_t kCmdConfirm = 0xD0;
constexpr uint8_t kCmdReadStatus = 0x70;
constexpr uint8_t kCmdReadIdentifier = 0x90;
constexpr uint8_t kCmdLockSetup = 0x60;
constexpr uint8_t kCmdLockDown = 0x2F;
constexpr uint8_t kStatusReady = 0x80;
constexpr int32_t kWaitsPerEraseStep = 25;
constexpr int32_t kUnlockEvery = 4096;
constexpr int32_t kFlushEvery = 1024;
constexpr int32_t kSmallBlocksAtEachEnd = 8;
constexpr uint8_t kIdUnits = 8;  // (0x41, 8): 512 bytes
// programmerInfo byte 2, bit 1: the programmer reports the flash status.
constexpr uint8_t kInfoFlashStatus = 0x02;
constexpr int32_t kPinOe = 28;
constexpr int32_t kPinCe = 26;

bool WordWide(const Flash28F640Type& row) { return row.busWidth == 16; }

bool Flash28F640PrepareBus(Flash28F640State& st) { return PrepareFlashBus(st.row->vccPin); }

void UnlockBlock() {
  FlashBusWrite(kCmdLockSetup);
  FlashBusWrite(kCmdConfirm);
}

// The blocks from address 0 in units: eight small blocks at each end, between them
// steps of `middleStep` (the large block for the erase, eight small blocks for the
// lock); `visit` for each block address.
template <typename Visit>
void WalkBlocks(const Flash28F640State& st, int32_t middleStep, Visit visit) {
  const Flash28F640Type& row = *st.row;
  const int64_t units = WordWide(row) ? (int64_t{st.lastAddress} + 1) / 2 : int64_t{st.lastAddress} + 1;
  const int64_t smallSpan = int64_t{row.smallBlock} * kSmallBlocksAtEachEnd;
  for (int64_t a = 0; a < units;) {
    visit(static_cast<int32_t>(a));
    a += a < smallSpan || a >= units - smallSpan ? row.smallBlock : middleStep;
  }
}

// The progress of a block: its byte address.
int32_t BlockProgress(const Flash28F640Type& row, int32_t address) { return WordWide(row) ? 2 * address : address; }

// Up to "dly=" x 25 waits of 10 ms; with the programmer's flash status the status
// register is read after each and a ready chip ends the wait.
void WaitBlockErased(const Flash28F640State& st) {
  const bool polls = (programmerInfo.bytes[2] & kInfoFlashStatus) != 0;
  const int64_t waits = int64_t{std::max(st.eraseSteps, 0)} * kWaitsPerEraseStep;
  for (int64_t wait = 0; wait < waits; ++wait) {
    PutCommandByte(CmdWait10ms);
    if (!polls) continue;
    FlashBusWrite(kCmdReadStatus);
    SetBusLineHigh(1);
    SetBusLineLow(3);
    PutCommandByte(CmdSamplePins);
    const uint8_t status = ReadReply64(replyBuffer);
    SetBusLineLow(1);
    SetBusLineHigh(3);
    if ((status & kStatusReady) != 0) break;
  }
}

// Every block of the layout erased (unlocked first with "oth=" bit 1); the status
// error bits are not examined: the blank check that follows judges the chip.
void Flash28F640Erase(Flash28F640State& st) {
  const Flash28F640Type& row = *st.row;
  if (!Flash28F640PrepareBus(st)) return;
  FlashBusWriteState();
  RouteVppToPin(row.vppPin);
  if (!CheckPowerGood()) return;
  PutCommandByte(CmdWait10ms);
  ShowRunProgress(0);
  WalkBlocks(st, row.largeBlock, [&](int32_t block) {
    SetFlashAddress(block);
    ShowRunProgress(BlockProgress(row, block));
    SetBusLineLow(1);
    SetBusLineHigh(3);
    if ((st.otherFlags & 2) != 0) UnlockBlock();
    FlashBusWrite(kCmdBlockErase);
    FlashBusWrite(kCmdConfirm);
    WaitBlockErased(st);
    FlushCommands();
  });
  ShowRunProgress(-1);
  SetBusLineHigh(2);
  RouteVppToPin(0);
  RouteVccToPin(0);
}

// Chip start..chip end from buffer start on, from the address of chip start: one
// program opcode and a CmdNop per word (16-bit rows) or byte; the unlock pair every
// 4 KiB of addresses with "oth=" bit 1, a flush every 1 KiB; nothing read back.
void Flash28F640Write(Flash28F640State& st) {
  const Flash28F640Type& row = *st.row;
  const bool wordWide = WordWide(row);
  const int32_t step = wordWide ? 2 : 1;
  const AddressWindow window = ReadAddressWindow(st.record);
  int64_t lastByte = std::min<int64_t>(window.chipEnd, st.lastAddress);
  if (wordWide) lastByte = (lastByte & ~int64_t{1}) + 1;
  if (!FlashWindowFits(window, lastByte)) return;
  if (!Flash28F640PrepareBus(st)) return;
  RouteVccToPin(row.vccPin);
  errorFlag = 0;
  FlashBusWriteState();
  SetFlashAddress(0);
  RouteVppToPin(row.vppPin);
  if (!CheckPowerGood()) return;
  int64_t offset = window.bufferStart;
  if (wordWide && !WriteStartAligned(st.record + 64, 2)) return;
  for (int32_t x = 0; x <= st.lastAddress; x += step) {
    if (x % kUnlockEvery == 0 && (st.otherFlags & 2) != 0) UnlockBlock();
    if (x % kFlushEvery == 0) {
      ShowRunProgress(x);
      FlushCommands();
    }
    if (x < window.chipStart) continue;
    if (x > window.chipEnd) break;
    if (x == window.chipStart) SetFlashAddress(wordWide ? x / 2 : x);
    if (wordWide) {
      PutCommandTriple(CmdFbusProgramWord28F, st.buffer[offset], st.buffer[offset + 1]);
    } else {
      PutCommandPair(CmdFbusProgramByte28F, st.buffer[offset]);
    }
    PutCommandByte(CmdNop);
    offset += step;
  }
  ShowRunProgress(-1);
  RouteVppToPin(0);
  RouteVccToPin(0);
  SetPinLow(kPinOe);
  SetPinHigh(kPinCe);
}

// From address 0 the blocks up to chip end, chip start..chip end compared; an odd
// start is refused on every row.
void Flash28F640Verify(Flash28F640State& st) {
  const FlashBusVerify verify = {.blocks = {.lastAddress = st.lastAddress, .throughLastAddress = true},
                                 .window = ReadAddressWindow(st.record),
                                 .buffer = st.buffer};
  if (!FlashWindowFits(verify.window, verify.blocks.LastRead())) return;
  if (!CheckWriteStartAlignment(st.record + 64, 2)) return;
  if (!Flash28F640PrepareBus(st)) return;
  RunFlashBusVerify(verify);
}

// The whole chip must read 0xFF (errorFlag 0 again at the end).
void Flash28F640Blank(Flash28F640State& st) {
  if (!Flash28F640PrepareBus(st)) return;
  if (!CheckPowerGood()) return;
  RunFlashBusBlank(0, {.blocks = {.lastAddress = st.lastAddress, .throughLastAddress = true}});
}

// The chip into the buffer at its own addresses.
void Flash28F640Read(Flash28F640State& st) {
  if (!CheckPowerGood()) return;
  if (!Flash28F640PrepareBus(st)) return;
  SetFlashAddress(0);
  FlashBusReadState();
  if (!ReadFlashBusBlocks({.blocks = {.lastAddress = st.lastAddress, .throughLastAddress = true}}, st.buffer)) return;
  RouteVccToPin(0);
  ShowRunProgress(-1);
  SetAddressWords(st.lastAddress);
}

// The identifier command, then four bytes (two on 8-bit rows) logged; nothing
// compared, errorFlag left as it was.
void Flash28F640ReadId(Flash28F640State& st) {
  const Flash28F640Type& row = *st.row;
  if (!Flash28F640PrepareBus(st)) return;
  RouteVccToPin(row.vccPin);
  if (!CheckPowerGood()) return;
  SetFlashAddress(0);
  FlashBusWriteState();
  FlashBusWrite(kCmdReadIdentifier);
  FlushCommands();
  SetBusLineHigh(1);
  SetBusLineLow(3);
  FlushCommands();
  // The supplies go off also after a short block, which fails the read.
  const bool read = ReadFlashBusBlock(replyBuffer, kIdUnits);
  RouteVppToPin(0);
  RouteVccToPin(0);
  if (!read) return;
  for (int i = 0; i < 4; ++i) chipId[i] = replyBuffer[i];
  if (WordWide(row)) {
    LogLine(FormatText("MFG ID=%02x,%02x,%02x,%02x", chipId[0], chipId[1], chipId[2], chipId[3]));
  } else {
    LogLine(FormatText("MFG ID=%02x,%02x", chipId[0], chipId[1]));
  }
}

// Every block of the lock walk locked down.
void Flash28F640Lock(Flash28F640State& st) {
  const Flash28F640Type& row = *st.row;
  if (!Flash28F640PrepareBus(st)) return;
  FlashBusWriteState();
  RouteVppToPin(row.vppPin);
  WalkBlocks(st, row.smallBlock * kSmallBlocksAtEachEnd, [&](int32_t block) {
    SetFlashAddress(block);
    ShowRunProgress(BlockProgress(row, block));
    FlashBusWrite(kCmdLockSetup);
    FlashBusWrite(kCmdLockDown);
    FlushCommands();
  });
  SetBusLineHigh(2);
  RouteVppToPin(0);
  RouteVccToPin(0);
}

// The design's set-up value from "prt=": (p - 6) x 3 within 1..255, p 8 when
// absent or not above 0.
uint8_t SetupValue() {
  int64_t p = GetDeviceParam("prt=");
  if (p <= 0) p = 8;
  return static_cast<uint8_t>(std::clamp<int64_t>((p - 6) * 3, 1, 255));
}

// The row's design, the size of "mem=" (beyond the table refused), the erase and
// unlock keys, the set-up value, VPP ("vpv=", else 12 V), VCC 5 V, ground.
InitResult Flash28F640Init(Flash28F640State& st) {
  const Flash28F640Type* row = SubTypeRowAt(kTypeRows, selectedSubType);
  const int32_t mem = GetDeviceParam("mem=");
  if (row == nullptr || row->bitFile == nullptr || mem < 0 || mem >= kMemValues) return InitResult::Refused;
  st.row = row;
  LoadFpgaBitstream(row->bitFile);
  ShowSmdPackagePicture();
  st.memIndex = mem;
  st.lastAddress = row->lastAddressByMem[static_cast<size_t>(mem)];
  st.eraseSteps = GetDeviceParam("dly=");
  st.otherFlags = GetDeviceParam("oth=");
  PutCommandPair(CmdFbusSetup, SetupValue());
  const int32_t vpp = GetDeviceParam("vpv=");
  SetVppVoltage(vpp != 0 ? vpp : 12000);
  SetVccVoltage(5000);
  RouteGndToPin(row->gndPin);
  return InitResult::Bound;
}

void Flash28F640Options(Flash28F640State& st, uint32_t* words, ScriptLines* lines) {
  DescribeFlashBusChip(words, lines, kGeneralLines, st.lastAddress, st.row->gndPin,
                       st.row->contactMaskByMem[static_cast<size_t>(st.memIndex)]);
}

// Config and ReadCfg stay enabled and do nothing: they are not listed.
constexpr ModuleOperation<Flash28F640State> kOperations[] = {
    {OpErase, Flash28F640Erase}, {OpBlank, Flash28F640Blank}, {OpWrite, Flash28F640Write},
    {OpVerify, Flash28F640Verify}, {OpLock, Flash28F640Lock},   {OpRead, Flash28F640Read},
    {OpReadId, Flash28F640ReadId},
};

constexpr ModuleDefinition<Flash28F640State> kFlash28F640 = {
    "Flash28F640", &state, Flash28F640Init, Flash28F640Options, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kFlash28F640, Flash28F640Command, RowNames(kTypeRows));

}  // namespace

int32_t Flash28F640Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kFlash28F640, code, buffer, record, lines);
}
