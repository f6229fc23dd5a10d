// Eprom27xx: byte-wide UV-erasable and one-time-programmable EPROMs in 24-, 28-
// and 32-pin DIP packages, 2716 to 27080, on the universal parallel design.
// Device-line keyword "P27".
//
// The chip sits at the end of the socket away from the lever: CE on socket pin 26,
// OE on 28, ground on 20. A0..A7 go out on port 1 (bit-reversed), A8..A19 on single
// socket pins; every address line above the chip's range is driven high. Each byte
// gets one program pulse of the chosen width; the 2716 rows pulse CE high and are
// not read back, all others are programmed in 1024-byte blocks, each read back.
#include <algorithm>
#include <iterator>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/memory_designs.h"
#include "modules/memory/memory_entries.h"
#include "modules/memory/parallel/universal_parallel.h"

namespace {

using namespace memory;

struct SubTypeRow {
  const char* name;
  int32_t size;
  int32_t vccPin;  // also the placement code
  int32_t vppPin;
  int32_t programPin;
  int32_t vppMillivolts;
  uint64_t contactMask;
};

constexpr uint64_t kMask24 = SocketPinRange(9, 32);
constexpr uint64_t kMask2764 = SocketPinRange(8, 31) | SocketPinMask(33) | SocketPinMask(34);
constexpr uint64_t kMask28 = SocketPinRange(8, 34);
constexpr uint64_t kMask27010 = SocketPinRange(6, 33) | SocketPinMask(35) | SocketPinMask(36);
constexpr uint64_t kMask32 = SocketPinRange(6, 36);

// The names keep their blanks; the 2716 and 2732 "12.7v" rows program at 12.5 V.
constexpr SubTypeRow kTypeRows[] = {
    {"???", 0, 0, 0, 0, 0, 0},
    {"2716    12.7v", 2048, 32, 29, 26, 12500, kMask24},
    {"2716    21v", 2048, 32, 29, 26, 21000, kMask24},
    {"2716    25v", 2048, 32, 29, 26, 25000, kMask24},
    {"2732    12.7v", 4096, 32, 28, 26, 12500, kMask24},
    {"2732    21v", 4096, 32, 28, 26, 21000, kMask24},
    {"2732    25v", 4096, 32, 28, 26, 25000, kMask24},
    {"2764    12.7v", 8192, 34, 7, 33, 12700, kMask2764},
    {"2764    21v", 8192, 34, 7, 33, 21000, kMask2764},
    {"2764    25v", 8192, 34, 7, 33, 25000, kMask2764},
    {"27128   12.7v", 16384, 34, 7, 33, 12700, kMask28},
    {"27128   21v", 16384, 34, 7, 33, 21000, kMask28},
    {"27128   25v", 16384, 34, 7, 33, 25000, kMask28},
    {"27c256   12.7v", 32768, 34, 7, 26, 12700, kMask28},
    {"27c512   12.7v", 65536, 34, 28, 26, 12700, kMask28},
    {"27c513   12.7v", 65536, 34, 28, 26, 12700, kMask28},
    {"27010   12.7v", 131072, 36, 5, 35, 12700, kMask27010},
    {"27020   12.7v", 262144, 36, 5, 35, 12700, kMask32},
    {"27040   12.7v", 524288, 36, 5, 26, 12700, kMask32},
    {"27080   12.7v", 1048576, 36, 28, 26, 12700, kMask32},
    {"ST27256   12.7v", 32768, 34, 7, 26, 12700, 0},  // no contact test
    {"ST27512   12.7v", 65536, 34, 28, 26, 12700, kMask28},
};

// The 2716 rows take the path that pulses CE high.
constexpr int32_t kLast2716Row = 3;

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  uint8_t addressLowImage = 0;  // the last byte sent to port 1
};

ModuleState state;

const char* const kGeneralLines[] = {
    "$Fonc:", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "21,25,26,29,30,31,", "$end",
};

// The delay list; chips marked "27C" or "27HC" start at 100 us, all others at 5 ms.
const char* const kDelayList27C = "$Radio1:00,Delay(写延迟)";
const char* const kDelayListOther = "$Radio1:04,Delay(写延迟)";
const char* const kDelayItems[] = {"100 uS", "200 uS", "1 mS", "2 mS", "5 mS", "10 mS", "20 mS", "50 mS"};

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "$end",
};

// Address bits 8..19 on these socket pins.
constexpr int32_t kAddressPins[] = {31, 30, 27, 29, 8, 32, 33, 7, 6, 34, 35, 5};

// Choice 128 picks the program pulse: 0 and 1 one or two 100 us waits, 2..7 these
// 1 ms waits; any other value no wait at all.
constexpr int32_t kDelayChoiceWord = 128;
constexpr int32_t kPulseMilliseconds[] = {1, 2, 5, 10, 20, 50};

// ---------------------------------------------------------------- private steps

int32_t LastAddress(const ModuleState& st) { return st.row->size - 1; }

// Every address line above the chip's range is driven high.
void Eprom27xxSetAddress(ModuleState& st, int32_t address) {
  const uint32_t filled = static_cast<uint32_t>(address) | static_cast<uint32_t>(-st.row->size);
  st.addressLowImage = ReversedAddressLow(filled);
  PutPortCommand(1, st.addressLowImage);
  for (size_t k = 0; k < std::size(kAddressPins); ++k) SetPinLevel(filled >> (8 + k) & 1, kAddressPins[k]);
}

void Eprom27xxPulseWait(const ModuleState& st) {
  const uint32_t choice = st.record[kDelayChoiceWord];
  if (choice <= 1) {
    for (uint32_t i = 0; i <= choice; ++i) PutCommandByte(CmdWait100us);
  } else if (choice <= 7) {
    QueueDelayTicks(kPulseMilliseconds[choice - 2]);
  }
}

// ---------------------------------------------------------------- operations

void Eprom27xxBlank(ModuleState& st) {
  const AddressWindow window = ReadAddressWindow(st.record);
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return;
  SetBusMode(kParBusRead);
  SetPinLow(kParPinCe);
  SetPinLow(kParPinOe);
  Eprom27xxSetAddress(st, window.chipStart);
  errorFlag = 0;
  // The whole chip size from chip start on; the failing byte's distance from the
  // first byte read is its address.
  for (int32_t block = 0; block < st.row->size / kParBlockBytes; ++block) {
    const int32_t address = window.chipStart + block * kParBlockBytes;
    Eprom27xxSetAddress(st, address);
    ShowRunProgress(address);
    if (!ReadParallelBlock(replyBuffer)) {
      RouteVccToPin(0);
      return;
    }
    for (int32_t i = 0; i < kParBlockBytes; ++i) {
      if (replyBuffer[i] != 0xFF) return ReportMismatch(block * kParBlockBytes + i, replyBuffer[i]);
    }
  }
  ShowRunProgress(-1);
  SetAllPins(0);
  RouteVccToPin(0);
}

// 2716: one flush per byte, the pulse high on CE, no read-back.
void Eprom27xxWrite2716(ModuleState& st, const AddressWindow& window) {
  Eprom27xxSetAddress(st, window.chipStart);
  SetPinLow(kParPinCe);
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return;
  SetBusMode(kParBusDrive);
  SetPinHigh(kParPinOe);
  RouteVppToPin(st.row->vppPin);
  for (int64_t address = window.chipStart; address <= window.chipEnd; ++address) {
    const int32_t a = static_cast<int32_t>(address);
    if (a % 256 == 0) Eprom27xxSetAddress(st, a);
    ShowRunProgress(a);
    PutPortCommand(2, st.buffer[window.bufferStart + (address - window.chipStart)]);
    SetPinHigh(kParPinCe);
    Eprom27xxPulseWait(st);
    SetPinLow(kParPinCe);
    PutCommandByte(CmdParNextAddress);
    FlushCommands();
  }
  RouteVppToPin(0);
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

// All other rows: 1024-byte blocks, each programmed and then read back.
void Eprom27xxWriteBlocks(ModuleState& st, const AddressWindow& window) {
  const SubTypeRow& row = *st.row;
  RouteVccToPin(row.vccPin);
  if (!CheckPowerGood()) return;
  SetPinHigh(row.programPin);
  PutCommandByte(CmdWait10ms);
  if (!CheckPowerGood()) return;
  errorFlag = 0;
  auto inRange = [&](int32_t a) { return a >= window.chipStart && a <= window.chipEnd; };
  for (int32_t block = 0; block < row.size && block <= window.chipEnd; block += kParBlockBytes) {
    if (block + kParBlockBytes - 1 < window.chipStart) continue;
    SetBusMode(kParBusDrive);
    Eprom27xxSetAddress(st, block);
    ShowRunProgress(block);
    SetPinHigh(row.programPin);
    SetPinHigh(kParPinCe);
    SetPinHigh(kParPinOe);
    RouteVppToPin(row.vppPin);
    PutCommandByte(CmdWait10ms);
    for (int32_t a = block; a < block + kParBlockBytes; ++a) {
      if (inRange(a)) {
        PutPortCommand(2, st.buffer[window.bufferStart + (a - window.chipStart)]);
        SetPinLow(kParPinCe);
        SetPinLow(row.programPin);
        Eprom27xxPulseWait(st);
        SetPinHigh(row.programPin);
      }
      PutCommandByte(CmdParNextAddress);  // the design's address follows a
    }
    FlushCommands();
    RouteVppToPin(0);
    SetBusMode(kParBusRead);
    Eprom27xxSetAddress(st, block);
    SetPinLow(kParPinCe);
    SetPinLow(kParPinOe);
    if (!ReadParallelBlock(replyBuffer)) {
      RouteVccToPin(0);
      return;
    }
    for (int32_t a = block; a < block + kParBlockBytes; ++a) {
      const uint8_t read = replyBuffer[a - block];
      if (inRange(a) && read != st.buffer[window.bufferStart + (a - window.chipStart)]) {
        return ReportMismatch(a, read);
      }
    }
  }
  RouteVppToPin(0);
  ShowRunProgress(-1);
  RouteVccToPin(0);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
}

void Eprom27xxWrite(ModuleState& st) {
  const AddressWindow window = ReadAddressWindow(st.record);
  const bool path2716 = st.row - kTypeRows <= kLast2716Row;
  // The 2716 path writes every address from chip start to chip end; the blocks stay
  // inside the chip.
  const int64_t first = path2716 ? window.chipStart : std::max(window.chipStart, 0);
  const int64_t last = path2716 ? window.chipEnd : std::min(window.chipEnd, LastAddress(st));
  if (!WindowHoldsAddress(window, LastAddress(st)) || !ChipWindowFits(window, first, last)) return;
  if (path2716) {
    Eprom27xxWrite2716(st, window);
  } else {
    Eprom27xxWriteBlocks(st, window);
  }
}

void Eprom27xxVerify(ModuleState& st) {
  const AddressWindow window = ReadAddressWindow(st.record);
  if (!ChipRangeFits(window, st.row->size)) return;
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return;
  SetBusMode(kParBusRead);
  SetPinLow(kParPinCe);
  SetPinLow(kParPinOe);
  Eprom27xxSetAddress(st, 0);
  errorFlag = 0;
  for (int32_t block = 0; block < st.row->size && block <= window.chipEnd; block += kParBlockBytes) {
    Eprom27xxSetAddress(st, block);
    ShowRunProgress(block);
    if (!ReadParallelBlock(replyBuffer)) {
      RouteVccToPin(0);
      return;
    }
    for (int32_t a = std::max(block, window.chipStart); a < block + kParBlockBytes && a <= window.chipEnd; ++a) {
      const uint8_t read = replyBuffer[a - block];
      if (read != st.buffer[window.bufferStart + (a - window.chipStart)]) return ReportMismatch(a, read);
    }
  }
  ShowRunProgress(-1);
  SetAllPins(0);
  RouteVccToPin(0);
}

// The chip's own addresses; the block that begins above chip end is still read.
void Eprom27xxRead(ModuleState& st) {
  const AddressWindow window = ReadAddressWindow(st.record);
  SetPinLow(kParPinCe);
  SetPinLow(kParPinOe);
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return;
  PutCommandByte(CmdWait10ms);
  SetBusMode(kParBusRead);
  Eprom27xxSetAddress(st, 0);
  SetPinHigh(35);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
  FlushCommands();
  for (int32_t block = 0; block < st.row->size; block += kParBlockBytes) {
    Eprom27xxSetAddress(st, block);
    ShowRunProgress(block);
    if (!ReadParallelBlock(st.buffer + block)) {
      RouteVccToPin(0);
      return;
    }
    if (block > window.chipEnd) break;
  }
  ShowRunProgress(-1);
  SetAllPins(0);
  RouteVccToPin(0);
  SetAddressWords(LastAddress(st));
}

// The two signature bytes, logged; nothing is compared.
void Eprom27xxReadId(ModuleState&) { ReadChipId16(); }

// ---------------------------------------------------------------- init and emitter

InitResult Eprom27xxInit(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || st.row->size == 0) return InitResult::Refused;
  LoadFpgaBitstream("qel6620.bit");
  SetVccVoltage(5000);
  ResetProgrammerOutputs();
  RouteGndToPin(kParPinGnd);
  SetVppVoltage(st.row->vppMillivolts);
  SetVccVoltage(5000);
  ShowPlacementByCode(st.row->vccPin);
  return InitResult::Bound;
}

void Eprom27xxOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = LastAddress(st), .gndPin = kParPinGnd, .contactMask = st.row->contactMask});
  const bool fastChip = FindDeviceNameMarker("27C") != 0 || FindDeviceNameMarker("27HC") != 0;
  ScriptLines between = {fastChip ? kDelayList27C : kDelayListOther};
  between.insert(between.end(), std::begin(kDelayItems), std::end(kDelayItems));
  const ScriptLines addressSpace = AddressSpaceLines(LastAddress(st));
  between.insert(between.end(), addressSpace.begin(), addressSpace.end());
  EmitOptionScript(lines, kGeneralLines, between, kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpBlank, Eprom27xxBlank}, {OpWrite, Eprom27xxWrite}, {OpVerify, Eprom27xxVerify},
    {OpRead, Eprom27xxRead},   {OpReadId, Eprom27xxReadId},
};

constexpr ModuleDefinition<ModuleState> kEprom27xx = {
    "Eprom27xx", &state, Eprom27xxInit, Eprom27xxOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kEprom27xx, Eprom27xxCommand, RowNames(kTypeRows));

}  // namespace

int32_t Eprom27xxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEprom27xx, code, buffer, record, lines);
}
