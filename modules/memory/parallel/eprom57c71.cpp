// Eprom57C71: the 28-pin CMOS EPROMs 57C51C (16 KiB) and 57C71C (32 KiB) at
// 12.7 V. Device-line keyword "P57C71".
//
// The module loads the universal parallel design but uses only its ports and the
// pin sample: every byte is read with its own low address on port 1 and one
// sample, 64 to a reply, and written with one 200 us pulse on CE and OE. It works
// on the whole chip: chip address a is buffer byte a; there is no address-space
// block. The chip sits on socket pins 7..34, VCC on 34, ground on 20.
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
  uint64_t contactMask;
};

constexpr SubTypeRow kTypeRows[] = {
    {"???", 0, 0, 0, 0},
    {"57C51C   12.7v", 16384, 34, 29, SocketPinRange(8, 34)},
    {"57C71C   12.7v", 32768, 34, 26, SocketPinRange(8, 34)},
};

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  uint8_t addressLowImage = 0;  // the last byte sent to port 1
};

ModuleState state;

const char* const kGeneralLines[] = {
    "$Fonc:", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "21,25,26,28,29,30,31,", "$end",
};

// A8..A14 on these socket pins; nothing above A14 and no fill bits.
constexpr int32_t kAddressPins[] = {8, 7, 33, 32, 31, 30, 29};
// Socket pin 27 is held high in every operation.
constexpr int32_t kPinHeldHigh = 27;
// Bytes per sampled read: one reply.
constexpr int32_t kSampleRun = 64;

// ---------------------------------------------------------------- private steps

int32_t LastAddress(const ModuleState& st) { return st.row->size - 1; }

void Eprom57C71SetLowAddress(ModuleState& st, int32_t address) {
  st.addressLowImage = ReversedAddressLow(static_cast<uint32_t>(address));
  PutPortCommand(1, st.addressLowImage);
}

void Eprom57C71SetAddress(ModuleState& st, int32_t address) {
  st.addressLowImage = PutParallelAddress(static_cast<uint32_t>(address), kAddressPins);
}

// The 64 bytes from `block` on into target: each address's low byte and one sample.
void Eprom57C71ReadRun(ModuleState& st, int32_t block, uint8_t* target) {
  Eprom57C71SetAddress(st, block);
  ShowRunProgress(block);
  for (int32_t i = 0; i < kSampleRun; ++i) {
    Eprom57C71SetLowAddress(st, block + i);
    PutCommandByte(CmdSamplePins);
  }
  FlushCommands();
  ReadReply64(target);
}

// The levels every operation starts from: CE and OE low, pin 27 high.
void SetControlLevels() {
  SetPinLow(kParPinCe);
  SetPinHigh(kPinHeldHigh);
  SetPinLow(kParPinOe);
}

// Blank check (expected null: every byte 0xFF) or verify of the whole chip.
void Eprom57C71Check(ModuleState& st, const uint8_t* expected) {
  SetControlLevels();
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return;
  SetBusMode(kParBusRead);
  errorFlag = 0;
  for (int32_t block = 0; block < LastAddress(st); block += kSampleRun) {
    Eprom57C71ReadRun(st, block, replyBuffer);
    for (int32_t i = 0; i < kSampleRun; ++i) {
      const uint8_t want = expected == nullptr ? 0xFF : expected[block + i];
      if (replyBuffer[i] != want) return ReportMismatch(block + i, replyBuffer[i]);
    }
  }
  ShowRunProgress(-1);
  SetAllPins(0);
  RouteVccToPin(0);
}

// ---------------------------------------------------------------- operations

void Eprom57C71Blank(ModuleState& st) { Eprom57C71Check(st, nullptr); }

void Eprom57C71Verify(ModuleState& st) { Eprom57C71Check(st, st.buffer); }

// One 200 us pulse per byte with CE and OE high; no read-back.
void Eprom57C71Write(ModuleState& st) {
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return;
  SetBusMode(kParBusDrive);
  SetControlLevels();
  RouteVppToPin(st.row->vppPin);
  for (int32_t block = 0; block < LastAddress(st); block += kSampleRun) {
    Eprom57C71SetAddress(st, block);
    ShowRunProgress(block);
    for (int32_t i = 0; i < kSampleRun; ++i) {
      Eprom57C71SetLowAddress(st, block + i);
      PutPortCommand(2, st.buffer[block + i]);
      SetPinHigh(kParPinCe);
      SetPinHigh(kParPinOe);
      PutCommandByte(CmdWait100us);
      PutCommandByte(CmdWait100us);
      SetPinLow(kParPinOe);
      SetPinLow(kParPinCe);
    }
    FlushCommands();
  }
  RouteVppToPin(0);
  RouteVccToPin(0);
  ShowRunProgress(-1);
}

void Eprom57C71Read(ModuleState& st) {
  SetControlLevels();
  RouteVccToPin(st.row->vccPin);
  if (!CheckPowerGood()) return;
  PutCommandByte(CmdWait10ms);
  SetBusMode(kParBusRead);
  Eprom57C71SetAddress(st, 0);
  FlushCommands();
  for (int32_t block = 0; block < LastAddress(st); block += kSampleRun) Eprom57C71ReadRun(st, block, st.buffer + block);
  ShowRunProgress(-1);
  SetAllPins(0);
  RouteVccToPin(0);
}

// ---------------------------------------------------------------- init and emitter

InitResult Eprom57C71Init(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || st.row->size == 0) return InitResult::Refused;
  LoadFpgaBitstream("qel6620.bit");
  ShowPlacementByCode(st.row->vccPin);
  ResetProgrammerOutputs();
  RouteGndToPin(kParPinGnd);
  SetVppVoltage(12700);
  SetVccVoltage(5000);
  return InitResult::Bound;
}

void Eprom57C71Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = LastAddress(st), .gndPin = kParPinGnd, .contactMask = st.row->contactMask});
  EmitScriptWithoutGrid(lines, kGeneralLines);
}

// Read ID is disabled by the script and does nothing, but is answered.
constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpBlank, Eprom57C71Blank}, {OpWrite, Eprom57C71Write},           {OpVerify, Eprom57C71Verify},
    {OpRead, Eprom57C71Read},   {OpReadId, DoesNothing<ModuleState>},
};

constexpr ModuleDefinition<ModuleState> kEprom57C71 = {
    "Eprom57C71", &state, Eprom57C71Init, Eprom57C71Options, kGeneralLines, kOperations,
};

constexpr int32_t kUnscriptedCodes[] = {OpReadId};
const bool registered = RegisterModule(kEprom57C71, Eprom57C71Command, RowNames(kTypeRows), kUnscriptedCodes);

}  // namespace

int32_t Eprom57C71Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEprom57C71, code, buffer, record, lines);
}
