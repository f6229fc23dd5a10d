// At89S8252: the AT89S8252, AT89LS8252 and AT89LS53 in parallel high-voltage mode
// through the 40-pin parallel design. Device-line keyword "AT89X8252".
//
// No address bit above 13 is driven. Every entry into programming mode sets VCC
// to 5 V and VPP to 12 V; reads run with VPP routed. Lock writes lock bytes rather
// than single bits, and the configuration byte (the ISP-disable bit) is written
// and read from configuration word 0.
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

// lastAddress is the last byte itself, so a size is lastAddress + 1: 0x27FF stands for 0x2800, or
// 10240 bytes.
struct SubTypeRow {
  const char* name;
  int32_t lastAddress;
};

constexpr SubTypeRow kTypeRows[] = {
    {"Exit", 0},
    {"1: AT89S8252", 0x27FF},
    {"2: AT89LS8252", 0x1FFF},
    {"3: AT89LS53", 0x2FFF},
};

// row points into this object's own table, so a copied ModuleState would still point at the table
// of the original. buffer and record are borrowed from the caller and replaced on every command.
struct ModuleState {
  uint8_t* buffer = nullptr;
  uint32_t* record = nullptr;
  SubTypeRow table[std::size(kTypeRows)] = {};
  uint8_t addressLow = 0;
  const SubTypeRow* row = nullptr;
  ChipBinding binding;
};

ModuleState state;
const bool registered = platform::RegisterStateReset("At89S8252", [] { state = ModuleState{}; });

const char* const kGeneralLines[] = {
    "$Fonc:",          "21 Erase",          "22 Blank",      "23 Write", "25 Config",
    "24 Verify",       "26 Security",       "$DisTool:",     "30,31,",   "$Radio1:01,Lock(加密方式)",
    "1 No MOVC(禁止)", "2 No read(禁止读)", "3 No ext code", "$end",
};

const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=ISP(ISP),v=1,a=0,b=0,0=允许ISP,1=禁止ISP",
    "$end",
};

constexpr int32_t kModePins[] = {kPinP26, kPinP27, kPinP33, kPinP36, kPinP37};
constexpr const char* kModeRead = "LL.HH";
constexpr const char* kModeWrite = "LH.HH";
constexpr const char* kModeErase = "HLHLL";
constexpr const char* kModeId = "LL.LL";
// Gives P3.3 its high level; kModeLockByte has a dot in that place, so this mode has to be set
// first.
constexpr const char* kModeLock = "H.H..";
constexpr const char* kModeLockByte = "HL.HL";
constexpr const char* kModeConfigWrite = "LHHLH";
constexpr const char* kModeConfigRead = "HH.LH";

// The lock bytes of each lock choice, in the order they are written.
struct LockBytes {
  int32_t count;
  uint8_t bytes[3];
};
// Indexed by bit count minus one: a count of 2 picks {0x80, 0x40}, sent as two separate strobes.
constexpr LockBytes kLockBytes[] = {{1, {0x7F}}, {2, {0x80, 0x40}}, {3, {0x80, 0x40, 0x20}}};

// Bytes written between two full address settings. As 16 divides 256, no byte inside a block needs
// a carry into address bit 8, which NextAddress could not give.
constexpr int32_t kWriteBlock = 16;

// ---------------------------------------------------------------- private steps

void At89S8252BuildTypeTable(ModuleState& st) { std::copy(std::begin(kTypeRows), std::end(kTypeRows), st.table); }

// Bits 0-7 on port 0, 8-13 on pins 21-26.
void SetAddress(ModuleState& st, int32_t address) { st.addressLow = PutAddressBits(address, 6); }

void NextAddress(ModuleState& st) { st.addressLow = StepAddressLow(st.addressLow); }

// Init leaves VCC at 4.4 V, so both levels are set anew here. VPP is only given its level; each
// operation routes it to the pin after its mode pins are set.
void At89S8252EnterProgramMode() {
  RouteGndToPin(gndPin);
  SetVccVoltage(5000);
  SetVppVoltage(12000);
  SetBusMode(kBusModeDrive);
  RouteVccToPin(vccPin);
  StartProgramClock();
}

// Expects the write mode and the address to be set already. The byte is on the bus before ALE/PROG
// falls, and the fixed waits add up to 2.1 ms, so 10240 bytes need about 21.5 s.
void At89S8252ProgramByte(uint8_t value) {
  PutDataBus(value);
  SetPinHigh(kPinP27);
  SetPinLow(kPinAleProg);
  PutCommandByte(CmdWait100us);
  SetPinHigh(kPinAleProg);
  // P2.7 stays high through these 2 ms and falls only afterwards, which brings the mode pins back
  // to the levels of kModeRead.
  PutCommandByte(CmdWait1ms);
  PutCommandByte(CmdWait1ms);
  SetPinLow(kPinP27);
}

// The signature bytes at 0x30..0x32 into chipId; false when the power check fails.
bool At89S8252QueryId(ModuleState& st) {
  At89S8252EnterProgramMode();
  SetBusMode(kBusModeRead);
  ReleaseXtalPins();
  SetControlPins();
  SetPinLevels(kModePins, kModeId);
  RouteVppToPin(vppPin);
  if (!CheckPowerGood()) return false;
  SetAddress(st, 0);
  ReadReply256(replyBuffer);
  // The page was read from address 0, so a reply index equals the chip address.
  chipId[0] = replyBuffer[0x30];
  chipId[1] = replyBuffer[0x31];
  chipId[2] = replyBuffer[0x32];
  // The chip is left unpowered, VPP going first, so a caller that continues has to enter
  // programming mode again.
  RouteVppToPin(0);
  SetAllPins(1);
  RouteVccToPin(0);
  return true;
}

// Read mode at address 0 with VPP routed, and the power check.
bool At89S8252EnterReadMode(ModuleState& st) {
  At89S8252EnterProgramMode();
  SetPinLevels(kModePins, kModeRead);
  SetAddress(st, 0);
  FlushCommands();
  RouteVppToPin(vppPin);
  return CheckPowerGood();
}

// One routine serves two checks: Blank passes null, Verify the buffer. The first callback powers
// the chip and returns false when the power check fails; the second puts out the address of a
// page.
void At89S8252Compare(ModuleState& st, const uint8_t* expected) {
  CompareCodeArea([&] { return At89S8252EnterReadMode(st); }, [&](int32_t page) { SetAddress(st, page); },
                  st.row->lastAddress, expected);
}

// ---------------------------------------------------------------- operations

void At89S8252Erase(ModuleState&) {
  At89S8252EnterProgramMode();
  SetBusMode(kBusModeDrive);
  ReleaseXtalPins();
  SetPinLevels(kModePins, kModeErase);
  FlushCommands();
  RouteVppToPin(vppPin);
  if (!CheckPowerGood()) return;
  SetPinLow(kPinAleProg);
  PutCommandByte(CmdWait10ms);
  SetPinHigh(kPinAleProg);
  PutCommandByte(CmdWaitLong);
  FlushCommands();
  SuppliesOff();
  // Zero says that the erase sequence ran to its end; nothing is read back here. A failed power
  // check returns earlier and does not get to this line.
  errorFlag = 0;
}

// A protected chip (signature FF FF) fails without a message.
void At89S8252Blank(ModuleState& st) {
  if (!At89S8252QueryId(st)) return;
  if (chipId[0] == 0xFF && chipId[1] == 0xFF) {
    errorFlag = 1;
    return;
  }
  At89S8252Compare(st, nullptr);
}

// Programs only after the signature matches, then hands WriteByteBlocks two callbacks: one sets a
// full address, the other programs a byte and steps on. The buffer index is the chip address.
void At89S8252Write(ModuleState& st) {
  if (!At89S8252QueryId(st)) return;
  LogLine(FormatText("R=(%02x,%02x)  S=(%02x,%02x)", chipId[0], chipId[1], expectedId[0], expectedId[1]));
  errorFlag = 0;
  if (!IdentificationMatches()) {
    errorFlag = 1;
    return;
  }
  // QueryId switched VCC and VPP away, so the power-up is repeated in full.
  At89S8252EnterProgramMode();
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
        At89S8252ProgramByte(st.buffer[address]);
        NextAddress(st);
      },
      st.row->lastAddress, kWriteBlock);
}

void At89S8252Verify(ModuleState& st) { At89S8252Compare(st, st.buffer); }

void At89S8252Lock(ModuleState& st) {
  At89S8252EnterProgramMode();
  SetBusMode(kBusModeDrive);
  ReleaseXtalPins();
  SetAddress(st, 0);
  SetPinLevels(kModePins, kModeLock);
  const int32_t choice = static_cast<int32_t>(st.record[kLockChoiceWord]);
  // LockBitCount has to give 1 to 3, since the result minus one indexes the three rows directly.
  const LockBytes& lock = kLockBytes[LockBitCount(choice) - 1];
  for (int32_t i = 0; i < lock.count; ++i) {
    PutDataBus(lock.bytes[i]);
    PutCommandByte(CmdWait100us);
    SetPinLevels(kModePins, kModeLockByte);
    // VPP is routed and removed again for each byte, with a new power check each time; a failure
    // returns at once and the remaining lock bytes are not written.
    RouteVppToPin(vppPin);
    if (!CheckPowerGood()) return;
    SetPinLow(kPinAleProg);
    PutCommandByte(CmdWait10ms);
    PutCommandByte(CmdWait10ms);
    SetPinHigh(kPinAleProg);
    PutCommandByte(CmdWait1ms);
    PutCommandByte(CmdWait1ms);
    RouteVppToPin(0);
  }
  if (choice != 0) errorFlag = 0;
  SuppliesOff();
}

void At89S8252Read(ModuleState& st) {
  ReadCodeArea([&] { return At89S8252EnterReadMode(st); }, [&](int32_t page) { SetAddress(st, page); }, st.buffer,
               st.row->lastAddress);
}

void At89S8252ReadId(ModuleState& st) {
  if (!At89S8252QueryId(st)) return;
  LogLine(FormatText("MFA = %02x,%02x,%02x", chipId[0], chipId[1], chipId[2]));
}

void At89S8252WriteConfig(ModuleState& st) {
  At89S8252EnterProgramMode();
  SetBusMode(kBusModeDrive);
  SetPinLevels(kModePins, kModeConfigWrite);
  RouteVppToPin(vppPin);
  if (!CheckPowerGood()) return;
  PutDataBus(static_cast<uint8_t>(st.record[0] & 0xFF));
  SetPinLow(kPinAleProg);
  PutCommandByte(CmdWait10ms);
  SetPinHigh(kPinAleProg);
  SuppliesOff();
  errorFlag = 0;
}

void At89S8252ReadConfig(ModuleState& st) {
  At89S8252EnterProgramMode();
  SetBusMode(kBusModeRead);
  SetControlPins();
  SetPinLevels(kModePins, kModeConfigRead);
  RouteVppToPin(vppPin);
  if (!CheckPowerGood()) return;
  SetAddress(st, 0);
  ReadReply256(replyBuffer);
  // Replaces the whole word, so its upper 24 bits become 0 and a following WriteConfig sends back
  // the byte just read.
  st.record[0] = replyBuffer[0];
  SuppliesOff();
  LogLine(FormatText("ISP Config = %02x", replyBuffer[0]));
}

// ---------------------------------------------------------------- init and emitter

void At89S8252Init(ModuleState& st) {
  At89S8252BuildTypeTable(st);
  st.row = SubTypeRowAt(st.table, selectedSubType);
  if (st.row == nullptr) {
    RefuseChip(st.binding);
    return;
  }
  BindChip(st.binding);
  ShowPackagePicture();
  UseSocketPackage(StandardSocketPackage());
  RouteGndToPin(gndPin);
  // Holds until the first operation, whose entry raises VCC to 5 V.
  SetVccVoltage(4400);
  SetVppVoltage(12000);
}

int32_t At89S8252Options(const ModuleState& st, uint32_t* words, ScriptLines* lines) {
  if (!st.binding.bound) return DescribeRefusedChip(words, lines, kGeneralLines);
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress, .gndPin = gndPin, .contactMask = contactMask});
  return EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

}  // namespace

// Stores the caller's pointers, then dispatches. Init and Describe run unconditionally, while the
// chip operations need OperationAllowed; an unknown code does nothing and returns errorFlag
// unchanged.
int32_t At89S8252Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  state.buffer = buffer;
  state.record = record;
  switch (code) {
    case OpInit:
      At89S8252Init(state);
      break;
    case OpDescribe:
      // Here record is the output array for the device words.
      At89S8252Options(state, record, lines);
      break;
    case OpErase:
      if (OperationAllowed(state.binding)) At89S8252Erase(state);
      break;
    case OpBlank:
      if (OperationAllowed(state.binding)) At89S8252Blank(state);
      break;
    case OpWrite:
      if (OperationAllowed(state.binding)) At89S8252Write(state);
      break;
    case OpVerify:
      if (OperationAllowed(state.binding)) At89S8252Verify(state);
      break;
    case OpWriteConfig:
      if (OperationAllowed(state.binding)) At89S8252WriteConfig(state);
      break;
    case OpLock:
      if (OperationAllowed(state.binding)) At89S8252Lock(state);
      break;
    case OpRead:
      if (OperationAllowed(state.binding)) At89S8252Read(state);
      break;
    case OpReadId:
      if (OperationAllowed(state.binding)) At89S8252ReadId(state);
      break;
    case OpReadConfig:
      if (OperationAllowed(state.binding)) At89S8252ReadConfig(state);
      break;
    default:
      break;
  }
  return errorFlag;
}
