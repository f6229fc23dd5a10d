// AtMega163Hv: the ATmega163 in high-voltage parallel mode. Device-line keyword
// "ATMEGA163".
//
// The protocol of the family on a design that wants a step command before every
// control-line write (and one more before the bus direction); the flash word read
// sends nothing by itself: a block of word reads goes out with its reply. The
// QEL7720 and later hold the 40-pin chip the standard way (rows 10 and up, the
// sub-type raised by 10); the older models turned end for end. It runs at 4400 mV
// until a Verify raises the level to 5000 mV.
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
  const char* design;
  int32_t vppMillivolts;
  int32_t vppPin, vccPin, gndPin;
  int32_t codeLast, dataLast, flashPage;
  uint64_t contactMask;
};

// Rows 3 and 13 only: the older models' and the QEL7720's.
constexpr SubTypeRow kTypeRows[] = {
    {"Exit", nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
    {"", nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
    {"", nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
    {"  ATmega163 8kx16", "at90s8535dip40.bit", 12000, 29, 30, 31, 0x3FFF, 0x1FF, 128, SocketPins(1, 40)},
    {"", nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
    {"", nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
    {"", nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
    {"", nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
    {"", nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
    {"", nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
    {"", nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
    {"", nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
    {"", nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
    {"  ATmega163 8kx16", "at90s8535dip40std.bit", 12000, 9, 10, 11, 0x3FFF, 0x1FF, 128, SocketPins(1, 40)},
};

// The sub-type a row of the QEL7720 and later has more than the older models'.
constexpr int32_t kNewerRows = 10;

HvState state;

const char* const kGeneralLines[] = {
    "$Fonc:",    "30 RdCalibrate", "21 Erase",  "22 Blank",    "23 Write", "24 Verify",
    "32 WrData", "25 WrFuse",      "26 Security", "$DisTool:", " ",
    "$Radio1:01,CKSEL(振荡方式)",
    "Ext Clock(外部提供)",  "Ext Clock(外部提供)",  "2.Int RC(内部RC)",     "3.Int RC(内部RC)",
    "4.Int RC(内部RC)",     "5.Ext RC(外部RC)",     "6.Ext RC(外部RC)",     "7.Ext RC(外部RC)",
    "8.Ext Low-Crystal",    "9.Ext Low-Crystal",    "a.Ext Cr/Ce(外部晶陶)", "b.Ext Cr/Ce(外部晶陶)",
    "c.Ext Cr/Ce(外部晶陶)", "d.Ext Cr/Ce(外部晶陶)", "e.Ext Cr/Ce(外部晶陶)", "f.Ext Cr/Ce(外部晶陶)",
    kHvCalibrationTitle,    "Copy Calibrate to:",   "0FFFFF",
    "$end",
};

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=CKSEL0,v=1,a=0,b=0,c=1,m=0x01",
    "n=CKSEL1,v=0,a=0,b=1,c=1,m=0x02",
    "n=CKSEL2,v=0,a=0,b=2,c=1,m=0x04",
    "n=CKSEL3,v=0,a=0,b=3,c=1,m=0x08",
    "n=SPIEN(ISP),v=0,a=0,b=5,0=En ISP,1=No ISP",
    "n=BODEN,v=1,a=0,b=6",
    "n=BODLEV,v=1,a=0,b=7",
    "n=BOOTRST,v=1,a=1,b=0",
    "n=BOOTSZ0,v=0,a=1,b=1",
    "n=BOOTSZ1,v=0,a=1,b=2",
    "n=LB1,v=0,a=2,b=0",
    "n=LB2,v=0,a=2,b=1",
    "n=BLB01,v=0,a=2,b=2",
    "n=BLB02,v=0,a=2,b=3",
    "n=BLB11,v=0,a=2,b=4",
    "n=BLB12,v=0,a=2,b=5",
    "$end",
};

// Option words: 0 fuse low, 1 fuse high, 2 the lock byte; 64 the calibration address.
constexpr int32_t kLockWord = 2;

// ---------------------------------------------------------------- steps

// GND and VCC routed twice, the idle levels (no PAGEL, no XTAL1 pulses), VPP, the
// reset level and the long wait; sent at once.
bool AtMega163HvEnterProgramming(HvState& st) {
  for (int i = 0; i < 2; ++i) {
    RouteGndToPin(st.chip.gndPin);
    RouteVccToPin(st.chip.vccPin);
  }
  HvSetBusRead(st, false);
  PutCommandByte(CmdHvStep);
  HvSetIdleLevels(st, true, HvIdleTail::Bs2);
  PutCommandByte(CmdWait100us);
  RouteVppToPin(st.chip.vppPin);
  PutCommandByte(CmdHvStep);
  HvLineHigh(st, HvLineResetLevel);
  PutCommandByte(CmdWaitLong);
  FlushCommands();
  return true;
}

constexpr HvTraits kTraits = {
    .stepBeforeEveryLine = true,
    .stepInBusRead = true,
    .flushInWordRead = false,
    .waitProgramOpcode = CmdWait1ms,
    .waitProgramCount = 4,
    .latchLine = HvLinePagel,
    .bs2Line = HvLineBs2,
    .eepromReadHighAlways = false,
    .eepromWriteHighAlways = false,
    .signatureBusLinePlain = false,
    .signatureBs1BeforeAddress = false,
    .enter = AtMega163HvEnterProgramming,
};

// ---------------------------------------------------------------- operations

void AtMega163HvErase(HvState& st) { HvChipEraseCycle(st, CmdWaitLong, 1); }

// Verify raises the level to 5000 mV, where it stays.
void AtMega163HvVerify(HvState& st) {
  if (!HvEnterChecked(st)) return;
  SetVccVoltage(kHvWriteVccMillivolts);
  HvCompareFlash(st, 32, 32, st.buffer);
}

void AtMega163HvWrite(HvState& st) { HvWriteFlash(st, 60); }

// Fuse low (word 0) and fuse high (word 1), each in a power cycle of its own.
void AtMega163HvWriteConfig(HvState& st) {
  if (!HvEnterChecked(st)) return;
  HvFuseWriteCycleBody(st, static_cast<uint8_t>(st.record[0]), {{HvLineBs2, false}, {HvLineBs1, false}});
  HvPowerOff();
  if (!HvEnterChecked(st)) return;
  HvFuseWriteCycleBody(st, static_cast<uint8_t>(st.record[1]), {{HvLineBs2, false}, {HvLineBs1, true}});
  HvPowerOff();
}

void AtMega163HvLock(HvState& st) { HvLockTwice(st, static_cast<uint8_t>(st.record[kLockWord])); }

void AtMega163HvReadId(HvState& st) { HvReadId(st, true); }

void AtMega163HvReadConfig(HvState& st) {
  AtMega163HvEnterProgramming(st);
  HvReadFuseBytes(st, {kReadFuseLow, kReadFuseHigh, kReadLock}, false, false);
  LogLine(FormatText("Fuse low=%02x,Fuse Hi=%02x,Lock=%02x", replyBuffer[0], replyBuffer[1], replyBuffer[2]));
  st.record[0] = replyBuffer[0];
  st.record[1] = replyBuffer[1];
  st.record[kLockWord] = replyBuffer[2];
}

// Calibration byte 0, copied to the address of option word 64.
void AtMega163HvReadCalibration(HvState& st) {
  if (!HvReadCalibrationCycles(st, 1, false)) return;
  const uint8_t value = replyBuffer[0];
  LogLine(FormatText("Read calibration:  0x%02X", value));
  HvCopyCalibration(st, value, kCalibrationTargetWord, nullptr);
  errorFlag = 0;
}

void AtMega163HvWriteData(HvState& st) { HvWriteDataBytes(st, true); }

// ---------------------------------------------------------------- init and emitter

InitResult AtMega163HvInit(HvState& st) {
  st.traits = &kTraits;
  const SubTypeRow* row = SubTypeRowAt(kTypeRows, SubTypeOfModelHalf());
  if (row == nullptr || row->design == nullptr) return InitResult::Refused;
  st.chip = {.vppPin = row->vppPin,
             .vccPin = row->vccPin,
             .gndPin = row->gndPin,
             .codeLast = row->codeLast,
             .dataLast = row->dataLast,
             .flashPage = row->flashPage,
             .contactMask = row->contactMask,
             .codeSize = row->codeLast + 1};
  LoadFpgaBitstream(row->design);
  if (selectedSubType >= kNewerRows) {
    ShowPlacementByCode(40);
  } else {
    ShowSocketPlacement(1, 40, 0, 1);
  }
  RouteGndToPin(st.chip.gndPin);
  SetVccVoltage(kHvReadVccMillivolts);
  SetVppVoltage(kHvVppMillivolts);
  return InitResult::Bound;
}

void AtMega163HvOptions(HvState& st, uint32_t* words, ScriptLines* lines) {
  HvFillDeviceOut(words, st.chip);
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleOperation<HvState> kOperations[] = {
    {OpErase, AtMega163HvErase},
    {OpBlank, HvBlankCheck},
    {OpWrite, AtMega163HvWrite},
    {OpVerify, AtMega163HvVerify},
    {OpWriteConfig, AtMega163HvWriteConfig},
    {OpLock, AtMega163HvLock},
    {OpRead, HvRead},
    {OpReadId, AtMega163HvReadId},
    {OpReadConfig, AtMega163HvReadConfig},
    {OpReadCalibration, AtMega163HvReadCalibration},
    {OpReadData, HvReadData},
    {OpWriteData, AtMega163HvWriteData},
};

constexpr ModuleDefinition<HvState> kAtMega163Hv = {
    "AtMega163Hv", &state, AtMega163HvInit, AtMega163HvOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kAtMega163Hv, AtMega163HvCommand, RowNamesOfHalves(kTypeRows, kNewerRows));

}  // namespace

int32_t AtMega163HvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAtMega163Hv, code, buffer, record, lines);
}
