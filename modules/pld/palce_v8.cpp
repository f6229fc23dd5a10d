// Palce16V8 and Palce20V8: the 20-pin and 24-pin PALCE V8 chips, one engine with
// a trait row per module. Device-line keywords "PALCE16V8" and "PALCE20V8".
//
// The row protocol runs on the design's control lines: line 1 serial data, line 2
// shift clock, line 4 high while the six-bit row address is shifted, line 5 high
// while data bits are shifted, line 6 low while a row is addressed and shifted
// for reading and high while it is sampled, and a program line (8 on the 16V8
// designs, 10 on the 20V8's) pulsed for 50 ms. A row is read back as eight
// parallel samples of the chip's eight outputs.
//
// The engine programs and reads the array, the output polarity bits (row 60), the
// AC1 bits (row 61), SYN (row 62) and AC0 (row 63); the signature and product-term
// disable fuses are neither written nor read.
#include <span>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/pld/pld_entries.h"
#include "modules/pld/pld_family.h"

namespace {

using namespace pld;

struct SubTypeRow {
  const char* name;
  const char* design;  // empty: the module's own design
  int32_t vppPin;
  int32_t vccPin;
  int32_t gndPin;
  int32_t columns;
  uint64_t contactMask;
};

constexpr SubTypeRow kPalce16V8Rows[] = {
    {"0:   ", "", 0, 0, 0, 32, 0},
    {"1: for qel7710", "Palce16v8Qel7710.bit", 13, 30, 20, 32, SocketPins(11, 30)},
    {"2: for qel6660/6680/6690", "Palce16v8Qel6610.bit", 7, 36, 14, 32, SocketPins(5, 14) | SocketPins(27, 36)},
};

constexpr SubTypeRow kPalce20V8Rows[] = {
    {"0:   ", "", 0, 0, 20, 40, 0},
    {"1: 24pin", "", 11, 32, 20, 40, SocketPins(9, 32)},
};

struct Traits;

struct ModuleState : ModuleCallState {
  const Traits* traits = nullptr;  // set by the module's init
  const SubTypeRow* row = nullptr;
};

// What tells the twins apart.
struct Traits {
  std::span<const SubTypeRow> rows;
  const char* design;  // null: the row's design
  // Forces the sub-type where the programmer takes only one row.
  void (*pickRow)();
  void (*place)();
  int32_t vppLevel;
  int32_t fuseCount;
  int32_t configBase;  // first output polarity fuse: the array's end
  // The power-up; false when the operation must end.
  bool (*powerUp)(const SubTypeRow& row);
  uint8_t programLine;
  int32_t waitBeforePulseMs;
  int32_t writeStartWaitMs;
  bool eraseDataHigh;   // line 1 during the erase
  bool eraseLine6Pulse;  // line 6 high for 1 ms before the erase pulse
};

constexpr int32_t kTerms = 64;
constexpr int32_t kRowPolarity = 60;
constexpr int32_t kRowAc1 = 61;
constexpr int32_t kRowSyn = 62;
constexpr int32_t kRowAc0 = 63;
constexpr int32_t kRowSecurity = 59;
constexpr int32_t kAc1Offset = 72;
constexpr int32_t kSynOffset = 144;
constexpr int32_t kAc0Offset = 145;
constexpr int32_t kReadFillExtra = 100;  // Read presets the array and 100 fuses more to '.'

void SuppliesOff() {
  RouteVppToPin(0);
  RouteVccToPin(0);
}

// Line 4 high, the six address bits from bit 5 down, line 4 low.
void ShiftAddress(int32_t address) {
  SetControlLineHigh(4);
  for (int bit = 5; bit >= 0; --bit) ClockDataBit(((address >> bit) & 1) != 0);
  SetControlLineLow(4);
}

// ---------------------------------------------------------------- power-up of each twin

bool Palce16V8PowerUp(const SubTypeRow& row) {
  errorFlag = 0;
  SetPullUps(false);
  for (uint8_t line = 1; line <= 9; ++line) SetControlLineLow(line);
  RouteVccToPin(row.vccPin);
  QueueDelayTicks(1);
  RouteVppToPin(row.vppPin);
  return CheckPowerGood();
}

// The 20V8's power-up tests that a chip is there: with lines 4 to 7 high, output
// bit 6 reads high once VPP reaches the chip.
bool Palce20V8PowerUp(const SubTypeRow&) {
  errorFlag = 0;
  SetPullUps(false);
  for (uint8_t line = 1; line <= 11; ++line) SetControlLineLow(line);
  RouteVccToPin(32);
  QueueDelayTicks(50);
  for (uint8_t line = 4; line <= 7; ++line) SetControlLineHigh(line);
  QueueDelayTicks(1);
  PutCommandByte(CmdSamplePins);
  RouteVppToPin(10);
  QueueDelayTicks(1);
  PutCommandByte(CmdSamplePins);
  RouteVppToPin(0);
  ReadReply64(replyBuffer);
  RouteVppToPin(11);
  QueueDelayTicks(10);
  for (uint8_t line = 4; line <= 7; ++line) SetControlLineLow(line);
  if (replyBuffer[1] & 0x40) return true;
  if (CheckPowerGood()) {
    LogLine("No find chip!*没有连接芯片！");
    errorFlag = 1;
    SuppliesOff();
  }
  return false;
}

// ---------------------------------------------------------------- placements

// The older programmers take row 2, with the chip from socket pin 5.
bool OlderProgrammer() { return modelCode < ModelQel7710; }

void Palce16V8PickRow() {
  if (OlderProgrammer()) selectedSubType = 2;
}

void Palce16V8Place() {
  if (OlderProgrammer()) {
    ShowSocketPlacement(5, 20, 0, 0);
  } else {
    ShowDipPlacement(20);
  }
}

void KeepRow() {}

void Palce20V8Place() { ShowDipPlacement(24); }

constexpr Traits kPalce16V8 = {
    kPalce16V8Rows, nullptr, Palce16V8PickRow, Palce16V8Place, 9500, 2194, 2048, Palce16V8PowerUp, 8, 1, 100, false, true,
};

constexpr Traits kPalce20V8 = {
    kPalce20V8Rows, "Palce22v10.bit", KeepRow, Palce20V8Place, 10000, 2706, 2560, Palce20V8PowerUp, 10, 0, 0, true, false,
};

// ---------------------------------------------------------------- rows

// Bit i of the row (0..63) is bit 7 - i / 8 of sample i mod 8.
void PalceV8ReadRow(int32_t address, char* bits) {
  SetControlLineLow(6);
  ShiftAddress(address);
  SetControlLineHigh(5);
  SetControlLineLow(1);
  for (int32_t i = 0; i < kTerms; ++i) ClockDataBit((i & 7) == 7);
  SetControlLineLow(5);
  SetControlLineHigh(6);
  SetControlLineLow(1);
  PutCommandByte(CmdWait1ms);
  for (int i = 0; i < 8; ++i) {
    PutCommandByte(CmdSamplePins);
    SetControlLineHigh(2);
    SetControlLineLow(2);
  }
  ReadReply64(replyBuffer);
  for (int32_t i = 0; i < kTerms; ++i) bits[i] = FuseChar((replyBuffer[i % 8] & (0x80 >> (i / 8))) != 0);
}

// Rows 60 to 63: one sample, written as eight characters from its bit 7 down.
void PalceV8ReadSpecialBits(uint8_t* target, int32_t address) {
  SetControlLineLow(6);
  ShiftAddress(address);
  SetControlLineHigh(5);
  SetControlLineLow(1);
  for (int32_t i = 0; i < kTerms; ++i) ClockDataBit(false);
  SetControlLineLow(5);
  SetControlLineHigh(6);
  SetControlLineLow(1);
  PutCommandByte(CmdSamplePins);
  ReadReply64(replyBuffer);
  const uint8_t sample = replyBuffer[0];
  for (int k = 0; k < 8; ++k) target[k] = static_cast<uint8_t>(FuseChar((sample & (0x80 >> k)) != 0));
}

// The 64 characters of rowBits into the row: any character but '0' drives the
// data line high.
void PalceV8WriteRow(const Traits& traits, int32_t address) {
  SetControlLineLow(traits.programLine);
  SetControlLineLow(5);
  ShiftAddress(address);
  SetControlLineHigh(5);
  for (int32_t k = 0; k < kTerms; ++k) ClockDataBit(rowBits[k] != '0');
  SetControlLineHigh(4);
  SetControlLineLow(1);
  QueueDelayTicks(traits.waitBeforePulseMs);
  SetControlLineHigh(traits.programLine);
  QueueDelayTicks(50);
  SetControlLineLow(traits.programLine);
  SetControlLineLow(5);
  FlushCommands();
}

// Rows 60 and 61: fuse f + 7 - m at position 8m, '0' elsewhere.
void PalceV8SpreadSpecialBits(const ModuleState& st, int32_t first) {
  for (int32_t k = 0; k < kTerms; ++k) rowBits[k] = '0';
  for (int32_t m = 0; m < 8; ++m) rowBits[8 * m] = static_cast<char>(st.buffer[first + 7 - m]);
}

// ---------------------------------------------------------------- operations

void PalceV8Read(ModuleState& st) {
  const Traits& traits = *st.traits;
  const int32_t columns = st.row->columns;
  if (!traits.powerUp(*st.row)) return;
  for (int32_t i = 0; i < columns * kTerms + kReadFillExtra; ++i) st.buffer[i] = '.';
  char bits[kTerms + 1] = {};
  for (int32_t c = 0; c < columns; ++c) {
    ShowRunProgress(c * kTerms);
    PalceV8ReadRow(c, bits);
    for (int32_t j = 0; j < kTerms; ++j) st.buffer[j * columns + c] = static_cast<uint8_t>(bits[j]);
  }
  // Rows 62 and 63 overlap: SYN keeps row 62's first bit, AC0 on row 63's eight.
  const int32_t base = traits.configBase;
  PalceV8ReadSpecialBits(st.buffer + base, kRowPolarity);
  PalceV8ReadSpecialBits(st.buffer + base + kAc1Offset, kRowAc1);
  PalceV8ReadSpecialBits(st.buffer + base + kSynOffset, kRowSyn);
  PalceV8ReadSpecialBits(st.buffer + base + kAc0Offset, kRowAc0);
  ShowRunProgress(-1);
  SuppliesOff();
}

// Blank (expected null) and Verify: the array only.
void PalceV8Compare(ModuleState& st, const uint8_t* expected) {
  const int32_t columns = st.row->columns;
  if (!st.traits->powerUp(*st.row)) return;
  char bits[kTerms + 1] = {};
  for (int32_t c = 0; c < columns; ++c) {
    ShowRunProgress(c * kTerms);
    PalceV8ReadRow(c, bits);
    if (!RowMatches(bits, kTerms, columns, c, expected)) {
      SuppliesOff();
      return;
    }
  }
  ShowRunProgress(-1);
  SuppliesOff();
}

void PalceV8Blank(ModuleState& st) { PalceV8Compare(st, nullptr); }

void PalceV8Verify(ModuleState& st) { PalceV8Compare(st, st.buffer); }

// Back to the level the operation started from.
void EndAt5Volts() {
  ShowRunProgress(-1);
  SuppliesOff();
  SetVccVoltage(5000);
}

void PalceV8Write(ModuleState& st) {
  const Traits& traits = *st.traits;
  const int32_t columns = st.row->columns;
  if (!traits.powerUp(*st.row)) return;
  SetVccVoltage(5000);
  QueueDelayTicks(traits.writeStartWaitMs);
  for (int32_t c = 0; c < columns; ++c) {
    ShowRunProgress(c * kTerms);
    // Product term 63 goes first.
    for (int32_t k = 0; k < kTerms; ++k) rowBits[k] = static_cast<char>(st.buffer[(kTerms - 1 - k) * columns + c]);
    PalceV8WriteRow(traits, c);
  }
  const int32_t base = traits.configBase;
  PalceV8SpreadSpecialBits(st, base);
  PalceV8WriteRow(traits, kRowPolarity);
  PalceV8SpreadSpecialBits(st, base + kAc1Offset);
  PalceV8WriteRow(traits, kRowAc1);
  for (int32_t k = 0; k < kTerms; ++k) rowBits[k] = '0';
  rowBits[56] = static_cast<char>(st.buffer[base + kSynOffset]);
  PalceV8WriteRow(traits, kRowSyn);
  rowBits[56] = static_cast<char>(st.buffer[base + kAc0Offset]);
  PalceV8WriteRow(traits, kRowAc0);
  EndAt5Volts();
}

void PalceV8Lock(ModuleState& st) {
  const Traits& traits = *st.traits;
  if (!traits.powerUp(*st.row)) return;
  SetVccVoltage(5000);
  for (int32_t k = 0; k < 132; ++k) rowBits[k] = '0';
  PalceV8WriteRow(traits, kRowSecurity);
  EndAt5Volts();
}

// Nothing is read back.
void PalceV8Erase(ModuleState& st) {
  const Traits& traits = *st.traits;
  const int32_t columns = st.row->columns;
  if (!traits.powerUp(*st.row)) return;
  SetVccVoltage(5000);
  SetControlLine(1, traits.eraseDataHigh);
  if (traits.eraseLine6Pulse) {
    SetControlLineHigh(6);
    QueueDelayTicks(1);
    SetControlLineLow(6);
  }
  SetControlLineHigh(traits.programLine);
  for (int32_t k = 0; k < 64; ++k) {
    ShowRunProgress(columns * k);
    QueueDelayTicks(1);
    FlushCommands();
  }
  SetControlLineLow(traits.programLine);
  FlushCommands();
  SuppliesOff();
  SetVccVoltage(5000);
}

// ---------------------------------------------------------------- init and emitter

InitResult PalceV8Init(ModuleState& st, const Traits& traits) {
  st.traits = &traits;
  traits.pickRow();
  st.row = SubTypeRowAt(traits.rows, selectedSubType);
  const char* design = traits.design != nullptr ? traits.design : (st.row != nullptr ? st.row->design : "");
  // A row without a design holds no chip.
  if (st.row == nullptr || design[0] == '\0') return InitResult::Refused;
  traits.place();
  LoadFpgaBitstream(design);
  RouteGndToPin(st.row->gndPin);
  SetVccVoltage(5000);
  SetVppVoltage(traits.vppLevel);
  SetFuseMapGeometry(traits.fuseCount, st.row->columns, kTerms);
  return InitResult::Bound;
}

InitResult Palce16V8Init(ModuleState& st) { return PalceV8Init(st, kPalce16V8); }

InitResult Palce20V8Init(ModuleState& st) { return PalceV8Init(st, kPalce20V8); }

void PalceV8Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  DescribeFuseMapChip(words, lines, {st.traits->fuseCount, 0, st.row->gndPin, st.row->contactMask}, true);
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, PalceV8Erase},   {OpBlank, PalceV8Blank}, {OpWrite, PalceV8Write},
    {OpVerify, PalceV8Verify}, {OpLock, PalceV8Lock},   {OpRead, PalceV8Read},
};

ModuleState palce16V8State;
ModuleState palce20V8State;

constexpr ModuleDefinition<ModuleState> kPalce16V8Module = {
    "Palce16V8", &palce16V8State, Palce16V8Init, PalceV8Options, kFuseMapGeneralLines, kOperations,
};
constexpr ModuleDefinition<ModuleState> kPalce20V8Module = {
    "Palce20V8", &palce20V8State, Palce20V8Init, PalceV8Options, kFuseMapGeneralLines, kOperations,
};

const bool registered16 = RegisterModule(kPalce16V8Module, Palce16V8Command, RowNames(kPalce16V8Rows));
const bool registered20 = RegisterModule(kPalce20V8Module, Palce20V8Command, RowNames(kPalce20V8Rows));

}  // namespace

int32_t Palce16V8Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPalce16V8Module, code, buffer, record, lines);
}

int32_t Palce20V8Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPalce20V8Module, code, buffer, record, lines);
}
