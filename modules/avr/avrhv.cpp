// AvrHv: AVR microcontrollers in high-voltage parallel mode, the ATmega48, 88 and
// 168 by their rows and any other chip of this mode by the device line's keys
// (sizes, page sizes, package, fuse and calibration bytes, oscillator list and
// configuration group). Device-line keywords "ATMEGA_ALL" and "ATMEGA48".
//
// The package ("pkg=") chooses the design and placement and, for most packages,
// the VPP, VCC and GND pins and the contact mask. Read, Blank and Verify check the
// first signature byte (0x1E) in a power cycle of their own first; Write copies
// the configured calibration bytes into the image first; WriteData reads the
// EEPROM back. Every operation is one or more power cycles: the VCC level
// (5000 mV writing, 4400 mV reading), the entry, the stream, VPP and VCC off.
#include <algorithm>
#include <string>

#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "modules/avr/avr_entries.h"
#include "modules/avr/avr_hv.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"

namespace {

using namespace avr;

// Any other chip of this mode is row 0 with its sizes and page sizes in the device line.
constexpr HvPackageRow kTypeRows[] = {
    {"Exit", 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"1: ATmega48-PDIP28 2kx16", 12000, 7, 13, 14, 0xFFF, 0xFF, 4, 64, SocketPins(7, 34)},
    {"2: ATmega88-PDIP28 4kx16", 12000, 7, 13, 14, 0x1FFF, 0x1FF, 4, 64, SocketPins(7, 34)},
    {"3: ATmega168-PDIP28 8kx16", 12000, 7, 13, 14, 0x3FFF, 0x1FF, 4, 128, SocketPins(7, 34)},
};

constexpr const char* kOnlyNewerModels = "Only QEL7720/7730 suport this package*QEL7720/7730才能够支持！";
constexpr const char* kOnlyNewerModelsPackage = "Only QEL7720/7730 suport this package*QEL7720/7730才能够支持这种封装！";

constexpr uint64_t kMaskDip20 = SocketPins(11, 11) | SocketPins(15, 30);
constexpr uint64_t kMaskPin32 = SocketPins(5, 5) | SocketPins(8, 10) | SocketPins(12, 12) | SocketPins(15, 15) |
                                SocketPins(17, 25) | SocketPins(31, 33);

// "pkg=": 0 keeps the row's pins; 21, 32 and 45 only on the QEL7720 and later.
constexpr HvPackage kPackages[] = {
    {0, HvModels::All, "at90s8515dip40.bit", false, HvPlacement::None, 0, 0, 0, 0, 0, nullptr},
    {20, HvModels::All, "atiny2313dip20.bit", false, HvPlacement::Dip, 20, 11, 30, 20, kMaskDip20, nullptr},
    {21, HvModels::All, "atiny26dip21.bit", true, HvPlacement::Dip, 20, 20, 15, 16, kMaskDip20, kOnlyNewerModels},
    {28, HvModels::All, "atmega8dip28.bit", false, HvPlacement::Dip, 28, 7, 13, 14, SocketPins(7, 34), nullptr},
    {32, HvModels::All, "atmega8pin32.bit", true, HvPlacement::Dip, 32, 5, 12, 13, kMaskPin32,
     kOnlyNewerModelsPackage},
    {40, HvModels::All, "at90s8515dip40.bit", false, HvPlacement::ByCode, 40, 9, 40, 20,
     SocketPins(1, 9) | SocketPins(12, 17) | SocketPins(19, 20) | SocketPins(39, 39), nullptr},
    {41, HvModels::Qel7720On, "at90s8535dip40std.bit", false, HvPlacement::ByCode, 40, 9, 10, 11,
     SocketPins(1, 9) | SocketPins(13, 13) | SocketPins(16, 21) | SocketPins(40, 40), nullptr},
    // Before the QEL7720 the 40-pin chip sits turned end for end: each pin 20 further, modulo 40.
    {41, HvModels::BeforeQel7720, "at90s8535dip40.bit", false, HvPlacement::RotatedDip40, 0, 29, 30, 31,
     SocketPins(1, 1) | SocketPins(20, 29) | SocketPins(33, 33) | SocketPins(36, 40), nullptr},
    {44, HvModels::All, "at90s8515plcc44.bit", false, HvPlacement::Picture, 0, 8, 42, 20,
     SocketPins(1, 8) | SocketPins(12, 17) | SocketPins(19, 20) | SocketPins(41, 41) | SocketPins(48, 48), nullptr},
    {45, HvModels::All, "at90s8535plcc44.bit", false, HvPlacement::Picture, 0, 8, 42, 10,
     SocketPins(1, 8) | SocketPins(12, 12) | SocketPins(15, 20) | SocketPins(41, 41) | SocketPins(48, 48),
     kOnlyNewerModelsPackage},
};

HvState state;

const char* const kGeneralLines[] = {
    "$Fonc:",
    "21 Erase",
    "22 Blank",
    "23 Write",
    "24 Verify",
    "32 WrData",
    "25 WrFuse",
    "26 Security",
    "$DisTool:",
    "",
    "$Radio2:00,Verify Mode",
    "Quick(快速)",
    "Slower(慢速)",
    "$end",
};

// "osc=": no list, or one of the two oscillator lists.
const ScriptTable kOscillatorBlocks[] = {{}, kHvOscillatorList1, kHvOscillatorList2};


// The rows of the ATmega48 kind up to EESAVE, and the three that follow in groups 0 to 5.
constexpr const char* kAtMega48Rows[] = {
    "n=CKSEL0,v=0,a=0,b=0,c=1,m=0x01",
    "n=CKSEL1,v=1,a=0,b=1,c=1,m=0x02",
    "n=CKSEL2,v=0,a=0,b=2,c=1,m=0x04",
    "n=CKSEL3,v=0,a=0,b=3,c=1,m=0x08",
    "n=SUT0,v=0,a=0,b=4",
    "n=SUT1,v=1,a=0,b=5",
    "n=CKOUT,v=1,a=0,b=6",
    "n=CKDIV8,v=1,a=0,b=7",
    "n=BOTLEVELR0,v=1,a=1,b=0",
    "n=BOTLEVELR1,v=1,a=1,b=1",
    "n=BOTLEVELR2,v=1,a=1,b=2",
    "n=EESAVE,v=1,a=1,b=3",
};
constexpr const char* kAtMega48MoreRows[] = {"n=WDTON,v=1,a=1,b=4", "n=SPIEN,v=0,a=1,b=5", "n=DWEN,v=1,a=1,b=6"};

// Groups "0" to "12" ("as group 0 up to ...", "as group 7 up to ..."); every group
// ends with the six lock rows (word 3).
constexpr auto kConfigGroups = JoinScript(
    {"0"}, kAtMega48Rows, kAtMega48MoreRows, {"n=RSTDISBL,v=1,a=1,b=7", "n=BOOTRST,v=1,a=2,b=0"}, kHvLockRowsWord3,
    {"1"}, kAtMega48Rows, kAtMega48MoreRows,
    {"n=RSTDISBL,v=1,a=1,b=7", "n=BOOTRST,v=1,a=2,b=0", "n=BOOTSZ0,v=0,a=2,b=1", "n=BOOTSZ1,v=0,a=2,b=2"}, kHvLockRowsWord3,
    {"2"}, kAtMega48Rows, kAtMega48MoreRows,
    {"n=RSTDISBL,v=1,a=1,b=7", "n=BOOTLEVEL0,v=0,a=2,b=1", "n=BOOTLEVEL1,v=0,a=2,b=2", "n=BOOTLEVEL2,v=0,a=2,b=3"}, kHvLockRowsWord3,
    {"3"}, kAtMega48Rows, kAtMega48MoreRows,
    {"n=RSTDISBL,v=1,a=1,b=7", "n=BOOTLEVEL0,v=0,a=2,b=0", "n=BOOTLEVEL1,v=0,a=2,b=1", "n=BOOTLEVEL2,v=0,a=2,b=2"}, kHvLockRowsWord3,
    {"4"}, kAtMega48Rows, kAtMega48MoreRows, {"n=RSTDISBL,v=1,a=1,b=7", "n=BOOTLEVEL0,v=0,a=2,b=1", "n=BOOTLEVEL1,v=0,a=2,b=2"},
    kHvLockRowsWord3,
    {"5"}, kAtMega48Rows, kAtMega48MoreRows,
    {"n=BOOTLEVEL0,v=0,a=2,b=0", "n=BOOTLEVEL1,v=0,a=2,b=1", "n=BOOTLEVEL2,v=0,a=2,b=2"}, kHvLockRowsWord3,
    {"6"}, kAtMega48Rows,
    {"n=CKOPT,v=1,a=1,b=4", "n=SPIEN,v=0,a=1,b=5", "n=DWEN,v=1,a=1,b=6", "n=RSTDISBL,v=1,a=1,b=7", "n=WDTON,v=0,a=2,b=0",
     "n=M103C,v=0,a=2,b=1"},
    kHvLockRowsWord3,
    {"7"}, kHvAtMega8FuseRows, {"n=WDTON,v=1,a=1,b=6", "n=RSTDISBL,v=1,a=1,b=7"}, kHvLockRowsWord3,
    {"8"}, kHvAtMega8FuseRows, {"n=JTAGEN,v=1,a=1,b=6", "n=OCDEN,v=1,a=1,b=7"}, kHvLockRowsWord3,
    {"9"}, kHvAtMega8FuseRows, {"n=JTAGEN,v=1,a=1,b=6", "n=S8515/35/4414(兼容),v=1,a=1,b=7"}, kHvLockRowsWord3,
    {"10",
     "n=CKSEL0,v=0,a=0,b=0,c=1,m=0x01", "n=CKSEL1,v=0,a=0,b=1,c=1,m=0x02", "n=CKSEL2,v=1,a=0,b=2,c=1,m=0x04",
     "n=CKSEL3,v=0,a=0,b=3,c=1,m=0x08", "n=SUT0,v=0,a=0,b=4", "n=SUT1,v=1,a=0,b=5", "n=CKOUT,v=1,a=0,b=6",
     "n=CKDIV8,v=1,a=0,b=7", "n=BOTLEVELL0,v=1,a=1,b=1", "n=BOTLEVELL1,v=1,a=1,b=2", "n=BOTLEVELL2,v=1,a=1,b=3",
     "n=WDTON,v=1,a=1,b=4", "n=SPIEN,v=0,a=1,b=5", "n=DWEN,v=1,a=1,b=6", "n=SPMEN,v=0,a=2,b=0"},
    kHvLockRowsWord3,
    {"11",
     "n=CKSEL0,v=0,a=0,b=0,c=1,c=1,m=0x01", "n=CKSEL1,v=1,a=0,b=1,c=1,c=1,m=0x02", "n=SUT0,v=0,a=0,b=2",
     "n=SUT1,v=1,a=0,b=3", "n=CKDIV8,v=1,a=0,b=4", "n=WDTON,v=1,a=0,b=5", "n=EESAEE,v=0,a=0,b=6",
     "n=SPIEN,v=0,a=0,b=7", "n=RSTDISBL,v=1,a=1,b=0,0=Dis RST,1=En RST", "n=BOTLEVELL0,v=1,a=1,b=1",
     "n=BOTLEVELL1,v=1,a=1,b=2", "n=DWEN,v=0,a=1,b=3", "n=SELFPRGEN,v=1,a=1,b=4"},
    kHvLockRowsWord3,
    {"12",
     "n=CKSEL0,v=1,a=0,b=0,c=1,m=0x01", "n=CKSEL1,v=0,a=0,b=1,c=1,m=0x02", "n=CKSEL2,v=0,a=0,b=2,c=1,m=0x04",
     "n=CKSEL3,v=0,a=0,b=3,c=1,m=0x08", "n=SUT0,v=0,a=0,b=4", "n=SUT1,v=1,a=0,b=5", "n=CKOPT,v=1,a=0,b=6",
     "n=PLLCK,v=1,a=0,b=7", "n=BODEN,v=1,a=1,b=0", "n=BOTLEVELL,v=1,a=1,b=1", "n=EESAVE,v=1,a=1,b=2",
     "n=SPIEN,v=0,a=1,b=3", "n=RSTDISBL,v=1,a=1,b=4,0=Dis RST,1=En RST"},
    kHvLockRowsWord3,
    {"$end"});

// Option words: 0, 1, 2 the fuse bytes, 3 the lock byte, 129 the verify mode.
constexpr int32_t kLockWord = 3;
constexpr int32_t kVerifyModeWord = 129;

constexpr const char* kTypeError = "Type error,check chip-place!*错误的型号，可能放反了器件！";

// ---------------------------------------------------------------- steps

bool AvrHvEnterProgramming(HvState& st) {
  HvLineLow(st, HvLineXa0);
  HvLineLow(st, HvLineXa1);
  HvLineLow(st, HvLineBs1);
  HvLineLow(st, HvLineWr);
  RouteGndToPin(st.chip.gndPin);
  RouteVccToPin(st.chip.vccPin);
  HvEnterAfterSupplies(st);
  FlushCommands();
  return true;
}

constexpr HvTraits kTraits = HvPagelTraits(AvrHvEnterProgramming);

void ReadLevel(const HvState& st) { SetVccVoltage(st.readVccMillivolts); }
void WriteLevel() { SetVccVoltage(kHvWriteVccMillivolts); }

// Each signature byte sets the reading level again.
void AvrHvReadSignatureByte(const HvState& st, int32_t index) {
  ReadLevel(st);
  HvReadSignatureByte(st, index);
}

// The signature in a power cycle of its own: passes when its first byte is 0x1E.
bool AvrHvCheckSignature(HvState& st) {
  ReadLevel(st);
  AvrHvEnterProgramming(st);
  HvReadSignature(st, AvrHvReadSignatureByte);
  if (chipId[0] == 0x1E) return true;
  ShowRunProgress(-1);
  ShowTextMessage(kTypeError);
  errorFlag = 1;
  return false;
}

// Every fuse byte "fus=" counts (the low byte always) in a power cycle of its own;
// false when the power check failed.
bool AvrHvWriteFuses(HvState& st, uint8_t low, uint8_t high, uint8_t extended) {
  WriteLevel();
  AvrHvEnterProgramming(st);
  if (!CheckPowerGood()) return false;
  const int32_t count = GetDeviceParam("fus=");
  HvLineHigh(st, HvLineOe);
  HvFuseWrite(st, low, {{HvLineBs2, false}, {HvLineBs1, false}});
  HvWaitProgram(st);
  if (count >= 2) {
    PutCommandByte(CmdWaitLong);
    HvLineHigh(st, HvLineOe);
    HvFuseWrite(st, high, {{HvLineBs2, false}, {HvLineBs1, true}});
    HvWaitProgram(st);
    HvLineLow(st, HvLineBs1);
    PutCommandByte(CmdWaitLong);
  }
  if (count >= 3) {
    HvFuseWrite(st, extended, {{HvLineBs2, true}, {HvLineBs1, false}});
    HvWaitProgram(st);
  }
  HvPowerOff();
  return true;
}

// A chip without EEPROM has no data operations (their progress divides by dataLast).
bool HasEeprom(const HvState& st) {
  if (st.chip.dataLast >= 1) return true;
  FailOperation(kChipRefusal);
  return false;
}

int32_t ProgressScale(const HvState& st) { return st.chip.codeLast / st.chip.dataLast; }

// ---------------------------------------------------------------- operations

void AvrHvReadCalibration(HvState& st) {
  const int32_t count = GetDeviceParam("cal=");
  if (count <= 0) return;
  ReadLevel(st);
  HvReadCalibrationCycles(st, count, false);
  uint8_t bytes[4];
  std::copy_n(replyBuffer, count, bytes);
  LogCalibrationBytes(bytes, count);
  for (int32_t i = 0; i < count; ++i) {
    HvCopyCalibration(st, bytes[i], kCalibrationTargetWord - 1 + count - i, kCalibrationByteNames[count - i - 1]);
  }
  errorFlag = 0;
}

void AvrHvErase(HvState& st) {
  WriteLevel();
  if (!AvrHvWriteFuses(st, 0xFF, 0xFF, 0xFF)) return;
  HvChipEraseCycle(st, CmdWait10ms, 10);
}

// Blank and Verify: the signature, then the flash compared in blocks.
void AvrHvCompare(HvState& st, int32_t block, int32_t fullStep, int32_t quickStep, const uint8_t* expected) {
  if (!AvrHvCheckSignature(st)) return;
  ReadLevel(st);
  AvrHvEnterProgramming(st);
  if (!CheckPowerGood()) return;
  HvCompareFlash(st, block, st.record[kVerifyModeWord] != 0 ? fullStep : quickStep, expected);
}

void AvrHvBlankCheck(HvState& st) { AvrHvCompare(st, 64, 64, 1024, nullptr); }

void AvrHvVerify(HvState& st) { AvrHvCompare(st, 32, 32, 256, st.buffer); }

void AvrHvWrite(HvState& st) {
  AvrHvReadCalibration(st);
  WriteLevel();
  HvWriteFlash(st, 15);
}

void AvrHvWriteConfig(HvState& st) {
  WriteLevel();
  ShowRunProgress(0);
  AvrHvWriteFuses(st, static_cast<uint8_t>(st.record[0]), static_cast<uint8_t>(st.record[1]),
                  static_cast<uint8_t>(st.record[2]));
  ShowRunProgress(-1);
}

void AvrHvLock(HvState& st) {
  const uint8_t lock = static_cast<uint8_t>(st.record[kLockWord]);
  WriteLevel();
  HvLock(st, lock);
}

void AvrHvRead(HvState& st) {
  if (!AvrHvCheckSignature(st)) return;
  ReadLevel(st);
  AvrHvEnterProgramming(st);
  if (!CheckPowerGood()) return;
  HvReadFlash(st);
}

void AvrHvReadId(HvState& st) {
  AvrHvCheckSignature(st);
  LogLine(FormatText("ID: %02X,%02X,%02X", chipId[0], chipId[1], chipId[2]));
  AvrHvReadCalibration(st);
}

void AvrHvReadFuses(HvState& st) {
  ReadLevel(st);
  AvrHvEnterProgramming(st);
  HvReadFuseBytes(st, {kReadFuseLow, kReadFuseHigh, kReadFuseExtended, kReadLock}, true, false);
  std::copy_n(replyBuffer, 4, st.fuseBytes.begin());
  LogFuseBytes(GetDeviceParam("fus="), st.fuseBytes);
  st.record[0] = st.fuseBytes[0];
  st.record[1] = st.fuseBytes[1];
  st.record[2] = st.fuseBytes[2];
  AvrHvReadCalibration(st);
}

void AvrHvReadData(HvState& st) {
  if (!HasEeprom(st)) return;
  ReadLevel(st);
  AvrHvEnterProgramming(st);
  if (!CheckPowerGood()) return;
  HvReadEeprom(st, ProgressScale(st), -1);
}

// The EEPROM in pages, then read back at the reading level, still in programming mode.
void AvrHvWriteData(HvState& st) {
  if (!HasEeprom(st)) return;
  WriteLevel();
  AvrHvEnterProgramming(st);
  if (!CheckPowerGood()) return;
  const int32_t scale = ProgressScale(st);
  HvWriteEepromPages(st, 15, false, true, scale);
  ReadLevel(st);
  HvSetBusRead(st, true);
  FlushCommands();
  const uint8_t* window = st.buffer + st.chip.codeSize;
  for (int32_t a = 0; a < st.chip.dataLast; a += 64) {
    ShowRunProgress(a * scale);
    for (int32_t i = 0; i < 64; ++i) HvReadEepromByte(st, a + i);
    ReadReply64(replyBuffer);
    const int32_t mismatch = static_cast<int32_t>(std::mismatch(replyBuffer, replyBuffer + 64, window + a).first - replyBuffer);
    if (mismatch == 64) continue;
    errorFlag = 1;
    errorAddress = st.chip.codeSize + a + mismatch;
    errorData = replyBuffer[mismatch];
    LogLine("Verify EE data error!");
    break;
  }
  ShowRunProgress(-1);
  HvPowerOff();
}

// ---------------------------------------------------------------- init and emitter

InitResult AvrHvInit(HvState& st) {
  st.traits = &kTraits;
  const HvPackageRow* row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (row == nullptr) return InitResult::Refused;
  const HvPackage* package = FindHvPackage(kPackages, GetDeviceParam("pkg="));
  if (package == nullptr) return InitResult::Refused;  // no design for it
  if (package->olderModelRefusal != nullptr && modelCode.load() < ModelQel7720) {
    ShowTextMessage(package->olderModelRefusal);
    return InitResult::RefusedWithOwnMessage;
  }
  HvChip chip = HvChipInPackage(*row, *package);
  // A page of 0 would never end its loop; a list or group past the tables has no lines.
  if (chip.flashPage <= 0 || (chip.dataLast >= 1 && chip.eepromPage <= 0) || !HvAreasFit(chip) ||
      !KeyNamesBlock("osc=", kOscillatorBlocks) || !KeyNamesBlock("cal=", kCalibrationAddressBlocks)) {
    return InitResult::Refused;
  }
  st.chip = chip;
  ShowHvPackage(*package);
  RouteGndToPin(chip.gndPin);
  SetVccVoltage(kHvWriteVccMillivolts);
  SetVppVoltage(kHvVppMillivolts);
  st.readVccMillivolts = kHvReadVccMillivolts;
  return InitResult::Bound;
}

void AvrHvOptions(HvState& st, uint32_t* words, ScriptLines* lines) {
  HvFillDeviceOut(words, st.chip);
  const ScriptTable parts[] = {kGeneralLines, KeyedScriptBlock("osc=", kOscillatorBlocks),
                               KeyedScriptBlock("cal=", kCalibrationAddressBlocks)};
  EmitOptionScriptParts(lines, parts, kConfigGroups, ConfigGroupOfDevice(), GroupHeader::Decimal);
}

constexpr ModuleOperation<HvState> kOperations[] = {
    {OpErase, AvrHvErase},         {OpBlank, AvrHvBlankCheck},     {OpWrite, AvrHvWrite},
    {OpVerify, AvrHvVerify},       {OpWriteConfig, AvrHvWriteConfig}, {OpLock, AvrHvLock},
    {OpRead, AvrHvRead},           {OpReadId, AvrHvReadId},        {OpReadConfig, AvrHvReadFuses},
    {OpReadCalibration, AvrHvReadCalibration}, {OpReadData, AvrHvReadData}, {OpWriteData, AvrHvWriteData},
};

// The calibration read (code 30) also runs inside Write, ReadId and ReadConfig;
// the script never lists it.
constexpr int32_t kUnscriptedCodes[] = {OpReadCalibration};

constexpr ModuleDefinition<HvState> kAvrHv = {
    "AvrHv", &state, AvrHvInit, AvrHvOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kAvrHv, AvrHvCommand, RowNames(kTypeRows), kUnscriptedCodes);

}  // namespace

int32_t AvrHvCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAvrHv, code, buffer, record, lines);
}
