// Atf22V10: 24-pin 22V10 chips through the design "atf22v10b.bit". Device-line
// keyword "P22V10".
//
// The chips have a 44 x 132 fuse array and twenty macrocell configuration fuses
// (5808..5827), two per macrocell, and no signature in the map. The engine drives
// the programming signals on the design's control lines: line 1 serial data, line
// 2 shift clock, line 3 high while a program or erase strobe is given, line 4 the
// strobe (pulsed low), line 6 high while the configuration row is written or read
// and during the erase; lines 5 and 7..9 rise only for the erase (7..9 are driven
// from firmware '5' on). Rows are written by shifting data and address bits and
// pulsing the strobe; they are read back through the design's six-bit shifts.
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
  int32_t vppPin;
  int32_t vccPin;
};

// Every row programs at 13 V, whatever its name says.
constexpr SubTypeRow kTypeRows[] = {
    {"0:   ", 0, 0},
    {"1: 22V10  12V", 10, 32},
    {"2: 22V10B 12V", 10, 32},
    {"3: 22V10B 12V", 10, 32},
};

struct ModuleState : ModuleCallState {};

ModuleState state;

constexpr int32_t kColumns = 44;
constexpr int32_t kTerms = 132;
constexpr int32_t kFuseCount = 5828;
constexpr int32_t kConfigFuse = 5808;  // first of the 20 configuration fuses
constexpr int32_t kConfigBits = 20;
constexpr int32_t kConfigReadBits = 24;      // four six-bit groups
constexpr int32_t kExtraRowAddress = 44;     // written after the array
constexpr int32_t kExtraRowFuse = 5816;      // ... from these fuses on
constexpr int32_t kRowSecurity = 61;
constexpr int32_t kSecurityTestBits = 44;    // a locked chip reads these as '1'
constexpr int32_t kVppPin = 10;
constexpr int32_t kVccPin = 32;
constexpr int32_t kBufferFill = 6000;

bool DrivesUpperLines() { return FirmwareCharacter() >= '5'; }

uint8_t Atf22V10ReverseBits(uint8_t value) {
  uint8_t mirrored = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (value & (1u << bit)) mirrored |= static_cast<uint8_t>(0x80u >> bit);
  }
  return mirrored;
}

void SuppliesOff() {
  RouteVppToPin(0);
  RouteVccToPin(0);
}

void Atf22V10PowerUp() {
  DisablePinDrivers();
  RouteVccToPin(kVccPin);
  SetControlLineLow(5);
  if (DrivesUpperLines()) {
    for (uint8_t line : {7, 8, 9}) SetControlLineLow(line);
  }
  SetControlLineHigh(4);
  for (uint8_t line : {1, 2, 3, 6}) SetControlLineLow(line);
  RouteVppToPin(kVppPin);
}

void ShiftRowBits(int32_t count) {
  for (int32_t k = 0; k < count; ++k) ClockDataBit(rowBits[k] == '1');
}

// The program strobe: line 3 high, line 4 low for 40 ms.
void ProgramStrobe() {
  SetControlLineLow(1);
  SetControlLineHigh(3);
  SetControlLineLow(4);
  for (int i = 0; i < 4; ++i) PutCommandByte(CmdWait10ms);
  SetControlLineHigh(4);
  SetControlLineLow(3);
}

void Atf22V10WriteRow(int32_t address, int32_t count) {
  SetControlLineHigh(4);
  SetControlLineLow(3);
  SetControlLineLow(1);
  SetControlLineLow(2);
  ShiftRowBits(count);
  for (int bit = 0; bit < 6; ++bit) ClockDataBit(((address >> bit) & 1) != 0);
  ProgramStrobe();
  FlushCommands();
}

// Reply byte i holds bits 6i .. 6i + 5 of the row, the first in bit 5.
void SixBitGroupsToChars(const uint8_t* groups, int32_t count, char* target) {
  for (int32_t i = 0; i < count; ++i) {
    for (int k = 0; k < 6; ++k) target[6 * i + k] = FuseChar((groups[i] & (0x20 >> k)) != 0);
  }
}

void Atf22V10ReadRow(int32_t address, int32_t count) {
  PutCommandPair(CmdShiftWidthOut, 6);
  PutCommandPair(CmdShiftWidthIn, 6);
  SetControlLineLow(1);
  SetControlLineLow(2);
  // The six address bits go out least significant first.
  PutCommandPair(CmdShiftOut6, Atf22V10ReverseBits(static_cast<uint8_t>(address)));
  SetControlLineLow(4);
  SetControlLineHigh(4);
  const int32_t groups = (count + 5) / 6;
  for (int32_t i = 0; i < groups; ++i) PutCommandByte(CmdShiftIn6);
  ReadReply64(replyBuffer);
  SixBitGroupsToChars(replyBuffer, groups, rowBits);
}

// The configuration bits travel with each pair swapped: fuse 5809 first.
void Atf22V10WriteConfigRow(const ModuleState& st) {
  for (int32_t k = 0; k < kConfigBits; k += 2) {
    rowBits[k] = static_cast<char>(st.buffer[kConfigFuse + 1 + k]);
    rowBits[k + 1] = static_cast<char>(st.buffer[kConfigFuse + k]);
  }
  SetControlLineHigh(6);
  SetControlLineHigh(4);
  SetControlLineLow(3);
  SetControlLineLow(1);
  SetControlLineLow(2);
  ShiftRowBits(kConfigBits);
  ProgramStrobe();
  SetControlLineLow(6);
  FlushCommands();
}

// 24 characters into the target, the pairs of the first 20 swapped back.
void Atf22V10ReadConfigRow(char* target) {
  SetControlLineHigh(6);
  PutCommandByte(CmdWait10ms);
  SetControlLineLow(4);
  SetControlLineHigh(4);
  for (int i = 0; i < 4; ++i) PutCommandByte(CmdShiftIn6);
  SetControlLineLow(6);
  ReadReply64(replyBuffer);
  uint8_t groups[4];
  for (int i = 0; i < 4; ++i) groups[i] = replyBuffer[i];
  SixBitGroupsToChars(groups, 4, target);
  for (int32_t k = 0; k < kConfigBits; k += 2) std::swap(target[k], target[k + 1]);
}

// ---------------------------------------------------------------- operations

void Atf22V10Read(ModuleState& st) {
  Atf22V10PowerUp();
  for (int32_t i = 0; i < kBufferFill; ++i) st.buffer[i] = '1';
  for (int32_t c = 0; c < kColumns; ++c) {
    ShowRunProgress(c * kTerms);
    Atf22V10ReadRow(c, kTerms);
    for (int32_t t = 0; t < kTerms; ++t) st.buffer[t * kColumns + c] = static_cast<uint8_t>(rowBits[t]);
  }
  char config[kConfigReadBits];
  Atf22V10ReadConfigRow(config);
  for (int32_t k = 0; k < kConfigReadBits; ++k) st.buffer[kConfigFuse + k] = static_cast<uint8_t>(config[k]);
  ShowRunProgress(-1);
  SuppliesOff();
}

// The array against '1' (expected null) or the fuses; false after the first
// difference, reported and with the supplies off.
bool Atf22V10CompareArray(const uint8_t* expected) {
  Atf22V10PowerUp();
  for (int32_t c = 0; c < kColumns; ++c) {
    ShowRunProgress(c * kTerms);
    Atf22V10ReadRow(c, kTerms);
    if (!RowMatches(rowBits, kTerms, kColumns, c, expected)) {
      SuppliesOff();
      return false;
    }
  }
  return true;
}

// The configuration row is not tested, and a passing check leaves errorFlag.
void Atf22V10Blank(ModuleState&) {
  if (!Atf22V10CompareArray(nullptr)) return;
  ShowRunProgress(-1);
  SuppliesOff();
}

void Atf22V10Verify(ModuleState& st) {
  if (!Atf22V10CompareArray(st.buffer)) return;
  char config[kConfigReadBits];
  Atf22V10ReadConfigRow(config);
  bool same = true;
  for (int32_t k = 0; k < kConfigBits && same; ++k) same = st.buffer[kConfigFuse + k] == static_cast<uint8_t>(config[k]);
  if (same) {
    ShowRunProgress(-1);
    errorFlag = 0;
  } else {
    errorFlag = 1;
    LogLine("Config error!");
  }
  SuppliesOff();
}

void Atf22V10Write(ModuleState& st) {
  Atf22V10PowerUp();
  for (int32_t c = 0; c < kColumns; ++c) {
    ShowRunProgress(c * kTerms);
    for (int32_t t = 0; t < kTerms; ++t) rowBits[t] = static_cast<char>(st.buffer[t * kColumns + c]);
    Atf22V10WriteRow(c, kTerms);
  }
  // Row address 44 with 132 bits from fuse 5816 on, as the chip's programming
  // sequence has it (beyond the map's end they are what the JEDEC reader preset).
  for (int32_t j = 0; j < kTerms; ++j) rowBits[j] = static_cast<char>(st.buffer[kExtraRowFuse + j]);
  Atf22V10WriteRow(kExtraRowAddress, kTerms);
  Atf22V10WriteConfigRow(st);
  ShowRunProgress(-1);
  SuppliesOff();
}

// Nothing is read back, and errorFlag stays.
void Atf22V10Erase(ModuleState&) {
  Atf22V10PowerUp();
  PutCommandPair(CmdShiftWidthOut, 6);
  PutCommandPair(CmdShiftWidthIn, 8);
  for (uint8_t line : {3, 6, 5}) SetControlLineHigh(line);
  if (DrivesUpperLines()) {
    for (uint8_t line : {7, 8, 9}) SetControlLineHigh(line);
  }
  SetControlLineLow(4);
  PutCommandByte(CmdWaitLong);
  SetControlLineHigh(4);
  SetControlLineLow(3);
  PutCommandByte(CmdWait1ms);
  SuppliesOff();
}

// The security bit, then a test that it hides the array: every column must read
// '1' in its first 44 bits.
void Atf22V10Lock(ModuleState&) {
  Atf22V10PowerUp();
  rowBits[0] = '0';
  Atf22V10WriteRow(kRowSecurity, 1);
  RouteVccToPin(0);
  RouteVppToPin(0);
  Atf22V10PowerUp();
  for (int32_t c = 0; c < kColumns; ++c) {
    Atf22V10ReadRow(c, kTerms);
    bool hidden = true;
    for (int32_t t = 0; t < kSecurityTestBits && hidden; ++t) hidden = rowBits[t] == '1';
    if (!hidden) {
      LogLine("加密失败!!!");
      errorFlag = 1;
      break;
    }
  }
  SuppliesOff();
}

// ---------------------------------------------------------------- init and emitter

InitResult Atf22V10Init(ModuleState&) {
  if (SubTypeRowAt(kTypeRows, selectedSubType) == nullptr) return InitResult::Refused;
  LoadFpgaBitstream("atf22v10b.bit");
  ShowDipPlacement(24);
  ShowDipPlacement(24);
  PutCommandPair(CmdShiftWidthOut, 8);
  PutCommandPair(CmdShiftWidthIn, 8);
  RouteGndToPin(20);
  SetVccVoltage(5000);
  SetVppVoltage(13000);
  SetFuseMapGeometry(kFuseCount, kColumns, 133);
  return InitResult::Bound;
}

void Atf22V10Options(ModuleState&, uint32_t* words, ScriptLines* lines) {
  DescribeFuseMapChip(words, lines, {kFuseCount, 0, 20, SocketPins(14, 23)}, true);
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, Atf22V10Erase},   {OpBlank, Atf22V10Blank}, {OpWrite, Atf22V10Write},
    {OpVerify, Atf22V10Verify}, {OpLock, Atf22V10Lock},   {OpRead, Atf22V10Read},
};

constexpr ModuleDefinition<ModuleState> kAtf22V10 = {
    "Atf22V10", &state, Atf22V10Init, Atf22V10Options, kFuseMapGeneralLines, kOperations,
};

const bool registered = RegisterModule(kAtf22V10, Atf22V10Command, RowNames(kTypeRows));

}  // namespace

int32_t Atf22V10Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAtf22V10, code, buffer, record, lines);
}
