// EepromBr90 and EepromAk64Sci: small three-wire serial EEPROMs organised in
// 16-bit words, in an 8-pin DIP placement, on the "ak6420" designs. Device-line
// keywords "BR90" and "AK64SCI"; "len=" is the code area's last index and the
// bound of every loop, "dly=" the write time (dly + 1 ms per word).
//
// One engine for the twins; each trait row gives how a word's address and data
// go on the wire and how read-back bytes are turned into buffer bytes:
//   - EepromBr90: the word address least significant bit first after the
//     instruction's high bits, split by the word count; data bytes bit-reversed,
//     buffer byte i first; every byte read back bit-reversed.
//   - EepromAk64Sci: the byte address (doubled for a 256-byte chip), bits 8 and
//     up in the instruction byte; data bytes as stored, buffer byte i + 1 first;
//     the two bytes of every pair read back swapped.
// The chip's ready state is never read: each word gets its fixed wait.
#include <utility>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/memory_designs.h"
#include "modules/memory/memory_entries.h"

namespace {

using namespace memory;

struct SubTypeRow {
  const char* name;
  const char* bitFile;  // null: no chip
  int32_t vccPin;
  int32_t gndPin;
};

// Rows 10 to 12 serve the QEL7720 and later models (SubTypeOfModelHalf).
constexpr SubTypeRow kTypeRows[] = {
    {"Exit", nullptr, 0, 0},
    {"1: DIP8 STD", "ak6420std.bit", 24, 21},
    {"2: DIP8 AF", "ak6420af.bit", 27, 14},
    {"", nullptr, 0, 0},
    {"", nullptr, 0, 0},
    {"", nullptr, 0, 0},
    {"", nullptr, 0, 0},
    {"", nullptr, 0, 0},
    {"", nullptr, 0, 0},
    {"", nullptr, 0, 0},
    {"Exit", nullptr, 0, 0},
    {"1: DIP8 STD", "ak6420std.bit", 24, 21},
    {"2: DIP8 AF", "ak6420af7720.bit", 18, 23},
};
constexpr size_t kNewerRows = 10;

struct ModuleState;

// What the twins do differently.
struct ThreeWireTraits {
  // Whether the chip's words can be addressed ("len=" the last index).
  bool (*servesSize)(int32_t lastAddress);
  // The read instruction for address 0 (one read for the whole run).
  void (*sendRead)(const ModuleState& st);
  // The write instruction of the word at buffer index i, its address and data.
  void (*sendWord)(const ModuleState& st, int32_t i);
  // Read-back bytes as buffer bytes.
  void (*convert)(uint8_t* bytes, int32_t count);
  // Read converts the code area once the whole chip is in (else block by block).
  bool convertReadAtEnd;
};

struct ModuleState : ModuleCallState {
  const ThreeWireTraits* traits = nullptr;
  const SubTypeRow* row = nullptr;
  int32_t lastAddress = 0;  // "len=" as it stands
  int32_t writeTime = 0;    // "dly="
  int32_t pageSize = 0;     // "pag=": read and kept
};

constexpr uint8_t kReadInstruction = 0xA8;
constexpr uint8_t kWriteInstruction = 0xA4;
constexpr uint8_t kWriteEnable = 0xA3;
constexpr int32_t kBlock = 64;
constexpr int32_t kPlacementSubType = 2;  // the socket placement from pin 12

constexpr const char* kGeneralLines[] = {
    "$Fonc:", "23 Write", "24 Verify", "$DisTool:", "21,22,25,26,28,29,30,31,", "$end",
};

const char* const kWriteTooLong = "Write time too long (dly=)! *写时间太长(dly=)!";

// ---------------------------------------------------------------- private steps

void SendSerialByte(uint8_t byte) { PutCommandPair(CmdThreeWireSend, byte); }
void ReceiveSerialByte() { PutCommandByte(CmdThreeWireReceive); }
void OpenTransfer() { SetControlLineLow(kThreeWireTransferLine); }
void CloseTransfer() { SetControlLineHigh(kThreeWireTransferLine); }

// Lines 2 and 3 low, the transfer closed, the chip switched off and on again.
void PrepareBr90Chip(const ModuleState& st) {
  SetControlLineLow(2);
  CloseTransfer();
  SetControlLineLow(3);
  RouteVccToPin(0);
  PutCommandByte(CmdWait10ms);
  RouteVccToPin(st.row->vccPin);
}

// ---------------------------------------------------------------- EepromBr90

uint8_t ReverseBits(uint8_t byte) {
  uint8_t reversed = 0;
  for (int bit = 0; bit < 8; ++bit) reversed = static_cast<uint8_t>(reversed | (byte >> bit & 1) << (7 - bit));
  return reversed;
}

// Word counts up to 256, exactly 512 and exactly 1024 can be addressed.
bool Br90ServesSize(int32_t lastAddress) {
  const int32_t words = lastAddress >> 1;
  return lastAddress >= 0 && (words <= 256 || words == 512 || words == 1024);
}

// The instruction with the word address's low bits, then its other bits
// reversed: on the wire the address goes least significant bit first.
void SendBr90Instruction(const ModuleState& st, uint8_t instruction, int32_t byteAddress) {
  const int32_t w = byteAddress >> 1;
  const int32_t words = st.lastAddress >> 1;
  if (words <= 256) {
    SendSerialByte(instruction);
    SendSerialByte(ReverseBits(static_cast<uint8_t>(w)));
  } else if (words == 512) {
    SendSerialByte(static_cast<uint8_t>(instruction | (w & 1)));
    SendSerialByte(ReverseBits(static_cast<uint8_t>(w >> 1)));
  } else if (words == 1024) {
    SendSerialByte(static_cast<uint8_t>(instruction | (w & 1) << 1 | (w >> 1 & 1)));
    SendSerialByte(ReverseBits(static_cast<uint8_t>(w >> 2)));
  }
}

void Br90SendRead(const ModuleState& st) { SendBr90Instruction(st, kReadInstruction, 0); }

void Br90SendWord(const ModuleState& st, int32_t i) {
  SendBr90Instruction(st, kWriteInstruction, i);
  SendSerialByte(ReverseBits(st.buffer[i]));
  SendSerialByte(ReverseBits(st.buffer[i + 1]));
}

void ReverseEach(uint8_t* bytes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) bytes[i] = ReverseBits(bytes[i]);
}

// ---------------------------------------------------------------- EepromAk64Sci

bool Ak64SciServesSize(int32_t lastAddress) { return lastAddress >= 0; }

void Ak64SciSendRead(const ModuleState&) {
  SendSerialByte(kReadInstruction);
  SendSerialByte(0x00);
}

// The byte address (doubled on a 256-byte chip): bits 8 and up in the
// instruction, bits 0..7 next; then the high byte, then the low byte.
void Ak64SciSendWord(const ModuleState& st, int32_t i) {
  const int32_t a = st.lastAddress == 255 ? 2 * i : i;
  SendSerialByte(static_cast<uint8_t>(kWriteInstruction | a >> 8));
  SendSerialByte(static_cast<uint8_t>(a));
  SendSerialByte(st.buffer[i + 1]);
  SendSerialByte(st.buffer[i]);
}

void SwapPairs(uint8_t* bytes, int32_t count) {
  for (int32_t k = 0; k + 1 < count; k += 2) std::swap(bytes[k], bytes[k + 1]);
}

// ---------------------------------------------------------------- operations

void ThreeWireRead(ModuleState& st) {
  PrepareBr90Chip(st);
  if (!CheckPowerGood()) return;
  FlushCommands();
  OpenTransfer();
  st.traits->sendRead(st);
  for (int32_t offset = 0; offset < st.lastAddress; offset += kBlock) {
    ShowRunProgress(offset);
    for (int32_t i = 0; i < kBlock; ++i) ReceiveSerialByte();
    ReadReply64(st.buffer + offset);
    if (!st.traits->convertReadAtEnd) st.traits->convert(st.buffer + offset, kBlock);
  }
  if (st.traits->convertReadAtEnd) st.traits->convert(st.buffer, st.lastAddress);
  CloseTransfer();
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

void ThreeWireVerify(ModuleState& st) {
  PrepareBr90Chip(st);
  if (!CheckPowerGood()) return;
  FlushCommands();
  OpenTransfer();
  st.traits->sendRead(st);
  for (int32_t block = 0; block < st.lastAddress; block += kBlock) {
    ShowRunProgress(block);
    for (int32_t i = 0; i < kBlock; ++i) ReceiveSerialByte();
    ReadReply64(replyBuffer);
    st.traits->convert(replyBuffer, kBlock);
    for (int32_t i = 0; i < kBlock; ++i) {
      if (replyBuffer[i] == st.buffer[block + i]) continue;
      errorFlag = 1;
      errorAddress = block + i;
      errorData = replyBuffer[i];
      ShowRunProgress(block);
      RouteVccToPin(0);
      return;
    }
  }
  CloseTransfer();
  errorFlag = 0;
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

// Write enable, then a word per transfer and per USB write, each given dly + 1 ms.
void ThreeWireWrite(ModuleState& st) {
  // A word's transfer and its waits go out in one flush.
  if (static_cast<int64_t>(st.writeTime) + 1 + 32 > kCommandBufferSize) {
    FailOperation(kWriteTooLong);
    return;
  }
  PrepareBr90Chip(st);
  if (!CheckPowerGood()) return;
  OpenTransfer();
  SendSerialByte(kWriteEnable);
  SendSerialByte(0x00);
  CloseTransfer();
  for (int32_t i = 0; i < st.lastAddress; i += 2) {
    ShowRunProgress(i);
    OpenTransfer();
    st.traits->sendWord(st, i);
    QueueDelayTicks(st.writeTime + 1);
    CloseTransfer();
    FlushCommands();
  }
  FlushCommands();
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

// ---------------------------------------------------------------- init and emitter

InitResult ThreeWireInit(ModuleState& st, const ThreeWireTraits& traits) {
  st.traits = &traits;
  st.row = SubTypeRowAt(kTypeRows, SubTypeOfModelHalf());
  if (st.row == nullptr || st.row->bitFile == nullptr) return InitResult::Refused;
  st.lastAddress = GetDeviceParam("len=");
  // Reads fill whole 64-byte blocks while the offset is below "len=".
  if (!BlockReadsFit(st.lastAddress, kBlock) || !traits.servesSize(st.lastAddress)) return InitResult::Refused;
  PutCommandPair(CmdSerialSetupA, 8);
  PutCommandPair(CmdSerialSetupB, 8);
  LoadFpgaBitstream(st.row->bitFile);
  if (selectedSubType == kPlacementSubType) {
    ShowSocketPlacement(12, 8, 0, 1);
  } else {
    ShowDipPlacement(8);
  }
  st.writeTime = GetDeviceParam("dly=");
  st.pageSize = GetDeviceParam("pag=");
  RouteGndToPin(st.row->gndPin);
  SetVccVoltage(GetDeviceParam("vcc="));
  SetVppVoltage(0);
  return InitResult::Bound;
}

void ThreeWireOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress, .dataStart = st.lastAddress + 1});
  EmitOptionScript(lines, kGeneralLines, kOneGroupWithoutRows, ConfigGroupOfDevice());
}

constexpr ThreeWireTraits kBr90Traits = {Br90ServesSize, Br90SendRead, Br90SendWord, ReverseEach, true};
constexpr ThreeWireTraits kAk64SciTraits = {Ak64SciServesSize, Ak64SciSendRead, Ak64SciSendWord, SwapPairs, false};

InitResult EepromBr90Init(ModuleState& st) { return ThreeWireInit(st, kBr90Traits); }
InitResult EepromAk64SciInit(ModuleState& st) { return ThreeWireInit(st, kAk64SciTraits); }

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpWrite, ThreeWireWrite},
    {OpVerify, ThreeWireVerify},
    {OpRead, ThreeWireRead},
};

ModuleState br90State;
ModuleState ak64SciState;

constexpr ModuleDefinition<ModuleState> kEepromBr90 = {
    "EepromBr90", &br90State, EepromBr90Init, ThreeWireOptions, kGeneralLines, kOperations,
};
constexpr ModuleDefinition<ModuleState> kEepromAk64Sci = {
    "EepromAk64Sci", &ak64SciState, EepromAk64SciInit, ThreeWireOptions, kGeneralLines, kOperations,
};

const bool registered =
    RegisterModule(kEepromBr90, EepromBr90Command, RowNamesOfHalves(kTypeRows, kNewerRows)) &&
    RegisterModule(kEepromAk64Sci, EepromAk64SciCommand, RowNamesOfHalves(kTypeRows, kNewerRows));

}  // namespace

int32_t EepromBr90Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEepromBr90, code, buffer, record, lines);
}

int32_t EepromAk64SciCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEepromAk64Sci, code, buffer, record, lines);
}
