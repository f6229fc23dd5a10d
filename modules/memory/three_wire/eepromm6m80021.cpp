// EepromM6M80021: M6M80021-type serial EEPROMs of 16-bit words, in the 8-pin DIP
// (M6M80021P) or the flat package on an adapter (M6M80021FP), on designs of their
// own. Device-line keyword "M6M80021"; "len=" the number of words.
//
// The module drives the serial lines bit by bit through the control lines (4 chip
// select, 2 clock, 3 data to the chip; line 1 low while reading or writing),
// least significant bit first, and reads a word per reply (bit 0 of each
// CmdSampleBus sample). Before writing it checks two status bits of the chip.
// Word n is buffer bytes 2n (low) and 2n + 1 (high).
#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/memory_entries.h"

namespace {

struct SubTypeRow {
  const char* name;
  const char* bitFile;  // null: no chip
  int32_t vccPin;
  int32_t gndPin;
  uint64_t contactMask;
};

constexpr SubTypeRow kTypeRows[] = {
    {"Exit", nullptr, 0, 0, 0},
    {"1: M6M80021P(8 PIN)", "m6m80021_8pin.bit", 24, 21, SocketPinsOf({17, 18, 19, 20, 21, 22, 24})},
    {"2: M6M80021FP(8 PIN)", "m6m80021_10pin.bit", 25, 21, SocketPinsOf({16, 17, 19, 20, 21, 22, 24, 25})},
};

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  int32_t lastAddress = 0;  // 2 x "len=" - 1
};

ModuleState state;

// Control lines of the designs.
constexpr uint8_t kLineSession = 1;  // low while reading or writing
constexpr uint8_t kLineClock = 2;
constexpr uint8_t kLineData = 3;
constexpr uint8_t kLineSelect = 4;

constexpr uint8_t kReadWord = 0x15;
constexpr uint8_t kWriteWord = 0x25;
constexpr uint8_t kOpenWrites = 0xC5;
constexpr uint8_t kReadStatusBit = 0x95;

// A word address is one byte.
constexpr int32_t kMostWords = 256;
constexpr int32_t kWriteTimeWord = 128;  // "$Radio1:": (choice + 1) x 10 ms per word
constexpr int32_t kWriteTimeItems = 3;

constexpr const char* kGeneralLines[] = {
    "$Fonc:",      "23 Write",    "24 Verify",    "$DisTool:", "21,22,25,26,28,29,30,31,", "$Radio1:01,Delay(写速度)",
    "10  ms/byte", "20  ms/byte", "30  ms/byte ", "$end",
};

// ---------------------------------------------------------------- private steps

void PrepareM6M80021Chip(const ModuleState& st) {
  RouteVppToPin(0);
  SetControlLineHigh(kLineData);
  SetControlLineHigh(kLineClock);
  SetControlLineHigh(kLineData);
  SetControlLineHigh(kLineSelect);
  RouteGndToPin(st.row->gndPin);
  SetControlLineLow(static_cast<uint8_t>(st.row->gndPin));
  RouteVccToPin(st.row->vccPin);
  SetControlLineHigh(kLineSession);
  FlushCommands();
}

void Clock() {
  SetControlLineLow(kLineClock);
  SetControlLineHigh(kLineClock);
}

// The low `count` bits of value, least significant first: the data line, then a
// clock; 100 us after the last.
void ShiftOutLsbFirst(uint32_t value, int count) {
  for (int bit = 0; bit < count; ++bit) {
    if ((value >> bit & 1) != 0) {
      SetControlLineHigh(kLineData);
    } else {
      SetControlLineLow(kLineData);
    }
    Clock();
  }
  PutCommandByte(CmdWait100us);
}

// `count` clocks, each followed by a sample; chip select high; the reply. The
// value's bit k is bit 0 of sample k.
uint32_t ReadSampledBits(int count) {
  for (int bit = 0; bit < count; ++bit) {
    Clock();
    PutCommandByte(CmdSampleBus);
  }
  SetControlLineHigh(kLineSelect);
  ReadReply64(replyBuffer);
  uint32_t value = 0;
  for (int bit = 0; bit < count; ++bit) value |= static_cast<uint32_t>(replyBuffer[bit] & 1) << bit;
  return value;
}

uint16_t ReadM6M80021Word(int32_t address) {
  SetControlLineLow(kLineSelect);
  ShiftOutLsbFirst(kReadWord, 8);
  ShiftOutLsbFirst(static_cast<uint32_t>(address), 8);
  return static_cast<uint16_t>(ReadSampledBits(16));
}

void WriteM6M80021Word(const ModuleState& st, int32_t address, uint16_t value) {
  SetControlLineLow(kLineSelect);
  ShiftOutLsbFirst(kWriteWord, 8);
  ShiftOutLsbFirst(static_cast<uint32_t>(address), 8);
  ShiftOutLsbFirst(value, 16);
  for (int32_t k = 0; k <= ChoiceIndex(st.record, kWriteTimeWord, kWriteTimeItems); ++k) PutCommandByte(CmdWait10ms);
  SetControlLineHigh(kLineSelect);
}

int ReadM6M80021StatusBit(int n) {
  SetControlLineLow(kLineSelect);
  ShiftOutLsbFirst(kReadStatusBit, 8);
  ShiftOutLsbFirst(static_cast<uint32_t>(n), 8);
  return static_cast<int>(ReadSampledBits(1));
}

// ---------------------------------------------------------------- operations

// After the preparation, with line 1 low: every word from 0 up, one reply each,
// handed to `take`; a false from it ends the walk (and the operation).
bool WalkWords(ModuleState& st, bool (*take)(ModuleState& st, int32_t i, uint16_t word)) {
  PrepareM6M80021Chip(st);
  if (!CheckPowerGood()) return false;
  SetControlLineLow(kLineSession);
  for (int32_t i = 0; i <= st.lastAddress; i += 2) {
    ShowRunProgress(i);
    if (!take(st, i, ReadM6M80021Word(i / 2))) return false;
  }
  return true;
}

bool StoreWord(ModuleState& st, int32_t i, uint16_t word) {
  st.buffer[i] = static_cast<uint8_t>(word);
  st.buffer[i + 1] = static_cast<uint8_t>(word >> 8);
  return true;
}

// A differing word fails the verify with its first differing byte and the byte
// read there.
bool CompareWord(ModuleState& st, int32_t i, uint16_t word) {
  const auto low = static_cast<uint8_t>(word);
  const auto high = static_cast<uint8_t>(word >> 8);
  if (low == st.buffer[i] && high == st.buffer[i + 1]) return true;
  ShowRunProgress(i);
  errorFlag = 1;
  const bool lowDiffers = low != st.buffer[i];
  errorAddress = lowDiffers ? i : i + 1;
  errorData = lowDiffers ? low : high;
  RouteVccToPin(0);
  return false;
}

void EepromM6M80021Read(ModuleState& st) {
  if (!WalkWords(st, StoreWord)) return;
  ShowRunProgress(-1);
  SetControlLineHigh(kLineSession);
  RouteVccToPin(0);
}

void EepromM6M80021Verify(ModuleState& st) {
  if (!WalkWords(st, CompareWord)) return;
  errorFlag = 0;
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

// The end of a write, written or refused: line 1 high, VCC off.
void EndM6M80021Write() {
  SetControlLineHigh(kLineSession);
  RouteVccToPin(0);
}

// Writing opened, then refused while the chip is busy or its writes are
// disabled, ending as a write ends so that no supply stays on the chip; else
// every word with its fixed wait.
void EepromM6M80021Write(ModuleState& st) {
  PrepareM6M80021Chip(st);
  if (!CheckPowerGood()) return;
  SetControlLineLow(kLineSession);
  SetControlLineLow(kLineSelect);
  ShiftOutLsbFirst(kOpenWrites, 8);
  ShiftOutLsbFirst(0x00, 8);
  PutCommandByte(CmdWait1ms);
  SetControlLineHigh(kLineSelect);
  errorFlag = 1;
  if (ReadM6M80021StatusBit(0) == 0) {
    LogLine("Status busy!");
    EndM6M80021Write();
    return;
  }
  if (ReadM6M80021StatusBit(1) == 1) {
    LogLine("Write status disabled!");
    EndM6M80021Write();
    return;
  }
  errorFlag = 0;
  SetControlLineHigh(kLineSelect);
  for (int32_t i = 0; i <= st.lastAddress; i += 2) {
    ShowRunProgress(i);
    WriteM6M80021Word(st, i / 2, static_cast<uint16_t>(st.buffer[i] | st.buffer[i + 1] << 8));
    FlushCommands();
  }
  ShowRunProgress(-1);
  EndM6M80021Write();
}

// ---------------------------------------------------------------- init and emitter

InitResult EepromM6M80021Init(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || st.row->bitFile == nullptr) return InitResult::Refused;
  const int32_t words = GetDeviceParam("len=");
  if (words < 1 || words > kMostWords) return InitResult::Refused;
  st.lastAddress = 2 * words - 1;
  SetVccVoltage(5000);
  LoadFpgaBitstream(st.row->bitFile);
  ShowDipPlacement(8);
  return InitResult::Bound;
}

// Models before the QEL7710 get no contact test.
void EepromM6M80021Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress,
                        .gndPin = st.row->gndPin,
                        .contactMask = modelCode >= ModelQel7710 ? st.row->contactMask : 0});
  EmitOptionScript(lines, kGeneralLines, kOneGroupWithoutRows, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpWrite, EepromM6M80021Write},
    {OpVerify, EepromM6M80021Verify},
    {OpRead, EepromM6M80021Read},
};

constexpr ModuleDefinition<ModuleState> kEepromM6M80021 = {
    "EepromM6M80021", &state, EepromM6M80021Init, EepromM6M80021Options, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kEepromM6M80021, EepromM6M80021Command, RowNames(kTypeRows));

}  // namespace

int32_t EepromM6M80021Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kEepromM6M80021, code, buffer, record, lines);
}
