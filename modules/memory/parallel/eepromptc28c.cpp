// EepromPtc28C: the 32-pin parallel memories 28C010A, 28C020 and 298040, programmed
// byte by byte with 12.5 V on their VPP pin (socket pin 5) and erased with eleven
// 200 ms pulses with 12.5 V on VPP and on A9 (socket pin 30). Device-line keyword
// "PTC28C".
//
// The chip sits on socket pins 5..36: VCC on 36, ground on 20, CE on 26, OE on 28;
// socket pin 35 is its write strobe, high except during a pulse.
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
  int32_t eraseVppPin;  // the second VPP pin of the erase
  uint64_t contactMask;
};

constexpr uint64_t kMask32 = SocketPinRange(6, 33) | SocketPinMask(35) | SocketPinMask(36);

constexpr SubTypeRow kTypeRows[] = {
    {"???", 0, 0, 0, 0, 0},
    {"28C010A (128K)", 131072, 36, 5, 30, kMask32},
    {"28C020 (256K)", 262144, 36, 5, 30, kMask32},
    {"298040  (512K)", 524288, 36, 5, 30, kMask32},
};

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  uint8_t addressLowImage = 0;  // the last byte sent to port 1
};

ModuleState state;

constexpr const char* kOperationLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "25,26,28,29,30,31,",
};
constexpr auto kGeneralLines = JoinScript(kOperationLines, kWriteSpeedChoice, {"$end"});

// A8..A18 on these socket pins; the strobe pin 35 is raised after every address.
constexpr int32_t kAddressPins[] = {31, 30, 27, 29, 8, 32, 33, 7, 6, 34, 5};
constexpr int32_t kPinStrobe = 35;

constexpr int32_t kVppMillivolts = 12500;
constexpr int32_t kSecondVppPin = 0x80;

// The erase: eleven pulses of twenty 10 ms waits, progress in tenths of the chip.
constexpr int32_t kErasePulses = 11;
constexpr int32_t kWaitsPerErasePulse = 20;
constexpr int32_t kEraseProgressParts = 10;

// The write: 256-byte blocks, each byte (choice + 1) x 100 us.
constexpr int32_t kWriteBlock = 256;

// ---------------------------------------------------------------- private steps

int32_t LastAddress(const ModuleState& st) { return st.row->size - 1; }

void EepromPtc28CSetAddress(ModuleState& st, int32_t address) {
  const uint32_t filled = static_cast<uint32_t>(address) | static_cast<uint32_t>(-st.row->size);
  st.addressLowImage = PutParallelAddress(filled, kAddressPins);
  SetPinHigh(kPinStrobe);
}

ParallelAddressRoutine AddressRoutine(ModuleState& st) {
  return [&st](int32_t address) { EepromPtc28CSetAddress(st, address); };
}

// ---------------------------------------------------------------- operations

void EepromPtc28CErase(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  SetVppVoltage(kVppMillivolts);
  SetBusMode(kParBusDrive);
  RouteVccToPin(0);
  SetAllPins(0);
  RouteVccToPin(row.vccPin);
  if (!CheckPowerGood()) return;
  SetPinHigh(kParPinOe);
  EepromPtc28CSetAddress(st, 0);
  SetPinLow(kParPinCe);
  RouteVccToPin(row.vccPin);
  RouteVppToPin(row.vppPin);
  RouteVppToPin(row.eraseVppPin | kSecondVppPin);
  for (int32_t pulse = 0; pulse < kErasePulses; ++pulse) {
    ShowRunProgress(pulse * (LastAddress(st) / kEraseProgressParts));
    SetPinHigh(kParPinOe);
    SetPinLow(kPinStrobe);
    for (int32_t wait = 0; wait < kWaitsPerErasePulse; ++wait) PutCommandByte(CmdWait10ms);
    SetPinHigh(kPinStrobe);
    SetPinLow(kParPinOe);
    FlushCommands();
  }
  SetVppVoltage(0);
  RouteVppToPin(0);
  RouteVccToPin(0);
}

void EepromPtc28CBlank(ModuleState& st) {
  if (!BlankCheckParallelChip(st.row->vccPin, st.row->size, AddressRoutine(st))) return;
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

// One VPP-level pulse on the strobe per byte; no read-back.
void EepromPtc28CWrite(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  const AddressWindow window = ReadAddressWindow(st.record);
  if (!ChipRangeFits(window, row.size)) return;
  SetVppVoltage(kVppMillivolts);
  SetAllPins(0);
  SetPinHigh(kPinStrobe);
  SetPinLow(kParPinCe);
  RouteVccToPin(row.vccPin);
  RouteVppToPin(row.vppPin);
  if (!CheckPowerGood()) return;
  SetBusMode(kParBusDrive);
  const int32_t waits = ChoiceIndex(st.record, kWriteSpeedChoiceWord, kWriteSpeedChoices) + 1;
  for (int32_t block = 0; block <= LastAddress(st) && block <= window.chipEnd; block += kWriteBlock) {
    EepromPtc28CSetAddress(st, block);
    ShowRunProgress(block);
    ProgramBlockPositions(block, kWriteBlock, window, st.buffer, [waits](uint8_t data) {
      PutPortCommand(2, data);
      SetPinHigh(kParPinOe);
      SetPinLow(kPinStrobe);
      for (int32_t wait = 0; wait < waits; ++wait) PutCommandByte(CmdWait100us);
      SetPinHigh(kPinStrobe);
      SetPinLow(kParPinOe);
    });
    FlushCommands();
  }
  ShowRunProgress(-1);
  SetVppVoltage(0);
  RouteVppToPin(0);
  RouteVccToPin(0);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
}

void EepromPtc28CVerify(ModuleState& st) {
  if (!VerifyParallelChip(st.row->vccPin, st.row->size, st.record, st.buffer, AddressRoutine(st))) return;
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

void EepromPtc28CRead(ModuleState& st) {
  SetPinHigh(kPinStrobe);
  SetPinLow(kParPinCe);
  SetPinLow(kParPinOe);
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return;
  SetBusMode(kParBusRead);
  EepromPtc28CSetAddress(st, 0);
  FlushCommands();
  if (!ReadParallelBlocks(AddressRoutine(st), st.buffer, st.row->size)) return;
  SetAllPins(0);
  RouteVccToPin(0);
  ShowRunProgress(-1);
  SetAddressWords(LastAddress(st));
}

// ---------------------------------------------------------------- init and emitter

InitResult EepromPtc28CInit(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || st.row->size == 0) return InitResult::Refused;
  LoadFpgaBitstream("qel6620.bit");
  ShowPlacementByCode(st.row->vccPin);
  SetVccVoltage(VccLevelOfDevice());
  SetVppVoltage(kVppMillivolts);
  RouteGndToPin(kParPinGnd);
  return InitResult::Bound;
}

void EepromPtc28COptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = LastAddress(st), .gndPin = kParPinGnd, .contactMask = st.row->contactMask});
  EmitOptionScript(lines, kGeneralLines, AddressSpaceLines(LastAddress(st)), kOneGroupWithoutRows,
                   ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, EepromPtc28CErase},   {OpBlank, EepromPtc28CBlank}, {OpWrite, EepromPtc28CWrite},
    {OpVerify, EepromPtc28CVerify}, {OpRead, EepromPtc28CRead},
};

constexpr ModuleDefinition<ModuleState> kEepromPtc28C = {
    "EepromPtc28C", &state, EepromPtc28CInit, EepromPtc28COptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kEepromPtc28C, EepromPtc28CCommand, RowNames(kTypeRows));

}  // namespace

int32_t EepromPtc28CCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEepromPtc28C, code, buffer, record, lines);
}
