// SpiEepromX5045: 512-byte SPI EEPROMs with a supervisor (X5045/X5043 kind) in an
// 8-pin or 14-pin DIP placement, on designs of their own ("x5045dip08.bit",
// "x5045dip14.bit"). Device-line keyword "X5045"; the device line carries no keys.
//
// The module drives the serial lines bit by bit through the control lines (1 SCK,
// 2 SI, 3 CS active low) and samples SO (bit 0 of each CmdSampleBus sample),
// moving one byte per exchange. Choice list 1 picks the block protection (BP1,
// BP0: status bits 3..2), choice list 2 the watchdog (WD1, WD0: bits 5..4).
#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/memory/memory_entries.h"

namespace {

struct SubTypeRow {
  const char* name;
  const char* bitFile;  // null: no chip
  int32_t lastAddress;
  int32_t vccPin;
  int32_t gndPin;
  uint64_t contactMask;
};

constexpr SubTypeRow kTypeRows[] = {
    {"Exit", nullptr, 0, 0, 0, 0},
    {"1: X5045/43(8pin)", "x5045dip08.bit", 0x1FF, 24, 20, SocketPinsOf({17, 18, 19, 21, 22, 24})},
    {"1: X5045/43(14pin)", "x5045dip14.bit", 0x1FF, 27, 20, SocketPinsOf({14, 15, 19, 21, 22, 27})},
};

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
};

ModuleState state;

// Control lines of the designs.
constexpr uint8_t kLineSck = 1;
constexpr uint8_t kLineSi = 2;
constexpr uint8_t kLineCs = 3;

// Instructions; address bit 8 rides in bit 3 of read and write.
constexpr uint8_t kRead = 0x03;
constexpr uint8_t kWrite = 0x02;
constexpr uint8_t kAddressBit8 = 0x08;
constexpr uint8_t kWriteEnable = 0x06;
constexpr uint8_t kWriteStatus = 0x01;
constexpr uint8_t kReadStatus = 0x05;

constexpr int32_t kGroundPin = 20;        // reported to the contact test for both rows
constexpr int32_t kProtectWord = 128;     // choice list 1: BP1, BP0
constexpr int32_t kWatchdogWord = 129;    // choice list 2: WD1, WD0
constexpr int32_t kChoiceItems = 4;

constexpr const char* kGeneralLines[] = {
    "$Fonc:",
    "23 Write",
    "25 WriteStatus",
    "24 Verify",
    "$DisTool:",
    "26,28,30,31,",
    "$Radio1:00,Protect(保护)",
    "No used(不保护)",
    "180h-1ffh",
    "100h-1ffh",
    "000h-1fffh",
    "$Radio2:03,WDT time(看门狗时间)",
    "1.4秒",
    "600ms",
    "200ms",
    "No(禁止)",
    "$end",
};

// ---------------------------------------------------------------- private steps

void PrepareX5045Chip(const ModuleState& st) {
  SetControlLineHigh(kLineCs);
  SetControlLineLow(kLineSi);
  SetControlLineLow(kLineSck);
  RouteGndToPin(st.row->gndPin);
  RouteVccToPin(st.row->vccPin);
  FlushCommands();
}

// The low `count` bits of value, most significant first: SI, then a clock.
void ShiftOutX5045Bits(uint32_t value, int count) {
  for (int bit = count - 1; bit >= 0; --bit) {
    if ((value >> bit & 1) != 0) {
      SetControlLineHigh(kLineSi);
    } else {
      SetControlLineLow(kLineSi);
    }
    SetControlLineHigh(kLineSck);
    SetControlLineLow(kLineSck);
  }
}

// Eight clocks, SO sampled after each rise; the byte from the samples' bit 0,
// the first one most significant.
uint8_t ReadSampledByte() {
  for (int i = 0; i < 8; ++i) {
    SetControlLineHigh(kLineSck);
    PutCommandByte(CmdSampleBus);
    SetControlLineLow(kLineSck);
  }
  SetControlLineHigh(kLineCs);
  ReadReply64(replyBuffer);
  uint8_t byte = 0;
  for (int i = 0; i < 8; ++i) byte = static_cast<uint8_t>(byte << 1 | (replyBuffer[i] & 1));
  return byte;
}

uint8_t AddressedInstruction(uint8_t instruction, int32_t address) {
  return (address & 0x100) != 0 ? static_cast<uint8_t>(instruction | kAddressBit8) : instruction;
}

uint8_t ReadX5045Byte(int32_t address) {
  SetControlLineLow(kLineCs);
  ShiftOutX5045Bits(AddressedInstruction(kRead, address), 8);
  ShiftOutX5045Bits(static_cast<uint32_t>(address & 0xFF), 8);
  return ReadSampledByte();
}

void WriteX5045Byte(int32_t address, uint8_t data) {
  SetControlLineLow(kLineCs);
  ShiftOutX5045Bits(AddressedInstruction(kWrite, address), 8);
  ShiftOutX5045Bits(static_cast<uint32_t>(address & 0xFF), 8);
  ShiftOutX5045Bits(data, 8);
  SetControlLineHigh(kLineCs);
  PutCommandByte(CmdWait10ms);
}

void WriteEnable() {
  SetControlLineLow(kLineCs);
  ShiftOutX5045Bits(kWriteEnable, 8);
  SetControlLineHigh(kLineCs);
}

// ---------------------------------------------------------------- operations

// After the preparation: every byte from 0 up, one reply each, handed to
// `take`; a false from it ends the walk (and the operation).
bool WalkBytes(ModuleState& st, bool (*take)(ModuleState& st, int32_t address, uint8_t byte)) {
  PrepareX5045Chip(st);
  if (!CheckPowerGood()) return false;
  for (int32_t address = 0; address <= st.row->lastAddress; ++address) {
    ShowRunProgress(address);
    if (!take(st, address, ReadX5045Byte(address))) return false;
  }
  return true;
}

bool StoreByte(ModuleState& st, int32_t address, uint8_t byte) {
  st.buffer[address] = byte;
  return true;
}

// The first byte that differs from the buffer (Verify) or from 0xFF (Blank).
bool Differs(int32_t address, uint8_t byte, uint8_t expected) {
  if (byte == expected) return false;
  errorFlag = 1;
  errorAddress = address;
  errorData = byte;
  RouteVccToPin(0);
  return true;
}

bool CompareByte(ModuleState& st, int32_t address, uint8_t byte) {
  if (byte == st.buffer[address]) return true;
  ShowRunProgress(address);
  return !Differs(address, byte, st.buffer[address]);
}

bool CheckErased(ModuleState&, int32_t address, uint8_t byte) { return !Differs(address, byte, 0xFF); }

void SpiEepromX5045Read(ModuleState& st) {
  if (!WalkBytes(st, StoreByte)) return;
  ShowRunProgress(st.row->lastAddress);
  RouteVccToPin(0);
}

void SpiEepromX5045Verify(ModuleState& st) {
  if (!WalkBytes(st, CompareByte)) return;
  errorFlag = 0;
  ShowRunProgress(st.row->lastAddress);
  RouteVccToPin(0);
}

void SpiEepromX5045Blank(ModuleState& st) {
  if (!WalkBytes(st, CheckErased)) return;
  ShowRunProgress(-1);
  RouteVccToPin(0);
}

// One byte per write instruction, each given 10 ms: the buffer (Write) or 0xFF
// (Erase, which leaves the progress bar as it is).
void WriteEveryByte(ModuleState& st, bool erase) {
  PrepareX5045Chip(st);
  if (!CheckPowerGood()) return;
  for (int32_t address = 0; address <= st.row->lastAddress; ++address) {
    ShowRunProgress(address);
    WriteEnable();
    WriteX5045Byte(address, erase ? uint8_t{0xFF} : st.buffer[address]);
    FlushCommands();
  }
  if (!erase) ShowRunProgress(-1);
  RouteVccToPin(0);
}

void SpiEepromX5045Write(ModuleState& st) { WriteEveryByte(st, false); }
void SpiEepromX5045Erase(ModuleState& st) { WriteEveryByte(st, true); }

void SpiEepromX5045WriteConfig(ModuleState& st) {
  const auto value = static_cast<uint8_t>(ChoiceIndex(st.record, kWatchdogWord, kChoiceItems) << 4 |
                                          ChoiceIndex(st.record, kProtectWord, kChoiceItems) << 2);
  PrepareX5045Chip(st);
  if (!CheckPowerGood()) return;
  WriteEnable();
  SetControlLineLow(kLineCs);
  ShiftOutX5045Bits(kWriteStatus, 8);
  ShiftOutX5045Bits(value, 8);
  SetControlLineHigh(kLineCs);
  PutCommandByte(CmdWait10ms);
  FlushCommands();
  RouteVccToPin(0);
}

// The status register into the two choices; VCC stays routed.
void SpiEepromX5045ReadConfig(ModuleState& st) {
  PrepareX5045Chip(st);
  SetControlLineLow(kLineCs);
  ShiftOutX5045Bits(kReadStatus, 8);
  const uint8_t status = ReadSampledByte();
  LogLine(FormatText("Status: %02x", status));
  st.record[kProtectWord] = status >> 2 & 3;
  st.record[kWatchdogWord] = status >> 4 & 3;
}

// ---------------------------------------------------------------- init and emitter

InitResult SpiEepromX5045Init(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || st.row->bitFile == nullptr) return InitResult::Refused;
  LoadFpgaBitstream(st.row->bitFile);
  ShowDipPlacement(8);
  SetVccVoltage(5000);
  SetVppVoltage(0);
  RouteVppToPin(0);
  return InitResult::Bound;
}

void SpiEepromX5045Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress, .gndPin = kGroundPin, .contactMask = st.row->contactMask});
  EmitOptionScript(lines, kGeneralLines, kOneGroupWithoutRows, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, SpiEepromX5045Erase},
    {OpBlank, SpiEepromX5045Blank},
    {OpWrite, SpiEepromX5045Write},
    {OpVerify, SpiEepromX5045Verify},
    {OpWriteConfig, SpiEepromX5045WriteConfig},
    {OpRead, SpiEepromX5045Read},
    {OpReadConfig, SpiEepromX5045ReadConfig},
};

constexpr ModuleDefinition<ModuleState> kSpiEepromX5045 = {
    "SpiEepromX5045", &state, SpiEepromX5045Init, SpiEepromX5045Options, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kSpiEepromX5045, SpiEepromX5045Command, RowNames(kTypeRows));

}  // namespace

int32_t SpiEepromX5045Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kSpiEepromX5045, code, buffer, record, lines);
}
