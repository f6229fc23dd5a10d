// AtMegaHv: the ATmega8, 16, 32, 64 and 128 and the AT90S8515 and 8535 in
// high-voltage parallel mode. Device-line keyword "ATMEGAX".
//
// The older relative of AvrHv on the same protocol: its chips come from its rows,
// with sizes and the package ("pkg=") from the device line; the VCC level is the
// device line's "vcc=", set by the init and kept by every operation. It checks no
// signature; Blank and Verify read the whole flash. Every operation is one or more
// power cycles: the entry (which sends nothing by itself), the stream, VPP and VCC
// off.
#include <algorithm>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/avr/avr_entries.h"
#include "modules/avr/avr_hv.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"

namespace {

using namespace avr;

constexpr uint64_t kMask8515 =
    SocketPins(1, 8) | SocketPins(12, 17) | SocketPins(19, 20) | SocketPins(41, 41) | SocketPins(48, 48);

constexpr HvPackageRow kTypeRows[] = {
    {"Exit", 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"1: ATmega8 4kx16", 12000, 7, 13, 14, 0x1FFF, 0x1FF, 4, 64, SocketPins(7, 34)},
    {"2: ATmega16 8kx16", 12000, 29, 30, 31, 0x3FFF, 0x1FF, 4, 128, SocketPins(1, 40)},
    {"3: ATmega32 16kx16", 12000, 29, 30, 31, 0x7FFF, 0x3FF, 4, 128, SocketPins(1, 40)},
    {"4: ATmega64*TQFP 32kx16", 12000, 29, 30, 31, 0xFFFF, 0x7FF, 8, 256, 0},
    {"5: ATmega128*TQFP 64kx16", 12000, 29, 30, 31, 0x1FFFF, 0xFFF, 8, 256, 0},
    {"6: AT90S8515", 12000, 9, 40, 20, 0x1FFF, 0x1FF, 4, 64, kMask8515},
    {"7: AT90S8535", 12000, 29, 30, 31, 0x1FFF, 0x1FF, 4, 64, SocketPins(1, 40)},
};

// "pkg=": every package on every model; another code has no design.
constexpr HvPackage kPackages[] = {
    {0, HvModels::All, "at90s8515dip40.bit", false, HvPlacement::None, 0, 0, 0, 0, 0, nullptr},
    {28, HvModels::All, "atmega8dip28.bit", false, HvPlacement::None, 0, 0, 0, 0, 0, nullptr},
    {32, HvModels::All, "atmega8pin32.bit", false, HvPlacement::ByCode, 36, 5, 12, 11,
     SocketPins(5, 5) | SocketPins(8, 10) | SocketPins(12, 12) | SocketPins(15, 15) | SocketPins(17, 25) |
         SocketPins(31, 33),
     nullptr},
    {40, HvModels::All, "at90s8515dip40.bit", false, HvPlacement::ByCode, 40, 9, 40, 20,
     SocketPins(1, 9) | SocketPins(12, 17) | SocketPins(19, 20) | SocketPins(39, 39), nullptr},
    {41, HvModels::Qel7720On, "at90s8535dip40std.bit", false, HvPlacement::ByCode, 40, 9, 10, 11,
     SocketPins(1, 9) | SocketPins(13, 13) | SocketPins(16, 21) | SocketPins(40, 40), nullptr},
    {41, HvModels::BeforeQel7720, "at90s8535dip40.bit", false, HvPlacement::RotatedDip40, 0, 29, 30, 31,
     SocketPins(1, 1) | SocketPins(20, 29) | SocketPins(33, 33) | SocketPins(36, 40), nullptr},
    {44, HvModels::All, "at90s8515plcc44.bit", false, HvPlacement::Picture, 0, 8, 42, 20, kMask8515, nullptr},
    {50, HvModels::All, "at90s8535plcc44.bit", false, HvPlacement::Picture, 0, 8, 42, 10,
     SocketPins(1, 8) | SocketPins(12, 12) | SocketPins(15, 20) | SocketPins(41, 41) | SocketPins(48, 48), nullptr},
};

HvState state;

const char* const kVerifyAndCalibrationLines[] = {
    "$Radio2:01,Verify",     "Nomal(正常)", "Quick(快速)",           kHvCalibrationTitle,
    "Copy Calibrate 1M to:", "0FFFFF",     "Copy Calibrate 2M to:", "0FFFFF",
    "Copy Calibrate 4M to:", "0FFFFF",     "Copy Calibrate 8M to:", "0FFFFF",
    "$end",
};
// The lines of a refused chip (and the first of every script).
const char* const kGeneralLines[] = {
    "$Fonc:",    "30 RdCalibrate", "21 Erase",  "22 Blank",    "23 Write", "24 Verify",
    "32 WrData", "25 WrFuse",      "26 Security", "$DisTool:", "",         "$end",
};

// Groups "0: " to "2: ": the ATmega8 rows, the group's own two, the locks on word 2.
constexpr auto kConfigGroups = JoinScript(
    {"0: "}, kHvAtMega8FuseRows, {"n=WDTON,v=1,a=1,b=6", "n=RSTDISBL,v=1,a=1,b=7"}, kHvLockRowsWord2,
    {"1: "}, kHvAtMega8FuseRows, {"n=JTAGEN,v=1,a=1,b=6", "n=OCDEN),v=1,a=1,b=7"}, kHvLockRowsWord2,
    {"2: "}, kHvAtMega8FuseRows, {"n=JTAGEN,v=1,a=1,b=6", "n=S8515/35/4414(兼容),v=1,a=1,b=7"}, kHvLockRowsWord2,
    {"$end"});

// Option words: 0 fuse low, 1 fuse high, 2 the lock byte; 64..67 calibration addresses.
constexpr int32_t kLockWord = 2;
const char* const kCalibrationNames[] = {"1MHz", "2MHz", "4MHz", "8MHz"};

// ---------------------------------------------------------------- steps

// GND and VCC routed twice, the idle levels, ten XTAL1 pulses, VPP and the reset
// level; nothing sent: the operation's stream goes out with it.
bool AtMegaHvEnterProgramming(HvState& st) {
  for (int i = 0; i < 2; ++i) {
    RouteGndToPin(st.chip.gndPin);
    RouteVccToPin(st.chip.vccPin);
  }
  HvEnterAfterSupplies(st);
  return true;
}

constexpr HvTraits kTraits = HvPagelTraits(AtMegaHvEnterProgramming);

// Fuse low, then fuse high, in one power cycle; false when the power check failed.
bool AtMegaHvWriteFuses(HvState& st, uint8_t low, uint8_t high) {
  if (!HvEnterChecked(st)) return false;
  HvLineHigh(st, HvLineOe);
  HvFuseWrite(st, low, {{HvLineBs2, false}, {HvLineBs1, false}});
  HvWaitProgram(st);
  PutCommandByte(CmdWaitLong);
  HvLineHigh(st, HvLineOe);
  HvFuseWrite(st, high, {{HvLineBs2, false}, {HvLineBs1, true}});
  HvLineLow(st, HvLineBs1);
  HvWaitProgram(st);
  HvPowerOff();
  return true;
}

// ---------------------------------------------------------------- operations

void AtMegaHvErase(HvState& st) {
  if (!AtMegaHvWriteFuses(st, 0xFF, 0xFF)) return;
  HvChipEraseCycle(st, CmdWaitLong, 1);
}

void AtMegaHvWrite(HvState& st) { HvWriteFlash(st, 12); }

void AtMegaHvWriteConfig(HvState& st) {
  AtMegaHvWriteFuses(st, static_cast<uint8_t>(st.record[0]), static_cast<uint8_t>(st.record[1]));
}

void AtMegaHvLock(HvState& st) { HvLock(st, static_cast<uint8_t>(st.record[kLockWord])); }

void AtMegaHvReadId(HvState& st) { HvReadId(st, false); }

// Fuse low, fuse high and the lock byte; the record keeps the lock byte Lock writes.
void AtMegaHvReadFuses(HvState& st) {
  AtMegaHvEnterProgramming(st);
  HvReadFuseBytes(st, {kReadFuseLow, kReadFuseHigh, kReadLock}, false, false);
  LogLine(FormatText("Fuse low=%02x,  Fuse Hi=%02x,  Lock=%02x", replyBuffer[0], replyBuffer[1], replyBuffer[2]));
  st.record[0] = replyBuffer[0];
  st.record[1] = replyBuffer[1];
}

// The calibration bytes of 1, 2, 4 and 8 MHz, each in a power cycle of its own,
// copied to the addresses of option words 64..67.
void AtMegaHvReadCalibration(HvState& st) {
  if (!HvReadCalibrationCycles(st, 4, false)) return;
  uint8_t bytes[4];
  std::copy_n(replyBuffer, 4, bytes);
  LogLine(FormatText("Read calibration:  1M=0x%02X, 2M=0x%02X, 4M=0x%02X, 8M=0x%02X", bytes[0], bytes[1], bytes[2],
                     bytes[3]));
  for (int32_t i = 0; i < 4; ++i) HvCopyCalibration(st, bytes[i], kCalibrationTargetWord + i, kCalibrationNames[i]);
  errorFlag = 0;
}

void AtMegaHvWriteData(HvState& st) {
  if (!HvEnterChecked(st)) return;
  HvWriteEepromPages(st, 10, false, false, 1);
  FlushCommands();
  ShowRunProgress(st.chip.dataLast);
  HvPowerOff();
}

// ---------------------------------------------------------------- init and emitter

InitResult AtMegaHvInit(HvState& st) {
  st.traits = &kTraits;
  const HvPackageRow* row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (row == nullptr || selectedSubType == 0) return InitResult::Refused;
  const HvPackage* package = FindHvPackage(kPackages, GetDeviceParam("pkg="));
  if (package == nullptr) return InitResult::Refused;  // no design for it
  // The operations never set the VCC level: it must come from the device line.
  const int32_t vcc = GetDeviceParam("vcc=");
  if (vcc <= 0) return InitResult::Refused;
  HvChip chip = HvChipInPackage(*row, *package);
  if (!HvAreasFit(chip)) return InitResult::Refused;
  st.chip = chip;
  ShowHvPackage(*package);
  RouteGndToPin(chip.gndPin);
  SetVccVoltage(vcc);
  SetVppVoltage(kHvVppMillivolts);
  return InitResult::Bound;
}

void AtMegaHvOptions(HvState& st, uint32_t* words, ScriptLines* lines) {
  HvFillDeviceOut(words, st.chip);
  const ScriptTable parts[] = {kGeneralLines, kHvOscillatorList2, kVerifyAndCalibrationLines};
  EmitOptionScriptParts(lines, parts, kConfigGroups, ConfigGroupOfDevice(), GroupHeader::FirstDigit);
}

constexpr ModuleOperation<HvState> kOperations[] = {
    {OpErase, AtMegaHvErase},
    {OpBlank, HvBlankCheck},
    {OpWrite, AtMegaHvWrite},
    {OpVerify, HvVerify},
    {OpWriteConfig, AtMegaHvWriteConfig},
    {OpLock, AtMegaHvLock},
    {OpRead, HvRead},
    {OpReadId, AtMegaHvReadId},
    {OpReadConfig, AtMegaHvReadFuses},
    {OpReadCalibration, AtMegaHvReadCalibration},
    {OpReadData, HvReadData},
    {OpWriteData, AtMegaHvWriteData},
};

constexpr ModuleDefinition<HvState> kAtMegaHv = {
    "AtMegaHv", &state, AtMegaHvInit, AtMegaHvOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kAtMegaHv, AtMegaHvCommand, RowNames(kTypeRows));

}  // namespace

int32_t AtMegaHvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAtMegaHv, code, buffer, record, lines);
}
