// Eeprom28Cxx: 5 V parallel EEPROMs written byte by byte with a write-enable
// strobe and a fixed wait, 2816 to 28C256 in 24- and 28-pin DIP, on the universal
// parallel design. Device-line keyword "P2816"; "era=" offers the chip erase (12 V
// on OE) and the blank check.
//
// A 24-pin chip sits on socket pins 9..32 (VCC 32), a 28-pin chip on 7..34 (VCC
// 34); CE on 26, OE on 28, ground on 20. The write goes in 64-byte groups, each
// byte followed by the wait of the delay list and each group by a longer one; the
// first group of every 1024 bytes is read back.
#include <algorithm>
#include <iterator>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/flash_helpers.h"
#include "modules/memory/memory_designs.h"
#include "modules/memory/memory_entries.h"
#include "modules/memory/parallel/universal_parallel.h"

namespace {

using namespace memory;

struct SubTypeRow {
  const char* name;
  int32_t size;
  int32_t vccPin;  // also the placement code
  int32_t wePin;   // 255: the 2816 has none, and the number goes out as it stands
  uint64_t contactMask;
};

constexpr uint64_t kMask24 = SocketPinRange(9, 32);
constexpr uint64_t kMask28 = SocketPinRange(8, 31) | SocketPinMask(33) | SocketPinMask(34);

// Row 4 tests only the 24 pins 9..32 of its 28; row 5 has no contact test.
constexpr SubTypeRow kTypeRows[] = {
    {"???", 0, 0, 0, 0},
    {"2816    21v", 2048, 32, 255, kMask24},
    {"2816A   5v", 2048, 32, 29, kMask24},
    {"28c16   5v", 2048, 32, 29, kMask24},
    {"2817A   5v", 2048, 34, 33, kMask24},
    {"28c17   5v", 2048, 34, 33, 0},
    {"2864A   5v", 8192, 34, 33, kMask28},
    {"28c64   5v", 8192, 34, 33, kMask28},
    {"28c256   5v", 32768, 34, 33, kMask28},
};

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  int32_t lastAddressCopy = 0;  // the row's last address, set by the init
  uint8_t addressLowImage = 0;  // the last byte sent to port 1
};

ModuleState state;

// Without "era=" the erase and the blank check are not offered.
const char* const kWriteOnlyLines[] = {
    "$Fonc:", "23 Write", "24 Verify", "$DisTool:", "21,22,25,26,28,29,30,31,", "$end",
};
const char* const kEraseOperationLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "25,26,28,29,30,31,", "$end",
};
// The labels are the list's own; the waits are those of kByteWaitMilliseconds and
// (choice + 2) x 10 ms per group.
const char* const kDelayChoice[] = {"$Radio1:03,Delay(写延时)", "  10mS", "  20mS", "  30mS", "  40mS", "  50mS"};

// A8..A14 on these socket pins; pins 34 and 33 are raised after every address.
constexpr int32_t kAddressPins[] = {31, 30, 27, 29, 8, 32, 7};
constexpr int32_t kPinsRaisedAfterAddress[] = {34, 33};

// The delay list: choice list 1, option word 128.
constexpr int32_t kDelayChoiceWord = 128;
constexpr int32_t kByteWaitMilliseconds[] = {1, 2, 5, 10, 20};
constexpr int32_t kDelayChoices = 5;

// The write: 64-byte groups; the first group of every 1024 bytes is read back.
constexpr int32_t kGroupBytes = 64;
constexpr int32_t kReadBackStride = 1024;

constexpr int32_t kEraseVppMillivolts = 12000;
constexpr int32_t kEraseProgressRounds = 100;

// ---------------------------------------------------------------- private steps

void Eeprom28CxxSetAddress(ModuleState& st, int32_t address) {
  const uint32_t filled = static_cast<uint32_t>(address) | static_cast<uint32_t>(-st.row->size);
  st.addressLowImage = PutParallelAddress(filled, kAddressPins);
  for (int32_t pin : kPinsRaisedAfterAddress) SetPinHigh(pin);
}

ParallelAddressRoutine AddressRoutine(ModuleState& st) {
  return [&st](int32_t address) { Eeprom28CxxSetAddress(st, address); };
}

int32_t DelayChoice(const ModuleState& st) { return ChoiceIndex(st.record, kDelayChoiceWord, kDelayChoices); }

void Eeprom28CxxWriteByte(const ModuleState& st, uint8_t data) {
  PutPortCommand(2, data);
  SetPinHigh(kParPinOe);
  SetPinLow(kParPinCe);
  SetPinLow(st.row->wePin);
  SetPinHigh(st.row->wePin);
  SetPinHigh(kParPinCe);
  SetPinLow(kParPinOe);
  QueueDelayTicks(kByteWaitMilliseconds[DelayChoice(st)]);
}

// CE high and OE low, VCC routed, the power checked, then reading from address 0
// with CE and OE low.
bool PrepareRead(ModuleState& st, bool clearErrorFlag) {
  SetPinHigh(kParPinCe);
  SetPinLow(kParPinOe);
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return false;
  if (clearErrorFlag) errorFlag = 0;
  SetBusMode(kParBusRead);
  Eeprom28CxxSetAddress(st, 0);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
  FlushCommands();
  return true;
}

// ---------------------------------------------------------------- operations

void Eeprom28CxxWrite(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  const AddressWindow window = ReadAddressWindow(st.record);
  if (!WindowHoldsAddress(window, row.size - 1)) return;
  // Whole groups from chip start (a multiple of 64) to the group of chip end.
  const int64_t groupEnd = int64_t{window.chipEnd} / kGroupBytes * kGroupBytes + kGroupBytes - 1;
  if (!ChipWindowFits(window, std::max(window.chipStart, 0), std::min<int64_t>(groupEnd, row.size - 1))) return;
  SetPinHigh(kParPinCe);
  SetPinLow(kParPinOe);
  RouteVccToPin(row.vccPin);
  if (!CheckPowerGood()) return;
  if (!WriteStartAligned(st.record + 64, kGroupBytes)) return;
  errorFlag = 0;
  const int32_t groupWaits = DelayChoice(st) + 2;
  for (int32_t a = 0; a < st.lastAddressCopy; a += kGroupBytes) {
    ShowRunProgress(a);
    if (a < window.chipStart || a > window.chipEnd) continue;
    const uint8_t* data = st.buffer + window.bufferStart + (int64_t{a} - window.chipStart);
    SetBusMode(kParBusDrive);
    Eeprom28CxxSetAddress(st, a);
    SetPinLow(kParPinCe);
    SetPinHigh(kParPinOe);
    for (int32_t i = 0; i < kGroupBytes; ++i) {
      Eeprom28CxxWriteByte(st, data[i]);
      PutCommandByte(CmdParNextAddress);
    }
    for (int32_t i = 0; i < groupWaits; ++i) PutCommandByte(CmdWait10ms);
    FlushCommands();
    if (a % kReadBackStride != 0) continue;
    SetBusMode(kParBusRead);
    Eeprom28CxxSetAddress(st, a);
    SetPinLow(kParPinCe);
    SetPinLow(kParPinOe);
    if (!ReadParallelBlock(replyBuffer)) {
      RouteVccToPin(0);
      return;
    }
    for (int32_t i = 0; i < kGroupBytes && a + i <= window.chipEnd; ++i) {
      if (replyBuffer[i] != data[i]) return ReportMismatch(a + i, replyBuffer[i]);
    }
  }
  ShowRunProgress(-1);
  RouteVccToPin(0);
  SetPinLow(kParPinOe);
  SetPinHigh(kParPinCe);
}

// 12 V on OE while CE and WE are low, then one second of waits; VCC stays routed.
void Eeprom28CxxErase(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  SetBusMode(kParBusDrive);
  Eeprom28CxxSetAddress(st, 0);
  RouteVccToPin(row.vccPin);
  RouteGndToPin(kParPinGnd);
  SetVppVoltage(kEraseVppMillivolts);
  SetPinHigh(kParPinOe);
  RouteVppToPin(kParPinOe);
  if (!CheckPowerGood()) return;
  SetPinLow(kParPinCe);
  SetPinLow(row.wePin);
  PutCommandByte(CmdWaitLong);
  SetPinHigh(row.wePin);
  SetPinHigh(kParPinCe);
  RouteVppToPin(0);
  SetPinLow(kParPinOe);
  for (int32_t round = 0; round < kEraseProgressRounds; ++round) {
    ShowRunProgress(round * ((row.size - 1) / kEraseProgressRounds));
    PutCommandByte(CmdWait10ms);
    FlushCommands();
  }
  ShowRunProgress(-1);
}

// The whole chip, whatever chip start and chip end say.
void Eeprom28CxxBlank(ModuleState& st) {
  RouteVccToPin(st.row->vccPin);
  RouteGndToPin(kParPinGnd);
  if (!CheckPowerGood()) return;
  SetBusMode(kParBusRead);
  SetPinLow(kParPinCe);
  SetPinLow(kParPinOe);
  errorFlag = 0;
  if (!CheckParallelBlocks(AddressRoutine(st), {.size = st.row->size, .window = WholeChip(st.row->size)})) return;
  ShowRunProgress(-1);
  SetAllPins(0);
  RouteVccToPin(0);
}

void Eeprom28CxxVerify(ModuleState& st) {
  const AddressWindow window = ReadAddressWindow(st.record);
  if (!ChipRangeFits(window, st.row->size)) return;
  if (!PrepareRead(st, true)) return;
  const BlockCheck check = {.size = st.row->size, .window = window, .expected = st.buffer, .stopAboveChipEnd = true};
  if (!CheckParallelBlocks(AddressRoutine(st), check)) return;
  RouteVccToPin(0);
  ShowRunProgress(-1);
}

void Eeprom28CxxRead(ModuleState& st) {
  if (!PrepareRead(st, false)) return;
  if (!ReadParallelBlocks(AddressRoutine(st), st.buffer, st.row->size)) return;
  RouteVccToPin(0);
  ShowRunProgress(-1);
  SetAddressWords(st.lastAddressCopy);
}

// ---------------------------------------------------------------- init and emitter

InitResult Eeprom28CxxInit(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || st.row->size == 0) return InitResult::Refused;
  LoadFpgaBitstream("qel6620.bit");
  ShowPlacementByCode(st.row->vccPin);
  SetVppVoltage(0);
  ResetProgrammerOutputs();
  st.lastAddressCopy = st.row->size - 1;
  SetVccVoltage(5000);
  RouteGndToPin(kParPinGnd);
  // The delay list's selection; the shell sets it again from the script's
  // initial index once the module has described its options.
  optionRecord[kDelayChoiceWord] = static_cast<uint32_t>(GetDeviceParam("ms="));
  return InitResult::Bound;
}

void Eeprom28CxxOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddressCopy, .gndPin = kParPinGnd, .contactMask = st.row->contactMask});
  const ScriptTable operations = GetDeviceParam("era=") != 0 ? ScriptTable(kEraseOperationLines) : kWriteOnlyLines;
  ScriptLines between(std::begin(kDelayChoice), std::end(kDelayChoice));
  const ScriptLines addressSpace = AddressSpaceLines(st.lastAddressCopy);
  between.insert(between.end(), addressSpace.begin(), addressSpace.end());
  EmitOptionScript(lines, operations, between, kOneGroupWithoutRows, ConfigGroupOfDevice());
}

// Erase and blank stay handled without "era=", though the script then disables them.
constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, Eeprom28CxxErase},   {OpBlank, Eeprom28CxxBlank}, {OpWrite, Eeprom28CxxWrite},
    {OpVerify, Eeprom28CxxVerify}, {OpRead, Eeprom28CxxRead},
};

constexpr ModuleDefinition<ModuleState> kEeprom28Cxx = {
    "Eeprom28Cxx", &state, Eeprom28CxxInit, Eeprom28CxxOptions, kWriteOnlyLines, kOperations,
};

const bool registered = RegisterModule(kEeprom28Cxx, Eeprom28CxxCommand, RowNames(kTypeRows));

}  // namespace

int32_t Eeprom28CxxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEeprom28Cxx, code, buffer, record, lines);
}
