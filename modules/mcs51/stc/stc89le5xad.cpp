// Stc89Le5xAd: the STC89LE51AD/X2 to STC89LE516X2 flash chips in the socket on
// the shared 40-pin design ("qel6620.bit", or "qel6620at51plcc44.bit" on the
// 44-pin adapter). Device-line keyword "STC516X2".
//
// No high voltage: VPP stays at 5.0 V and is never routed. Address bits 8-15 go
// on socket pins 10-17; bits 0-7 go on the data bus and a pulse on pin 8 latches
// them. Pins 28-21, 3 and 7 choose the mode; pin 25 low strobes a read and pin 27
// high is the program pulse. Reads sample the data bus byte by byte, 64 to a reply.
#include <cstdint>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/sequence_notation.h"
#include "modules/mcs51/stc/stc89.h"

namespace {

using namespace mcs51;
using namespace mcs51::notation;

struct Stc89LeTypeRow {
  const char* name;
  int32_t lastAddress;
};

constexpr Stc89LeTypeRow kTypeRows[] = {
    {"Exit", 0},
    {"1:STC89LE51AD/X2   4K", 0x0FFF},
    {"2:STC89LE52AD/X2   8K", 0x1FFF},
    {"3:STC89LE54AD/X2   16K", 0x3FFF},
    {"4:STC89LE58AD/X2   32K", 0x7FFF},
    {"5:STC89LE516AD/X2   64K", 0xFFFF},
    {"6:STC89LE516X2   64K", 0xFFFF},
};

struct ModuleState : ModuleCallState {
  const Stc89LeTypeRow* row = nullptr;
};

ModuleState state;

// The in-system area's size: the choice's index goes into the high nibble of
// option byte 0.
constexpr const char* kGeneralLines[] = {
    "$Fonc:",          "21 Erase",       "22 Blank",       "23 Write",       "24 Verify",
    "25 WriteConfig",  "$DisTool:",      "26,30,31,",      "$Radio1:15,ISP from E000",
    "ISP space 7.5K",  "ISP space 7.0K", "ISP space 6.5K", "ISP space 6.0K", "ISP space 5.5K",
    "ISP space 5.0K",  "ISP space 4.5K", "ISP space 4.0K", "ISP space 3.5K", "ISP space 3.0K",
    "ISP space 2.5K",  "ISP space 2.0K", "ISP space 1.5K", "ISP space 1.0K", "ISP space 0.5K",
    "ISP No ISP",      "$end",
};

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=Loke(加密),v=1,a=0,b=0",
    "n=ENCRYTP (随机数混合),v=1,a=0,b=1",
    "n=MOVCL(禁止MOVC指令),v=1,a=0,b=2",
    "n=HWEN_ISP(复位启动ISP),v=1,a=0,b=3",
    "n=EN6T (6个时钟),v=1,a=1,b=2",
    "$end",
};

constexpr int32_t kPinLatch = 8;   // a pulse latches the address's low byte from the bus
constexpr int32_t kPinRead = 25;   // low: the chip drives the bus
constexpr int32_t kPinPulse = 27;  // high: the program pulse
constexpr int32_t kAddressHighPin = kPinP30;  // bits 8-15 on socket pins 10-17

// The mode pins and their levels per step.
constexpr int32_t kModePins[] = {28, 27, 26, 25, 24, 23, 22, 21, 3, 7};
constexpr const char* kReadMode = "HHHHLLLHHL";
constexpr const char* kReadConfigMode = "HHHHLLLHHH";
constexpr const char* kIdFirstMode = "LLLHLLLHHL";
constexpr const char* kIdSecondMode = "LLLHLLLHHH";
constexpr const char* kEraseMode = "HLLHLHHHHH";
constexpr const char* kWriteMode = "HLLHHLLLHL";
constexpr const char* kWriteConfigMode = "HLLHHLLLHH";

// The pins at rest: XTAL1, EA, PSEN, ALE, RST, then the mode pins 28-21 and pin 3.
constexpr int32_t kRestPins[] = {19, 31, 29, 30, 9, 28, 27, 26, 24, 23, 22, 21, 3};
constexpr const char* kRestLevels = "LLLHHHHHLLLHH";

constexpr int32_t kReadBlock = 64;
constexpr int32_t kWriteBlock = 256;

constexpr int32_t kChoiceWord = 128;  // the "$Radio1:" choice

// ---------------------------------------------------------------- private steps

// At the start of every operation: the chip powered from vccPin, its clock off
// and its pins at rest.
void Stc89LeSetup() {
  RouteGndToPin(gndPin);
  ReleasePin(kPinVcc40, true);
  RouteVccToPin(0);
  RouteClockToPin(0);
  ReleasePin(kPinXtal2, true);
  ReleasePin(kPinXtal1, false);
  PutPortCommand(0, 0xFF);
  SetPinLevels(kRestPins, kRestLevels);
  RouteVccToPin(vccPin);
  F();
}

void Stc89LeSetModePins(const char* levels) { SetPinLevels(kModePins, levels); }

// The low byte from the bus into the chip's latch.
void LatchAddressLow(int32_t address) {
  D(static_cast<uint8_t>(address & 0xFF));
  H(kPinLatch);
  L(kPinLatch);
}

void Stc89LeSetAddress(int32_t address) {
  for (int32_t bit = 0; bit < 8; ++bit) SetPinLevel((address >> (8 + bit)) & 1, kAddressHighPin + bit);
  LatchAddressLow(address);
}

// One byte into the reply: the low address latched, then the bus sampled with
// pin 25 low.
void Stc89LeReadByte(int32_t address) {
  Bus(kBusModeDrive);
  LatchAddressLow(address);
  Bus(kBusModeRead);
  L(kPinRead);
  SampleDataBus();
  H(kPinRead);
}

void Stc89LeProgramByte(uint8_t value) {
  D(value);
  H(kPinPulse);
  Times(3, [] { PutCommandByte(CmdWaitPulse); });
  L(kPinPulse);
}

// The bus sampled at `address` in the mode set (identification, configuration).
void SampleAt(int32_t address) {
  Bus(kBusModeDrive);
  H(kPinRead);
  Stc89LeSetAddress(address);
  Bus(kBusModeRead);
  L(kPinRead);
  SampleDataBus();
  H(kPinRead);
}

// Two CmdNop (kept inside one packet), then the reply.
void ReadSamples() {
  PutCommandPair(CmdNop, CmdNop);
  ReadReply64(replyBuffer);
}

// The 64-byte blocks below lastAddress, each read into `into` + its address
// (into null: the reply area) and compared with `expected` when `compare` is set
// (expected null: 0xFF). At the first byte that differs the mismatch is recorded
// and shown; returns false then.
bool Stc89LeBlocks(const ModuleState& st, uint8_t* into, bool compare, const uint8_t* expected) {
  for (int32_t block = 0; block < st.row->lastAddress; block += kReadBlock) {
    ShowRunProgress(block);
    Bus(kBusModeDrive);
    H(kPinRead);
    Stc89LeSetAddress(block);
    for (int32_t i = 0; i < kReadBlock; ++i) Stc89LeReadByte(block + i);
    PutCommandPair(CmdNop, CmdNop);
    uint8_t* target = into != nullptr ? into + block : replyBuffer;
    ReadReply64(target);
    if (!compare) continue;
    const int32_t at = FirstMismatch(target, expected != nullptr ? expected + block : nullptr, kReadBlock);
    if (at >= 0) {
      RecordMismatch(block + at, target[at]);
      ShowRunProgress(block + at);
      return false;
    }
  }
  return true;
}

// Blank (expected null) or Verify.
void Stc89LeCompare(const ModuleState& st, const uint8_t* expected) {
  Stc89LeSetup();
  if (!Pwr()) return;
  Stc89LeSetModePins(kReadMode);
  if (!Stc89LeBlocks(st, nullptr, true, expected)) {
    VccOff();
    return;
  }
  errorFlag = 0;
  ShowRunProgress(-1);
  VccOff();
}

// The two identification bytes into chipId, and the log line.
void Stc89Le5xAdReadId(ModuleState&) {
  Stc89LeSetup();
  Stc89LeSetModePins(kIdFirstMode);
  SampleAt(0);
  Stc89LeSetModePins(kIdSecondMode);
  SampleAt(1);
  ReadSamples();
  VccOff();
  chipId[0] = replyBuffer[0];
  chipId[1] = replyBuffer[1];
  chipId[2] = 0;
  LogLine(FormatText("厂家ID: %02x,%02x", chipId[0], chipId[1]));
}

// ---------------------------------------------------------------- operations

void Stc89Le5xAdRead(ModuleState& st) {
  Stc89LeSetup();
  Stc89LeSetModePins(kReadMode);
  if (!Pwr()) return;
  Stc89LeBlocks(st, st.buffer, false, nullptr);
  ShowRunProgress(-1);
  VccOff();
  F();
}

void Stc89Le5xAdBlank(ModuleState& st) { Stc89LeCompare(st, nullptr); }

void Stc89Le5xAdVerify(ModuleState& st) { Stc89LeCompare(st, st.buffer); }

// 300 ms with pin 21 low; no verdict is read.
void Stc89Le5xAdErase(ModuleState&) {
  Stc89LeSetup();
  if (!Pwr()) return;
  Bus(0xFF);
  Stc89LeSetModePins(kEraseMode);
  F();
  L(21);
  Times(30, W10ms);
  L(23);
  W100us();
  H(21);
  VccOff();
}

// Every byte is programmed, 0xFF too, after the identification check.
void Stc89Le5xAdWrite(ModuleState& st) {
  Stc89Le5xAdReadId(st);
  if (!IdentificationMatches()) {
    errorFlag = 1;
    return;
  }
  Stc89LeSetup();
  if (!Pwr()) return;
  Bus(kBusModeDrive);
  Stc89LeSetModePins(kWriteMode);
  for (int32_t block = 0; block < st.row->lastAddress; block += kWriteBlock) {
    ShowRunProgress(block);
    Stc89LeSetAddress(block);
    for (int32_t j = 0; j < kWriteBlock; ++j) {
      LatchAddressLow(j);
      Stc89LeProgramByte(st.buffer[block + j]);
    }
    F();
  }
  ShowRunProgress(-1);
  VccOff();
  errorFlag = 0;
}

// Option byte 0: the choice's index in the high nibble, configuration word 0's
// low nibble; option byte 1 from word 1.
void Stc89Le5xAdWriteConfig(ModuleState& st) {
  const auto byte0 = static_cast<uint8_t>(st.record[0] & 0xFF);
  const auto choice = static_cast<uint8_t>(st.record[kChoiceWord] & 0xFF);
  const auto byte1 = static_cast<uint8_t>(st.record[1] & 0xFF);
  Stc89LeSetup();
  if (!Pwr()) return;
  Bus(kBusModeDrive);
  Stc89LeSetModePins(kWriteConfigMode);
  Stc89LeSetAddress(0);
  Stc89LeProgramByte(static_cast<uint8_t>((choice << 4) | (byte0 & 0x0F)));
  Stc89LeSetAddress(1);
  Stc89LeProgramByte(byte1);
  VccOff();
  F();
}

// Option bytes 0 and 1 into configuration words 0 and 1, and byte 0's high
// nibble into the choice; no power check.
void Stc89Le5xAdReadConfig(ModuleState& st) {
  Stc89LeSetup();
  Stc89LeSetModePins(kReadConfigMode);
  SampleAt(0);
  SampleAt(1);
  ReadSamples();
  VccOff();
  st.record[0] = replyBuffer[0];
  st.record[1] = replyBuffer[1];
  st.record[kChoiceWord] = replyBuffer[0] >> 4;
}

// ---------------------------------------------------------------- init and emitter

InitResult Stc89Le5xAdInit(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || !RowNamesChip(st.row->name)) return InitResult::Refused;
  SetVppVoltage(5000);
  SetVccVoltage(5000);
  ShowPackagePicture();
  UseSocketPackage(StandardSocketPackage());
  RouteGndToPin(20);
  return InitResult::Bound;
}

void Stc89Le5xAdOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress, .gndPin = gndPin, .contactMask = contactMask});
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, Stc89Le5xAdErase},   {OpBlank, Stc89Le5xAdBlank},   {OpWrite, Stc89Le5xAdWrite},
    {OpVerify, Stc89Le5xAdVerify}, {OpWriteConfig, Stc89Le5xAdWriteConfig}, {OpRead, Stc89Le5xAdRead},
    {OpReadId, Stc89Le5xAdReadId}, {OpReadConfig, Stc89Le5xAdReadConfig},
};

constexpr ModuleDefinition<ModuleState> kStc89Le5xAd = {
    "Stc89Le5xAd", &state, Stc89Le5xAdInit, Stc89Le5xAdOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kStc89Le5xAd, Stc89Le5xAdCommand, RowNames(kTypeRows));

}  // namespace

int32_t Stc89Le5xAdCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kStc89Le5xAd, code, buffer, record, lines);
}
