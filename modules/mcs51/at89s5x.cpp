// At89S5x: the AT89S51, AT89S52 and AT89S53 in parallel high-voltage mode through
// the 40-pin parallel design. Device-line keyword "AT89S5X".
//
// Address bits 14 and 15 on pins 14 and 15. Every entry into programming mode sets
// VCC to 5 V and checks the power; Read, Blank, Write, Lock and the identification
// start with a reset pulse. Erase holds the chip in erase mode for one second.
#include <algorithm>
#include <iterator>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/mcs51_frame.h"
#include "platform/state_reset.h"

namespace {

using namespace mcs51;

struct SubTypeRow {
  const char* name;
  int32_t lastAddress;
};

constexpr SubTypeRow kTypeRows[] = {
    {"Exit", 0},
    {"1: AT89S51", 0x0FFF},
    {"2: AT89S52", 0x1FFF},
    {"3: AT89S53", 0x2FFF},
};

struct ModuleState {
  uint8_t* buffer = nullptr;
  uint32_t* record = nullptr;
  SubTypeRow table[std::size(kTypeRows)] = {};
  uint8_t addressLow = 0;
  // Points into table of the same object and is null until At89S5xInit finds a row. The handlers
  // use it without a null test, so they must stay behind the binding check in At89S5xCommand.
  const SubTypeRow* row = nullptr;
  ChipBinding binding;
};

ModuleState state;
// A reset also empties the type table and clears row, so OpInit has to run again before any chip
// operation.
const bool registered = platform::RegisterStateReset("At89S5x", [] { state = ModuleState{}; });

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
    "No MOVC(禁止MOVC指令)",
    "No read(禁止读)",
    "No ext(禁止外部程序)",
    "$Radio2:00,Speed(烧写速度)",
    "Nomal(正常)",
    "Slower(慢速)",
    "$end",
};

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "$end",
};

constexpr int32_t kModePins[] = {kPinP26, kPinP27, kPinP33, kPinP36, kPinP37};
// Each level string has one character per pin, in the order of kModePins: "LHHHH" means P2.6 low
// and P2.7, P3.3, P3.6 and P3.7 high.
constexpr const char* kModeRead = "LLLHH";
constexpr const char* kModeWrite = "LHHHH";
constexpr const char* kModeErase = "HLHLL";
constexpr const char* kModeId = "LLLLL";
// The dots fall on P2.7, P3.6 and P3.7, exactly the pins in kLockBitPins, whose levels
// At89S5xLockBit sets for each bit.
constexpr const char* kModeLock = "H.H..";
constexpr int32_t kLockBitPins[] = {kPinP27, kPinP36, kPinP37};
constexpr const char* kLockBitLevels[] = {"HHH", "HLL", "LHL"};

// The full address is set once per block and only stepped inside it. Blocks that start at 0 and
// hold 32 bytes never cross a 256-byte boundary, which NextAddress depends on.
constexpr int32_t kWriteBlock = 32;
// Erase holds erase mode for 100 x 10 ms.
constexpr int32_t kEraseTicks = 100;

// ---------------------------------------------------------------- private steps

void At89S5xBuildTypeTable(ModuleState& st) { std::copy(std::begin(kTypeRows), std::end(kTypeRows), st.table); }

// Bits 0-7 on port 0, 8-13 on pins 21-26, 14 on pin 14, 15 on pin 15.
void SetAddress(ModuleState& st, int32_t address) {
  st.addressLow = PutAddressBits(address, 6);
  // The largest last address here is 0x2FFF, below 0x4000, so bits 14 and 15 are 0 for every chip
  // in the table.
  PutAddressBit(address, 14, kPinP34);
  PutAddressBit(address, 15, kPinP35);
}

// Only the low byte is passed on, so address bits 8 and up stay as the last SetAddress left them.
// A run of steps must not go past a 256-byte boundary without a new SetAddress.
void NextAddress(ModuleState& st) { st.addressLow = StepAddressLow(st.addressLow); }

void At89S5xResetPulse() {
  RouteGndToPin(gndPin);
  RouteVccToPin(vccPin);
  SetPinHigh(kPinRst);
  SetPinLow(kPinRst);
  FlushCommands();
}

// False when the power check fails: the operation stops.
bool At89S5xEnterProgramMode() {
  RouteGndToPin(gndPin);
  SetVccVoltage(5000);
  // The wait sits between setting the voltage and routing it, which gives the supply time to
  // settle before the chip's pin receives it.
  PutCommandByte(CmdWaitLong);
  RouteVccToPin(vccPin);
  StartProgramClock();
  return CheckPowerGood();
}

// One byte takes a 100 us strobe and then (speed + 1) waits of 100 us with the strobe high: 200 us
// in all for speed 0, 300 us for speed 1. P2.7 is raised for each byte and ends low. The address
// is not touched; the caller steps it.
void At89S5xProgramByte(const ModuleState& st, uint8_t value) {
  const int32_t speed = ChoiceIndex(st.record, kSpeedChoiceWord, 2);
  PutDataBus(value);
  SetPinHigh(kPinP27);
  SetPinLow(kPinAleProg);
  PutCommandByte(CmdWait100us);
  SetPinHigh(kPinAleProg);
  for (int32_t i = 0; i < speed + 1; ++i) PutCommandByte(CmdWait100us);
  SetPinLow(kPinP27);
}

// Read mode at address 0 and the power check; false when it fails.
bool At89S5xEnterReadMode(ModuleState& st, bool blank) {
  if (!At89S5xEnterProgramMode()) return false;
  SetPinLevels(kModePins, kModeRead);
  if (blank) {
    SetPinLow(kPinP34);
    SetPinLow(kPinP35);
  }
  SetAddress(st, 0);
  FlushCommands();
  // This second check comes after the flush, so the supplies are tested with the chip already in
  // read mode.
  return CheckPowerGood();
}

void At89S5xLockBit(int32_t bit) {
  SetPinLevels(kLockBitPins, kLockBitLevels[bit]);
  RouteVppToPin(vppPin);
  PutCommandByte(CmdWait10ms);
  SetPinLow(kPinAleProg);
  PutCommandByte(CmdWait100us);
  SetPinHigh(kPinAleProg);
  PutCommandByte(CmdWait10ms);
  RouteVppToPin(0);
}

// ---------------------------------------------------------------- operations

void At89S5xErase(ModuleState& st) {
  if (!At89S5xEnterProgramMode()) return;
  SetVccVoltage(5000);
  FlushCommands();
  RouteVccToPin(vccPin);
  SetPinLevels(kModePins, kModeErase);
  FlushCommands();
  // VPP is routed only after the erase levels have been flushed, so the high voltage meets a chip
  // whose mode pins are already set.
  RouteVppToPin(vppPin);
  if (!CheckPowerGood()) return;
  SetPinLow(kPinAleProg);
  SetPinHigh(kPinAleProg);
  for (int32_t tick = 1; tick <= kEraseTicks; ++tick) {
    // The division comes first and drops the remainder: for 0x1FFF, 8191 / 100 is 81, so the
    // display climbs in steps of 81 to 8100. The flush in each round keeps the display in step
    // with the waits.
    ShowRunProgress(st.row->lastAddress / kEraseTicks * tick);
    PutCommandByte(CmdWait10ms);
    FlushCommands();
  }
  RouteVccToPin(0);
  RouteVccToPin(vccPin);
  SetPinLow(kPinAleProg);
  SetPinHigh(kPinAleProg);
  FlushCommands();
  ShowRunProgress(-1);
  SuppliesOff();
  // Reached only when both power checks passed; an early return leaves errorFlag as it was after
  // the failed check.
  errorFlag = 0;
}

void At89S5xBlank(ModuleState& st) {
  At89S5xResetPulse();
  // The null argument stands for an expected value of 0xFF in every byte, so no buffer is needed.
  CompareCodeArea([&] { return At89S5xEnterReadMode(st, true); }, [&](int32_t page) { SetAddress(st, page); },
                  st.row->lastAddress, nullptr);
}

void At89S5xWrite(ModuleState& st) {
  At89S5xResetPulse();
  if (!At89S5xEnterProgramMode()) return;
  PutCommandByte(CmdWait10ms);
  SetBusMode(kBusModeDrive);
  ReleaseXtalPins();
  ReleasePin(10, 1);
  SetControlPins();
  SetPinLevels(kModePins, kModeWrite);
  FlushCommands();
  RouteVppToPin(vppPin);
  if (!CheckPowerGood()) return;
  // The first callback sets the full address of a block; the second programs one byte and then
  // steps the low address, so the pins already show the next byte's address when it is called
  // again.
  WriteByteBlocks(
      [&](int32_t address) { SetAddress(st, address); },
      [&](int32_t address) {
        At89S5xProgramByte(st, st.buffer[address]);
        NextAddress(st);
      },
      st.row->lastAddress, kWriteBlock);
}

// No reset pulse; VCC is set to 5 V again after the supplies go off.
void At89S5xVerify(ModuleState& st) {
  if (!At89S5xEnterReadMode(st, false)) return;
  // The last address is inclusive, hence the + 1: 0x1FFF gives 0x2000 bytes to compare, and the
  // buffer must hold that many.
  if (!ComparePages([&](int32_t page) { SetAddress(st, page); }, 0, st.row->lastAddress + 1, st.buffer)) {
    SuppliesOff();
    SetVccVoltage(5000);
    return;
  }
  SuppliesOff();
  SetVccVoltage(5000);
  errorFlag = 0;
  ShowRunProgress(-1);
}

void At89S5xLock(ModuleState& st) {
  At89S5xResetPulse();
  if (!At89S5xEnterProgramMode()) return;
  SetBusMode(kBusModeDrive);
  SetAddress(st, 0);
  SetPinLevels(kModePins, kModeLock);
  SetVccVoltage(5000);
  const int32_t choice = static_cast<int32_t>(st.record[kLockChoiceWord]);
  const int32_t bits = LockBitCount(choice);
  // Lock bits are programmed in ascending order from the first, so a count of 2 programs bits 1
  // and 2.
  for (int32_t bit = 0; bit < bits; ++bit) At89S5xLockBit(bit);
  SetVccVoltage(5000);
  // With choice 0 errorFlag keeps its earlier value.
  if (choice != 0) errorFlag = 0;
  RouteVccToPin(0);
}

void At89S5xRead(ModuleState& st) {
  At89S5xResetPulse();
  // The buffer must have room for lastAddress + 1 bytes, up to 0x3000 for the AT89S53.
  ReadCodeArea([&] { return At89S5xEnterReadMode(st, false); }, [&](int32_t page) { SetAddress(st, page); },
               st.buffer, st.row->lastAddress);
}

// Signature bytes: the first byte of pages 0, 1 and 2 in signature mode.
void At89S5xReadId(ModuleState& st) {
  At89S5xResetPulse();
  if (!At89S5xEnterProgramMode()) return;
  SetBusMode(kBusModeRead);
  SetPinLevels(kModePins, kModeId);
  ReadSignaturePages([&](int32_t page) { SetAddress(st, page); });
}

// ---------------------------------------------------------------- init and emitter

void At89S5xInit(ModuleState& st) {
  // The table has to be filled before the lookup, since row will point into it.
  At89S5xBuildTypeTable(st);
  st.row = SubTypeRowAt(st.table, selectedSubType);
  if (st.row == nullptr) {
    RefuseChip(st.binding);
    return;
  }
  BindChip(st.binding);
  ShowPackagePicture();
  // Mask bit n - 1 stands for socket pin n. 0x83FF has bits 0-9 and 15 set; shifted by 32 they
  // become bits 32-41 and 47, pins 33-42 and 48. The low 32 bits keep the standard package's mask.
  SocketPackage package = StandardSocketPackage();
  // On the 44-pin adapter the contact test also covers socket pins 33-42 and 48.
  if (OnAdapter44()) package.contactMask = 0x83FFull << 32 | (package.contactMask & 0xFFFFFFFFu);
  UseSocketPackage(package);
  RouteGndToPin(gndPin);
  SetVccVoltage(5000);
  SetVppVoltage(0);
  SetVppVoltage(12000);
}

int32_t At89S5xOptions(const ModuleState& st, uint32_t* words, ScriptLines* lines) {
  // A refused chip has a null row, so this return must come before lastAddress is read.
  if (!st.binding.bound) return DescribeRefusedChip(words, lines, kGeneralLines);
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress, .gndPin = gndPin, .contactMask = contactMask});
  return EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

}  // namespace

int32_t At89S5xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  // Both pointers are replaced on every call, while row and binding persist from OpInit to later
  // calls. For OpDescribe record receives the device words; Write and Lock read their option
  // choices from it.
  state.buffer = buffer;
  state.record = record;
  switch (code) {
    case OpInit:
      At89S5xInit(state);
      break;
    case OpDescribe:
      At89S5xOptions(state, record, lines);
      break;
    case OpErase:
      if (OperationAllowed(state.binding)) At89S5xErase(state);
      break;
    case OpBlank:
      if (OperationAllowed(state.binding)) At89S5xBlank(state);
      break;
    case OpWrite:
      if (OperationAllowed(state.binding)) At89S5xWrite(state);
      break;
    case OpVerify:
      if (OperationAllowed(state.binding)) At89S5xVerify(state);
      break;
    case OpLock:
      if (OperationAllowed(state.binding)) At89S5xLock(state);
      break;
    case OpRead:
      if (OperationAllowed(state.binding)) At89S5xRead(state);
      break;
    case OpReadId:
      if (OperationAllowed(state.binding)) At89S5xReadId(state);
      break;
    default:
      break;
  }
  return errorFlag;
}
