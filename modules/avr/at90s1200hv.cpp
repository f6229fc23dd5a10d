// At90S1200Hv and At90S8515Adapter: AT90S chips in high-voltage parallel mode
// with every control signal a socket pin of the row's pin map, one engine with a
// trait row each. Device-line keywords "AT90S" and "AT90S8515S".
//
// Unlike the control-line designs, these modules drive RESET, OE, WR, BS, XA0, XA1
// and XTAL1 with pin commands on the pins the selected row names, and let the
// programmer wait for the chip's RDY/BSY pin after each flash, fuse and lock
// write. At90S1200Hv puts the data bus through the 8051 family's "qel6620.bit"
// (opcodes 0x26 and 0x25); the adapter module loads no design and uses port 0 and
// the bus sample. The data-bus direction is the design's bus mode.
#include <algorithm>
#include <array>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/avr/avr_entries.h"
#include "modules/avr/avr_family.h"
#include "modules/avr/avr_hv.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"

namespace {

using namespace avr;

// The chip signals of a pin map, in the rows' order.
enum Signal : size_t { kReset, kRdy, kOe, kWr, kBs, kXa0, kXa1, kXtal1, kSignals };
using PinMap = std::array<int8_t, kSignals>;

struct SubTypeRow {
  const char* name;
  int32_t vppMillivolts;
  int32_t vppPin, vccPin, gndPin;
  int32_t codeLast, dataLast;
  PinMap pins;
};

constexpr PinMap kPins20 = {11, 13, 16, 17, 18, 19, 21, 15};
constexpr PinMap kPins40 = {9, 11, 12, 13, 14, 15, 16, 19};
constexpr PinMap kPins8535 = {9, 15, 16, 17, 18, 19, 20, 28};

// GND is socket pin 20 for every row of At90S1200Hv.
constexpr SubTypeRow k1200Rows[] = {
    {"Exit", 0, 0, 0, 0, 0, 0, {}},
    {"1: AT90S1200", 12000, 11, 30, 20, 0x3FF, 0x3F, kPins20},
    {"2: AT90S2312", 12000, 11, 30, 20, 0x7FF, 0x7F, kPins20},
    {"2: AT90S4414", 12000, 9, 40, 20, 0xFFF, 0xFF, kPins40},
    {"2: AT90S8515", 12000, 9, 40, 20, 0x1FFF, 0x1FF, kPins40},
};
constexpr SubTypeRow kAdapterRows[] = {
    {"Exit", 0, 0, 0, 0, 0, 0, {}},
    {"1: AT90S4414", 12000, 9, 40, 20, 0xFFF, 0xFF, kPins40},
    {"2: AT90S8515", 12000, 9, 40, 20, 0x1FFF, 0x1FF, kPins40},
    {"3: AT90S4434", 12000, 9, 30, 11, 0xFFF, 0xFF, kPins8535},
    {"4: AT90S8535", 12000, 9, 30, 11, 0x1FFF, 0x1FF, kPins8535},
};

const char* const k1200Lines[] = {
    "$Fonc:",    "21 Erase",  "22 Blank", "23 Write", "24 Verify",            "32 WrData",        "25 WrFuse",
    "26 Security", "$DisTool:", "28,30,",   "$Radio1:00,Lock mode", "No read(禁止读写)", "No Write(禁止写)",
    "No used(无效)", "No lock(不加密)", "$end",
};
const char* const k1200Groups[] = {
    "0: (只有一种类型)", "n=RCEN(内部震荡),v=1,a=0,b=0", "n=ISP(在线装载),v=1,a=0,b=5", "$end",
};
const char* const kAdapterLines[] = {
    "$Fonc:",    "21 Erase",  "22 Blank", "23 Write",         "24 Verify",      "32 WrData",  "25 WrFuse",
    "26 Security", "$DisTool:", "30,",     "$Radio1:00,加密方式", "加密+禁止读写 ", "加密+禁止写", "无效 ",
    "不加密",     "$end",
};
const char* const kAdapterGroups[] = {"0: (只有一种类型)", "$end"};

constexpr int32_t kLockModeWord = 128;
constexpr uint8_t kReadyLimit = 20;
// The contact test of At90S1200Hv: ground at socket pin 20, socket pins 11 to 30.
constexpr int32_t kGndPin = 20;
constexpr int32_t kFirstVccPin = 30;

struct Member;

struct ModuleState : ModuleCallState {
  const Member* member = nullptr;
  const SubTypeRow* row = nullptr;
  int32_t codeSize = 0;
  PinMap pins = {};  // the active pin map, copied by every entry
};

// What the adapter module does otherwise.
struct Member {
  std::span<const SubTypeRow> rows;
  InitResult (*init)(ModuleState& st);
  void (*enter)(ModuleState& st);
  bool busOnPort0;      // the bus through port 0 and the bus sample; else through qel6620's commands
  uint8_t driveMode;    // bus mode while the programmer drives the bus
  uint8_t readMode;     // ... and while the chip does
  bool eepromHighAlways;  // the EEPROM high address byte for every chip; else when dataLast > 255
  bool adapter;         // the adapter's differences in Read, Blank, Erase, WriteConfig and Lock
  ScriptTable lines;
  ScriptTable groups;
};

// ---------------------------------------------------------------- primitives

void High(const ModuleState& st, Signal signal) { SetPinHigh(st.pins[signal]); }
void Low(const ModuleState& st, Signal signal) { SetPinLow(st.pins[signal]); }

void DriveBus(const ModuleState& st) { SetBusMode(st.member->driveMode); }
void ReleaseBus(const ModuleState& st) { SetBusMode(st.member->readMode); }

void ClockByte(const ModuleState& st, uint8_t value) {
  if (st.member->busOnPort0) {
    PutPortCommand(0, value);
  } else {
    PutCommandPair(CmdQel6620BusPut, value);
  }
  High(st, kXtal1);
  Low(st, kXtal1);
}

void LoadCommand(const ModuleState& st, uint8_t command) {
  Low(st, kXa0);
  High(st, kXa1);
  ClockByte(st, command);
}

void LoadData(const ModuleState& st, uint8_t value) {
  High(st, kXa0);
  Low(st, kXa1);
  ClockByte(st, value);
}

void LoadAddress(const ModuleState& st, uint8_t value) {
  Low(st, kXa0);
  Low(st, kXa1);
  ClockByte(st, value);
}

void SampleBus(const ModuleState& st) {
  PutCommandByte(st.member->busOnPort0 ? uint8_t{CmdSampleBus} : uint8_t{CmdQel6620BusSample});
}

void PulseWr(const ModuleState& st) {
  Low(st, kWr);
  High(st, kWr);
}

// The programmer waits until RDY/BSY reads high; the module learns nothing of it.
void WaitReady(const ModuleState& st) {
  PutCommandQuad(CmdSetting, SettingWaitPinHigh, static_cast<uint8_t>(st.pins[kRdy]), kReadyLimit);
}

bool EepromHigh(const ModuleState& st) { return st.member->eepromHighAlways || st.row->dataLast > 255; }

// ---------------------------------------------------------------- entries

// All pins high, the bus driven, VCC first at socket pin 30 and then at the row's
// pin, the control pins, VPP on RESET; nothing sent at the end.
void At90S1200HvEnterProgramming(ModuleState& st) {
  st.pins = st.row->pins;
  SetAllPins(1);
  DriveBus(st);
  RouteGndToPin(kGndPin);
  RouteVccToPin(kFirstVccPin);
  Low(st, kOe);
  High(st, kWr);
  High(st, kRdy);
  ReleasePin(st.pins[kRdy], 1);
  Low(st, kXtal1);
  Low(st, kXa0);
  Low(st, kXa1);
  RouteVccToPin(st.row->vccPin);
  RouteGndToPin(kGndPin);
  Low(st, kReset);
  Low(st, kBs);
  RouteVppToPin(st.row->vppPin);
  High(st, kReset);
}

// The adapter's own ground, 5.5 V, the control pins, VPP on RESET and the long
// wait; sent at once.
void At90S8515AdapterEnterProgramming(ModuleState& st) {
  RouteGndToPin(st.row->gndPin);
  SetVccVoltage(5500);
  SetVppVoltage(kHvVppMillivolts);
  st.pins = st.row->pins;
  DriveBus(st);
  RouteVccToPin(st.row->vccPin);
  Low(st, kOe);
  High(st, kWr);
  High(st, kRdy);
  ReleasePin(st.pins[kRdy], 1);
  Low(st, kXtal1);
  Low(st, kXa0);
  Low(st, kXa1);
  Low(st, kReset);
  Low(st, kBs);
  PutCommandByte(CmdWait100us);
  RouteVppToPin(st.row->vppPin);
  High(st, kReset);
  PutCommandByte(CmdWaitLong);
  FlushCommands();
}

bool EnterChecked(ModuleState& st) {
  st.member->enter(st);
  return CheckPowerGood();
}

// ---------------------------------------------------------------- steps

void ReadFlashWord(const ModuleState& st, int32_t byteAddress) {
  DriveBus(st);
  High(st, kOe);
  Low(st, kBs);
  LoadCommand(st, AvrCmdReadFlash);
  LoadAddress(st, static_cast<uint8_t>(byteAddress >> 1));
  High(st, kBs);
  LoadAddress(st, static_cast<uint8_t>(byteAddress >> 9));
  ReleaseBus(st);
  Low(st, kBs);
  Low(st, kOe);
  SampleBus(st);
  High(st, kBs);
  SampleBus(st);
  High(st, kOe);
  DriveBus(st);
}

void WriteFlashWord(const ModuleState& st, int32_t byteAddress, uint16_t word) {
  DriveBus(st);
  High(st, kOe);
  Low(st, kBs);
  LoadCommand(st, AvrCmdWriteFlash);
  LoadAddress(st, static_cast<uint8_t>(byteAddress >> 1));
  High(st, kBs);
  LoadAddress(st, static_cast<uint8_t>(byteAddress >> 9));
  Low(st, kBs);
  LoadData(st, static_cast<uint8_t>(word));
  PulseWr(st);
  WaitReady(st);
  LoadData(st, static_cast<uint8_t>(word >> 8));
  High(st, kBs);
  PulseWr(st);
  WaitReady(st);
}

void ReadEepromByte(const ModuleState& st, int32_t address) {
  DriveBus(st);
  High(st, kOe);
  Low(st, kBs);
  LoadCommand(st, AvrCmdReadEeprom);
  LoadAddress(st, static_cast<uint8_t>(address));
  if (EepromHigh(st)) {
    High(st, kBs);
    LoadAddress(st, static_cast<uint8_t>(address >> 8));
  }
  ReleaseBus(st);
  Low(st, kBs);
  Low(st, kOe);
  SampleBus(st);
  High(st, kOe);
  DriveBus(st);
}

void WriteEepromByte(const ModuleState& st, int32_t address, uint8_t value) {
  DriveBus(st);
  High(st, kOe);
  Low(st, kBs);
  LoadCommand(st, AvrCmdWriteEeprom);
  LoadAddress(st, static_cast<uint8_t>(address));
  if (EepromHigh(st)) {
    High(st, kBs);
    LoadAddress(st, static_cast<uint8_t>(address >> 8));
    Low(st, kBs);
  }
  LoadData(st, value);
  PulseWr(st);
  QueueDelayTicks(3);
}

// OE high, BS low, a command and its data byte, a WR pulse and the RDY wait: the
// fuse byte and the lock byte.
void WriteByteCommand(const ModuleState& st, uint8_t command, uint8_t value) {
  High(st, kOe);
  Low(st, kBs);
  LoadCommand(st, command);
  LoadData(st, value);
  PulseWr(st);
  WaitReady(st);
}

// The adapter enters programming mode once more first; VPP goes off at the end.
void WriteLockBits(ModuleState& st) {
  if (st.member->adapter) st.member->enter(st);
  WriteByteCommand(st, AvrCmdWriteLock, HvLockByteOfMode(st.record[kLockModeWord]));
  RouteVppToPin(0);
}

// The fuse-and-lock byte in a power cycle of its own (VCC stays); the lock mode
// from its top two bits.
uint8_t ReadFuseByte(ModuleState& st) {
  st.member->enter(st);
  DriveBus(st);
  High(st, kOe);
  Low(st, kBs);
  LoadCommand(st, AvrCmdReadFuseLock);
  High(st, kBs);
  Low(st, kOe);
  ReleaseBus(st);
  SampleBus(st);
  High(st, kOe);
  RouteVppToPin(0);
  ReadReply64(replyBuffer);
  const uint8_t value = replyBuffer[0];
  st.record[kLockModeWord] = value >> 6;
  return value;
}

// ---------------------------------------------------------------- operations

void At90S1200HvErase(ModuleState& st) {
  st.member->enter(st);
  RouteVppToPin(st.row->vppPin);
  if (!CheckPowerGood()) return;
  DriveBus(st);
  High(st, kOe);
  LoadCommand(st, AvrCmdChipErase);
  PulseWr(st);
  PutCommandByte(CmdWait10ms);
  PutCommandByte(CmdWait10ms);
  HvPowerOff();
  if (st.member->adapter) HvPowerOff();
}

// Blank and Verify: blocks of word reads compared with 0xFF or the buffer.
// At90S1200Hv and the adapter leave VCC routed after a passing blank check; a
// byte that differs routes VPP, then VCC, off.
void Compare(ModuleState& st, int32_t block, const uint8_t* expected) {
  if (!EnterChecked(st)) return;
  ReleaseBus(st);
  FlushCommands();
  for (int32_t off = 0; off < st.row->codeLast; off += block) {
    ShowRunProgress(off);
    for (int32_t i = 0; i < block; i += 2) ReadFlashWord(st, off + i);
    ReadReply64(replyBuffer);
    for (int32_t i = 0; i < block; ++i) {
      const uint8_t want = expected == nullptr ? 0xFF : expected[off + i];
      if (replyBuffer[i] == want) continue;
      errorFlag = 1;
      errorAddress = off + i;
      errorData = replyBuffer[i];
      ShowRunProgress(off);
      RouteVppToPin(0);
      if (expected == nullptr && st.member->adapter) ShowRunProgress(-1);
      RouteVccToPin(0);
      return;
    }
  }
  errorFlag = 0;
  ShowRunProgress(-1);
  RouteVppToPin(0);
  if (expected != nullptr) RouteVccToPin(0);
}

void At90S1200HvBlankCheck(ModuleState& st) { Compare(st, 64, nullptr); }

void At90S1200HvVerify(ModuleState& st) { Compare(st, 32, st.buffer); }

void At90S1200HvWrite(ModuleState& st) {
  if (!EnterChecked(st)) return;
  for (int32_t a = 0; a <= st.row->codeLast; a += 2) {
    WriteFlashWord(st, a, static_cast<uint16_t>(st.buffer[a] | st.buffer[a + 1] << 8));
    if (a % 256 != 0) continue;
    ShowRunProgress(a);
    FlushCommands();
  }
  FlushCommands();
  ShowRunProgress(-1);
  HvPowerOff();
}

// The adapter programs the fuse byte 0x00 whatever the record holds.
void At90S1200HvWriteConfig(ModuleState& st) {
  const uint8_t fuse = st.member->adapter ? 0x00 : static_cast<uint8_t>(st.record[0]);
  if (!EnterChecked(st)) return;
  WriteByteCommand(st, AvrCmdWriteFuse, fuse);
  HvPowerOff();
}

void At90S1200HvLock(ModuleState& st) {
  if (!EnterChecked(st)) return;
  WriteLockBits(st);
  RouteVccToPin(0);
}

// The adapter reads the lock mode from the chip after the flash.
void At90S1200HvRead(ModuleState& st) {
  if (!EnterChecked(st)) return;
  if (!st.member->adapter) ReleaseBus(st);
  FlushCommands();
  for (int32_t off = 0; off < st.row->codeLast; off += 64) {
    ShowRunProgress(off);
    for (int32_t i = 0; i < 64; i += 2) ReadFlashWord(st, off + i);
    ReadReply64(st.buffer + off);
  }
  ShowRunProgress(-1);
  if (st.member->adapter) {
    ReadFuseByte(st);
  } else {
    RouteVppToPin(0);
  }
  RouteVccToPin(0);
}

void At90S1200HvReadConfig(ModuleState& st) {
  const uint8_t value = ReadFuseByte(st);
  LogLine(FormatText("Config=%02x", value));
  st.record[0] = value;
}

void At90S1200HvReadData(ModuleState& st) {
  if (!EnterChecked(st)) return;
  ReleaseBus(st);
  FlushCommands();
  for (int32_t off = 0; off < st.row->dataLast; off += 64) {
    ShowRunProgress(off);
    for (int32_t i = 0; i < 64; ++i) ReadEepromByte(st, off + i);
    ReadReply64(st.buffer + st.codeSize + off);
  }
  ShowRunProgress(st.member->adapter ? st.row->dataLast : -1);
  HvPowerOff();
}

void At90S1200HvWriteData(ModuleState& st) {
  if (!EnterChecked(st)) return;
  const uint8_t* window = st.buffer + st.codeSize;
  for (int32_t k = 0; k <= st.row->dataLast; ++k) {
    WriteEepromByte(st, k, window[k]);
    if (k % 256 != 0) continue;
    ShowRunProgress(k);
    FlushCommands();
  }
  FlushCommands();
  ShowRunProgress(st.row->dataLast);
  HvPowerOff();
}

void At90S8515AdapterReadId(ModuleState& st) {
  if (!EnterChecked(st)) return;
  for (int32_t i = 0; i < 3; ++i) {
    High(st, kOe);
    DriveBus(st);
    LoadCommand(st, AvrCmdReadSignature);
    LoadAddress(st, static_cast<uint8_t>(i));
    ReleaseBus(st);
    Low(st, kBs);
    Low(st, kOe);
    FlushCommands();
    SampleBus(st);
  }
  HvPowerOff();
  ReadReply64(replyBuffer);
  std::copy_n(replyBuffer, 3, chipId);
  LogLine(FormatText("ID: %02x,%02x,%02x", chipId[0], chipId[1], chipId[2]));
}

// ---------------------------------------------------------------- inits and emitter

InitResult At90S1200HvInit(ModuleState& st) {
  LoadFpgaBitstream("qel6620.bit");
  SetVccVoltage(kHvWriteVccMillivolts);
  SetVppVoltage(kHvVppMillivolts);
  ShowPlacementByCode(st.row->vccPin);
  return InitResult::Bound;
}

InitResult At90S8515AdapterInit(ModuleState& st) {
  RouteGndToPin(st.row->gndPin);
  SetVccVoltage(5500);
  SetVppVoltage(kHvVppMillivolts);
  return InitResult::Bound;
}

const Member kAt90S1200 = {k1200Rows,  At90S1200HvInit, At90S1200HvEnterProgramming, false, 15, 9, true, false,
                           k1200Lines, k1200Groups};
const Member kAdapter = {kAdapterRows,  At90S8515AdapterInit, At90S8515AdapterEnterProgramming, true, 0, 1, false, true,
                         kAdapterLines, kAdapterGroups};

InitResult Init(ModuleState& st, const Member& member) {
  st.member = &member;
  if (selectedSubType < 1 || static_cast<size_t>(selectedSubType) >= member.rows.size()) return InitResult::Refused;
  st.row = &member.rows[static_cast<size_t>(selectedSubType)];
  st.codeSize = st.row->codeLast + 1;
  return member.init(st);
}

void At90S1200HvOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  ChipDescription chip{.lastAddress = st.row->codeLast,
                       .dataStart = st.row->codeLast + 1,
                       .dataLength = EepromWindowLength(st.row->dataLast)};
  // The adapter has no contact test; At90S1200Hv tests socket pins 11 to 30 for every row.
  if (!st.member->adapter) {
    chip.gndPin = kGndPin;
    chip.contactMask = SocketPins(11, 30);
  }
  FillDeviceOut(words, chip);
  EmitOptionScript(lines, st.member->lines, st.member->groups, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> k1200Operations[] = {
    {OpErase, At90S1200HvErase},   {OpBlank, At90S1200HvBlankCheck},       {OpWrite, At90S1200HvWrite},
    {OpVerify, At90S1200HvVerify}, {OpWriteConfig, At90S1200HvWriteConfig}, {OpLock, At90S1200HvLock},
    {OpRead, At90S1200HvRead},     {OpReadConfig, At90S1200HvReadConfig},  {OpReadData, At90S1200HvReadData},
    {OpWriteData, At90S1200HvWriteData},
};
constexpr ModuleOperation<ModuleState> kAdapterOperations[] = {
    {OpErase, At90S1200HvErase},   {OpBlank, At90S1200HvBlankCheck},       {OpWrite, At90S1200HvWrite},
    {OpVerify, At90S1200HvVerify}, {OpWriteConfig, At90S1200HvWriteConfig}, {OpLock, At90S1200HvLock},
    {OpRead, At90S1200HvRead},     {OpReadId, At90S8515AdapterReadId},     {OpReadConfig, At90S1200HvReadConfig},
    {OpReadData, At90S1200HvReadData}, {OpWriteData, At90S1200HvWriteData},
};

ModuleState state1200, stateAdapter;

constexpr ModuleDefinition<ModuleState> kAt90S1200Hv = {
    "At90S1200Hv", &state1200, [](ModuleState& st) { return Init(st, kAt90S1200); },
    At90S1200HvOptions, k1200Lines, k1200Operations,
};
constexpr ModuleDefinition<ModuleState> kAt90S8515Adapter = {
    "At90S8515Adapter", &stateAdapter, [](ModuleState& st) { return Init(st, kAdapter); },
    At90S1200HvOptions, kAdapterLines, kAdapterOperations,
};

const bool registered = RegisterModule(kAt90S1200Hv, At90S1200HvCommand, RowNames(k1200Rows)) &&
                        RegisterModule(kAt90S8515Adapter, At90S8515AdapterCommand, RowNames(kAdapterRows));

}  // namespace

int32_t At90S1200HvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAt90S1200Hv, code, buffer, record, lines);
}

int32_t At90S8515AdapterCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAt90S8515Adapter, code, buffer, record, lines);
}
