// W78E51x: W78/W77-series flash 8051 chips programmed with 12.5 V on EA/VPP, on
// the shared 8051 parallel design: the mode on P3 (socket pins 10-17), reads at
// 2.5 V through a strobe on pins 13 and 17, 64 bytes per reply; Write checks the
// identification first; three security bytes at the top of the 64 KiB. Device-line
// keyword "W7851".
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/frame/mcs51_frame.h"
#include "modules/mcs51/sequence_notation.h"

namespace {

using namespace mcs51;
using namespace mcs51::notation;

struct W78TypeRow {
  const char* name;
  char kind;  // 1, 'B' or '7'; every kind reads at 2.5 V
  int32_t lastAddress;
};

// The W78E516 and W78E516B rows end below the top of the 64 KiB (0xFFFE and
// 0x7FFC) as the chips' tables give them.
constexpr W78TypeRow kTypeRows[] = {
    {"Exit", 0, 0},
    {"1: W78E51  (4K)", 1, 0x0FFF},
    {"2: W78E52  (8K)", 1, 0x1FFF},
    {"3: W78E54  (16K)", 1, 0x3FFF},
    {"4: W78E58  (32K)", 1, 0x7FFF},
    {"5: W78E516  (64K)", 1, 0xFFFE},
    {"6: W78E51B  (4K)", 'B', 0x0FFF},
    {"7: W78E52B  (8K)", 'B', 0x1FFF},
    {"8: W78E54B  (16K)", 'B', 0x3FFF},
    {"9: W78E58B  (32K)", 'B', 0x7FFF},
    {"10: W78E516B  (64K)", 'B', 0x7FFC},
    {"11: W77E54  (16K)", '7', 0x3FFF},
    {"12: W77E58  (32K)", '7', 0x7FFF},
};

struct ModuleState : ModuleCallState {
  const W78TypeRow* row = nullptr;
  uint8_t addressLow = 0;
};

ModuleState state;

constexpr const char* kGeneralLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Security", "$DisTool:", "25,29,30,31,",
    "$Gridw:Option", "Seed0", "FFFF", "Seed1", "FFFF", "$end",
};

constexpr const char* kConfigGroups[] = {
    "0: (只有一种类型)",
    "n=Lock(加锁),v=0,a=0,b=0",
    "n=MOVC(禁止MOVC指令),v=0,a=0,b=1",
    "n=Encryption(加密),v=0,a=0,b=2",
    "n=Crystal(>24MHz=0),v=0,a=0,b=7",
    "$end",
};

constexpr int32_t kReadMv = 2500;
constexpr int32_t kVppMv = 12500;
constexpr int32_t kEraseVppMv = 14000;
constexpr int32_t kBlockBytes = 64;
constexpr int32_t kPinStrobe = 16;
constexpr const char* kTypeError = "Type eror!";

// ---------------------------------------------------------------- private steps

void W78Setup() {
  RouteGndToPin(20);
  SetAllPins(false);
  W10ms();
  SetAllPins(true);
  ReleasePin(kPinVcc40, true);
  VccOn();
  RouteClockToPin(0);
  ReleasePin(kPinXtal2, true);
  ReleasePin(kPinXtal1, false);
  Bus(kBusModeRead);
  L(19);
  SetVppVoltage(kVppMv);
  H(29);
  L(30);
  H(31);
  for (int32_t pin : {10, 11, 12, 13, 16, 17}) L(pin);
  Bus(kBusModeRead);
  W10ms();
  F();
}

void W78SetAddress(ModuleState& st, int32_t address) { st.addressLow = PutAddressBits(address, 8); }
void W78NextAddress(ModuleState& st) { st.addressLow = StepAddressLow(st.addressLow); }

void W78ReadStrobe() {
  H(13);
  L(17);
  L(13);
  SampleDataBus();
  H(17);
}

// The program strobe: pin 16 low for 300 us.
void W78ProgramPulse() {
  L(kPinStrobe);
  Times(3, [] { W100us(); });
  H(kPinStrobe);
}

void W78ProgramByte(uint8_t value) {
  D(value);
  W78ProgramPulse();
}

// One block of 64 strobed reads from `s` into target.
void W78ReadBlock(ModuleState& st, int32_t s, uint8_t* target) {
  ShowRunProgress(s);
  W78SetAddress(st, s);
  for (int32_t i = 0; i < kBlockBytes; ++i) {
    W78ReadStrobe();
    W78NextAddress(st);
  }
  ReadReply64(target);
}

// The two identification bytes into chipId; false when the power check fails
// (nothing is read then).
bool W78ReadIdBytes(ModuleState& st) {
  W78Setup();
  if (!Pwr()) return false;
  H(10);
  L(11);
  L(12);
  L(13);
  L(16);
  L(17);
  W78SetAddress(st, 0);
  for (int i = 0; i < 2; ++i) {
    W78ReadStrobe();
    W78NextAddress(st);
  }
  uint8_t reply[kBlockBytes];
  ReadReply64(reply);
  chipId[0] = reply[0];
  chipId[1] = reply[1];
  return true;
}

// Blank (expected null) and Verify after their own openings: the blocks compared
// up to lastAddress; VPP and VCC off either way.
void W78Compare(ModuleState& st, const uint8_t* expected) {
  Bus(kBusModeRead);
  F();
  uint8_t block[kBlockBytes];
  for (int32_t s = 0; s < st.row->lastAddress; s += kBlockBytes) {
    W78ReadBlock(st, s, block);
    const int32_t bytes = PageBytes(s, st.row->lastAddress, kBlockBytes);
    const int32_t at = FirstMismatch(block, expected != nullptr ? expected + s : nullptr, bytes);
    if (at >= 0) {
      RecordMismatch(s + at, block[at]);
      ShowRunProgress(errorAddress);
      VppOff();
      VccOff();
      F();
      return;
    }
  }
  VppOff();
  VccOff();
  F();
  errorFlag = 0;
  ShowRunProgress(-1);
}

// One security byte at the address set before: its own set-up, four pulses with
// VPP, then a read strobe.
void W78ProgramLockByte(uint8_t value) {
  W78Setup();
  Bus(kBusModeDrive);
  H(17);
  H(16);
  D(value);
  F();
  VppOn();
  Times(4, W78ProgramPulse);
  H(13);
  L(17);
  L(13);
  H(17);
  F();
  VppOff();
  VccOff();
}

// ---------------------------------------------------------------- operations

void W78Read(ModuleState& st) {
  W78Setup();
  Vcc(kReadMv);
  if (!Pwr()) return;
  F();
  for (int32_t s = 0; s < st.row->lastAddress; s += kBlockBytes) W78ReadBlock(st, s, st.buffer + s);
  ShowRunProgress(-1);
  VccOff();
}

void W78Blank(ModuleState& st) {
  W78Setup();
  Vcc(kReadMv);
  if (!Pwr()) return;
  W78Compare(st, nullptr);
}

void W78Verify(ModuleState& st) {
  W78Setup();
  if (!Pwr()) return;
  Vcc(kReadMv);
  W78Compare(st, st.buffer);
}

// 14 V set first; the set-up sets 12.5 V again before the pulse.
void W78Erase(ModuleState& st) {
  Vcc(5000);
  SetVppVoltage(kEraseVppMv);
  W78Setup();
  Bus(kBusModeDrive);
  H(16);
  H(10);
  H(17);
  W78SetAddress(st, 0);
  D(0xFF);
  F();
  VppOn();
  if (!Pwr()) return;
  L(kPinStrobe);
  WL();
  H(kPinStrobe);
  WL();
  F();
  VppOff();
  VccOff();
  SetVppVoltage(kVppMv);
  errorFlag = 0;
}

void W78ReadId(ModuleState& st) {
  if (!W78ReadIdBytes(st)) return;
  VppOff();
  VccOff();
  LogLine(FormatText("%02x,%02x", chipId[0], chipId[1]));
}

// A chip whose identification differs from the device line's is refused, VPP
// and VCC routed off as ReadId routes them; a chip that passes stays powered
// until the write's own set-up.
void W78Write(ModuleState& st) {
  if (!W78ReadIdBytes(st)) return;
  if (!IdentificationMatches()) {
    VppOff();
    VccOff();
    LogLine(kTypeError);
    errorFlag = 1;
    return;
  }
  W78Setup();
  Vcc(5000);
  Bus(kBusModeDrive);
  ReleasePin(kPinXtal2, true);
  H(17);
  H(16);
  VppOn();
  if (!Pwr()) return;
  WL();
  W78SetAddress(st, 0);
  F();
  VppOn();
  for (int32_t i = 0; i <= st.row->lastAddress; ++i) {
    if ((i & 0xFF) == 0) {
      F();
      ShowRunProgress(i);
      W78SetAddress(st, i);
    }
    W78ProgramByte(st.buffer[i]);
    W78NextAddress(st);
  }
  F();
  ShowRunProgress(-1);
  VppOff();
  VccOff();
}

// Option word 0 at 0xFFFF, "Seed0" (word 64) at 0xFFFE, "Seed1" (word 65) at 0xFFFD.
void W78Security(ModuleState& st) {
  RouteGndToPin(0);
  Vcc(5000);
  const uint8_t bytes[3] = {static_cast<uint8_t>(st.record[0] & 0xFF), static_cast<uint8_t>(st.record[64] & 0xFF),
                            static_cast<uint8_t>(st.record[65] & 0xFF)};
  const int32_t addresses[3] = {0xFFFF, 0xFFFE, 0xFFFD};
  for (int i = 0; i < 3; ++i) {
    W78SetAddress(st, addresses[i]);
    W78ProgramLockByte(bytes[i]);
  }
  VppOff();
  LogLine(FormatText("%02x,%02x,%02x", bytes[0], bytes[1], bytes[2]));
}

// ---------------------------------------------------------------- init and emitter

InitResult W78Init(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || selectedSubType == 0) return InitResult::Refused;
  ShowPackagePicture();
  UseSocketPackage(StandardSocketPackage());
  SetVccVoltage(5000);
  SetVppVoltage(kVppMv);
  return InitResult::Bound;
}

void W78Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress, .gndPin = gndPin, .contactMask = contactMask});
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, W78Erase},   {OpBlank, W78Blank}, {OpWrite, W78Write},   {OpVerify, W78Verify},
    {OpLock, W78Security}, {OpRead, W78Read},   {OpReadId, W78ReadId},
};

constexpr ModuleDefinition<ModuleState> kW78E51x = {
    "W78E51x", &state, W78Init, W78Options, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kW78E51x, W78E51xCommand, RowNames(kTypeRows));

}  // namespace

int32_t W78E51xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kW78E51x, code, buffer, record, lines);
}
