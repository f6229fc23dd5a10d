// W78E516Ld: W78/W77-series flash 8051 chips with a 4 KiB loader ("LD") flash
// after the main flash, on the shared 8051 parallel design: the mode on P3 (socket
// pins 10-13), the LD flash selected by pin 16 from the end of the main flash on,
// address bit 16 on pin 17; reads at 3.3 V, writes at 5.0 V with VPP at 5.0 V.
// Row 0 is a chip. Device-line keyword "W78E516".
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

struct W78LdTypeRow {
  const char* name;
  int32_t mainEnd;      // last address of the main flash
  int32_t lastAddress;  // last address, the LD flash included
};

constexpr W78LdTypeRow kTypeRows[] = {
    {"0: W78E51C (4K)", 0x0FFF, 0x0FFF},          {"1: W78E52C (8K)", 0x1FFF, 0x1FFF},
    {"2: W78E54C (16K+4K)", 0x3FFF, 0x3FFF},      {"3: W78E58B  (32K+4K)", 0x7FFF, 0x8FFF},
    {"4: W78LE58  (32K+4K)", 0x7FFF, 0x8FFF},     {"5: W78E516B (64K+4K)", 0xFFFF, 0x10FFF},
    {"6: W78LE516 (64K+4K)", 0xFFFF, 0x10FFF},    {"7: W77LE516 (64K+4K)", 0xFFFF, 0x10FFF},
    {"8: W77E532 (128K+4K)", 0x1FFFF, 0x20FFF},
};

struct ModuleState : ModuleCallState {
  const W78LdTypeRow* row = nullptr;
  int32_t address = 0;  // the address shadow
};

ModuleState state;

constexpr const char* kGeneralLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Security", "$DisTool:", "25,29,30,31,", "$end",
};

constexpr const char* kLockMovc[] = {
    "n=Lock(加锁),v=0,a=0,b=0",
    "n=MOVC,v=1,a=0,b=1,0=No MOVC*禁止MOVC,1=Let MOVC*允许MOVC,",
};
constexpr const char* kEncryption[] = {"n=Encryption(加密),v=1,a=0,b=2"};
constexpr const char* kReboots[] = {"n=H/W Reboot=P2.6,P2.7,v=1,a=0,b=4", "n=H/W Reboot=P4.3,v=1,a=0,b=5"};
constexpr const char* kCrystal[] = {"n=Crystal,v=1,a=0,b=7,0=>24MHz,1=<24MHz"};
constexpr const char* kClockBit5Gain[] = {"n=Clock(指令时钟数),v=1,a=0,b=5,0=6 Clock,1=12 clock",
                                          "n=Gain,v=1,a=0,b=7,0=Harf,1=Full"};

constexpr auto kConfigGroups = JoinScript(
    {"0: "}, kLockMovc, kEncryption, {"n=Crystal,v=1,a=0,b=7,0=>24MHz,1=<=24MHz"},
    {"1: 77e516,77le516"}, kLockMovc, kEncryption, kReboots, kCrystal,
    {"2: 77e532"}, kLockMovc, kEncryption, kReboots, {"n=NVM,v=1,a=0,b=6"},
    {"3: 78erd2"}, kLockMovc, kEncryption, {"n=Clock(指令时钟数),v=1,a=0,b=3,0=6 Clock,1=12 clock"}, kReboots, kCrystal,
    {"4: w79e201"}, kLockMovc, kEncryption, {"n=H/W Reboot=P4.0,v=1,a=0,b=3"},
    {"5: W79e559/659   68pin"}, kLockMovc, kReboots, kCrystal,
    {"6: 78e516D"}, kLockMovc, kClockBit5Gain,
    {"7: 78e51/2/4D"}, kLockMovc, {"n=CBS(复位地址),v=1,a=0,b=2,0=BOOT 0x3800,1=BOOT AP", "n=NSR(降低噪声),v=1,a=0,b=3"},
    kClockBit5Gain, {"$end"});

constexpr int32_t kPinLoaderSelect = 16;
constexpr int32_t kPinAddress16 = 17;
constexpr int32_t kPinStrobe = 14;

// ---------------------------------------------------------------- private steps

void W78LdSetup() {
  RouteVccToPin(vccPin);
  RouteClockToPin(0);
  ReleasePin(kPinXtal2, true);
  ReleasePin(kPinXtal1, true);
  Bus(kBusModeRead);
  L(29);
  L(30);
  L(31);
  H(28);
  H(27);
  H(16);
  H(17);
  H(9);
  W1ms();
  L(9);
  W1ms();
  H(14);
  F();
  Bus(kBusModeRead);
}

// Levels of pins 10, 11, 12, 13, pin 10 first; given as the chip's table does,
// pin 13 first: 'H' or 'L'.
void W78LdSetModePins(char p13, char p12, char p11, char p10) {
  const int32_t pins[] = {10, 11, 12, 13};
  const char levels[] = {p10, p11, p12, p13, '\0'};
  SetPinLevels(pins, levels);
}

void W78LdSetAddress(ModuleState& st, int32_t address) {
  st.address = address;
  PutAddressBits(address, 8);
  PutAddressBit(address, 16, kPinAddress16);
}

void W78LdNextAddress(ModuleState& st) {
  ++st.address;
  PutPortCommand(0, static_cast<uint8_t>(st.address & 0xFF));
}

void W78LdProgramByte(uint8_t value) {
  D(value);
  L(kPinStrobe);
  W50us();
  H(kPinStrobe);
}

// Signature mode, two block reads: chipId 0 and 1, logged.
void W78LdReadId(ModuleState&) {
  Vcc(3300);
  W78LdSetup();
  Bus(kBusModeRead);
  W78LdSetModePins('H', 'L', 'H', 'H');
  L(15);
  L(14);
  F();
  ReadReply256(replyBuffer);
  chipId[0] = replyBuffer[0];
  H(14);
  W78LdSetModePins('H', 'H', 'L', 'L');
  L(14);
  F();
  ReadReply256(replyBuffer);
  chipId[1] = replyBuffer[0];
  H(14);
  VccOff();
  LogLine(FormatText("%02x,%02x", chipId[0], chipId[1]));
}

// Read mode at 3.3 V; false when the power check fails.
bool W78LdEnterReadMode() {
  Vcc(3300);
  W78LdSetup();
  if (!Pwr()) return false;
  W78LdSetModePins('L', 'L', 'L', 'L');
  L(16);
  L(14);
  L(15);
  F();
  return true;
}

// The page at `s` addressed; the LD flash selected when `s` is where it begins.
void W78LdAddressPage(ModuleState& st, int32_t s) {
  W78LdSetAddress(st, s);
  if (s == st.row->mainEnd + 1) H(kPinLoaderSelect);
}

// The 256-byte pages up to `end` compared with the buffer or 0xFF. At the first
// other byte the mismatch is recorded and VCC goes off; false then.
bool W78LdCompare(ModuleState& st, int32_t end, const uint8_t* expected) {
  if (!W78LdEnterReadMode()) return false;
  if (!ComparePages([&st](int32_t s) { W78LdAddressPage(st, s); }, 0, end + 1, expected)) {
    VccOff();
    return false;
  }
  VccOff();
  errorFlag = 0;
  ShowRunProgress(-1);
  return true;
}

// ---------------------------------------------------------------- operations

void W78LdRead(ModuleState& st) {
  if (!W78LdEnterReadMode()) return;
  ReadPages([&st](int32_t s) { W78LdAddressPage(st, s); }, st.buffer, 0, st.row->lastAddress);
  ShowRunProgress(-1);
  VccOff();
}

// With "bla=" the LD flash is left out.
void W78LdBlank(ModuleState& st) {
  W78LdReadId(st);
  const int32_t last = GetDeviceParam("bla=") != 0 ? st.row->mainEnd : st.row->lastAddress;
  W78LdCompare(st, last, nullptr);
}

void W78LdVerify(ModuleState& st) { W78LdCompare(st, st.row->lastAddress, st.buffer); }

void W78LdErase(ModuleState&) {
  Vcc(5000);
  W78LdSetup();
  if (!Pwr()) return;
  Bus(kBusModeDrive);
  W78LdSetModePins('L', 'H', 'H', 'L');
  H(15);
  L(14);
  H(16);
  Times(4, [] { W10ms(); });
  F();
  VccOff();
  errorFlag = 0;
}

// Every byte is programmed, 0xFF included.
void W78LdWrite(ModuleState& st) {
  Vcc(5000);
  W78LdSetup();
  Bus(kBusModeDrive);
  W78LdSetModePins('L', 'L', 'L', 'H');
  L(16);
  H(14);
  H(15);
  W78LdSetAddress(st, 0);
  F();
  VppOn();
  if (!Pwr()) return;
  for (int32_t i = 0; i <= st.row->lastAddress; ++i) {
    if ((i & 0xFF) == 0) {
      F();
      ShowRunProgress(i);
      W78LdSetAddress(st, i);
    }
    if (i == st.row->mainEnd + 1) H(kPinLoaderSelect);
    W78LdProgramByte(st.buffer[i]);
    W78LdNextAddress(st);
  }
  F();
  ShowRunProgress(-1);
  VppOff();
  VccOff();
}

// The security byte (option word 0) at 0xFFFF.
void W78LdSecurity(ModuleState& st) {
  const uint8_t security = static_cast<uint8_t>(st.record[0] & 0xFF);
  Vcc(5000);
  W78LdSetup();
  Bus(kBusModeDrive);
  W78LdSetModePins('L', 'L', 'L', 'H');
  H(16);
  H(14);
  H(15);
  W78LdSetAddress(st, 0xFFFF);
  F();
  W78LdProgramByte(security);
  VccOff();
  Vcc(3300);
}

// ---------------------------------------------------------------- init and emitter

InitResult W78LdInit(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr) return InitResult::Refused;
  ShowPackagePicture();
  UseSocketPackage(StandardSocketPackage());
  RouteGndToPin(20);
  LogLine(FormatText("Ld flash start at:%04x", st.row->mainEnd + 1));
  SetVppVoltage(5000);
  return InitResult::Bound;
}

void W78LdOptions(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress, .gndPin = gndPin, .contactMask = contactMask});
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, W78LdErase},     {OpBlank, W78LdBlank}, {OpWrite, W78LdWrite},   {OpVerify, W78LdVerify},
    {OpLock, W78LdSecurity},   {OpRead, W78LdRead},   {OpReadId, W78LdReadId},
};

constexpr ModuleDefinition<ModuleState> kW78E516Ld = {
    "W78E516Ld", &state, W78LdInit, W78LdOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kW78E516Ld, W78E516LdCommand, RowNames(kTypeRows));

}  // namespace

int32_t W78E516LdCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kW78E516Ld, code, buffer, record, lines);
}
