// EpromW27E: the electrically erasable EPROMs W27E256, W27E512, W27E010, W27E020
// and W27E040 in 28- and 32-pin DIP, on the universal parallel design.
// Device-line keyword "PW27".
//
// The chip sits at the end of the socket away from the lever: CE on socket pin 26,
// OE on 28, ground on 20, A9 on socket pin 30 in both packages. The chip is erased
// at 14 V on VPP and on A9 (socket pin 30 as the second VPP pin), and programmed
// with one 100 us pulse per byte, in 1024-byte blocks, without a read-back.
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
  uint64_t contactMask;
};

constexpr uint64_t kMask28 = SocketPinRange(8, 34);
constexpr uint64_t kMask32 = SocketPinRange(6, 33) | SocketPinMask(35) | SocketPinMask(36);

// The names as the chips' table gives them: lower-case "e", two blanks in row 5.
constexpr SubTypeRow kTypeRows[] = {
    {"???", 0, 0, 0, 0, 0},
    {"W27e512 (64Kx8)", 65536, 34, 28, 26, kMask28},
    {"W27e010 (128Kx8)", 131072, 36, 5, 35, kMask32},
    {"W27e020 (256Kx8)", 262144, 36, 5, 35, kMask32},
    {"W27e040 (512Kx8)", 524288, 36, 5, 26, kMask32},
    {"W27e256  (32Kx8)", 32768, 34, 7, 26, kMask28},
};

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  uint8_t addressLowImage = 0;  // the last byte sent to port 1
};

ModuleState state;

const char* const kGeneralLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "25,26,28,29,30,31,", "$end",
};

// A8..A18 on these socket pins; socket pin 5 is raised after every address.
constexpr int32_t kAddressPins[] = {31, 30, 27, 29, 8, 32, 33, 7, 6, 34, 35};
constexpr int32_t kPinRaisedAfterAddress = 5;
constexpr int32_t kPinA9 = 30;
// Pin 35 is raised before a read (the PGM pin of the 32-pin chips).
constexpr int32_t kPinRaisedForRead = 35;

constexpr int32_t kProgramVppMillivolts = 12000;
constexpr int32_t kEraseVppMillivolts = 14000;
constexpr int32_t kSecondVppPin = 0x80;

// ---------------------------------------------------------------- private steps

int32_t LastAddress(const ModuleState& st) { return st.row->size - 1; }

// Every address line above the chip's range high, then socket pin 5 high.
void EpromW27ESetAddress(ModuleState& st, int32_t address) {
  const uint32_t filled = static_cast<uint32_t>(address) | static_cast<uint32_t>(-st.row->size);
  st.addressLowImage = PutParallelAddress(filled, kAddressPins);
  SetPinHigh(kPinRaisedAfterAddress);
}

ParallelAddressRoutine AddressRoutine(ModuleState& st) {
  return [&st](int32_t address) { EpromW27ESetAddress(st, address); };
}

void CloseCheck() {
  ShowRunProgress(-1);
  SetAllPins(0);
  RouteVccToPin(0);
}

// ---------------------------------------------------------------- operations

// 14 V on VPP and A9; VCC stays routed and VPP returns to the program level.
void EpromW27EErase(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  SetBusMode(kParBusDrive);
  EpromW27ESetAddress(st, 0);
  RouteVccToPin(row.vccPin);
  if (!CheckPowerGood()) return;
  PutCommandByte(CmdWaitLong);
  SetPinLow(kParPinCe);
  SetPinHigh(kParPinOe);
  SetPinHigh(kPinA9);
  SetPinHigh(row.vppPin);
  SetVppVoltage(kEraseVppMillivolts);
  FlushCommands();
  RouteVppToPin(row.vppPin);
  RouteVppToPin(kSecondVppPin | kPinA9);
  SetPinLow(row.programPin);
  PutCommandByte(CmdWaitLong);
  SetPinHigh(row.programPin);
  SetPinLow(kParPinOe);
  SetPinHigh(kParPinCe);
  RouteVppToPin(0);
  SetVppVoltage(kProgramVppMillivolts);
}

// The whole chip, whatever chip start and chip end say.
void EpromW27EBlank(ModuleState& st) {
  if (!BlankCheckParallelChip(st.row->vccPin, st.row->size, AddressRoutine(st))) return;
  CloseCheck();
}

// One 100 us pulse per byte, no read-back; VPP stays routed from the first block on.
void EpromW27EWrite(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  const AddressWindow window = ReadAddressWindow(st.record);
  if (!ChipRangeFits(window, row.size)) return;
  RouteVccToPin(row.vccPin);
  if (!CheckPowerGood()) return;
  errorFlag = 0;
  for (int32_t block = 0; block < row.size && block <= window.chipEnd; block += kParBlockBytes) {
    SetBusMode(kParBusDrive);
    EpromW27ESetAddress(st, block);
    ShowRunProgress(block);
    SetPinHigh(kParPinCe);
    SetPinHigh(kParPinOe);
    RouteVppToPin(row.vppPin);
    ProgramBlockPositions(block, kParBlockBytes, window, st.buffer, [&row](uint8_t data) {
      PutPortCommand(2, data);
      SetPinLow(kParPinCe);
      SetPinLow(row.programPin);
      PutCommandByte(CmdWait100us);
      SetPinHigh(row.programPin);
    });
    FlushCommands();
  }
  RouteVppToPin(0);
  ShowRunProgress(-1);
  RouteVccToPin(0);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
}

void EpromW27EVerify(ModuleState& st) {
  if (!VerifyParallelChip(st.row->vccPin, st.row->size, st.record, st.buffer, AddressRoutine(st))) return;
  CloseCheck();
}

// The chip's own addresses; the block that begins above chip end is still read.
void EpromW27ERead(ModuleState& st) {
  const AddressWindow window = ReadAddressWindow(st.record);
  SetPinLow(kParPinCe);
  SetPinLow(kParPinOe);
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return;
  PutCommandByte(CmdWait10ms);
  SetBusMode(kParBusRead);
  EpromW27ESetAddress(st, 0);
  SetPinHigh(kPinRaisedForRead);
  SetPinLow(kParPinOe);
  SetPinLow(kParPinCe);
  FlushCommands();
  if (!ReadParallelBlocks(AddressRoutine(st), st.buffer, st.row->size, window.chipEnd)) return;
  CloseCheck();
  SetAddressWords(LastAddress(st));
}

// ---------------------------------------------------------------- init and emitter

InitResult EpromW27EInit(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || st.row->size == 0) return InitResult::Refused;
  LoadFpgaBitstream("qel6620.bit");
  ShowPlacementByCode(st.row->vccPin);
  SetVccVoltage(5000);
  SetVppVoltage(0);
  ResetProgrammerOutputs();
  SetVppVoltage(kProgramVppMillivolts);
  RouteGndToPin(kParPinGnd);
  return InitResult::Bound;
}

void EpromW27EOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = LastAddress(st), .gndPin = kParPinGnd, .contactMask = st.row->contactMask});
  EmitOptionScript(lines, kGeneralLines, AddressSpaceLines(LastAddress(st)), kOneGroupWithoutRows,
                   ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, EpromW27EErase},   {OpBlank, EpromW27EBlank}, {OpWrite, EpromW27EWrite},
    {OpVerify, EpromW27EVerify}, {OpRead, EpromW27ERead},
};

constexpr ModuleDefinition<ModuleState> kEpromW27E = {
    "EpromW27E", &state, EpromW27EInit, EpromW27EOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kEpromW27E, EpromW27ECommand, RowNames(kTypeRows));

}  // namespace

int32_t EpromW27ECommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEpromW27E, code, buffer, record, lines);
}
