// Sm894051: the 20-pin 89C1051, 89C2051 and 89C4051 flash chips of the SM89 line
// in the 20-pin layout of the 40-pin design. Every access clocks the address and
// a command byte into the chip through P1, one byte per XTAL1 pulse, with P3.1
// (pin 13) and P3.0 (pin 12) telling the chip what each byte is. Device-line
// keyword "SM894051".
#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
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
  int32_t lastAddress;
};

constexpr SubTypeRow kTypeRows[] = {
    {"Exit", 0},
    {"1: 89C1051 (1k)", 0x3FF},
    {"2: 89C2051 (2k)", 0x7FF},
    {"3: 89C4051 (4k)", 0xFFF},
};

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  int32_t vccLevel = 0;  // mV, set at init and after Erase
};

ModuleState state;

constexpr auto kGeneralLines = JoinScript(kStandardOperations, {"25,28,29,30,31,", "$end"});

// Socket pins of the 20-pin layout.
constexpr int32_t kPinVpp = kPin20RstVpp;   // 11
constexpr int32_t kPinVcc = kPin20Vcc;      // 30
constexpr int32_t kPinByteKind = kPin20Busy;  // 13 (P3.1): a data or command byte
constexpr int32_t kPinByteHalf = 12;          // 12 (P3.0): with 13 low the address's low byte,
                                              // with 13 high a command byte
constexpr int32_t kPinClock = kPin20Xtal1;   // 15: one pulse latches a byte
constexpr int32_t kPinStrobe = kPin20P33;    // 17: low runs the command

// Command bytes.
constexpr uint8_t kCommandRead = 0x00;
constexpr uint8_t kCommandProgram = 0x23;
constexpr uint8_t kCommandErase = 0x83;
constexpr uint8_t kCommandLock = 0x13;

constexpr int32_t kBlockSize = 64;

// ---------------------------------------------------------------- private steps

void VppOn20() { RouteVppToPin(kPinVpp); }

// The byte on P1, latched by one XTAL1 pulse.
void Send(uint8_t value) {
  PutPin20Data(value);
  H(kPinClock);
  L(kPinClock);
}

// The address: 13 low, 12 low for the high byte, 12 high for the low byte.
void SendAddress(int32_t address) {
  Bus(kBusModeDrive);
  H(kPinStrobe);
  L(kPinByteKind);
  L(kPinByteHalf);
  Send(static_cast<uint8_t>(address >> 8));
  H(kPinByteHalf);
  Send(static_cast<uint8_t>(address & 0xFF));
}

// One byte read into the reply; pin 17 stays low until the next access.
void Sm894051ReadByte(int32_t address) {
  SendAddress(address);
  H(kPinByteKind);
  Send(kCommandRead);
  Bus(kBusMode20Pin);
  L(kPinStrobe);
  SamplePin20Data();
}

void Sm894051WriteByte(int32_t address, uint8_t value) {
  SendAddress(address);
  H(kPinByteKind);
  L(kPinByteHalf);
  Send(value);
  H(kPinByteHalf);
  Send(kCommandProgram);
  L(kPinStrobe);
  Times(2, W100us);
  H(kPinStrobe);
}

// Always succeeds.
void Sm894051Setup() {
  RouteGndToPin(kPin20Gnd);
  Bus(kBusModeDrive);
  RouteClockToPin(0);
  Bus(kBusModeDrive);
  ReleasePin(kPin20P35, true);
  ReleasePin(kPin20Xtal2, true);
  ReleasePin(kPinClock, false);
  L(kPinVpp);
  L(kPinClock);
  H(kPin20P37);
  L(kPin20Prog);
  H(kPin20P34);
  H(kPin20P35);
  H(kPinStrobe);
  RouteVccToPin(kPinVcc);
  W10ms();
  H(kPinVpp);
  Times(100, [] {
    H(kPinClock);
    L(kPinClock);
  });
  F();
}

// The command sequence of Erase and Lock after the set-up: "H16 H18 H19, F,
// VPP on, PWR, Bus 15, H17 H13 H12, (0x26, command), H15 L15, L17".
bool Sm894051RunCommand(uint8_t command) {
  H(kPin20Prog);
  H(kPin20P34);
  H(kPin20P35);
  F();
  VppOn20();
  if (!Pwr()) return false;
  Bus(kBusModeDrive);
  H(kPinStrobe);
  H(kPinByteKind);
  H(kPinByteHalf);
  PutPin20Data(command);
  H(kPinClock);
  L(kPinClock);
  L(kPinStrobe);
  return true;
}

// Read, Blank and Verify: per block of 64 the bytes read one by one, then the reply.
// With `compareTo` (null: 0xFF) a block that differs records the first byte that
// does and returns false.
bool Sm894051ReadBlocks(ModuleState& st, uint8_t* into, bool compare, const uint8_t* compareTo) {
  int32_t address = 0;
  for (int32_t block = 0; block <= st.row->lastAddress; block += kBlockSize) {
    ShowRunProgress(block);
    for (int32_t i = 0; i < kBlockSize; ++i) Sm894051ReadByte(address++);
    uint8_t* target = into ? into + block : replyBuffer;
    ReadReply64(target);
    if (!compare) continue;
    const int32_t at = FirstMismatch(target, compareTo ? compareTo + block : nullptr, kBlockSize);
    if (at >= 0) {
      RecordMismatch(block + at, target[at]);
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- operations

void Sm894051Read(ModuleState& st) {
  Sm894051Setup();
  if (!Pwr()) return;
  Bus(kBusMode20Pin);
  VppOn20();
  Sm894051ReadBlocks(st, st.buffer, false, nullptr);
  ShowRunProgress(-1);
  VppOff();
  VccOff();
}

// Five passes, each re-entering programming mode and holding the erase strobe 400 ms.
void Sm894051Erase(ModuleState& st) {
  Vcc(5000);
  for (int32_t pass = 0; pass < 5; ++pass) {
    ShowRunProgress((st.row->lastAddress + 1) / 5 * pass);
    Sm894051Setup();
    if (!Sm894051RunCommand(kCommandErase)) return;
    Times(40, W10ms);
    F();
    H(kPinStrobe);
    W10ms();
    VppOff();
    VccOff();
  }
  ShowRunProgress(-1);
  st.vccLevel = 4400;
  Vcc(st.vccLevel);
  errorFlag = 0;
}

void Sm894051Blank(ModuleState& st) {
  Sm894051Setup();
  if (!Pwr()) return;
  F();
  errorFlag = 0;
  VppOn20();
  if (!Sm894051ReadBlocks(st, nullptr, true, nullptr)) {
    VppOff();
    VccOff();
    return;
  }
  VppOff();
  VccOff();
  ShowRunProgress(-1);
}

void Sm894051Verify(ModuleState& st) {
  Sm894051Setup();
  if (!Pwr()) return;
  VppOn20();
  if (!Sm894051ReadBlocks(st, nullptr, true, st.buffer)) {
    ShowRunProgress(errorAddress);
    VppOff();
    VccOff();
    return;
  }
  VppOff();
  VccOff();
  errorFlag = 0;
  ShowRunProgress(-1);
}

// The queue goes out after bytes 0, 16, 32, ...: the first write carries one byte.
void Sm894051Write(ModuleState& st) {
  Sm894051Setup();
  Bus(kBusModeDrive);
  H(kPin20Prog);
  H(kPin20P34);
  H(kPin20P35);
  F();
  VppOn20();
  if (!Pwr()) return;
  errorFlag = 0;
  for (int32_t i = 0; i <= st.row->lastAddress; ++i) {
    Sm894051WriteByte(i, st.buffer[i]);
    if (i % 16 == 0) {
      ShowRunProgress(i);
      F();
    }
  }
  ShowRunProgress(st.row->lastAddress + 1);
  VppOff();
  VccOff();
}

void Sm894051Lock(ModuleState&) {
  Sm894051Setup();
  if (!Sm894051RunCommand(kCommandLock)) return;
  Times(2, W100us);
  H(kPinStrobe);
  W10ms();
  VppOff();
  VccOff();
}

// ---------------------------------------------------------------- init and emitter

InitResult Sm894051Init(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr) return InitResult::Refused;
  LoadFpgaBitstream("qel6620.bit");
  gndPin = kPin20Gnd;
  st.vccLevel = 4400;
  SetVccVoltage(st.vccLevel);
  SetVppVoltage(10500);
  ShowDipPlacement(20);
  return InitResult::Bound;
}

// The contact test covers the chip's socket pins 11..30.
void Sm894051Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress, .gndPin = kPin20Gnd,
                        .contactMask = SocketPinRange(kPinVpp, kPinVcc)});
  EmitOptionScript(lines, kGeneralLines, kOneGroupWithoutRows, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, Sm894051Erase},   {OpBlank, Sm894051Blank}, {OpWrite, Sm894051Write},
    {OpVerify, Sm894051Verify}, {OpLock, Sm894051Lock},   {OpRead, Sm894051Read},
};

constexpr ModuleDefinition<ModuleState> kSm894051 = {
    "Sm894051", &state, Sm894051Init, Sm894051Options, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kSm894051, Sm894051Command, RowNames(kTypeRows));

}  // namespace

int32_t Sm894051Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kSm894051, code, buffer, record, lines);
}
