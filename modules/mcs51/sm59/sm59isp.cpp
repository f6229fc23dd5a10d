// Sm59Isp: puts SM59-line chips into their in-system-programming mode through the
// in-system cable design: it powers the chip, drives the entry timing on the
// design's control lines and sends the chip maker's entry key, each byte on port 0
// strobed by control line 2. The key comes from the working folder's chipkeys.txt
// (keyword "SM59ISP", six bytes). Device-line keyword "SM59ISP".
#include <array>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/chip_keys.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/sequence_notation.h"

namespace {

using namespace mcs51;
using namespace mcs51::notation;

struct SubTypeRow {
  const char* name;
  const char* bitFile;  // empty: no design
  int32_t vccPin;
  int32_t gndPin;
};

constexpr SubTypeRow kTypeRows[] = {
    {"Exit", "", 0, 0},
    {"SM59R16A2(64LTQFP)", "sm59r16a2isp.bit", 40, 20},
    {"SM59G04(ISp)", "sm59d04isp40.bit", 40, 20},
};

constexpr size_t kKeyLength = 6;

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  int32_t lastAddress = 0;  // "len=" - 1
  std::array<uint8_t, kKeyLength> key{};
};

ModuleState state;

constexpr const char* kGeneralLines[] = {
    "$Fonc:", "28 Start ISP", "$DisTool:", "20,21,22,23,24,25,26,27, 29,30,31,", "$end",
};

// The data operations the script disables have no data path in this design.
constexpr const char* kNoDataPath = "Only Start ISP runs on this chip*此器件只能运行 Start ISP";

// Control lines of the design.
constexpr uint8_t kLineReset = 1;
constexpr uint8_t kLineStrobe = 2;
constexpr uint8_t kLinePower = 4;
constexpr uint8_t kLineEntry = 5;
constexpr uint8_t kLineSupply = 6;

// ---------------------------------------------------------------- private steps

// The byte on port 0, strobed by line 2.
void Sm59IspSendByte(uint8_t value) {
  SetControlLineLow(kLineStrobe);
  PutPortCommand(0, value);
  SetControlLineHigh(kLineStrobe);
  Nop();
  W50us();
}

void Sm59IspSendKey(const ModuleState& st) {
  for (uint8_t byte : st.key) Sm59IspSendByte(byte);
}

// Always succeeds.
void Sm59IspEnter(ModuleState& st) {
  RouteVccToPin(0);
  SetControlLineLow(kLineSupply);
  W10ms();
  SetControlLineLow(kLineReset);
  SetControlLineHigh(kLineEntry);
  W100us();
  RouteVccToPin(st.row->vccPin);
  SetControlLineHigh(kLinePower);
  QueueDelayTicks(10);
  SetControlLineHigh(kLineSupply);
  QueueDelayTicks(20);
  SetControlLineLow(kLinePower);
  W100us();
  SetControlLineLow(kLineEntry);
  Sm59IspSendKey(st);
  Sm59IspSendByte(0x60);
  Sm59IspSendByte(0xFF);
  SetControlLineLow(kLineReset);
  QueueDelayTicks(1);
  F();
}

// ---------------------------------------------------------------- operations

void Sm59IspStart(ModuleState& st) {
  Sm59IspEnter(st);
  RouteVccToPin(0);
}

// The erase run after the key: 0x61, then 0x60 to 0x64 each with its operand, 0x94, 0xFF.
void Sm59IspErase(ModuleState& st) {
  RouteVccToPin(st.row->vccPin);
  QueueDelayTicks(30);
  SetControlLineLow(kLinePower);
  QueueDelayTicks(1);
  Sm59IspSendKey(st);
  Sm59IspSendByte(0x61);
  constexpr struct {
    int32_t ticks;
    uint8_t command;
    uint8_t operand;
  } kSteps[] = {{4, 0x60, 0x55}, {4, 0x61, 0x55}, {4, 0x62, 0x55}, {10, 0x63, 0x55}, {10, 0x64, 0x00}};
  for (const auto& step : kSteps) {
    QueueDelayTicks(step.ticks);
    Sm59IspSendByte(step.command);
    Sm59IspSendByte(step.operand);
  }
  QueueDelayTicks(10);
  Sm59IspSendByte(0x94);
  SetControlLineHigh(kLineReset);
  Sm59IspSendByte(0xFF);
  QueueDelayTicks(10);
  RouteVccToPin(0);
}

void Sm59IspRefuse(ModuleState&) { FailOperation(kNoDataPath); }

// ---------------------------------------------------------------- init and emitter

// A row without a design, or no key for the chip, is refused before anything is sent.
InitResult Sm59IspInit(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || st.row->bitFile[0] == '\0') return InitResult::Refused;
  if (!LoadChipKey("SM59ISP", st.key)) return InitResult::RefusedWithOwnMessage;
  if (!AreaLastIndex("len=", st.lastAddress)) return InitResult::Refused;
  PutCommandPair(CmdSm59IspSetupA, 8);
  PutCommandPair(CmdSm59IspSetupB, 8);
  LoadFpgaBitstream(st.row->bitFile);
  RouteGndToPin(st.row->gndPin);
  SetVccVoltage(5000);
  SetVppVoltage(0);
  return InitResult::Bound;
}

// The data area starts after the code; no contact test.
void Sm59IspOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress, .dataStart = st.lastAddress + 1, .gndPin = st.row->gndPin});
  EmitOptionScript(lines, kGeneralLines, kOneGroupWithoutRows, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, Sm59IspErase},   {OpBlank, Sm59IspRefuse}, {OpWrite, Sm59IspRefuse},
    {OpVerify, Sm59IspRefuse}, {OpRead, Sm59IspRefuse},  {OpReadId, Sm59IspStart},
};

constexpr ModuleDefinition<ModuleState> kSm59Isp = {
    "Sm59Isp", &state, Sm59IspInit, Sm59IspOptions, kGeneralLines, kOperations,
};

// The erase run and the operations without a data path: the script disables them.
constexpr int32_t kUnscriptedCodes[] = {OpErase, OpBlank, OpWrite, OpVerify, OpRead};

const bool registered = RegisterModule(kSm59Isp, Sm59IspCommand, RowNames(kTypeRows), kUnscriptedCodes);

}  // namespace

int32_t Sm59IspCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kSm59Isp, code, buffer, record, lines);
}
