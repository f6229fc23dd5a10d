// Ds89C4x0: the DS89C420, DS89C430, DS89C440 and DS89C450 flash 8051 chips in
// parallel mode. The signature is checked before Erase and Write; a lock mode
// chosen in a list and the watchdog bit of the grid are programmed. The design
// is not used on the QEL6630 and QEL6640. Device-line keyword "DS89C4X0".
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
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
    {"1: DS89C420 16Kx8", 0x3FFF},
    {"2: DS89C430 16Kx8", 0x3FFF},
    {"3: DS89C440 32Kx8", 0x7FFF},
    {"4: DS89C450 64Kx8", 0xFFFF},
};

DsState state;

constexpr const char* kGeneralLines[] = {
    "$Fonc:",           "21 Erase",           "23 Write",            "25 Config",
    "26 Security",      "$DisTool:",          "22,24,30,31,",        "$Radio1:02,Lock(加密方式)",
    "1.No lock(不加密)", "2.No MOVC(禁止MOVC)", "3.No read(加密)",     "4.No ext(禁止外部程序)",
    "$end",
};

// Blank and Verify have no read path of their own here; the script disables them.
constexpr const char* kNoCompare = "Blank and Verify are not available for this chip*此器件不能查空和校验";

constexpr int32_t kBlockSize = 64;

// ---------------------------------------------------------------- private steps

void S(DsState& st) {
  VccOff();
  SetAllPins(false);
  ReleasePin(kPinXtal2, true);
  RouteClockToPin(kPinXtal1);
  W10ms();
  Bus(kBusModeRead);
  L(9);
  SetPinHigh(vppPin);
  M(0, 0, 0, 0);
  VccOn();
  H(9);
  L(29);
  H(31);
  A(st, 0);
  H(30);
  W10ms();
  F();
}

void Ds89C4x0ProgramByte(uint8_t value) {
  D(value);
  L(30);
  W100us();
  H(30);
  L(28);
  H(28);
}

// The bytes at 0x30, 0x31, 0x60 (the signature) and 0xFC (the watchdog byte),
// each read with the chip powered up and down.
void Ds89C4x0ReadSignature(DsState& st) {
  for (int32_t address : {0x30, 0x31, 0x60, 0xFC}) {
    S(st);
    A(st, address);
    M(0, 0, 0, 0);
    L(12);
    W100us();
    SampleDataBus();
    H(12);
    VccOff();
  }
  ReadReply64(replyBuffer);
  chipId[0] = replyBuffer[0];
  chipId[1] = replyBuffer[1];
  chipId[2] = replyBuffer[2];
  st.watchdog = replyBuffer[3];
}

// Before Erase and Write: a chip of another type ends the operation.
bool Ds89C4x0CheckId(DsState& st) {
  Ds89C4x0ReadSignature(st);
  if (SignatureMatches()) return true;
  LogLine("Type error!");
  errorFlag = 1;
  return false;
}

// 100 steps of 10 ms, the bar moving in hundredths of the code area.
void Ds89C4x0ErasePhase(const DsState& st) {
  for (int32_t i = 0; i < 100; ++i) {
    ShowRunProgress(i * (st.row->lastAddress / 100));
    W10ms();
    F();
  }
}

// ---------------------------------------------------------------- operations

void Ds89C4x0Read(DsState& st) {
  S(st);
  H(10);
  H(11);
  H(12);
  H(13);
  L(14);
  L(15);
  H(16);
  H(17);
  L(27);
  L(28);
  L(29);
  H(30);
  SetPinHigh(vppPin);
  F();
  if (!Pwr()) return;
  Bus(kBusModeRead);
  for (int32_t block = 0; block < st.row->lastAddress; block += kBlockSize) {
    ShowRunProgress(block);
    if (block % kPageSize == 0) A(st, block);
    Times(kBlockSize, [&] {
      L(28);
      SampleDataBus();
      H(28);
      NextAddress(st);
      Times(2, Nop);
    });
    ReadReply64(st.buffer + block);
  }
  ShowRunProgress(-1);
  VppOff();
  VccOff();
}

// Two phases of 1 s each.
void Ds89C4x0Erase(DsState& st) {
  if (!Ds89C4x0CheckId(st)) return;
  S(st);
  SetPinHigh(vppPin);
  if (!Pwr()) return;
  A(st, 0);
  M(1, 0, 0, 0);
  L(30);
  Ds89C4x0ErasePhase(st);
  H(30);
  M(1, 0, 0, 1);
  L(30);
  Ds89C4x0ErasePhase(st);
  ShowRunProgress(-1);
  H(30);
  VccOff();
}

void Ds89C4x0Write(DsState& st) {
  if (!Ds89C4x0CheckId(st)) return;
  S(st);
  Bus(kBusModeDrive);
  M(0, 1, 1, 1);
  H(13);
  F();
  SetPinHigh(vppPin);
  if (!Pwr()) return;
  for (int32_t block = 0; block < st.row->lastAddress; block += kBlockSize) {
    ShowRunProgress(block);
    A(st, block);
    for (int32_t j = 0; j < kBlockSize; ++j) {
      Ds89C4x0ProgramByte(st.buffer[block + j]);
      NextAddress(st);
    }
    F();
  }
  ShowRunProgress(-1);
  VccOff();
}

void Ds89C4x0Lock(DsState& st) {
  S(st);
  Bus(kBusModeDrive);
  SetPinHigh(vppPin);
  LockMode(st, Ds89C4x0ProgramByte);
  VppOff();
  VccOff();
}

// Only when the watchdog row (configuration word 0 bit 0) is set.
void Ds89C4x0WriteConfig(DsState& st) {
  if ((st.record[0] & 1) == 0) return;
  S(st);
  Bus(kBusModeDrive);
  M(0, 1, 0, 0);
  H(13);
  SetPinHigh(vppPin);
  A(st, 0xFC);
  Ds89C4x0ProgramByte(0xF7);
  VccOff();
}

void Ds89C4x0ReadId(DsState& st) {
  Ds89C4x0ReadSignature(st);
  LogIdentification(st);
}

void Ds89C4x0Refuse(DsState&) { FailOperation(kNoCompare); }

// ---------------------------------------------------------------- init and emitter

// The QEL6630 and QEL6640 do not take this chip: it is refused before anything is sent.
InitResult Ds89C4x0Init(DsState& st) {
  st.row = SubTypeRowAt(kTypeRows, selectedSubType);
  if (st.row == nullptr || modelCode == ModelQel6630 || modelCode == ModelQel6640) return InitResult::Refused;
  ShowPackagePicture();
  UseSocketPackage(StandardSocketPackage());
  RouteGndToPin(gndPin);
  SetVppVoltage(5000);
  SetVccVoltage(5000);
  return InitResult::Bound;
}

void Ds89C4x0Options(DsState& st, uint32_t* words, ScriptLines* lines) { DsDescribe(st, words, lines, kGeneralLines); }

constexpr ModuleOperation<DsState> kOperations[] = {
    {OpErase, Ds89C4x0Erase},   {OpBlank, Ds89C4x0Refuse}, {OpWrite, Ds89C4x0Write},
    {OpVerify, Ds89C4x0Refuse}, {OpWriteConfig, Ds89C4x0WriteConfig}, {OpLock, Ds89C4x0Lock},
    {OpRead, Ds89C4x0Read},     {OpReadId, Ds89C4x0ReadId},            {OpReadConfig, Ds89C4x0ReadId},
};

constexpr ModuleDefinition<DsState> kDs89C4x0 = {
    "Ds89C4x0", &state, Ds89C4x0Init, Ds89C4x0Options, kGeneralLines, kOperations,
};

// Blank and Verify, which refuse: the script disables them.
constexpr int32_t kUnscriptedCodes[] = {OpBlank, OpVerify};

const bool registered = RegisterModule(kDs89C4x0, Ds89C4x0Command, RowNames(kTypeRows), kUnscriptedCodes);

}  // namespace

int32_t Ds89C4x0Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kDs89C4x0, code, buffer, record, lines);
}
