// AtMega162Hv and AtMega161Hv: the ATmega161, ATmega162 and ATmega163 in
// high-voltage parallel mode, one engine with a trait row each. Device-line
// keywords "ATMEGA162" and "ATMEGA161".
//
// The protocol of the family on the 40-pin and PLCC44 designs of the AT90S8515,
// which want a step command before every control-line write (and one more before
// the bus direction); the flash word read sends nothing by itself. AtMega162Hv
// keeps all four fuse and lock bytes in configuration word 0 and runs at
// 5000 mV; AtMega161Hv handles one fuse byte and the lock byte and switches
// between its reading and writing levels per operation. Neither reads a
// calibration byte nor compares a signature.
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

struct SubTypeRow {
  const char* name;
  int32_t vppMillivolts;
  int32_t vppPin, vccPin, gndPin;
  int32_t codeLast, dataLast, flashPage;
  uint64_t contactMask;
};

// The init replaces the pins and the mask by package.
constexpr SubTypeRow kTypeRows[] = {
    {"Exit", 0, 0, 0, 0, 0, 0, 0, 0},
    {"1: ATmega161 8kx16", 12000, 9, 40, 20, 0x3FFF, 0x1FF, 128, SocketPins(1, 40)},
    {"2: ATmega162 8kx16", 12000, 9, 40, 20, 0x3FFF, 0x1FF, 128, SocketPins(1, 40)},
    {"3: ATmega163 8kx16", 12000, 29, 30, 31, 0x3FFF, 0x1FF, 128, SocketPins(1, 40)},
};

const char* const kGeneralLines[] = {
    "$Fonc:",   "21 Erase",  "22 Blank", "23 Write", "24 Verify", "32 WrData",
    "25 WrFuse", "26 Security", "$DisTool:", "30,",  "$end",
};

const char* const kGroups162[] = {
    "0: only one",
    "n=CKSEL0,v=0,a=0,b=0",
    "n=CKSEL1,v=1,a=0,b=1",
    "n=CKSEL2,v=0,a=0,b=2",
    "n=CKSEL3,v=0,a=0,b=3",
    "n=SUT0,v=0,a=0,b=4",
    "n=SUT1,v=1,a=0,b=5",
    "n=CKOUT,v=1,a=0,b=6",
    "n=CKDIV8,v=1,a=0,b=7",
    "n=BOOTRST,v=1,a=0,b=8",
    "n=BOOTSZ0,v=0,a=0,b=9",
    "n=BOOTSZ1,v=0,a=0,b=10",
    "n=EESAVE,v=1,a=0,b=11",
    "n=WDTON,v=1,a=0,b=12",
    "n=SPIEN(ISP),v=0,a=0,b=13,0=En ISP,1=No ISP",
    "n=JTAGEN,v=0,a=0,b=14",
    "n=OCDEN,v=1,a=0,b=15",
    "n=BODLEVER0,v=1,a=0,b=17",
    "n=BODLEVER1,v=1,a=0,b=18",
    "n=BODLEVER2,v=1,a=0,b=19",
    "n=M161C,v=1,a=0,b=20",
    "n=LB1,v=0,a=0,b=24",
    "n=LB2,v=0,a=0,b=25",
    "n=BLB01,v=0,a=0,b=26",
    "n=BLB02,v=0,a=0,b=27",
    "n=BLB11,v=0,a=0,b=28",
    "n=BLB12,v=0,a=0,b=29",
    "$end",
};
const char* const kGroups161[] = {
    "0: (只有一种类型)",
    "n=LB1,v=0,a=1,b=0",
    "n=LB2,v=0,a=1,b=1",
    "n=BLB01,v=0,a=1,b=2",
    "n=BLB02,v=0,a=1,b=3",
    "n=BLB11,v=0,a=1,b=4",
    "n=BLB12,v=0,a=1,b=5",
    "n=CKSEL0,v=0,a=0,b=0",
    "n=CKSEL1,v=1,a=0,b=1",
    "n=CKSEL2,v=0,a=0,b=2",
    "n=SUT,v=1,a=0,b=4",
    "n=SPIEN(ISP),v=0,a=0,b=5,0=En ISP,1=No ISP",
    "n=BOOTRST,v=1,a=0,b=6",
    "$end",
};

struct Member;

struct ModuleState : HvState {
  const Member* member = nullptr;
};

// What AtMega161Hv does otherwise.
struct Member {
  const char* name;
  HvTraits traits;
  bool switchesLevels;  // the reading level for reads, the writing level for writes
  int32_t lockWord;     // the option word whose low byte, or top byte (24), Lock writes
  int32_t lockShift;
  void (*writeConfig)(ModuleState& st);
  void (*readConfig)(ModuleState& st);
  ScriptTable groups;
};

// ---------------------------------------------------------------- steps

// The idle levels with line 8 low, VCC, VPP and a 10 ms wait; sent at once. GND
// stays routed from the init; XTAL1 is not pulsed.
bool AtMega162HvEnterProgramming(HvState& st) {
  HvSetBusRead(st, false);
  PutCommandByte(CmdHvStep);
  HvSetIdleLevels(st, true, HvIdleTail::Bs2);
  RouteVccToPin(st.chip.vccPin);
  PutCommandByte(CmdWait1ms);
  RouteVppToPin(st.chip.vppPin);
  PutCommandByte(CmdHvStep);
  PutCommandByte(CmdWait10ms);
  FlushCommands();
  return true;
}

// The level an operation of AtMega161Hv applies right after its entry.
void ReadingLevel(const ModuleState& st) {
  if (st.member->switchesLevels) SetVccVoltage(st.readVccMillivolts);
}
void WritingLevel(const ModuleState& st) {
  if (st.member->switchesLevels) SetVccVoltage(st.writeVccMillivolts);
}

bool EnterAtLevel(ModuleState& st, void (*level)(const ModuleState&)) {
  AtMega162HvEnterProgramming(st);
  level(st);
  return CheckPowerGood();
}

// ---------------------------------------------------------------- operations

// The signature is read (and not used) before the chip erase.
void AtMega162HvErase(ModuleState& st) {
  AtMega162HvEnterProgramming(st);
  RouteVppToPin(st.chip.vppPin);
  WritingLevel(st);
  if (!CheckPowerGood()) return;
  HvSetBusRead(st, false);
  HvLineHigh(st, HvLineOe);
  for (int32_t i = 0; i < 3; ++i) HvReadSignatureByte(st, i);
  ReadReply64(replyBuffer);
  HvChipErase(st);
  PutCommandByte(CmdWaitLong);
  HvLineLow(st, HvLineOe);
  HvPowerOff();
}

void AtMega162HvBlankCheck(ModuleState& st) {
  if (EnterAtLevel(st, ReadingLevel)) HvCompareFlash(st, 64, 64, nullptr);
}

void AtMega162HvVerify(ModuleState& st) {
  if (EnterAtLevel(st, ReadingLevel)) HvCompareFlash(st, 32, 32, st.buffer);
}

void AtMega162HvRead(ModuleState& st) {
  if (EnterAtLevel(st, ReadingLevel)) HvReadFlash(st);
}

// 30 ms a page; AtMega161Hv goes back to its reading level before power off.
void AtMega162HvWrite(ModuleState& st) {
  if (!EnterAtLevel(st, WritingLevel)) return;
  HvWriteFlashPages(st, 30);
  ReadingLevel(st);
  HvPowerOff();
}

void AtMega162HvLock(ModuleState& st) {
  const uint8_t lock = static_cast<uint8_t>(st.record[st.member->lockWord] >> st.member->lockShift);
  HvLockTwice(st, lock, st.member->switchesLevels ? st.writeVccMillivolts : 0);
}

void AtMega162HvReadId(ModuleState& st) { HvReadId(st, true); }

void AtMega162HvReadData(ModuleState& st) { HvReadData(st); }

// Byte by byte, both address bytes each; no read-back, no progress.
void AtMega162HvWriteData(ModuleState& st) {
  if (!EnterAtLevel(st, WritingLevel)) return;
  HvWriteEepromBytes(st, false);
  HvPowerOff();
}

void AtMega162HvWriteConfig(ModuleState& st) { st.member->writeConfig(st); }
void AtMega162HvReadConfig(ModuleState& st) { st.member->readConfig(st); }

// The three fuse bytes of word 0 (bits 0..7, 8..15, 16..23), each in a power
// cycle of its own; the third without a power check.
void AtMega162HvWriteFuses(ModuleState& st) {
  const uint32_t value = st.record[0];
  if (!HvEnterChecked(st)) return;
  HvFuseWriteCycleBody(st, static_cast<uint8_t>(value), {{HvLineBs2, false}, {HvLineBs1, false}});
  HvPowerOff();
  if (!HvEnterChecked(st)) return;
  HvFuseWriteCycleBody(st, static_cast<uint8_t>(value >> 8), {{HvLineBs2, false}, {HvLineBs1, true}});
  HvPowerOff();
  AtMega162HvEnterProgramming(st);
  HvSetBusRead(st, false);
  HvLineHigh(st, HvLineOe);
  HvFuseWrite(st, static_cast<uint8_t>(value >> 16), {{HvLineBs1, false}, {HvLineBs2, true}});
  HvWaitProgram(st);
  PutCommandByte(CmdWaitLong);
  HvLineLow(st, HvLineOe);
  HvLineLow(st, HvLineBs2);
  HvPowerOff();
}

// Fuse low, fuse high, lock and extended fuse packed into word 0.
void AtMega162HvReadFuses(ModuleState& st) {
  AtMega162HvEnterProgramming(st);
  HvReadFuseBytes(st, {kReadFuseLow, kReadFuseHigh, kReadLock, kReadFuseExtended}, false, true);
  const uint8_t low = replyBuffer[0], high = replyBuffer[1], lock = replyBuffer[2], extended = replyBuffer[3];
  LogLine(FormatText("Fuse low=%02x,Fuse Hi=%02x,Lock=%02x,Ext Fuse=%02x", low, high, lock, extended));
  st.record[0] = low | high << 8 | extended << 16 | static_cast<uint32_t>(lock) << 24;
}

// The one fuse byte of word 0 in one power cycle at the writing level.
void AtMega161HvWriteFuse(ModuleState& st) {
  if (!EnterAtLevel(st, WritingLevel)) return;
  HvFuseWriteCycleBody(st, static_cast<uint8_t>(st.record[0]), {{HvLineBs2, false}, {HvLineBs1, false}});
  HvPowerOff();
}

// The fuse byte into word 0, the lock byte into word 1.
void AtMega161HvReadFuses(ModuleState& st) {
  AtMega162HvEnterProgramming(st);
  ReadingLevel(st);
  HvReadFuseBytes(st, {kReadFuseLow, kReadLock}, false, true);
  LogLine(FormatText("Fuse=%02x,Lock=%02x", replyBuffer[0], replyBuffer[1]));
  st.record[0] = replyBuffer[0];
  st.record[1] = replyBuffer[1];
}

constexpr HvTraits MemberTraits(uint8_t waitOpcode, int32_t waitCount) {
  return {.stepBeforeEveryLine = true,
          .stepInBusRead = true,
          .flushInWordRead = false,
          .waitProgramOpcode = waitOpcode,
          .waitProgramCount = waitCount,
          .latchLine = HvLinePagel,
          .bs2Line = HvLineBs2,
          .eepromReadHighAlways = true,
          .eepromWriteHighAlways = true,
          .signatureBusLinePlain = false,
          .signatureBs1BeforeAddress = false,
          .enter = AtMega162HvEnterProgramming};
}

const Member kAtMega162 = {"AtMega162Hv", MemberTraits(CmdWait10ms, 2), false, 0, 24, AtMega162HvWriteFuses,
                           AtMega162HvReadFuses, kGroups162};
const Member kAtMega161 = {"AtMega161Hv", MemberTraits(CmdWait1ms, 4), true, 1, 0, AtMega161HvWriteFuse,
                           AtMega161HvReadFuses, kGroups161};

// ---------------------------------------------------------------- init and emitter

// The 44-pin chips ("*P44", "*Q44" in the name) on the PLCC44 design, any other
// on the 40-pin one; GND at socket pin 20 in both.
InitResult AtMega162HvInit(ModuleState& st, const Member& member) {
  st.member = &member;
  st.traits = &member.traits;
  const SubTypeRow* row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (row == nullptr || row->flashPage <= 0) return InitResult::Refused;
  const bool plcc = FindDeviceNameMarker("*P44") != 0 || FindDeviceNameMarker("*Q44") != 0;
  st.chip = {.vppPin = plcc ? 8 : 9,
             .vccPin = plcc ? 42 : 40,
             .gndPin = 20,
             .codeLast = row->codeLast,
             .dataLast = row->dataLast,
             .flashPage = row->flashPage,
             .contactMask = plcc ? SocketPins(1, 9) | SocketPins(11, 20) | SocketPins(22, 31) | SocketPins(33, 42) |
                                       SocketPins(48, 48)
                                 : SocketPins(1, 40),
             .codeSize = row->codeLast + 1};
  ShowPackagePicture();
  LoadFpgaBitstream(plcc ? "at90s8515plcc44.bit" : "at90s8515dip40.bit");
  RouteGndToPin(st.chip.gndPin);
  st.writeVccMillivolts = kHvWriteVccMillivolts;
  st.readVccMillivolts = kHvReadVccMillivolts;
  SetVccVoltage(kHvWriteVccMillivolts);
  SetVppVoltage(kHvVppMillivolts);
  return InitResult::Bound;
}

void AtMega162HvOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  HvFillDeviceOut(words, st.chip);
  EmitOptionScript(lines, kGeneralLines, st.member->groups, ConfigGroupOfDevice());
}

// No calibration read: code 30 does nothing.
constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, AtMega162HvErase},
    {OpBlank, AtMega162HvBlankCheck},
    {OpWrite, AtMega162HvWrite},
    {OpVerify, AtMega162HvVerify},
    {OpWriteConfig, AtMega162HvWriteConfig},
    {OpLock, AtMega162HvLock},
    {OpRead, AtMega162HvRead},
    {OpReadId, AtMega162HvReadId},
    {OpReadConfig, AtMega162HvReadConfig},
    {OpReadData, AtMega162HvReadData},
    {OpWriteData, AtMega162HvWriteData},
};

ModuleState state162;
ModuleState state161;

constexpr ModuleDefinition<ModuleState> kAtMega162Hv = {
    "AtMega162Hv", &state162, [](ModuleState& st) { return AtMega162HvInit(st, kAtMega162); },
    AtMega162HvOptions, kGeneralLines, kOperations,
};
constexpr ModuleDefinition<ModuleState> kAtMega161Hv = {
    "AtMega161Hv", &state161, [](ModuleState& st) { return AtMega162HvInit(st, kAtMega161); },
    AtMega162HvOptions, kGeneralLines, kOperations,
};

const bool registered162 = RegisterModule(kAtMega162Hv, AtMega162HvCommand, RowNames(kTypeRows));
const bool registered161 = RegisterModule(kAtMega161Hv, AtMega161HvCommand, RowNames(kTypeRows));

}  // namespace

int32_t AtMega162HvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAtMega162Hv, code, buffer, record, lines);
}

int32_t AtMega161HvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAtMega161Hv, code, buffer, record, lines);
}
