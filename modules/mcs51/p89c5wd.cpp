// P89C5Wd: one row for any 40-pin AT89/AT87 flash chip of the AT89C5x kind, its
// size taken from the device line ("fla="), in parallel high-voltage mode through
// the DIP40 design. Device-line keyword "P89C5WD".
//
// Unlike At89C5x it carries address bit 14 on pin 14, pulses P2.7 around each
// byte, erases in four rounds with the VPP test pin on VCC's pin, checks the lock
// bits after Erase and Lock, and retries Lock up to five times.
#include <algorithm>
#include <iterator>
#include <string>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/mcs51_frame.h"
#include "platform/state_reset.h"

namespace {

using namespace mcs51;

// Drives a 40-pin parallel flash chip through one shared ModuleState that the entry function hands
// to each operation. OpInit has to come first: it takes the chip size from the device line, binds
// the chip, routes ground and sets the supply voltages, and the operations run only while the
// binding allows them. Each operation that touches the chip starts with the same power cycle into
// programming mode, then sets the mode pins and walks the code area. Errors are reported through
// errorFlag, which the entry returns.
struct SubTypeRow {
  const char* name;
  int32_t lastAddress;
};

// The only row; its size comes from "fla=" at every init.
constexpr SubTypeRow kTypeRows[] = {
    {"0: AT89/87", 0},
};

struct ModuleState {
  uint8_t* buffer = nullptr;
  uint32_t* record = nullptr;
  // A writable copy of the constant rows, because init stores the chip's size in it.
  SubTypeRow table[std::size(kTypeRows)] = {};
  // Low address byte last put out by SetAddress; NextAddress steps from it, so a full address has
  // to be set first.
  uint8_t addressLow = 0;
  // Points into this object's own table; null after a state reset until the next OpInit.
  const SubTypeRow* row = nullptr;
  ChipBinding binding;
};

ModuleState state;
const bool registered = platform::RegisterStateReset("P89C5Wd", [] { state = ModuleState{}; });

const char* const kGeneralLines[] = {
    "$Fonc:",
    "21 Erase",
    "22 Blank",
    "23 Write",
    "24 Verify",
    "26 Security",
    "$DisTool:",
    "25,30,31,",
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

// Each mode string gives one level per pin in this order, and '.' leaves a pin alone. "LHHHH" for
// writing is P2.6 low and the other four high.
constexpr int32_t kModePins[] = {kPinP26, kPinP27, kPinP33, kPinP36, kPinP37};
constexpr const char* kModeRead = "LLLHH";
constexpr const char* kModeWrite = "LHHHH";
constexpr const char* kModeErase = "HLHLL";
constexpr const char* kModeId = "LLLLL";
// Sets only P2.6 and P3.3; the three dotted pins differ for each lock bit and come from
// kLockBitLevels.
constexpr const char* kModeLock = "H.H..";
constexpr const char* kModeLockRead = "HHLHL";
constexpr int32_t kLockBitPins[] = {kPinP27, kPinP36, kPinP37};
constexpr const char* kLockBitLevels[] = {"HHH", "HLL", "LHL"};

constexpr int32_t kWriteBlock = 32;
constexpr int32_t kEraseRounds = 4;
constexpr int32_t kLockAttempts = 5;

// ---------------------------------------------------------------- private steps

void P89C5WdBuildTypeTable(ModuleState& st) { std::copy(std::begin(kTypeRows), std::end(kTypeRows), st.table); }

// Bits 0-7 on port 0, 8-13 on pins 21-26, bit 14 on pin 14.
void SetAddress(ModuleState& st, int32_t address) {
  st.addressLow = PutAddressBits(address, 6);
  // Bit 14 needs its own pin because P2.6, next in line after bits 8-13, selects the chip mode
  // here. Address 0x4000 puts zeros on port 0 and pins 21-26 and raises pin 14.
  PutAddressBit(address, 14, kPinP34);
}

// Steps the low byte only; going past a 256-byte boundary takes a new SetAddress.
void NextAddress(ModuleState& st) { st.addressLow = StepAddressLow(st.addressLow); }

// GND stays routed from the init.
void P89C5WdEnterProgramMode() {
  // VCC is taken away and the pin pulled low before power returns, so every operation starts from
  // a freshly powered chip.
  RouteVccToPin(0);
  SetPinLow(vccPin);
  RouteVccToPin(vccPin);
  ReleasePin(kPinXtal2, 1);
  RouteClockToPin(kPinXtal1);
  // VPP stays off here; operations that need it route it themselves afterwards.
  RouteVppToPin(0);
  SetControlPins();
  SetBusMode(kBusModeRead);
  FlushCommands();
}

void P89C5WdProgramByte(const ModuleState& st, uint8_t value) {
  const int32_t speed = ChoiceIndex(st.record, kSpeedChoiceWord, 2);
  PutDataBus(value);
  SetPinHigh(kPinP27);
  SetPinLow(kPinAleProg);
  PutCommandByte(CmdWait100us);
  SetPinHigh(kPinAleProg);
  // The speed choice stretches only the wait after the pulse: index 0 gives 2 x 100 us, index 1
  // gives 4 x 100 us. The low pulse itself stays at 100 us.
  for (int32_t i = 0; i < 2 * speed + 2; ++i) PutCommandByte(CmdWait100us);
  SetPinLow(kPinP27);
}

// Lock bits 1-3 (data bits 2-4 of the lock-bit read); non-zero = locked.
uint8_t P89C5WdReadLockBits(ModuleState& st) {
  P89C5WdEnterProgramMode();
  SetBusMode(kBusModeRead);
  SetAddress(st, 0);
  SetPinLevels(kModePins, kModeLockRead);
  ReadReply256(replyBuffer);
  // The chip is left without power, so a caller that goes on must enter programming mode again.
  RouteVccToPin(0);
  return replyBuffer[0] & 0x1C;
}

void P89C5WdEnterReadMode(ModuleState& st) {
  P89C5WdEnterProgramMode();
  SetPinLevels(kModePins, kModeRead);
  SetAddress(st, 0);
  FlushCommands();
}

// Blank and Verify make no power check.
void P89C5WdCompare(ModuleState& st, const uint8_t* expected) {
  CompareCodeArea(
      [&] {
        P89C5WdEnterReadMode(st);
        return true;
      },
      [&](int32_t page) { SetAddress(st, page); }, st.row->lastAddress, expected);
}

// VPP is present only around the single ALE/PROG pulse, so the level pins for the next bit change
// while it is off.
void P89C5WdLockBit(int32_t bit) {
  SetPinLevels(kLockBitPins, kLockBitLevels[bit]);
  PutCommandByte(CmdWaitLong);
  RouteVppToPin(vppPin);
  PutCommandByte(CmdWait10ms);
  SetPinLow(kPinAleProg);
  PutCommandByte(CmdWait100us);
  SetPinHigh(kPinAleProg);
  PutCommandByte(CmdWait10ms);
  RouteVppToPin(0);
}

// ---------------------------------------------------------------- operations

void P89C5WdErase(ModuleState& st) {
  P89C5WdEnterProgramMode();
  SetBusMode(kBusModeDrive);
  SetPinLevels(kModePins, kModeErase);
  SetPinHigh(kPinVcc40);
  RouteVccToPin(0);
  for (int32_t round = 1; round <= kEraseRounds; ++round) {
    // Dividing first rounds down: a last address of 8191 shows 2047, 4094, 6141 and 8188.
    ShowRunProgress(st.row->lastAddress / kEraseRounds * round);
    SetVppTestPin(kPinVcc40);
    PutCommandByte(CmdWait10ms);
    FlushCommands();
    RouteVppToPin(vppPin);
    SetPinLow(kPinAleProg);
    SetPinHigh(kPinAleProg);
    // Holds VPP for 150 ms after the pulse, in each of the four rounds.
    for (int i = 0; i < 15; ++i) PutCommandByte(CmdWait10ms);
    FlushCommands();
    RouteVppToPin(0);
    SetVppTestPin(0);
    PutCommandByte(CmdWaitLong);
    FlushCommands();
  }
  // Success is judged by the lock bits alone; the code area is not read back here.
  if (P89C5WdReadLockBits(st) != 0) {
    errorFlag = 1;
    LogLine("Erase error! you had to do again.*擦除失败!需要重新操作。");
  }
}

// A null expected pointer selects the blank check; Verify takes the same path with the code
// buffer.
void P89C5WdBlank(ModuleState& st) { P89C5WdCompare(st, nullptr); }

void P89C5WdWrite(ModuleState& st) {
  P89C5WdEnterProgramMode();
  SetBusMode(kBusModeDrive);
  ReleaseXtalPins();
  ReleasePin(10, 1);
  SetControlPins();
  SetPinLevels(kModePins, kModeWrite);
  FlushCommands();
  RouteVppToPin(vppPin);
  SetPinLow(kPinEaVpp);
  if (!CheckPowerGood()) return;
  // The first callback sets a full address; the second programs at the address that stands and
  // steps it afterwards, so the order of its two calls matters.
  WriteByteBlocks(
      [&](int32_t address) { SetAddress(st, address); },
      [&](int32_t address) {
        P89C5WdProgramByte(st, st.buffer[address]);
        NextAddress(st);
      },
      st.row->lastAddress, kWriteBlock);
}

void P89C5WdVerify(ModuleState& st) { P89C5WdCompare(st, st.buffer); }

void P89C5WdLock(ModuleState& st) {
  const int32_t bits = LockBitCount(static_cast<int32_t>(st.record[kLockChoiceWord]));
  // Every attempt repeats the whole sequence from a power cycle, since the check at its end
  // removes VCC. Success in the third round logs "2".
  for (int32_t attempt = 0; attempt < kLockAttempts; ++attempt) {
    P89C5WdEnterProgramMode();
    SetVppTestPin(kPinVcc40);
    SetBusMode(kBusModeDrive);
    SetAddress(st, 0);
    SetPinLevels(kModePins, kModeLock);
    // Lock levels build on each other: a count of 2 programs bits 0 and 1.
    for (int32_t bit = 0; bit < bits; ++bit) P89C5WdLockBit(bit);
    SetVppTestPin(0);
    if (P89C5WdReadLockBits(st) != 0) {
      // The attempts that failed before this one.
      if (attempt > 0) LogLine(std::to_string(attempt));
      return;
    }
    RouteVccToPin(0);
  }
  errorFlag = 1;
  LogLine("Lock error!*加密失败!");
}

void P89C5WdRead(ModuleState& st) {
  ReadCodeArea(
      [&] {
        P89C5WdEnterReadMode(st);
        return CheckPowerGood();
      },
      [&](int32_t page) { SetAddress(st, page); }, st.buffer, st.row->lastAddress);
}

// Signature bytes: the first byte of pages 0, 1 and 2 in signature mode.
void P89C5WdReadId(ModuleState& st) {
  P89C5WdEnterProgramMode();
  SetBusMode(kBusModeRead);
  SetPinLevels(kModePins, kModeId);
  ReadSignaturePages([&](int32_t page) { SetAddress(st, page); });
}

void P89C5WdReadConfig(ModuleState& st) { LogLine(FormatText("Lock= %02x", P89C5WdReadLockBits(st))); }

// ---------------------------------------------------------------- init and emitter

void P89C5WdInit(ModuleState& st) {
  P89C5WdBuildTypeTable(st);
  selectedSubType = 0;
  st.row = &st.table[0];
  // The code area must fit the code buffer (a larger "fla=" is refused).
  const int32_t size = GetDeviceParam("fla=");
  if (size > kCodeBufferSize) {
    RefuseChip(st.binding);
    return;
  }
  // The last address is inclusive, so "fla=" of 8192 gives 8191.
  st.table[0].lastAddress = size - 1;
  BindChip(st.binding);
  ShowPackagePicture();
  // Ground is pin 20, VCC pin 40 and EA/VPP pin 31; the mask has 40 bits set, one for each pin.
  UseSocketPackage({"qel6620.bit", 20, 40, 31, 0xFFull << 32 | 0xFFFFFFFFu});
  RouteGndToPin(gndPin);
  // Levels in millivolts, set once; the operations only switch the routing.
  SetVccVoltage(5000);
  PutCommandByte(CmdWaitLong);
  SetVppVoltage(12000);
}

int32_t P89C5WdOptions(const ModuleState& st, uint32_t* words, ScriptLines* lines) {
  if (!st.binding.bound) return DescribeRefusedChip(words, lines, kGeneralLines);
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress, .gndPin = gndPin, .contactMask = contactMask});
  return EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

}  // namespace

int32_t P89C5WdCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  state.buffer = buffer;
  // For OpInit and OpDescribe this is the device description to fill, not option words, so choices
  // may be read from it only in the operations.
  state.record = record;
  switch (code) {
    case OpInit:
      P89C5WdInit(state);
      break;
    case OpDescribe:
      P89C5WdOptions(state, record, lines);
      break;
    case OpErase:
      if (OperationAllowed(state.binding)) P89C5WdErase(state);
      break;
    case OpBlank:
      if (OperationAllowed(state.binding)) P89C5WdBlank(state);
      break;
    case OpWrite:
      if (OperationAllowed(state.binding)) P89C5WdWrite(state);
      break;
    case OpVerify:
      if (OperationAllowed(state.binding)) P89C5WdVerify(state);
      break;
    case OpLock:
      if (OperationAllowed(state.binding)) P89C5WdLock(state);
      break;
    case OpRead:
      if (OperationAllowed(state.binding)) P89C5WdRead(state);
      break;
    case OpReadId:
      if (OperationAllowed(state.binding)) P89C5WdReadId(state);
      break;
    case OpReadConfig:
      if (OperationAllowed(state.binding)) P89C5WdReadConfig(state);
      break;
    // Codes without a case do nothing and return errorFlag as it stands.
    default:
      break;
  }
  return errorFlag;
}
