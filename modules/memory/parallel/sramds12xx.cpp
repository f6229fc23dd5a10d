// SramDs12xx: byte-wide static RAMs and non-volatile SRAM modules, 2 KiB to
// 512 KiB, in 24-, 28- and 32-pin DIP placements, on the universal parallel
// design. Device-line keywords "DSRAM" and "TESTRAM" (one entry for both).
//
// The write puts the code buffer's image into the chip in whole 1 KiB blocks with
// the design's write strobe on the chip's WE pin; verify and read move 1 KiB raw
// blocks. Every operation that completes leaves VCC routed at 2.5 V, which keeps
// an SRAM's contents.
#include <algorithm>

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
  int32_t lastAddress;
  int32_t vccPin;  // also the placement code
  int32_t wePin;
};

constexpr SubTypeRow kTypeRows[] = {
    {"???", 0, 0, 0},
    {"DS1220AB (2Kx8)", 0x7FF, 32, 29},
    {"DS1225AB/AD (8Kx8)", 0x1FFF, 34, 33},
    {"W24129 (16Kx8)", 0x3FFF, 34, 33},
    {"DS1230Y/AB (32Kx8)", 0x7FFF, 34, 33},
    {"62512 (64Kx8)", 0xFFFF, 36, 33},
    {"DS1245Y (128Kx8)", 0x1FFFF, 36, 33},
    {"DS1249 (256Kx8)", 0x3FFFF, 36, 33},
    {"DS1250Y (512Kx8)", 0x7FFFF, 36, 33},
};

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  int32_t vccMillivolts = 0;  // the level of the operations, set by the init
};

ModuleState state;

const char* const kGeneralLines[] = {
    "$Fonc:", "23 Write", "24 Verify", "$DisTool:", "21,22,25,26,28,29,30,31,", "$end",
};

// A8..A18 on these socket pins; pin 33 is raised after every address.
constexpr int32_t kAddressPins[] = {31, 30, 27, 29, 8, 32, 7, 35, 6, 34, 5};
constexpr int32_t kPinRaisedAfterAddress = 33;

// The write strobe of the design for the chip's WE pin; a WE on socket pin 29 has
// none and is pulsed with pin commands.
struct WriteStrobe {
  int32_t wePin;
  uint8_t opcode;
};
constexpr WriteStrobe kWriteStrobes[] = {
    {35, CmdParStrobePin35},
    {33, CmdParStrobePin33},
    {5, CmdParStrobePin5},
    {7, CmdParStrobePin7},
};
constexpr int32_t kPulsedWePin = 29;

constexpr int32_t kOperatingMillivolts = 5000;
constexpr int32_t kKeepingMillivolts = 2500;

// ---------------------------------------------------------------- private steps

int32_t ChipSize(const ModuleState& st) { return st.row->lastAddress + 1; }

// Every address bit above the chip's size high, then pin 33 high.
void SetSramAddress(const ModuleState& st, int32_t address) {
  PutParallelAddress(static_cast<uint32_t>(address) | ~static_cast<uint32_t>(st.row->lastAddress), kAddressPins);
  SetPinHigh(kPinRaisedAfterAddress);
}

ParallelAddressRoutine AddressRoutine(const ModuleState& st) {
  return [&st](int32_t address) { SetSramAddress(st, address); };
}

// The byte on port 2 written at the current address.
void StrobeWrite(int32_t wePin) {
  if (wePin == kPulsedWePin) {
    SetPinLow(wePin);
    SetPinHigh(wePin);
    return;
  }
  const auto* strobe = std::find_if(std::begin(kWriteStrobes), std::end(kWriteStrobes),
                                    [wePin](const WriteStrobe& s) { return s.wePin == wePin; });
  if (strobe != std::end(kWriteStrobes)) PutCommandByte(strobe->opcode);
}

// 5 V, the control pins of a read, VCC routed (`routes` times), the power checked,
// then CE and OE low from address 0.
bool PrepareRead(ModuleState& st, int routes) {
  SetVccVoltage(st.vccMillivolts);
  SetPinHigh(st.row->wePin);
  SetPinHigh(kParPinCe);
  SetPinLow(kParPinOe);
  SetBusMode(kParBusRead);
  for (int i = 0; i < routes; ++i) RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return false;
  SetSramAddress(st, 0);
  SetPinLow(kParPinCe);
  SetPinLow(kParPinOe);
  FlushCommands();
  errorFlag = 0;
  return true;
}

// ---------------------------------------------------------------- operations

// Whole 1 KiB blocks up to chip end; nothing is read back. A chip end below 0
// leaves no block: refused before anything is sent.
void SramDs12xxWrite(ModuleState& st) {
  const SubTypeRow& row = *st.row;
  const int32_t chipEnd = ReadAddressWindow(st.record).chipEnd;
  if (!RangeHoldsAddress(0, int64_t{chipEnd} + 1)) return;
  RouteVccToPin(0);
  SetAllPins(0);
  PutCommandByte(CmdWaitLong);
  SetVccVoltage(st.vccMillivolts);
  RouteVccToPin(row.vccPin);
  PutCommandByte(CmdWait10ms);
  SetBusMode(kParBusDrive);
  if (!CheckPowerGood()) return;
  PutCommandByte(CmdWaitLong);
  SetPinHigh(row.wePin);
  SetPinHigh(kParPinCe);
  SetPinLow(kParPinOe);
  errorFlag = 0;
  for (int32_t block = 0; block <= row.lastAddress && block <= chipEnd; block += kParBlockBytes) {
    SetPinHigh(row.wePin);
    SetSramAddress(st, block);
    ShowRunProgress(block);
    SetPinLow(kParPinCe);
    SetPinHigh(kParPinOe);
    for (int32_t j = 0; j < kParBlockBytes; ++j) {
      PutPortCommand(2, st.buffer[block + j]);
      StrobeWrite(row.wePin);
      PutCommandByte(CmdParNextAddress);
    }
    FlushCommands();
  }
  SetPinHigh(kParPinCe);
  SetPinLow(kParPinOe);
  FlushCommands();
  ShowRunProgress(-1);
  SetVccVoltage(kKeepingMillivolts);
}

// Every byte of the chip against the buffer at the chip's own addresses.
void SramDs12xxVerify(ModuleState& st) {
  if (!PrepareRead(st, 2)) return;
  const BlockCheck check = {.size = ChipSize(st), .window = WholeChip(ChipSize(st)), .expected = st.buffer};
  if (!CheckParallelBlocks(AddressRoutine(st), check)) return;
  ShowRunProgress(-1);
  SetVccVoltage(kKeepingMillivolts);
}

void SramDs12xxRead(ModuleState& st) {
  if (!PrepareRead(st, 1)) return;
  if (!ReadParallelBlocks(AddressRoutine(st), st.buffer, ChipSize(st))) return;
  FlushCommands();
  ShowRunProgress(-1);
  SetAddressWords(st.row->lastAddress);
  SetVccVoltage(kKeepingMillivolts);
}

// ---------------------------------------------------------------- init and emitter

InitResult SramDs12xxInit(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || st.row->lastAddress == 0) return InitResult::Refused;
  LoadFpgaBitstream("qel6620.bit");
  ShowPlacementByCode(st.row->vccPin);
  SetAllPins(0);
  SetVppVoltage(0);
  RouteGndToPin(kParPinGnd);
  st.vccMillivolts = kOperatingMillivolts;
  SetVccVoltage(st.vccMillivolts);
  return InitResult::Bound;
}

// No contact test.
void SramDs12xxOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress, .gndPin = kParPinGnd});
  EmitOptionScript(lines, kGeneralLines, AddressSpaceLines(st.row->lastAddress), kOneGroupWithoutRows,
                   ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpWrite, SramDs12xxWrite},
    {OpVerify, SramDs12xxVerify},
    {OpRead, SramDs12xxRead},
};

constexpr ModuleDefinition<ModuleState> kSramDs12xx = {
    "SramDs12xx", &state, SramDs12xxInit, SramDs12xxOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kSramDs12xx, SramDs12xxCommand, RowNames(kTypeRows));

}  // namespace

int32_t SramDs12xxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kSramDs12xx, code, buffer, record, lines);
}
