// Sm59064: the SM59-line 8051 flash chips up to 64 KiB (and the 128 KiB row) in
// parallel mode, with an in-system-programming area at the top of the code memory
// whose size the configuration operations write and read. Device-line keyword
// "SM59064".
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/sequence_notation.h"
#include "modules/mcs51/sm59/sm59_engine.h"

namespace {

using namespace mcs51;
using namespace mcs51::sm59;
using namespace mcs51::notation;

constexpr auto kGeneralLines =
    JoinScript({"$Fonc:", "34 EraseIsp", "25 WriteCfg", "21 Erase", "22 Blank", "23 Write", "24 Verify",
                "26 Security", "$DisTool:", "28,30,31,"},
               kSm59IspChoice, {"$end"});

// ---------------------------------------------------------------- private steps

void Sm59064Setup(SmState&) {
  RouteGndToPin(gndPin);
  ReleasePin(kPinVcc40, true);
  VccOff();
  RouteClockToPin(0);
  ReleasePin(kPinXtal2, true);
  RouteClockToPin(kPinXtal1);
  Bus(kBusModeRead);
  L(31);
  H(30);
  H(29);
  H(17);
  L(10);
  L(11);
  L(12);
  L(13);
  VccOn();
  L(9);
  H(9);
  W10ms();
  F();
}

// "Bus 15, A a, D 0xFF, H17 H29 L30": the configuration operations' opening.
void Sm59064ConfigOpening(SmState& st, int32_t address) {
  Bus(kBusModeDrive);
  A(st, address);
  D(0xFF);
  H(17);
  H(29);
  L(30);
}

// ---------------------------------------------------------------- operations

void Sm59064Erase(SmState& st) {
  Vcc(5000);
  S(st);
  Sm59064ConfigOpening(st, 0xFFFF);
  M(st, 3);
  if (!Pwr()) return;
  L(17);
  H(17);
  Times(8, [] {
    WL();
    F();
  });
  H(30);
  VccOff();
}

void Sm59064Lock(SmState& st) {
  Vcc(5000);
  S(st);
  A(st, 0);
  Bus(kBusModeDrive);
  D(0xFF);
  if (!Pwr()) return;
  M(st, 1);
  H(29);
  L(30);
  L(17);
  H(17);
  Times(3, W100us);
  H(30);
  VccOff();
}

void Sm59064EraseIsp(SmState& st) {
  Vcc(5000);
  S(st);
  Sm59064ConfigOpening(st, 0x100);
  M(st, 0);
  H(13);
  if (!Pwr()) return;
  L(17);
  H(17);
  W10ms();
  H(30);
  VccOff();
}

// The ISP size goes out as an address: (size | 0x80) x 2 (0x104 for size 2).
void Sm59064WriteConfig(SmState& st) {
  Vcc(5000);
  S(st);
  Sm59064ConfigOpening(st, 0x100);
  M(st, 0);
  A(st, static_cast<int32_t>((st.record[kIspSizeWord] | 0x80u) * 2u));
  H(13);
  H(11);
  H(10);
  if (!Pwr()) return;
  L(17);
  H(17);
  Times(2, W100us);
  H(30);
  VccOff();
}

// The ISP size read from the chip becomes the choice (also 9 to 15, which the list
// does not hold); 16 and above count as none.
void Sm59064ReadConfig(SmState& st) {
  Vcc(4400);
  S(st);
  L(30);
  L(29);
  VppOff();
  M(st, 1);
  if (!Pwr()) return;
  F();
  ReadReply256(replyBuffer);
  H(30);
  VccOff();
  const uint8_t size = replyBuffer[0];
  if (size < 16) {
    LogLine(FormatText("ISP=%d,(%d bytes)", size, size * 512));
    st.record[kIspSizeWord] = size;
  } else {
    st.record[kIspSizeWord] = 0;
  }
}

// ---------------------------------------------------------------- module

constexpr SmTraits kTraits = {
    .rows = kSm59Rows,
    .generalLines = kGeneralLines,
    .levels = {{.vpp = false, .millivolts = 4400}, {.vpp = true, .millivolts = 0}},
    .bit16Pin = kPinAleProg,
    .setup = Sm59064Setup,
    .modePins = Sm59ModePins,
    .programByte = Sm59ProgramByte,
    .strobePin = kPinAleProg,
    .writeVcc = 5000,
    .ispSizes = 16,  // 9 to 15 too: the sizes its ReadConfig takes from the chip
};

SmState state;

InitResult Sm59064Init(SmState& st) { return SmInit(st, kTraits); }

constexpr ModuleOperation<SmState> kOperations[] = {
    {OpErase, Sm59064Erase},       {OpBlank, Sm59Blank}, {OpWrite, Sm59Write},
    {OpVerify, Sm59Verify},        {OpWriteConfig, Sm59064WriteConfig},
    {OpLock, Sm59064Lock},         {OpRead, Sm59Read},   {OpReadConfig, Sm59064ReadConfig},
    {OpEraseIsp, Sm59064EraseIsp},
};

constexpr ModuleDefinition<SmState> kSm59064 = {
    "Sm59064", &state, Sm59064Init, SmDescribe, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kSm59064, Sm59064Command, RowNames(kSm59Rows));

}  // namespace

int32_t Sm59064Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kSm59064, code, buffer, record, lines);
}
