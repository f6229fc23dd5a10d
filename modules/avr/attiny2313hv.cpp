// AtTiny2313Hv: the ATtiny2313 in high-voltage parallel mode. Device-line keyword
// "ATTINY2313".
//
// The protocol of the family on the 20-pin design, where the chip's PAGEL shares
// line 4 with BS1 and its BS2 shares line 6 with XA1: a loaded word or byte is
// latched by line 4 going high and low, and line 6 selects the second fuse byte.
// WR stays low until VPP is on. It checks no signature and runs at 5000 mV.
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
  int32_t codeLast, dataLast, eepromPage, flashPage;
  uint64_t contactMask;
};

constexpr SubTypeRow kTypeRows[] = {
    {"Exit", nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"1: Atiny2313", "atiny2313dip20.bit", 12000, 11, 30, 20, 0x7FF, 0x7F, 4, 32, SocketPins(11, 30)},
};

HvState state;

const char* const kGeneralLines[] = {
    "$Fonc:",    "30 RdCalibrate", "21 Erase",  "22 Blank",    "23 Write", "24 Verify",
    "32 WrData", "25 WrFuse",      "26 Security", "$DisTool:", "",
    "$Radio1:01,CKSEL(振荡方式)",
    "Ext Clock(外部提供)", "1.???",         "2.Int RC 4M",   "3.???",         "4.Int RC 8M",
    "5.???",              "6.WTD 128K",    "7.???",         "8,Ext Cry/Cer", "9,Ext Cry/Cer",
    "a,Ext Cry/Cer",      "b,Ext Cry/Cer", "c,Ext Cry/Cer", "d,Ext Cry/Cer", "e,Ext Cry/Cer",
    "f,Ext Cry/Cer",
    kHvCalibrationTitle,  "Copy Calibrate 4M to:", "0FFFFF", "Copy Calibrate 8M to:", "0FFFFF",
    "$end",
};

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=LB1,v=0,a=3,b=0",
    "n=LB2,v=0,a=3,b=1",
    "n=CKSEL0,v=0,a=0,b=0,c=1,m=0x01",
    "n=CKSEL1,v=0,a=0,b=1,c=1,m=0x02",
    "n=CKSEL2,v=1,a=0,b=2,c=1,m=0x04",
    "n=CKSEL3,v=0,a=0,b=3,c=1,m=0x08",
    "n=SUT0,v=0,a=0,b=4",
    "n=SUT1,v=1,a=0,b=5",
    "n=CKOUT,v=1,a=0,b=6",
    "n=CKDIV8,v=1,a=0,b=7",
    "n=RSTDISBL,v=1,a=1,b=0",
    "n=BOTLEVELR0,v=1,a=1,b=1",
    "n=BOTLEVELR1,v=1,a=1,b=2",
    "n=BOTLEVELR2,v=1,a=1,b=3",
    "n=WDTON,v=1,a=1,b=4",
    "n=SPIEN,v=0,a=1,b=5",
    "n=EESAVE,v=1,a=1,b=6",
    "n=DWEN,v=1,a=1,b=7",
    "n=SELFPRGEN,v=1,a=2,b=0",
    "$end",
};

// Option words: 0, 1, 2 the fuse bytes, 3 the lock byte; 64, 65 calibration addresses.
constexpr int32_t kLockWord = 3;
constexpr uint8_t kLatchLine = HvLineBs1;  // PAGEL on this chip
constexpr uint8_t kBs2Line = HvLineXa1;    // BS2 on this chip
const char* const kCalibrationNames[] = {"4MHz", "8MHz"};

// ---------------------------------------------------------------- steps

// GND and VCC routed twice, the idle levels with WR low, VPP, the reset level,
// then WR high; sent at once.
bool AtTiny2313HvEnterProgramming(HvState& st) {
  for (int i = 0; i < 2; ++i) {
    RouteGndToPin(st.chip.gndPin);
    RouteVccToPin(st.chip.vccPin);
  }
  PutCommandByte(CmdWait100us);
  HvSetBusRead(st, false);
  PutCommandByte(CmdHvStep);
  HvSetIdleLevels(st, false, HvIdleTail::Bs2AndLatch);
  PutCommandByte(CmdWait100us);
  RouteVppToPin(st.chip.vppPin);
  PutCommandByte(CmdHvStep);
  HvLineHigh(st, HvLineResetLevel);
  PutCommandByte(CmdWait1ms);
  HvLineHigh(st, HvLineWr);
  FlushCommands();
  return true;
}

constexpr HvTraits kTraits = {
    .stepBeforeEveryLine = false,
    .stepInBusRead = false,
    .flushInWordRead = true,
    .waitProgramOpcode = CmdWait1ms,
    .waitProgramCount = 4,
    .latchLine = kLatchLine,
    .bs2Line = kBs2Line,
    .eepromReadHighAlways = true,
    .eepromWriteHighAlways = true,
    .signatureBusLinePlain = false,
    .signatureBs1BeforeAddress = true,
    .enter = AtTiny2313HvEnterProgramming,
};

// ---------------------------------------------------------------- operations

void AtTiny2313HvErase(HvState& st) { HvChipEraseCycle(st, CmdWaitLong, 1); }

void AtTiny2313HvWrite(HvState& st) { HvWriteFlash(st, 10); }

// The three fuse bytes of words 0, 1 and 2 in one power cycle, whatever the device line says.
void AtTiny2313HvWriteConfig(HvState& st) {
  if (!HvEnterChecked(st)) return;
  PutCommandByte(CmdWaitLong);
  HvLineHigh(st, HvLineWr);
  HvLineHigh(st, HvLineOe);
  HvFuseWrite(st, static_cast<uint8_t>(st.record[0]), {{kBs2Line, false}, {HvLineBs1, false}, {HvLineWr, true}});
  HvWaitProgram(st);
  PutCommandByte(CmdWaitLong);
  HvLineHigh(st, HvLineOe);
  HvFuseWrite(st, static_cast<uint8_t>(st.record[1]), {{kBs2Line, false}, {HvLineBs1, true}});
  HvWaitProgram(st);
  HvLineLow(st, HvLineBs1);
  PutCommandByte(CmdWaitLong);
  HvFuseWrite(st, static_cast<uint8_t>(st.record[2]), {{kBs2Line, true}, {HvLineBs1, false}});
  HvWaitProgram(st);
  HvPowerOff();
}

void AtTiny2313HvLock(HvState& st) { HvLock(st, static_cast<uint8_t>(st.record[kLockWord])); }

void AtTiny2313HvReadId(HvState& st) { HvReadId(st, false); }

// Fuse low, fuse high, extended fuse and lock into option words 0 to 3.
void AtTiny2313HvReadConfig(HvState& st) {
  AtTiny2313HvEnterProgramming(st);
  HvReadFuseBytes(st, {kReadFuseLow, kReadFuseHigh, kReadFuseExtended, kReadLock}, true, true);
  LogLine(FormatText("Fuse low=%02x,Fuse Hi=%02x,Fuse Ext=%02x,Lock=%02x", replyBuffer[0], replyBuffer[1],
                     replyBuffer[2], replyBuffer[3]));
  for (int32_t word = 0; word < 4; ++word) st.record[word] = replyBuffer[word];
}

// The calibration bytes of 4 and 8 MHz, copied to the addresses of words 64 and 65.
void AtTiny2313HvReadCalibration(HvState& st) {
  if (!HvReadCalibrationCycles(st, 2, true)) return;
  const uint8_t bytes[2] = {replyBuffer[0], replyBuffer[1]};
  LogLine(FormatText("Read calibration:  4M=0x%02X, 8M=0x%02X", bytes[0], bytes[1]));
  for (int32_t i = 0; i < 2; ++i) HvCopyCalibration(st, bytes[i], kCalibrationTargetWord + i, kCalibrationNames[i]);
  errorFlag = 0;
}

void AtTiny2313HvWriteData(HvState& st) {
  if (!HvEnterChecked(st)) return;
  HvWriteEepromPages(st, 10, true, false, 1);
  ShowRunProgress(st.chip.dataLast);
  HvPowerOff();
}

// ---------------------------------------------------------------- init and emitter

InitResult AtTiny2313HvInit(HvState& st) {
  st.traits = &kTraits;
  const SubTypeRow* row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (row == nullptr || row->design == nullptr) return InitResult::Refused;
  st.chip = {.vppPin = row->vppPin,
             .vccPin = row->vccPin,
             .gndPin = row->gndPin,
             .codeLast = row->codeLast,
             .dataLast = row->dataLast,
             .flashPage = row->flashPage,
             .eepromPage = row->eepromPage,
             .contactMask = row->contactMask,
             .codeSize = row->codeLast + 1};
  LoadFpgaBitstream(row->design);
  RouteGndToPin(st.chip.gndPin);
  SetVccVoltage(kHvWriteVccMillivolts);
  SetVppVoltage(kHvVppMillivolts);
  ShowPlacementByCode(30);
  return InitResult::Bound;
}

void AtTiny2313HvOptions(HvState& st, uint32_t* words, ScriptLines* lines) {
  HvFillDeviceOut(words, st.chip);
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleOperation<HvState> kOperations[] = {
    {OpErase, AtTiny2313HvErase},
    {OpBlank, HvBlankCheck},
    {OpWrite, AtTiny2313HvWrite},
    {OpVerify, HvVerify},
    {OpWriteConfig, AtTiny2313HvWriteConfig},
    {OpLock, AtTiny2313HvLock},
    {OpRead, HvRead},
    {OpReadId, AtTiny2313HvReadId},
    {OpReadConfig, AtTiny2313HvReadConfig},
    {OpReadCalibration, AtTiny2313HvReadCalibration},
    {OpReadData, HvReadData},
    {OpWriteData, AtTiny2313HvWriteData},
};

constexpr ModuleDefinition<HvState> kAtTiny2313Hv = {
    "AtTiny2313Hv", &state, AtTiny2313HvInit, AtTiny2313HvOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kAtTiny2313Hv, AtTiny2313HvCommand, RowNames(kTypeRows));

}  // namespace

int32_t AtTiny2313HvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAtTiny2313Hv, code, buffer, record, lines);
}
