// Sm59D04: the 40-pin SM89D02G2 and SM89D04G2 flash chips in parallel mode with
// their own design ("qel6620sm59.bit"). Every operation powers the chip with a
// reset sequence and clocks the chip maker's seven-byte entry key into it on port
// 1 pins 3 (data) and 1 (clock); the code memory has a gap that every loop jumps
// over; two configuration bytes C0 and C1 are written from and read into
// configuration words 0 and 1. The key comes from the working folder's
// chipkeys.txt (keyword "SM59D04"). Device-line keyword "SM59D04".
#include <array>

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "modules/common/chip_keys.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/sequence_notation.h"

namespace {

using namespace mcs51;
using namespace mcs51::notation;

struct SubTypeRow {
  const char* name;
  int32_t gapStart;  // first address not programmed
  int32_t gapEnd;    // first address of the second region
  int32_t lastAddress;
};

constexpr SubTypeRow kTypeRows[] = {
    {"0: ", 0, 0, 0},
    {"1: SM89D????", 0x1000, 0x2C00, 0x3FFF},
    {"2:SM89D02G2", 0x2000, 0x3000, 0x3FFF},
    {"3:SM89D04G2", 0x3000, 0x3000, 0x3FFF},
};

constexpr size_t kKeyLength = 7;

struct ModuleState : ModuleCallState {
  const SubTypeRow* row = nullptr;
  uint8_t addressLow = 0;
  std::array<uint8_t, kKeyLength> key{};
};

ModuleState state;

constexpr const char* kGeneralLines[] = {
    "$Fonc:",       "21 Erase",     "22 Blank",     "23 Write",     "24 Verify",    "25 Config",
    "$DisTool:",    "26,28,30,31,", "$Radio1:02,ISP space",         "0 : No ISP",   "1 page: 512",
    "2 page: 1K",   "3 page: 1.5K", "4 page: 2K",   "5 page: 2.5K", "6 page: 3K",   "7 page: 3.5K",
    "8 page: 4K",   "$end",
};

// C0 in configuration word 0, C1 in word 1.
constexpr const char* kConfigGroups[] = {
    "0: ",
    "n=FUSE0,c=1,m=01,a=1,b=0",
    "n=FUSE1,c=1,m=02,a=1,b=1",
    "n=FUSE0,c=1,m=04,a=1,b=2",
    "n=FUSE1,c=1,m=08,a=1,b=3",
    "n=Ext_isp_unlock ,v=1,a=0,b=5",
    "n=Lock(加密保护),v=1,a=0,b=7",
    "n=Lvd   ,v=1,a=1,b=4",
    "n=Clk6t ,v=1,a=1,b=5",
    "n=Wdten ,v=1,a=1,b=6",
    "n=Clk out disable ,v=1,a=1,b=7",
    "$end",
};

constexpr const char* kPackageRefusal = "Can not suport this package!*不能支持44 to 44 pin,请选择44 to 40 pin!";

// The entry key's pins on port 1: data on pin 3, its clock on pin 1.
constexpr int32_t kPinKeyClock = 1;
constexpr int32_t kPinKeyData = 3;

// ---------------------------------------------------------------- private steps

void A(ModuleState& st, int32_t address) { st.addressLow = PutAddressBits(address, 8); }

void Sm59D04NextAddress(ModuleState& st) { st.addressLow = StepAddressLow(st.addressLow); }

void Sm59D04ProgramByte(uint8_t value) {
  D(value);
  H(11);
  W50us();
  L(11);
}

void KeyClock() {
  L(kPinKeyClock);
  H(kPinKeyClock);
}

// Eight bits, most significant first, each with a clock; then a ninth clock with
// the data pin high.
void Sm59D04KeyByte(uint8_t value) {
  for (int32_t bit = 7; bit >= 0; --bit) {
    SetPinLevel((value >> bit) & 1, kPinKeyData);
    KeyClock();
  }
  H(kPinKeyData);
  KeyClock();
  W100us();
  Nop();
}

// "L30, H10 H11 H12 H13, A 0, L17 L16 L15 L14": from the entry into the parallel mode.
void ParallelMode(ModuleState& st) {
  L(30);
  H(10);
  H(11);
  H(12);
  H(13);
  A(st, 0);
  L(17);
  L(16);
  L(15);
  L(14);
}

// Power with a reset sequence and the entry key; always succeeds.
void S(ModuleState& st) {
  RouteClockToPin(kPinXtal1);
  ReleasePin(kPinXtal2, false);
  H(10);
  H(11);
  H(12);
  H(13);
  Bus(kBusModeRead);
  H(30);
  VccOff();
  L(31);
  H(1);
  L(2);
  H(3);
  H(9);
  VccOn();
  L(30);
  H(31);
  L(9);
  Nop();
  if (FirmwareCharacter() < '5') {
    PutPortCommand(5, 1);
    PutPortCommand(5, 0);
  } else {
    Times(11, KeyClock);
  }
  W100us();
  for (uint8_t byte : st.key) Sm59D04KeyByte(byte);
  W100us();
  H(kPinKeyData);
  Sm59D04KeyByte(0xFF);
  ParallelMode(st);
}

// For a = 0, step, ... below lastAddress, jumping from gapStart to gapEnd; false
// when the work stops the loop.
template <typename Work>
bool RegionLoop(const ModuleState& st, int32_t step, Work work) {
  for (int32_t address = 0; address < st.row->lastAddress; address += step) {
    if (address == st.row->gapStart) address = st.row->gapEnd;
    if (!work(address)) return false;
  }
  return true;
}

// Blank and Verify after their read mode: the regions compared page by page; at
// a mismatch VCC goes off.
bool Sm59D04Compare(ModuleState& st, const uint8_t* expected) {
  return RegionLoop(st, kPageSize, [&](int32_t address) {
    ShowRunProgress(address);
    A(st, address);
    ReadReply256(replyBuffer);
    const int32_t at = FirstMismatch(replyBuffer, expected ? expected + address : nullptr, kPageSize);
    if (at < 0) return true;
    RecordMismatch(address + at, replyBuffer[at]);
    ShowRunProgress(errorAddress);
    VccOff();
    return false;
  });
}

// ---------------------------------------------------------------- operations

void Sm59D04Read(ModuleState& st) {
  Vcc(4400);
  S(st);
  if (!Pwr()) return;
  Bus(kBusModeRead);
  L(29);
  RegionLoop(st, kPageSize, [&](int32_t address) {
    A(st, address);
    ReadReply256(st.buffer + address);
    return true;
  });
  ShowRunProgress(-1);
  VccOff();
}

// The erase strobe (pins 15 and 17 high, 0xFF on the bus) lasts 200 ms; no power check.
void Sm59D04Erase(ModuleState& st) {
  Vcc(5000);
  S(st);
  Vcc(5000);
  Bus(kBusModeDrive);
  H(29);
  L(30);
  H(10);
  H(16);
  L(11);
  L(12);
  L(13);
  L(14);
  L(15);
  A(st, 0xFFFF);
  D(0xFF);
  H(15);
  H(17);
  Times(20, W10ms);
  L(15);
  W100us();
  L(17);
  L(10);
  L(16);
  H(30);
  H(15);
  H(10);
  H(16);
  VccOff();
  errorFlag = 0;
}

void Sm59D04Blank(ModuleState& st) {
  Vcc(4400);
  S(st);
  if (!Pwr()) return;
  Bus(kBusModeRead);
  L(29);
  if (!Sm59D04Compare(st, nullptr)) return;
  L(10);
  VccOff();
  errorFlag = 0;
  ShowRunProgress(-1);
}

void Sm59D04Verify(ModuleState& st) {
  Vcc(4400);
  S(st);
  if (!Pwr()) return;
  Bus(kBusModeRead);
  L(29);
  F();
  if (!Sm59D04Compare(st, st.buffer)) return;
  H(10);
  VccOff();
  errorFlag = 0;
  ShowRunProgress(-1);
}

// "Bus 15, L29 L30 L11 L12 L13 L16 L15 L14 L17": the write mode of Write and WriteConfig, after the VCC level and S.
void Sm59D04WriteMode(ModuleState& st, bool psenHigh) {
  Vcc(5000);
  S(st);
  Bus(kBusModeDrive);
  SetPinLevel(psenHigh, kPinPsen);
  L(30);
  L(11);
  L(12);
  L(13);
  L(16);
  L(15);
  L(14);
  L(17);
}

void Sm59D04Write(ModuleState& st) {
  Sm59D04WriteMode(st, false);
  A(st, 0);
  F();
  if (!Pwr()) return;
  RegionLoop(st, 64, [&](int32_t address) {
    ShowRunProgress(address);
    A(st, address);
    H(14);
    W100us();
    H(17);
    for (int32_t j = 0; j < 64; ++j) {
      Sm59D04ProgramByte(st.buffer[address + j]);
      Sm59D04NextAddress(st);
    }
    L(14);
    L(17);
    F();
    return true;
  });
  F();
  ShowRunProgress(-1);
  VppOff();
  VccOff();
}

// Locking the chip (bit 7 of C0 at 0) also clears Ext_isp_unlock (bit 5) in the
// option record. No power check.
void Sm59D04WriteConfig(ModuleState& st) {
  Sm59D04WriteMode(st, true);
  H(14);
  W100us();
  H(17);
  A(st, 0);
  if ((st.record[0] & 0x80) == 0) st.record[0] &= ~0x20u;
  Sm59D04ProgramByte(static_cast<uint8_t>(st.record[0]));
  Sm59D04NextAddress(st);
  Sm59D04ProgramByte(static_cast<uint8_t>(st.record[1]));
  L(14);
  L(17);
  VppOff();
  VccOff();
}

// C0 and C1 replace configuration words 0 and 1.
void Sm59D04ReadConfig(ModuleState& st) {
  Vcc(4400);
  S(st);
  if (!Pwr()) return;
  Bus(kBusModeRead);
  H(29);
  ParallelMode(st);
  A(st, 0);
  ReadReply256(replyBuffer);
  VccOff();
  LogLine(FormatText("Config C0=%02x, C1=%02x", replyBuffer[0], replyBuffer[1]));
  st.record[0] = replyBuffer[0];
  st.record[1] = replyBuffer[1];
}

// ---------------------------------------------------------------- init and emitter

// The 44-pin adapter has no design for these chips, and without the key the
// chip cannot be entered: both are refused before anything is sent.
InitResult Sm59D04Init(ModuleState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr) return InitResult::Refused;
  ShowPackagePicture();
  if (OnAdapter44()) {
    ShowTextMessage(kPackageRefusal);
    return InitResult::RefusedWithOwnMessage;
  }
  if (!LoadChipKey("SM59D04", st.key)) return InitResult::RefusedWithOwnMessage;
  UseSocketPackage({"qel6620sm59.bit", 20, 40, 31, 0xFFull << 32 | 0xFFFFFFFFu});
  PutPortCommand(5, 0);
  PutPortCommand(5, 1);
  W100us();
  RouteGndToPin(20);
  SetVppVoltage(5000);
  return InitResult::Bound;
}

void Sm59D04Options(ModuleState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.row->lastAddress, .gndPin = 20, .contactMask = 0xFFull << 32 | 0xFFFFFFFFu});
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleOperation<ModuleState> kOperations[] = {
    {OpErase, Sm59D04Erase},   {OpBlank, Sm59D04Blank},      {OpWrite, Sm59D04Write},
    {OpVerify, Sm59D04Verify}, {OpWriteConfig, Sm59D04WriteConfig}, {OpRead, Sm59D04Read},
    {OpReadConfig, Sm59D04ReadConfig},
};

constexpr ModuleDefinition<ModuleState> kSm59D04 = {
    "Sm59D04", &state, Sm59D04Init, Sm59D04Options, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kSm59D04, Sm59D04Command, RowNames(kTypeRows));

}  // namespace

int32_t Sm59D04Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kSm59D04, code, buffer, record, lines);
}
