// Palce22V10: PALCE22V10 chips in a 24-pin placement, through the design
// "Palce22v10.bit". Device-line keyword "PALCE22V10".
//
// The chips take two programming voltages from the device line: an edit level
// ("vp1=") and a program level ("vp2="). When the edit level is the lower one, it
// comes from the programmer's second VPP source on the VPP pin (11) while the
// program pulses take the main VPP on pin 12; with equal levels the main VPP
// serves both pins. Rows of 132 bits are shifted in serially and read back as ten
// product-term groups in parallel, one term of each group per clock.
//
// Control lines of the design: line 1 serial data, line 2 shift clock, line 5 high
// while data bits are shifted, line 6 high while the address is shifted, line 9
// the program pulse, line 10 high while a row is selected; lines 7 and 9 rise
// with line 10 for the erase.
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
  uint64_t contactMask;
};

// Both rows have the same 24-pin placement and design.
constexpr SubTypeRow kTypeRows[] = {
    {"0:   ", 0},
    {"1: 24pin", SocketPins(9, 32)},
    {"2: 28pin", 0},
};

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  int32_t vp1 = 0;  // edit level, millivolts
  int32_t vp2 = 0;  // program level, millivolts
};

ModuleState state;

constexpr int32_t kColumns = 44;
constexpr int32_t kTerms = 132;
constexpr int32_t kFuseCount = kColumns * kTerms + 20;
constexpr int32_t kConfigFuse = 5808;
constexpr int32_t kVppPin = 11;
constexpr int32_t kSecondVppPin = 12;
constexpr int32_t kVccPin = 32;
constexpr uint8_t kAddedPin = 0x80;  // route to this pin as well
constexpr int32_t kRowConfigA = 60;  // first bits of the macrocells
constexpr int32_t kRowConfigB = 61;  // second bits
constexpr int32_t kRowSecurity = 59;
constexpr int32_t kReadFill = 5908;  // Read presets fuses 0..5907 to '1'

// The last position (counted from 1) of each of the ten product-term groups.
constexpr int32_t kTermGroups[] = {10, 21, 34, 49, 66, 83, 98, 111, 122, 132};
// The row positions (counted from 1) of the configuration bits in rows 60 and 61.
constexpr int32_t kConfigPositions[] = {7, 15, 23, 47, 55, 71, 87, 103, 111, 127};
constexpr int32_t kGroupSamples = 17;  // the longest groups hold 17 terms

bool EditFromSecondSource(const ModuleState& st) { return st.vp1 < st.vp2; }

// Through the supplies service, so that a power check that fails routes the
// second source off with VPP and VCC.
void Palce22V10RouteVpp2(int32_t pin) { RouteVpp2ToPin(pin); }

// The level the operations start from; false when the power check fails, which
// routes the second source, VPP and VCC off.
bool Palce22V10PowerUp(const ModuleState& st) {
  DisablePinDrivers();
  SetVccVoltage(4400);
  errorFlag = 0;
  SetPullUps(false);
  for (uint8_t line : {1, 2, 5, 6, 7, 8, 9, 10}) SetControlLineLow(line);
  RouteVccToPin(kVccPin);
  QueueDelayTicks(100);
  if (EditFromSecondSource(st)) {
    Palce22V10RouteVpp2(kVppPin);
  } else {
    RouteVppToPin(kVppPin);
  }
  QueueDelayTicks(100);
  return CheckPowerGood();
}

void Palce22V10PowerDown() {
  Palce22V10RouteVpp2(0);
  RouteVppToPin(0);
  RouteVccToPin(0);
  SetVccVoltage(4400);
}

// Line 6 high, the six address bits from bit 0 up, line 6 low.
void Palce22V10ShiftAddress(int32_t address) {
  SetControlLineHigh(6);
  for (int bit = 0; bit < 6; ++bit) ClockDataBit(((address >> bit) & 1) != 0);
  SetControlLineLow(6);
}

// The row's 132 characters (position k + 1 at index k): group g is read in
// parallel with the others, one term per clock, its term k - s in bit g of sample
// word k - s, s being the group's first position.
void Palce22V10ReadRow(int32_t address, char* bits) {
  SetControlLineLow(5);
  SetControlLineHigh(10);
  Palce22V10ShiftAddress(address);
  SetControlLineHigh(5);
  SetControlLineLow(1);
  FlushCommands();
  size_t group = 0;
  for (int32_t k = 1; k <= kTerms; ++k) {
    const bool groupEnd = k == kTermGroups[group];
    if (groupEnd) ++group;
    ClockDataBit(groupEnd);
  }
  SetControlLineLow(10);
  SetControlLineLow(1);
  PutCommandByte(CmdWait1ms);
  FlushCommands();
  for (int32_t w = 0; w < kGroupSamples; ++w) {
    PutCommandByte(CmdSampleBus);
    PutCommandByte(CmdSampleLines);
    SetControlLineHigh(2);
    SetControlLineLow(2);
  }
  ReadReply64(replyBuffer);
  int32_t start = 1;
  for (size_t g = 0; g < std::size(kTermGroups); ++g) {
    for (int32_t k = start; k <= kTermGroups[g]; ++k) {
      const int32_t w = k - start;
      const int32_t word = replyBuffer[2 * w] | replyBuffer[2 * w + 1] << 8;
      bits[k - 1] = FuseChar((word >> g) & 1);
    }
    start = kTermGroups[g] + 1;
  }
}

int32_t Palce22V10ReadConfigWord(int32_t address) {
  SetControlLineLow(5);
  SetControlLineHigh(10);
  Palce22V10ShiftAddress(address);
  SetControlLineHigh(5);
  SetControlLineLow(1);
  for (int32_t k = 0; k < kTerms; ++k) ClockDataBit(false);
  SetControlLineLow(1);
  SetControlLineLow(10);
  PutCommandByte(CmdSampleBus);
  PutCommandByte(CmdSampleLines);
  ReadReply64(replyBuffer);
  return replyBuffer[0] | replyBuffer[1] << 8;
}

// 20 characters: macrocell i's bits from bit i of rows 60 and 61.
void Palce22V10ReadConfig(char* target) {
  const int32_t first = Palce22V10ReadConfigWord(kRowConfigA);
  const int32_t second = Palce22V10ReadConfigWord(kRowConfigB);
  for (int32_t i = 0; i < 10; ++i) {
    target[2 * i] = FuseChar((first >> i) & 1);
    target[2 * i + 1] = FuseChar((second >> i) & 1);
  }
}

// rowBits[0..131] into the row, then the program pulse: with equal levels the main
// VPP on both pins, else on pin 12 while the second source stays on pin 11.
void Palce22V10WriteRow(const ModuleState& st, int32_t address) {
  SetControlLineLow(5);
  Palce22V10ShiftAddress(address);
  SetControlLineHigh(5);
  SetControlLineLow(1);
  SetControlLineHigh(10);
  for (int32_t k = 0; k < kTerms; ++k) ClockDataBit(rowBits[k] == '1');
  if (EditFromSecondSource(st)) {
    RouteVppToPin(kSecondVppPin);
    SetControlLineHigh(9);
    QueueDelayTicks(50);
    SetControlLineLow(9);
    RouteVppToPin(0);
  } else {
    RouteVppToPin(kSecondVppPin | kAddedPin);
    SetControlLineHigh(9);
    QueueDelayTicks(50);
    SetControlLineLow(9);
    RouteVppToPin(0);
    RouteVppToPin(kVppPin);
  }
  SetControlLineLow(10);
  FlushCommands();
}

// Rows 60 and 61: '0' but at the configuration positions, macrocell 0 last.
void Palce22V10SpreadConfigBits(const ModuleState& st, int32_t first) {
  for (int32_t k = 0; k < kTerms; ++k) rowBits[k] = '0';
  for (int32_t i = 9; i >= 0; --i) rowBits[kConfigPositions[i] - 1] = static_cast<char>(st.buffer[first + 2 * (9 - i)]);
}

// ---------------------------------------------------------------- operations

void Palce22V10Read(ModuleState& st) {
  if (!Palce22V10PowerUp(st)) return;
  for (int32_t i = 0; i < kReadFill; ++i) st.buffer[i] = '1';
  char bits[kTerms + 1] = {};
  for (int32_t c = 0; c < kColumns; ++c) {
    ShowRunProgress(c * kTerms);
    Palce22V10ReadRow(c, bits);
    for (int32_t j = 0; j < kTerms; ++j) st.buffer[j * kColumns + c] = static_cast<uint8_t>(bits[j]);
  }
  char config[20];
  Palce22V10ReadConfig(config);
  for (int32_t k = 0; k < 20; ++k) st.buffer[kConfigFuse + k] = static_cast<uint8_t>(config[k]);
  ShowRunProgress(-1);
  Palce22V10PowerDown();
}

// The array against '1' (expected null) or the fuses; false after the first
// difference, reported and powered down.
bool Palce22V10CompareArray(ModuleState& st, const uint8_t* expected) {
  if (!Palce22V10PowerUp(st)) return false;
  char bits[kTerms + 1] = {};
  for (int32_t c = 0; c < kColumns; ++c) {
    ShowRunProgress(c * kTerms);
    Palce22V10ReadRow(c, bits);
    if (!RowMatches(bits, kTerms, kColumns, c, expected)) {
      Palce22V10PowerDown();
      return false;
    }
  }
  return true;
}

// The configuration bits are not tested.
void Palce22V10Blank(ModuleState& st) {
  if (!Palce22V10CompareArray(st, nullptr)) return;
  ShowRunProgress(-1);
  Palce22V10PowerDown();
}

void Palce22V10Verify(ModuleState& st) {
  if (!Palce22V10CompareArray(st, st.buffer)) return;
  char config[20];
  Palce22V10ReadConfig(config);
  for (int32_t k = 0; k < 20; ++k) {
    if (st.buffer[kConfigFuse + k] == static_cast<uint8_t>(config[k])) continue;
    errorFlag = 1;
    LogLine("Config error!*配置错误！");
    Palce22V10PowerDown();
    return;
  }
  ShowRunProgress(-1);
  Palce22V10PowerDown();
}

void Palce22V10Write(ModuleState& st) {
  if (!Palce22V10PowerUp(st)) return;
  SetVccVoltage(5000);
  for (int32_t c = 0; c < kColumns; ++c) {
    ShowRunProgress(c * kTerms);
    for (int32_t k = 0; k < kTerms; ++k) rowBits[k] = static_cast<char>(st.buffer[(kTerms - 1 - k) * kColumns + c]);
    Palce22V10WriteRow(st, c);
  }
  Palce22V10SpreadConfigBits(st, kConfigFuse);
  Palce22V10WriteRow(st, kRowConfigA);
  Palce22V10SpreadConfigBits(st, kConfigFuse + 1);
  Palce22V10WriteRow(st, kRowConfigB);
  ShowRunProgress(-1);
  Palce22V10PowerDown();
}

void Palce22V10Lock(ModuleState& st) {
  if (!Palce22V10PowerUp(st)) return;
  SetVccVoltage(5000);
  for (int32_t k = 0; k < kTerms; ++k) rowBits[k] = '0';
  Palce22V10WriteRow(st, kRowSecurity);
  ShowRunProgress(-1);
  Palce22V10PowerDown();
}

// Nothing is read back.
void Palce22V10Erase(ModuleState& st) {
  if (!Palce22V10PowerUp(st)) return;
  SetVccVoltage(5000);
  SetControlLineHigh(10);
  RouteVppToPin(EditFromSecondSource(st) ? kSecondVppPin : kSecondVppPin | kAddedPin);
  SetControlLineHigh(7);
  SetControlLineHigh(9);
  for (int32_t k = 0; k < kTerms; ++k) {
    ShowRunProgress(kColumns * k);
    QueueDelayTicks(5);
    FlushCommands();
  }
  for (uint8_t line : {10, 7, 9}) SetControlLineLow(line);
  Palce22V10PowerDown();
}

// ---------------------------------------------------------------- init and emitter

InitResult Palce22V10Init(ModuleState& st) {
  st.vp1 = GetDeviceParam("vp1=");
  st.vp2 = GetDeviceParam("vp2=");
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (modelCode < ModelQel7710 && st.vp1 != st.vp2) {
    ShowTextMessage("Not support -25 chip!*不能支持-25的器件！");
    return InitResult::RefusedWithOwnMessage;
  }
  // An edit level above the program level gets no program pulse at all.
  if (st.row == nullptr || st.vp1 > st.vp2) return InitResult::Refused;
  LoadFpgaBitstream("Palce22v10.bit");
  ShowDipPlacement(24);
  RouteGndToPin(20);
  SetVccVoltage(5000);
  SetVppVoltage(st.vp2);
  SetFuseMapGeometry(kFuseCount, kColumns, kTerms);
  return InitResult::Bound;
}

void Palce22V10Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  DescribeFuseMapChip(words, lines, {kFuseCount, 0, 20, st.row->contactMask}, false);
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, Palce22V10Erase},   {OpBlank, Palce22V10Blank}, {OpWrite, Palce22V10Write},
    {OpVerify, Palce22V10Verify}, {OpLock, Palce22V10Lock},   {OpRead, Palce22V10Read},
};

constexpr ModuleDefinition<ModuleState> kPalce22V10 = {
    "Palce22V10", &state, Palce22V10Init, Palce22V10Options, kFuseMapGeneralLines, kOperations,
};

const bool registered = RegisterModule(kPalce22V10, Palce22V10Command, RowNames(kTypeRows));

}  // namespace

int32_t Palce22V10Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPalce22V10, code, buffer, record, lines);
}
