// At89C5x: the 40-pin AT89C51/52/55, AT89LV51/52, AT80F51/52 and the AT87F51/52
// OTP chips in parallel high-voltage mode, through the 40-pin parallel design.
// Device-line keyword "P89C51".
//
// P1 and P2.0-P2.5 carry the address (bit 14 on pin 10), P0 the data; P2.6, P2.7,
// P3.3, P3.6 and P3.7 select the mode; ALE/PROG (pin 30) strobes and EA/VPP
// (pin 31) takes 12 V. Bytes are written one at a time and read in 256-byte pages.
//
// The shape of a module unit, top to bottom: the sub-type row and table, the
// state record, the script tables, the mode-pin tables, the private steps
// (address, programming mode, one byte), one handler per operation code, the
// init, the emitter, the operation table and the module's definition and, last,
// the entry, which hands every call to the module runner. The page loops of Read, Blank,
// Verify and Write come from mcs51_frame, handed the module's SetAddress and its
// way into read mode.
#include <algorithm>
#include <iterator>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/mcs51_frame.h"

namespace {

using namespace mcs51;

struct SubTypeRow {
  const char* name;
  int32_t lastAddress;
};

constexpr SubTypeRow kTypeRows[] = {
    {"Exit", 0},
    {"1: AT89C51", 0x0FFF},
    {"2: AT89LV51", 0x0FFF},
    {"3: AT89C52", 0x1FFF},
    {"4: AT89LV52", 0x1FFF},
    {"5: AT89C55", 0x4FFF},
    {"6: AT80F51", 0x0FFF},
    {"7: AT80F52", 0x1FFF},
    // The OTP rows are handled exactly like the flash rows, erase included.
    {"8: AT87F51(OTP)", 0x0FFF},
    {"9: AT87F52(OTP)", 0x1FFF},
};

struct ModuleState : ModuleCallState {
  uint8_t addressLow = 0;
  const SubTypeRow* row = nullptr;  // the row of selectedSubType, while bound
};

ModuleState state;

const char* const kGeneralLines[] = {
    "$Fonc:",
    "21 Erase",
    "22 Blank",
    "23 Write",
    "24 Verify",
    "26 Security",
    "$DisTool:",
    "25,29,30,31,",
    "$Radio1:01,Lock(加密方式)",
    "1 No MOVC(禁止)",
    "2 No read(禁止读)",
    "3 No ext code",
    "$Radio2:00,Speed(烧写速度)",
    "Nomal(正常)",
    "Slower(慢速)",
    "$end",
};

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "$end",
};

// Mode pins P2.6, P2.7, P3.3, P3.6, P3.7 and their levels per step.
constexpr int32_t kModePins[] = {kPinP26, kPinP27, kPinP33, kPinP36, kPinP37};
constexpr const char* kModeRead = "LL.HH";
constexpr const char* kModeWrite = "LL.HH";
constexpr const char* kModeErase = "HLHLL";
constexpr const char* kModeId = "LL.LL";
constexpr const char* kModeLock = "HLH..";
// Lock bits 1, 2 and 3 on P2.7, P3.6, P3.7.
constexpr int32_t kLockBitPins[] = {kPinP27, kPinP36, kPinP37};
constexpr const char* kLockBitLevels[] = {"HHH", "HLL", "LHL"};

// Writing sets the whole address again (with a flush) every 16 bytes.
constexpr int32_t kWriteBlock = 16;

// ---------------------------------------------------------------- private steps

// Bits 0-7 on port 0, 8-13 on pins 21-26, bit 14 on pin 10.
void SetAddress(ModuleState& st, int32_t address) {
  st.addressLow = PutAddressBits(address, 6);
  PutAddressBit(address, 14, 10);
}

void NextAddress(ModuleState& st) { st.addressLow = StepAddressLow(st.addressLow); }

void At89C5xEnterProgramMode() {
  SetBusMode(kBusModeDrive);
  ReleasePin(kPinP34, 1);
  RouteGndToPin(gndPin);
  RouteVccToPin(vccPin);
  StartProgramClock();
}

void At89C5xProgramByte(const ModuleState& st, uint8_t value) {
  const int32_t speed = ChoiceIndex(st.record, kSpeedChoiceWord, 2);
  PutDataBus(value);
  SetPinLow(kPinAleProg);
  for (int32_t i = 0; i < speed + 2; ++i) PutCommandByte(CmdWait1ms);
  SetPinHigh(kPinP27);
  SetPinLow(kPinP27);
  SetPinHigh(kPinAleProg);
}

// The signature bytes at 0x30, 0x31 and 0x32 of the signature page into chipId.
void At89C5xQueryId(ModuleState& st) {
  At89C5xEnterProgramMode();
  SetBusMode(kBusModeRead);
  ReleaseXtalPins();
  SetControlPins();
  SetPinLevels(kModePins, kModeId);
  SetAddress(st, 0);
  ReadReply256(replyBuffer);
  chipId[0] = replyBuffer[0x30];
  chipId[1] = replyBuffer[0x31];
  chipId[2] = replyBuffer[0x32];
  SuppliesOff();
}

bool At89C5xCheckId(ModuleState& st) {
  At89C5xQueryId(st);
  errorFlag = 0;
  if (IdentificationMatches()) return true;
  errorFlag = 1;
  LogLine("Type error!*错误的型号!");
  return false;
}

// Programming mode in read mode at address 0; false when the power check fails.
bool At89C5xEnterReadMode(ModuleState& st) {
  At89C5xEnterProgramMode();
  SetPinLevels(kModePins, kModeRead);
  SetAddress(st, 0);
  FlushCommands();
  return CheckPowerGood();
}

// Blank (expected null: every byte 0xFF) and Verify: pages compared up to the
// first byte that differs.
void At89C5xCompare(ModuleState& st, const uint8_t* expected) {
  CompareCodeArea([&] { return At89C5xEnterReadMode(st); }, [&](int32_t page) { SetAddress(st, page); },
                  st.row->lastAddress, expected);
}

void At89C5xLockBit(int32_t bit) {
  SetPinLevels(kLockBitPins, kLockBitLevels[bit]);
  FlushCommands();
  RouteVppToPin(vppPin);
  if (!CheckPowerGood()) return;
  PutCommandByte(CmdWait1ms);
  SetPinLow(kPinAleProg);
  PutCommandByte(CmdWait10ms);
  SetPinHigh(kPinAleProg);
  for (int i = 0; i < 4; ++i) PutCommandByte(CmdWait1ms);
  RouteVppToPin(0);
}

// ---------------------------------------------------------------- operations

void At89C5xErase(ModuleState&) {
  At89C5xEnterProgramMode();
  SetBusMode(kBusModeDrive);
  ReleaseXtalPins();
  SetPinLevels(kModePins, kModeErase);
  FlushCommands();
  RouteVppToPin(vppPin);
  if (!CheckPowerGood()) return;
  SetPinLow(kPinAleProg);
  PutCommandByte(CmdWait10ms);
  PutCommandByte(CmdWaitLong);
  SetPinHigh(kPinAleProg);
  FlushCommands();
  SuppliesOff();
  errorFlag = 0;
}

void At89C5xBlank(ModuleState& st) {
  At89C5xQueryId(st);
  if (chipId[0] == 0xFF && chipId[1] == 0xFF) {
    LogLine("May be the chip protected! *器件可能加了密!");
    errorFlag = 1;
    return;
  }
  At89C5xCompare(st, nullptr);
}

void At89C5xWrite(ModuleState& st) {
  if (!At89C5xCheckId(st)) return;
  At89C5xEnterProgramMode();
  SetBusMode(kBusModeDrive);
  ReleaseXtalPins();
  ReleasePin(kPinP34, 1);
  SetControlPins();
  SetPinLevels(kModePins, kModeWrite);
  SetAddress(st, 0);
  FlushCommands();
  RouteVppToPin(vppPin);
  if (!CheckPowerGood()) return;
  WriteByteBlocks(
      [&](int32_t address) { SetAddress(st, address); },
      [&](int32_t address) {
        At89C5xProgramByte(st, st.buffer[address]);
        NextAddress(st);
      },
      st.row->lastAddress, kWriteBlock);
}

void At89C5xVerify(ModuleState& st) {
  SetVccVoltage(5000);
  At89C5xCompare(st, st.buffer);
}

void At89C5xLock(ModuleState& st) {
  At89C5xEnterProgramMode();
  SetBusMode(kBusModeDrive);
  ReleaseXtalPins();
  if (!CheckPowerGood()) return;
  SetAddress(st, 0);
  SetPinLevels(kModePins, kModeLock);
  const int32_t bits = LockBitCount(static_cast<int32_t>(st.record[kLockChoiceWord]));
  for (int32_t bit = 0; bit < bits; ++bit) At89C5xLockBit(bit);
  RouteVccToPin(0);
}

void At89C5xRead(ModuleState& st) {
  ReadCodeArea([&] { return At89C5xEnterReadMode(st); }, [&](int32_t page) { SetAddress(st, page); }, st.buffer,
               st.row->lastAddress);
}

void At89C5xReadId(ModuleState& st) {
  At89C5xQueryId(st);
  LogLine(FormatText("MFA = %02x,%02x,%02x", chipId[0], chipId[1], chipId[2]));
}

// ---------------------------------------------------------------- init and emitter

InitResult At89C5xInit(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr) return InitResult::Refused;
  ShowPackagePicture();
  UseSocketPackage(StandardSocketPackage());
  RouteGndToPin(gndPin);
  SetVccVoltage(5000);
  SetVppVoltage(0);
  SetVppVoltage(12000);
  return InitResult::Bound;
}

void At89C5xOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress, .gndPin = gndPin, .contactMask = contactMask});
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, At89C5xErase}, {OpBlank, At89C5xBlank}, {OpWrite, At89C5xWrite},   {OpVerify, At89C5xVerify},
    {OpLock, At89C5xLock},   {OpRead, At89C5xRead},   {OpReadId, At89C5xReadId},
};

constexpr ModuleDefinition<ModuleState> kAt89C5x = {
    "At89C5x", &state, At89C5xInit, At89C5xOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kAt89C5x, At89C5xCommand, RowNames(kTypeRows));

}  // namespace

int32_t At89C5xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kAt89C5x, code, buffer, record, lines);
}
