// Ds87C520: the DS87C520 EPROM/OTP 8051 chip in parallel mode, programmed with
// 12.5 V on EA/VPP, on its own design ("p51dip40.bit", "p51plcc44.bit" on the
// 44-pin adapter). The signature is checked before Read and Write; a lock mode
// chosen in a list and the watchdog bit of the grid are programmed. Device-line
// keyword "DS87C520".
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/dallas/dallas.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/frame/mcs51_frame.h"
#include "modules/mcs51/sequence_notation.h"

namespace {

using namespace mcs51;
using namespace mcs51::dallas;
using namespace mcs51::notation;

constexpr DsRow kTypeRows[] = {
    {"Exit", 0},
    {"1: DS87C520 16Kx8", 0x3FFF},
};

DsState state;

constexpr const char* kGeneralLines[] = {
    "$Fonc:",   "22 Blank", "23 Write",          "25 Config",      "24 Verify",
    "26 Security", "$DisTool:", "21,30,31,",     "$Radio1:02,加密方式", "1.不加密",
    "2.防止外部MOVC", "3.加禁止读(加密)", "4.再加禁止外部程序", "$end",
};

// ---------------------------------------------------------------- private steps

void S(DsState& st) {
  VccOff();
  RouteGndToPin(gndPin);
  SetAllPins(false);
  ReleasePin(kPinXtal2, true);
  RouteClockToPin(kPinXtal1);
  WL();
  Bus(kBusModeRead);
  VccOn();
  M(0, 0, 0, 0);
  H(9);
  L(29);
  H(31);
  A(st, 0);
  H(30);
  F();
}

// The byte on the bus, then program pulses of 100 us on pin 30.
void ProgramPulses(uint8_t value, int32_t pulses) {
  D(value);
  Times(pulses, [] {
    L(30);
    W100us();
    H(30);
  });
}

// Five pulses for a code byte, twenty-five for the lock and watchdog bytes.
void Ds87C520ProgramByte(uint8_t value) { ProgramPulses(value, 5); }
void Ds87C520ProgramByteLong(uint8_t value) { ProgramPulses(value, 25); }

// One page in signature mode: the signature at 0x30, 0x31, 0x60, the watchdog byte at 0xFC.
void Ds87C520ReadSignature(DsState& st) {
  S(st);
  M(0, 0, 0, 0);
  A(st, 0);
  L(13);
  F();
  ReadReply256(replyBuffer);
  chipId[0] = replyBuffer[0x30];
  chipId[1] = replyBuffer[0x31];
  chipId[2] = replyBuffer[0x60];
  st.watchdog = replyBuffer[0xFC];
  VppOff();
  VccOff();
}

// Before Read and Write: the bytes read and expected are logged; a chip of
// another type ends the operation, failed.
bool Ds87C520CheckId(DsState& st) {
  Ds87C520ReadSignature(st);
  LogLine(FormatText("R=(%02x,%02x,%02x)  S=(%02x,%02x,%02x)", chipId[0], chipId[1], chipId[2], expectedId[0],
                     expectedId[1], expectedId[2]));
  if (SignatureMatches()) return true;
  errorFlag = 1;
  return false;
}

// "S, Bus 7, ReleasePin(14, false), M(0,0,1,1), L13, H30": the read mode of Blank and Verify.
void Ds87C520CompareMode(DsState& st) {
  S(st);
  Bus(kBusModeRead);
  ReleasePin(kPinP34, false);
  M(0, 0, 1, 1);
  L(13);
  H(30);
}

// ---------------------------------------------------------------- operations

void Ds87C520Read(DsState& st) {
  if (!Ds87C520CheckId(st)) return;
  S(st);
  M(0, 0, 1, 1);
  L(13);
  H(31);
  H(30);
  F();
  if (!Pwr()) return;
  Bus(kBusModeRead);
  ReadPages([&](int32_t page) { A(st, page); }, st.buffer, 0, st.row->lastAddress + 1);
  ShowRunProgress(-1);
  VppOff();
  VccOff();
}

void Ds87C520Blank(DsState& st) {
  Ds87C520CompareMode(st);
  F();
  if (!Pwr()) return;
  if (!ComparePages([&](int32_t page) { A(st, page); }, 0, st.row->lastAddress + 1, nullptr)) {
    VppOff();
    VccOff();
    return;
  }
  VppOff();
  VccOff();
  errorFlag = 0;
  ShowRunProgress(-1);
}

void Ds87C520Verify(DsState& st) {
  Ds87C520CompareMode(st);
  H(31);
  F();
  if (!Pwr()) return;
  if (!ComparePages([&](int32_t page) { A(st, page); }, 0, st.row->lastAddress + 1, st.buffer)) {
    VccOff();
    return;
  }
  VppOff();
  VccOff();
  errorFlag = 0;
  ShowRunProgress(-1);
}

void Ds87C520Write(DsState& st) {
  if (!Ds87C520CheckId(st)) return;
  S(st);
  Bus(kBusModeDrive);
  M(0, 1, 1, 1);
  H(13);
  F();
  VppOn();
  if (!Pwr()) return;
  for (int32_t page = 0; page <= st.row->lastAddress; page += kPageSize) {
    ShowRunProgress(page);
    A(st, page);
    for (int32_t j = 0; j < kPageSize; ++j) {
      Ds87C520ProgramByte(st.buffer[page + j]);
      NextAddress(st);
    }
    F();
  }
  ShowRunProgress(-1);
  VppOff();
  VccOff();
}

// The lock steps run with 12.5 V on EA/VPP, as the watchdog byte's.
void Ds87C520Lock(DsState& st) {
  S(st);
  Bus(kBusModeDrive);
  H(31);
  VppOn();
  LockMode(st, Ds87C520ProgramByteLong);
  VppOff();
  VccOff();
}

// Only when the watchdog row (configuration word 0 bit 0) is set.
void Ds87C520WriteConfig(DsState& st) {
  if ((st.record[0] & 1) == 0) return;
  S(st);
  Bus(kBusModeDrive);
  M(0, 1, 0, 0);
  H(13);
  VppOn();
  A(st, 0xFC);
  Ds87C520ProgramByteLong(0xF7);
  VppOff();
  VccOff();
}

void Ds87C520ReadId(DsState& st) {
  Ds87C520ReadSignature(st);
  LogIdentification(st);
}

// ---------------------------------------------------------------- init and emitter

InitResult Ds87C520Init(DsState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr) return InitResult::Refused;
  ShowPackagePicture();
  SocketPackage package = StandardSocketPackage();
  package.bitFile = OnAdapter44() ? "p51plcc44.bit" : "p51dip40.bit";
  UseSocketPackage(package);
  RouteGndToPin(gndPin);
  SetVppVoltage(12500);
  SetVccVoltage(5000);
  return InitResult::Bound;
}

void Ds87C520Options(DsState& st, uint32_t* words, ScriptLines* lines) { DsDescribe(st, words, lines, kGeneralLines); }

constexpr ModuleOperation<DsState> kOperations[] = {
    {OpBlank, Ds87C520Blank},   {OpWrite, Ds87C520Write}, {OpVerify, Ds87C520Verify},
    {OpWriteConfig, Ds87C520WriteConfig}, {OpLock, Ds87C520Lock}, {OpRead, Ds87C520Read},
    {OpReadId, Ds87C520ReadId}, {OpReadConfig, Ds87C520ReadId},
};

constexpr ModuleDefinition<DsState> kDs87C520 = {
    "Ds87C520", &state, Ds87C520Init, Ds87C520Options, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kDs87C520, Ds87C520Command, RowNames(kTypeRows));

}  // namespace

int32_t Ds87C520Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kDs87C520, code, buffer, record, lines);
}
