// At90S8535Hv, At90S8515Hv, At90S2333Hv and AtTiny28Hv: classic AVR chips in
// high-voltage parallel mode, one engine with a trait row each. Device-line
// keywords "AT90S8535", "AT90S8515", "AT90S2333" and "ATTINY28".
//
// The designs of these chips have eight control lines (no PAGEL, no BS2): BS1
// selects the high byte. Flash is written a word at a time, each byte with its own
// WR pulse and 2 ms, the EEPROM a byte at a time, the fuse byte and the lock bits
// with one command each; nothing is read back. The entry ends with the long wait
// and sends at once; At90S2333Hv first checks that the chip follows the clock
// line. No signature is compared.
#include <algorithm>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/avr/avr_entries.h"
#include "modules/avr/avr_hv.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"

namespace {

using namespace avr;

// The pins and mask of the rows the init fills in stay 0 here.
struct SubTypeRow {
  const char* name;
  int32_t vppMillivolts;
  int32_t vppPin, vccPin, gndPin;
  int32_t codeLast, dataLast;
  uint64_t contactMask;
};

constexpr SubTypeRow kExit = {"Exit", 0, 0, 0, 0, 0, 0, 0};

constexpr SubTypeRow kTiny28Rows[] = {
    kExit,
    {"1: ATINY28L/V", 12000, 7, 13, 14, 0x7FF, 0, SocketPins(7, 26) | SocketPins(28, 34)},
};
constexpr SubTypeRow k8515Rows[] = {
    kExit,
    {"1: AT90S4414", 12000, 0, 0, 20, 0xFFF, 0xFF, 0},
    {"2: AT90S8515", 12000, 0, 0, 20, 0x1FFF, 0x1FF, 0},
};
// Rows 11 to 14 repeat rows 1 to 4 for the QEL7720 and later.
constexpr SubTypeRow k8535Rows[] = {
    kExit,
    {"1: AT90S4414", 12000, 0, 0, 0, 0xFFF, 0xFF, 0},
    {"2: AT90S8515", 12000, 0, 0, 0, 0x1FFF, 0x1FF, 0},
    {"3: AT90S4434", 12000, 0, 0, 0, 0xFFF, 0xFF, 0},
    {"4: AT90S8535", 12000, 0, 0, 0, 0x1FFF, 0x1FF, 0},
    {"", 0, 0, 0, 0, 0, 0, 0},
    {"", 0, 0, 0, 0, 0, 0, 0},
    {"", 0, 0, 0, 0, 0, 0, 0},
    {"", 0, 0, 0, 0, 0, 0, 0},
    {"", 0, 0, 0, 0, 0, 0, 0},
    kExit,
    {"1: AT90S4414", 12000, 0, 0, 0, 0xFFF, 0xFF, 0},
    {"2: AT90S8515", 12000, 0, 0, 0, 0x1FFF, 0x1FF, 0},
    {"3: AT90S4434", 12000, 0, 0, 0, 0xFFF, 0xFF, 0},
    {"4: AT90S8535", 12000, 0, 0, 0, 0x1FFF, 0x1FF, 0},
};
constexpr SubTypeRow k2333Rows[] = {
    kExit,
    {"1: AT90S2333", 12000, 7, 13, 14, 0x7FF, 0x7F, SocketPins(7, 34)},
    {"2: AT90S4433", 12000, 7, 13, 14, 0xFFF, 0xFF, SocketPins(7, 34)},
    {"3: ATmega8", 12000, 7, 13, 14, 0x1FFF, 0x1FF, 0},
};

constexpr int32_t kNewerRows = 10;

// ---------------------------------------------------------------- scripts

const char* const kTiny28Lines[] = {
    "$Fonc:",  "30 RdCalibrate", "21 Erase", "22 Blank",      "23 Write",       "24 Verify", "25 WrFuse",
    "26 Security", "$DisTool:",  "31,",      "$Gridw:Option", "Calibrate addr", "0000",      "$end",
};
const char* const kTiny28Groups[] = {
    "0: (只有一种类型)",   "n=CKSEL0,v=1,a=0,b=0", "n=CKSEL1,v=0,a=0,b=1", "n=CKSEL2,v=0,a=0,b=2",
    "n=CKSEL3,v=0,a=0,b=3", "n=INTCAP,v=1,a=0,b=4", "$end",
};
const char* const k8535Lines[] = {
    "$Fonc:",    "21 Erase",  "22 Blank",    "23 Write",  "24 Verify", "32 WrData",          "25 WrFuse",
    "26 Security", "$DisTool:", "30,",        "$Radio1:00,Lock mode", "Lock(加密)", "No write(禁止再写)", "$end",
};
const char* const k8535Groups[] = {
    "0: (只有一种类型)", "n=RCEN(内部震荡),v=0,a=0,b=0", "n=ISP(在线装载),v=0,a=0,b=5", "$end",
};
const char* const k2333Lines[] = {
    "$Fonc:",    "21 Erase",  "22 Blank", "23 Write",         "24 Verify",        "32 WrData", "25 WrFuse",
    "26 Security", "$DisTool:", "30,",     "$Radio1:00,加密方式", "禁止读写(加密) ", "禁止再写",  "$end",
};
const char* const k2333Groups[] = {
    "0: (只有一种类型)",     "n=CKSEL0,v=0,a=0,b=0",   "n=CKSEL1,v=1,a=0,b=1", "n=CKSEL2,v=0,a=0,b=2",
    "n=BODEN,v=1,a=0,b=3",   "n=BODLEVER,v=1,a=0,b=4", "n=SPIEN,v=0,a=0,b=5",  "$end",
};

// Option words: the fuse byte in word 0, the lock mode in choice word 128, the
// calibration address of the ATtiny28 in word 64.
constexpr int32_t kLockModeWord = 128;

// ---------------------------------------------------------------- members

struct Member;

struct ModuleState : HvState {
  const Member* member = nullptr;
};

// What each member does differently.
struct Member {
  HvTraits traits;
  std::span<const SubTypeRow> rows;
  bool (*init)(ModuleState& st);  // design, placement, pins; false: the chip cannot be served
  int32_t writeFlushEvery;        // Write shows progress and sends every so many bytes
  bool eraseWaitsLong;            // else two 10 ms waits
  bool readConfigSelectsHigh;     // BS1 high for the fuse-and-lock sample, and the lock mode from it
  bool fullLockModes;             // lock modes 0..3; else mode 1 gives 0x04, any other 0x00
  bool powerCheckInReadId;
  ScriptTable lines;
  ScriptTable groups;
};

const SubTypeRow& Row(const ModuleState& st) { return st.member->rows[static_cast<size_t>(selectedSubType)]; }

// ---------------------------------------------------------------- entry

// GND and VCC; the idle levels; VPP; the reset level; the long wait; sent at once.
void EnterFromBusRead(HvState& st) {
  HvSetBusRead(st, false);
  PutCommandByte(CmdHvStep);
  HvSetIdleLevels(st, true, HvIdleTail::None);
  PutCommandByte(CmdWait100us);
  RouteVppToPin(st.chip.vppPin);
  PutCommandByte(CmdHvStep);
  HvLineHigh(st, HvLineResetLevel);
  PutCommandByte(CmdWaitLong);
  FlushCommands();
}

bool At90S8535HvEnterProgramming(HvState& st) {
  RouteGndToPin(st.chip.gndPin);
  RouteVccToPin(st.chip.vccPin);
  EnterFromBusRead(st);
  return true;
}

// XTAL1 low and high, the design's input lines sampled after each; one reply.
void SampleClockLine(const HvState& st) {
  PutCommandByte(CmdHvStep);
  HvLineLow(st, HvLineXtal1);
  PutCommandByte(CmdSampleLines);
  PutCommandByte(CmdHvStep);
  HvLineHigh(st, HvLineXtal1);
  PutCommandByte(CmdSampleLines);
  ReadReply64(replyBuffer);
}

// The level at 5000 mV and the clock line sampled (the samples are not used).
bool At90S8515HvEnterProgramming(HvState& st) {
  RouteGndToPin(st.chip.gndPin);
  RouteVccToPin(st.chip.vccPin);
  SetVccVoltage(kHvWriteVccMillivolts);
  SampleClockLine(st);
  EnterFromBusRead(st);
  return true;
}

// A chip that does not follow the clock line (bit 0 of the sampled lines the same
// with XTAL1 low and high) fails the entry: errorFlag 1, VCC off, no message.
bool At90S2333HvEnterProgramming(HvState& st) {
  RouteGndToPin(st.chip.gndPin);
  RouteVccToPin(st.chip.vccPin);
  RouteGndToPin(st.chip.gndPin);
  RouteVccToPin(st.chip.vccPin);
  SetVccVoltage(kHvWriteVccMillivolts);
  SampleClockLine(st);
  if ((replyBuffer[0] & 1) == (replyBuffer[1] & 1)) {
    errorFlag = 1;
    RouteVccToPin(0);
    return false;
  }
  RouteGndToPin(st.chip.gndPin);
  SetVccVoltage(kHvWriteVccMillivolts);
  RouteVccToPin(st.chip.vccPin);
  EnterFromBusRead(st);
  return true;
}

// ---------------------------------------------------------------- steps

// One flash word, its low byte then its high byte, each with a WR pulse and WaitProgram.
void WriteFlashWord(const HvState& st, int32_t byteAddress, uint16_t word) {
  HvSetBusRead(st, false);
  HvLineHigh(st, HvLineOe);
  HvLineLow(st, HvLineBs1);
  HvLoadCommand(st, AvrCmdWriteFlash);
  HvLoadAddress(st, static_cast<uint8_t>(byteAddress >> 1));
  HvLineHigh(st, HvLineBs1);
  HvLoadAddress(st, static_cast<uint8_t>(byteAddress >> 9));
  HvLineLow(st, HvLineBs1);
  HvLoadData(st, static_cast<uint8_t>(word));
  HvPulseWr(st);
  HvWaitProgram(st);
  HvLoadData(st, static_cast<uint8_t>(word >> 8));
  HvLineHigh(st, HvLineBs1);
  HvPulseWr(st);
  HvWaitProgram(st);
}

// The lock byte of the lock mode (choice word 128): a 0 bit programs its lock bit.
uint8_t LockByte(const ModuleState& st) {
  const uint32_t mode = st.record[kLockModeWord];
  if (!st.member->fullLockModes) return mode == 1 ? 0x04 : 0x00;
  return HvLockByteOfMode(mode);
}

// ---------------------------------------------------------------- operations

void At90S8535HvErase(ModuleState& st) {
  if (st.member->eraseWaitsLong) {
    HvChipEraseCycle(st, CmdWaitLong, 1);
  } else {
    HvChipEraseCycle(st, CmdWait10ms, 2);
  }
}

// Every word, 0xFFFF words too.
void At90S8535HvWrite(ModuleState& st) {
  if (!HvEnterChecked(st)) return;
  for (int32_t a = 0; a <= st.chip.codeLast; a += 2) {
    WriteFlashWord(st, a, static_cast<uint16_t>(st.buffer[a] | st.buffer[a + 1] << 8));
    if (a % st.member->writeFlushEvery != 0) continue;
    ShowRunProgress(a);
    FlushCommands();
  }
  FlushCommands();
  ShowRunProgress(-1);
  HvPowerOff();
}

void At90S8535HvWriteConfig(ModuleState& st) {
  const uint8_t fuse = static_cast<uint8_t>(st.record[0]);
  if (!HvEnterChecked(st)) return;
  HvWriteByteCommand(st, AvrCmdWriteFuse, fuse);
  HvPowerOff();
}

// The lock bits in programming mode entered once more (a second entry that
// fails leaves no supply on); VPP, then VCC, off after it.
void At90S8535HvLock(ModuleState& st) {
  if (!HvEnterChecked(st)) return;
  if (!HvEnterAgain(st)) return;
  HvWriteByteCommand(st, AvrCmdWriteLock, LockByte(st));
  HvPowerOff();
}

void At90S8535HvReadId(ModuleState& st) { HvReadId(st, st.member->powerCheckInReadId); }

// The fuse-and-lock byte into word 0 (and its top two bits into the lock mode);
// VCC stays routed.
void At90S8535HvReadConfig(ModuleState& st) {
  if (!st.traits->enter(st)) return;
  HvSetBusRead(st, false);
  HvLineHigh(st, HvLineOe);
  HvLineLow(st, HvLineBs1);
  HvLoadCommand(st, AvrCmdReadFuseLock);
  if (st.member->readConfigSelectsHigh) HvLineHigh(st, HvLineBs1);
  HvLineLow(st, HvLineOe);
  HvSetBusRead(st, true);
  FlushCommands();
  HvSampleBus();
  HvLineHigh(st, HvLineOe);
  RouteVppToPin(0);
  ReadReply64(replyBuffer);
  const uint8_t value = replyBuffer[0];
  if (st.member->readConfigSelectsHigh) st.record[kLockModeWord] = value >> 6;
  LogLine(FormatText("Fuse=%02x", value));
  st.record[0] = value;
}

void At90S8535HvWriteData(ModuleState& st) { HvWriteDataBytes(st, true); }

// The calibration byte, stored at the address of option word 64 when it lies in
// the flash.
void AtTiny28HvReadCalibration(ModuleState& st) {
  st.traits->enter(st);
  HvReadSignatureByte(st, 0, true);
  HvPowerOff();
  ReadReply64(replyBuffer);
  const uint8_t value = replyBuffer[0];
  const uint32_t address = st.record[kCalibrationTargetWord];
  if (address >= 1 && address <= static_cast<uint32_t>(st.chip.codeLast)) {
    st.buffer[address] = value;
    LogLine(FormatText("Calibration 0x%02X saved to file buffer at:%04X", value, address));
  } else {
    LogLine(FormatText("Calibration is 0x%02X", value));
  }
  errorFlag = 0;
}

void At90S8535HvBlankCheck(ModuleState& st) { HvBlankCheck(st); }
void At90S8535HvVerify(ModuleState& st) { HvVerify(st); }
void At90S8535HvRead(ModuleState& st) { HvRead(st); }
void At90S8535HvReadData(ModuleState& st) { HvReadData(st); }

// ---------------------------------------------------------------- inits

void UseRowPins(ModuleState& st) {
  const SubTypeRow& row = Row(st);
  st.chip.vppPin = row.vppPin;
  st.chip.vccPin = row.vccPin;
  st.chip.gndPin = row.gndPin;
  st.chip.contactMask = row.contactMask;
}

// The 28-pin design with the chip at socket pins 7 to 34.
bool InitDip28(ModuleState& st) {
  UseRowPins(st);
  ShowPlacementByCode(34);
  LoadFpgaBitstream("atmega8dip28.bit");
  return true;
}

// The PLCC44 design for "*P44" or "*Q44" in the name, else the 40-pin one.
bool Init8515(ModuleState& st) {
  const bool plcc = FindDeviceNameMarker("*P44") != 0 || FindDeviceNameMarker("*Q44") != 0;
  ShowPackagePicture();
  LoadFpgaBitstream(plcc ? "at90s8515plcc44.bit" : "at90s8515dip40.bit");
  st.chip.vppPin = plcc ? 8 : 9;
  st.chip.vccPin = plcc ? 42 : 40;
  st.chip.gndPin = 20;
  st.chip.contactMask = plcc ? SocketPins(1, 9) | SocketPins(11, 20) | SocketPins(22, 31) | SocketPins(33, 42) |
                                   SocketPins(48, 48)
                             : SocketPins(1, 40);
  return true;
}

// The PLCC44 design without a contact test; on the older models (rows below 10)
// the 40-pin chip turned end for end, on the QEL7720 and later the standard way.
bool Init8535(ModuleState& st) {
  if (FindDeviceNameMarker("*P44") != 0 || FindDeviceNameMarker("*Q44") != 0) {
    LoadFpgaBitstream("at90s8535plcc44.bit");
    st.chip.vppPin = 8;
    st.chip.vccPin = 42;
    st.chip.gndPin = 10;
    st.chip.contactMask = 0;
  } else if (selectedSubType < kNewerRows) {
    ShowSocketPlacement(1, 40, 0, 1);
    LoadFpgaBitstream("at90s8535dip40.bit");
    st.chip.vppPin = 29;
    st.chip.vccPin = 30;
    st.chip.gndPin = 31;
    st.chip.contactMask = SocketPins(1, 40);
  } else {
    LoadFpgaBitstream("at90s8535dip40std.bit");
    st.chip.vppPin = 9;
    st.chip.vccPin = 10;
    st.chip.gndPin = 11;
    st.chip.contactMask = SocketPins(1, 40);
  }
  return true;
}

constexpr HvTraits MemberTraits(bool stepInBusRead, bool eepromWriteHighAlways, bool (*enter)(HvState&)) {
  return {.stepBeforeEveryLine = false,
          .stepInBusRead = stepInBusRead,
          .flushInWordRead = true,
          .waitProgramOpcode = CmdWait1ms,
          .waitProgramCount = 2,
          .latchLine = HvLinePagel,
          .bs2Line = HvLineBs2,
          .eepromReadHighAlways = false,
          .eepromWriteHighAlways = eepromWriteHighAlways,
          .signatureBusLinePlain = true,
          .signatureBs1BeforeAddress = false,
          .enter = enter};
}

const Member kAtTiny28 = {MemberTraits(true, false, At90S8535HvEnterProgramming),
                          kTiny28Rows, InitDip28, 16, true, false, false, false, kTiny28Lines, kTiny28Groups};
const Member kAt90S8515 = {MemberTraits(false, false, At90S8515HvEnterProgramming),
                           k8515Rows, Init8515, 256, true, true, true, true, k8535Lines, k8535Groups};
const Member kAt90S8535 = {MemberTraits(true, false, At90S8535HvEnterProgramming),
                           k8535Rows, Init8535, 16, true, true, true, true, k8535Lines, k8535Groups};
const Member kAt90S2333 = {MemberTraits(true, true, At90S2333HvEnterProgramming),
                           k2333Rows, InitDip28, 16, false, false, false, false, k2333Lines, k2333Groups};

InitResult At90S8535HvInit(ModuleState& st, const Member& member) {
  st.member = &member;
  st.traits = &member.traits;
  if (&member == &kAt90S8535) SubTypeOfModelHalf();
  if (selectedSubType < 0 || static_cast<size_t>(selectedSubType) >= member.rows.size()) return InitResult::Refused;
  const SubTypeRow& row = Row(st);
  if (row.codeLast <= 0) return InitResult::Refused;  // "Exit" and the empty rows
  st.chip = {.codeLast = row.codeLast, .dataLast = row.dataLast, .codeSize = row.codeLast + 1};
  member.init(st);
  RouteGndToPin(st.chip.gndPin);
  SetVccVoltage(kHvWriteVccMillivolts);
  SetVppVoltage(kHvVppMillivolts);
  return InitResult::Bound;
}

void At90S8535HvOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  HvFillDeviceOut(words, st.chip);
  EmitOptionScript(lines, st.member->lines, st.member->groups, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, At90S8535HvErase},   {OpBlank, At90S8535HvBlankCheck},       {OpWrite, At90S8535HvWrite},
    {OpVerify, At90S8535HvVerify}, {OpWriteConfig, At90S8535HvWriteConfig}, {OpLock, At90S8535HvLock},
    {OpRead, At90S8535HvRead},     {OpReadId, At90S8535HvReadId},          {OpReadConfig, At90S8535HvReadConfig},
    {OpReadData, At90S8535HvReadData}, {OpWriteData, At90S8535HvWriteData},
};
// The ATtiny28 has no EEPROM and reads its calibration byte.
constexpr ModuleOperation<ModuleState> kTiny28Operations[] = {
    {OpErase, At90S8535HvErase},   {OpBlank, At90S8535HvBlankCheck},       {OpWrite, At90S8535HvWrite},
    {OpVerify, At90S8535HvVerify}, {OpWriteConfig, At90S8535HvWriteConfig}, {OpLock, At90S8535HvLock},
    {OpRead, At90S8535HvRead},     {OpReadId, At90S8535HvReadId},          {OpReadConfig, At90S8535HvReadConfig},
    {OpReadCalibration, AtTiny28HvReadCalibration},
};

ModuleState stateTiny28, state8515, state8535, state2333;

constexpr ModuleDefinition<ModuleState> kAtTiny28Hv = {
    "AtTiny28Hv", &stateTiny28, [](ModuleState& st) { return At90S8535HvInit(st, kAtTiny28); },
    At90S8535HvOptions, kTiny28Lines, kTiny28Operations,
};
constexpr ModuleDefinition<ModuleState> kAt90S8515Hv = {
    "At90S8515Hv", &state8515, [](ModuleState& st) { return At90S8535HvInit(st, kAt90S8515); },
    At90S8535HvOptions, k8535Lines, kOperations,
};
constexpr ModuleDefinition<ModuleState> kAt90S8535Hv = {
    "At90S8535Hv", &state8535, [](ModuleState& st) { return At90S8535HvInit(st, kAt90S8535); },
    At90S8535HvOptions, k8535Lines, kOperations,
};
constexpr ModuleDefinition<ModuleState> kAt90S2333Hv = {
    "At90S2333Hv", &state2333, [](ModuleState& st) { return At90S8535HvInit(st, kAt90S2333); },
    At90S8535HvOptions, k2333Lines, kOperations,
};

const bool registered = RegisterModule(kAtTiny28Hv, AtTiny28HvCommand, RowNames(kTiny28Rows)) &&
                        RegisterModule(kAt90S8515Hv, At90S8515HvCommand, RowNames(k8515Rows)) &&
                        RegisterModule(kAt90S8535Hv, At90S8535HvCommand, RowNamesOfHalves(k8535Rows, kNewerRows)) &&
                        RegisterModule(kAt90S2333Hv, At90S2333HvCommand, RowNames(k2333Rows));

}  // namespace

int32_t AtTiny28HvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAtTiny28Hv, code, buffer, record, lines);
}

int32_t At90S8515HvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAt90S8515Hv, code, buffer, record, lines);
}

int32_t At90S8535HvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAt90S8535Hv, code, buffer, record, lines);
}

int32_t At90S2333HvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAt90S2333Hv, code, buffer, record, lines);
}
