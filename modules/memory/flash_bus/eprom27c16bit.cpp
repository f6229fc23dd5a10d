// Eprom27C16Bit: word-wide EPROMs (M27C160, AT27C2048 and AT27C4096 in DIP40 and
// PLCC44, M27C322, M27V320) on the flash-bus designs, one bit file per package.
// Device-line keyword "I27CX".
//
// The chip size comes from "mem=" and the VCC level from "vcc=". Each word is put
// on the bus and programmed by pulses of the row's program line with 12.7 V on its
// VPP pin, as many as choice list 1 says; nothing is read back in the write.
// Verify, blank check and read move 8192 bytes per block read.
#include <algorithm>
#include <array>
#include <cstdint>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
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

struct Eprom27C16BitType {
  const char* name = "";
  const char* bitFile = nullptr;  // null: no chip (refused)
  uint8_t programLine = 0;        // the bus line pulsed low to program: 2 or 4
  int32_t vccPin = 0;
  int32_t vppPin = 0;
  int32_t gndPin = 0;                 // 100: the two-pin ground code
  const char* picture = nullptr;      // placement picture; null: a DIP40 placement
  std::array<int32_t, kMemValues> lastAddressByMem = {};  // by "mem="; 0: size not offered
  std::array<uint64_t, kMemValues> contactMaskByMem = {};
};

constexpr int32_t k128K = 0x1FFFF;
constexpr int32_t k256K = 0x3FFFF;
constexpr int32_t k512K = 0x7FFFF;
constexpr int32_t k1M = 0xFFFFF;
constexpr int32_t k2M = 0x1FFFFF;
constexpr int32_t k4M = 0x3FFFFF;

constexpr uint64_t kPins1To40 = SocketPinRange(1, 40);
constexpr uint64_t kPins1To40And48 = kPins1To40 | SocketPinMask(48);
constexpr uint64_t kPins1To41And48 = SocketPinRange(1, 41) | SocketPinMask(48);
constexpr uint64_t kPinsWithout38 = SocketPinRange(1, 37) | SocketPinRange(39, 40);

constexpr Eprom27C16BitType kTypeRows[] = {
    {.name = "Exit"},
    {.name = "1: M27C160 (DIP42)", .bitFile = "m27c160dip42.bit", .programLine = 2,
     .vccPin = 21, .vppPin = 31, .gndPin = 100, .picture = "DIP42.bmp",
     .lastAddressByMem = {0, 0, k128K, k256K, k512K, k1M, k2M, 0},
     .contactMaskByMem = {0, 0, SocketPinRange(2, 23) | SocketPinRange(25, 40), SocketPinRange(2, 40), kPins1To40,
                          kPins1To40And48, kPins1To41And48, 0}},
    {.name = "2: AT27C2048 (DIP40)", .bitFile = "at27c2048dip40.bit", .programLine = 4,
     .vccPin = 40, .vppPin = 1, .gndPin = 100, .lastAddressByMem = {0, 0, k128K, k256K, k512K, 0, 0, 0},
     .contactMaskByMem = {0, 0, kPinsWithout38, kPins1To40, kPins1To40, 0, 0, 0}},
    {.name = "3: AT27C4096 (DIP40)", .bitFile = "at27c4096dip40.bit", .programLine = 2, .vccPin = 40, .vppPin = 1,
     .gndPin = 100, .lastAddressByMem = {0, 0, 0, 0, k512K, 0, 0, 0},
     .contactMaskByMem = {0, 0, 0, 0, kPins1To40, 0, 0, 0}},
    {.name = "4: AT27C2048 (PLCC44)", .bitFile = "at27c2048p44.bit", .programLine = 4, .vccPin = 42,
     .vppPin = 48, .gndPin = 100, .picture = "SOP44.bmp", .lastAddressByMem = {0, 0, k128K, k256K, 0, 0, 0, 0},
     .contactMaskByMem = {0, 0, kPinsWithout38, kPins1To40, 0, 0, 0, 0}},
    {.name = "5: AT27C4096 (PLCC44)", .bitFile = "at27c4096p44.bit", .programLine = 2, .vccPin = 42, .vppPin = 48,
     .gndPin = 12, .picture = "SOP44.bmp", .lastAddressByMem = {0, 0, 0, 0, k512K, 0, 0, 0},
     .contactMaskByMem = {0, 0, 0, 0, kPins1To40, 0, 0, 0}},
    {.name = "6: M27C322 (DIP42)", .bitFile = "m27c322dip42.bit", .programLine = 2, .vccPin = 21,
     .vppPin = 12, .gndPin = 100, .picture = "DIP42.bmp", .lastAddressByMem = {0, 0, 0, 0, 0, 0, k2M, k4M},
     .contactMaskByMem = {0, 0, 0, 0, 0, 0, kPins1To41And48, kPins1To41And48}},
    {.name = "7: M27V320 (SOP44)", .bitFile = "m27v320sop44.bit", .programLine = 2, .vccPin = 21,
     .vppPin = 12, .gndPin = 100, .picture = "SOP44.bmp", .lastAddressByMem = {0, 0, 0, 0, 0, 0, k2M, k4M},
     .contactMaskByMem = {0, 0, 0, 0, 0, 0, kPins1To41And48, kPins1To41And48}},
};

struct Eprom27C16BitState : ModuleCallState {
  const Eprom27C16BitType* row = nullptr;
  int32_t memIndex = 0;
  int32_t lastAddress = 0;
  int32_t vccMillivolts = 0;
};

Eprom27C16BitState state;

constexpr const char* kGeneralLines[] = {
    "$Fonc:",   "22 Blank", "23 Write", "24 Verify", "$DisTool:", "21,25,26,28,29,30,31,", "$Radio1:04,Delay(延迟)",
    "1 time",   "2 times",  "4 times",  "8 times",   "16 times",  "32 times",              "64 times",
    "128 times", "$end",
};

constexpr int32_t kPulseChoiceWord = 128;
constexpr int32_t kVppMillivolts = 12700;
constexpr int32_t kPinOe = 28;
constexpr int32_t kPinCe = 26;
// The command bytes of one program pulse: the line low, 100 us, high, 50 us.
constexpr int32_t kPulseBytes = 6;

// VCC cycled off and on at the device line's level on the row's pin, the power
// checked, then the bus made ready: lines 2 and 4 high, 3 low, 5 high, 6 low,
// address 0, line 1 high.
bool Eprom27C16BitPrepareBus(Eprom27C16BitState& st) {
  static constexpr BusLineLevel kBefore[] = {{2, true}, {4, true}, {3, false}, {5, true}, {6, false}};
  static constexpr BusLineLevel kAfter[] = {{1, true}};
  RouteVccToPin(0);
  SetVccVoltage(st.vccMillivolts);
  PutCommandByte(CmdWait10ms);
  RouteVccToPin(st.row->vccPin);
  PutCommandByte(CmdWaitLong);
  if (!CheckPowerGood()) return false;
  ReadyFlashBus(kBefore, kAfter);
  return true;
}

// The word address of a byte address.
int32_t WordAddress(int32_t byteAddress) { return byteAddress / 2; }

// The program state: line 1 low, line 2 low, the program line high, line 3 high.
void EnterProgramState(const Eprom27C16BitType& row) {
  SetBusLineLow(1);
  SetBusLineLow(2);
  SetBusLineHigh(row.programLine);
  SetBusLineHigh(3);
}

// Chip start..chip end from buffer start on, word by word from chip start: the
// word on the bus, the pulses, the design's next address; a flush every 256 bytes
// of addresses (and before a word that would overfill the command buffer).
void Eprom27C16BitWrite(Eprom27C16BitState& st) {
  const Eprom27C16BitType& row = *st.row;
  const AddressWindow window = ReadAddressWindow(st.record);
  const int64_t lastWordByte = (std::min<int64_t>(window.chipEnd, st.lastAddress) & ~int64_t{1}) + 1;
  if (!FlashWindowFits(window, lastWordByte)) return;
  if (!Eprom27C16BitPrepareBus(st)) return;
  if (!CheckPowerGood()) return;
  SetFlashAddress(0);
  errorFlag = 0;
  EnterProgramState(row);
  if (!WriteStartAligned(st.record + 64, 2)) return;
  RouteVppToPin(row.vppPin);
  const int32_t pulses = 1 << (st.record[kPulseChoiceWord] & 7);
  const int32_t wordBytes = 3 + pulses * kPulseBytes + 1;
  int64_t k = window.bufferStart;
  for (int32_t i = 0; i <= st.lastAddress; i += 2) {
    if (i % 4096 == 0) ShowRunProgress(i);
    if (i < window.chipStart) continue;
    if (i > window.chipEnd) break;
    if (i == window.chipStart) SetFlashAddress(WordAddress(i));
    // With many pulses a 256-byte batch would not fit the command buffer.
    if (commandLength + wordBytes + kFlashUnitBytes > kCommandBufferSize) FlushCommands();
    PutCommandTriple(CmdFbusDriveWord, st.buffer[k], st.buffer[k + 1]);
    k += 2;
    for (int32_t pulse = 0; pulse < pulses; ++pulse) {
      SetBusLineLow(row.programLine);
      PutCommandByte(CmdWait100us);
      SetBusLineHigh(row.programLine);
      PutCommandByte(CmdWait50us);
    }
    PutCommandByte(CmdFbusNextAddress);
    if (i % 256 == 0) FlushCommands();
  }
  RouteVppToPin(0);
  ShowRunProgress(-1);
  RouteVccToPin(0);
  SetPinLow(kPinOe);
  SetPinLow(kPinCe);
}

void SetBlockWordAddress(int32_t block) { SetFlashAddress(WordAddress(block)); }

// The chip from address 0 in 8192-byte blocks, each at its own word address;
// blocks that end below chip start are passed over, the loop ends at the first
// block above chip end.
void Eprom27C16BitVerify(Eprom27C16BitState& st) {
  const FlashBusVerify verify = {.blocks = {.lastAddress = st.lastAddress},
                                 .window = ReadAddressWindow(st.record),
                                 .buffer = st.buffer,
                                 .beforeBlock = SetBlockWordAddress,
                                 .skipBelowChipStart = true};
  if (!FlashWindowFits(verify.window, verify.blocks.LastRead())) return;
  if (!Eprom27C16BitPrepareBus(st)) return;
  RunFlashBusVerify(verify);
}

// The blocks from chip start: the check of Blank and the transfer of Read end
// after the block in which chip end lies.
FlashBusBlank BlocksFromChipStart(const Eprom27C16BitState& st, const AddressWindow& window) {
  return {.blocks = {.lastAddress = st.lastAddress}, .lastOffset = int64_t{window.chipEnd} - window.chipStart};
}

void Eprom27C16BitBlank(Eprom27C16BitState& st) {
  const AddressWindow window = ReadAddressWindow(st.record);
  if (!Eprom27C16BitPrepareBus(st)) return;
  if (!CheckPowerGood()) return;
  RunFlashBusBlank(WordAddress(window.chipStart), BlocksFromChipStart(st, window), st.lastAddress);
}

// The chip's bytes from chip start on land at buffer offset 0 on.
void Eprom27C16BitRead(Eprom27C16BitState& st) {
  const AddressWindow window = ReadAddressWindow(st.record);
  if (!CheckPowerGood()) return;
  if (!Eprom27C16BitPrepareBus(st)) return;
  SetFlashAddress(WordAddress(window.chipStart));
  FlashBusReadState();
  FlushCommands();
  if (!ReadFlashBusBlocks(BlocksFromChipStart(st, window), st.buffer)) return;
  RouteVccToPin(0);
  ShowRunProgress(-1);
  SetAddressWords(st.lastAddress);
}

// The design of the row, the size of "mem=", VPP 12.7 V, VCC at "vcc=" (no
// default), ground on the row's pin. A "mem=" beyond the table is refused.
InitResult Eprom27C16BitInit(Eprom27C16BitState& st) {
  const Eprom27C16BitType* row = SubTypeRowAt(kTypeRows, selectedSubType);
  const int32_t mem = GetDeviceParam("mem=");
  if (row == nullptr || row->bitFile == nullptr || mem < 0 || mem >= kMemValues) return InitResult::Refused;
  st.row = row;
  st.memIndex = mem;
  LoadFpgaBitstream(row->bitFile);
  if (row->picture != nullptr) {
    ShowPlacementPicture(row->picture);
  } else {
    ShowDipPlacement(40);
  }
  st.lastAddress = row->lastAddressByMem[static_cast<size_t>(mem)];
  SetVppVoltage(kVppMillivolts);
  st.vccMillivolts = GetDeviceParam("vcc=");
  SetVccVoltage(st.vccMillivolts);
  RouteGndToPin(row->gndPin);
  return InitResult::Bound;
}

void Eprom27C16BitOptions(Eprom27C16BitState& st, uint32_t* words, ScriptLines* lines) {
  DescribeFlashBusChip(words, lines, kGeneralLines, st.lastAddress, st.row->gndPin,
                       st.row->contactMaskByMem[static_cast<size_t>(st.memIndex)]);
}

constexpr ModuleOperation<Eprom27C16BitState> kOperations[] = {
    {OpBlank, Eprom27C16BitBlank},
    {OpWrite, Eprom27C16BitWrite},
    {OpVerify, Eprom27C16BitVerify},
    {OpRead, Eprom27C16BitRead},
};

constexpr ModuleDefinition<Eprom27C16BitState> kEprom27C16Bit = {
    "Eprom27C16Bit", &state, Eprom27C16BitInit, Eprom27C16BitOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kEprom27C16Bit, Eprom27C16BitCommand, RowNames(kTypeRows));

}  // namespace

int32_t Eprom27C16BitCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEprom27C16Bit, code, buffer, record, lines);
}
