// Sm59128: the SM59-line 8051 flash chips up to 128 KiB in parallel mode, the
// program strobe on EA/VPP (pin 31), with an in-system-programming area whose size
// the configuration operations write and read. Device-line keyword "SM59128".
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
    JoinScript({"$Fonc:", "34 EraseIsp", "21 Erase", "22 Blank", "23 Write", "24 Verify", "25 WriteCfg",
                "26 Security", "$DisTool:", "28,30,31,"},
               kSm59IspChoice, {"$end"});

// ---------------------------------------------------------------- private steps

void Sm59128Setup(SmState& st) {
  ReleasePin(kPinVcc40, true);
  ReleasePin(kPinXtal2, true);
  RouteClockToPin(kPinXtal1);
  Bus(kBusModeRead);
  H(31);
  H(29);
  H(17);
  L(10);
  L(11);
  L(12);
  L(13);
  M(st, 3);
  L(9);
  VccOn();
  W10ms();
  H(9);
  W10ms();
  F();
}

// The ISP area cycle of EraseIsp and WriteConfig: the address, the pin levels,
// then the strobes on pins 31 and 17, each sent on its own.
void Sm59128IspCycle(SmState& st, int32_t address, bool writesSize) {
  Vcc(5000);
  S(st);
  Bus(kBusModeRead);
  A(st, address);
  H(17);
  H(29);
  H(31);
  H(10);
  H(11);
  if (writesSize) {
    H(12);
    H(13);
  } else {
    L(12);
    L(13);
  }
  L(14);
  H(15);
  F();
  L(31);
  F();
  L(17);
  F();
  W10ms();
  H(17);
  F();
  W10ms();
  H(31);
  F();
  VccOff();
}

// ---------------------------------------------------------------- operations

// No power check.
void Sm59128Erase(SmState& st) {
  Vcc(5000);
  S(st);
  Bus(kBusModeDrive);
  A(st, 0);
  D(0xFF);
  H(17);
  H(29);
  H(31);
  H(10);
  H(11);
  L(12);
  L(13);
  L(14);
  L(15);
  L(31);
  L(17);
  Times(2, W100us);
  H(17);
  Times(10, [] {
    WL();
    F();
  });
  H(31);
  W1ms();
  VccOff();
}

// No power check.
void Sm59128Lock(SmState& st) {
  Vcc(5000);
  S(st);
  Bus(kBusModeDrive);
  A(st, 0);
  D(0xFF);
  H(17);
  H(29);
  H(31);
  H(10);
  L(11);
  L(12);
  L(13);
  L(14);
  L(15);
  L(31);
  L(17);
  H(17);
  W10ms();
  H(31);
  Bus(kBusModeDrive);
  D(0xFF);
  VccOff();
}

void Sm59128EraseIsp(SmState& st) { Sm59128IspCycle(st, 0x100, false); }

// The ISP size goes out as an address: 0x100 + 2 x its low byte.
void Sm59128WriteConfig(SmState& st) { Sm59128IspCycle(st, 0x100 + 2 * (st.record[kIspSizeWord] & 0xFF), true); }

// The ISP size read from the chip becomes the choice; above 8 it counts as none.
void Sm59128ReadConfig(SmState& st) {
  Vcc(4400);
  S(st);
  A(st, 0x1FFFF);
  H(10);
  L(11);
  L(12);
  L(13);
  L(14);
  L(15);
  L(29);
  L(31);
  L(29);
  F();
  ReadReply256(replyBuffer);
  H(31);
  VccOff();
  const uint8_t size = replyBuffer[0];
  LogLine(FormatText("ISP=%02x,", size));
  st.record[kIspSizeWord] = size <= 8 ? size : 0;
}

// ---------------------------------------------------------------- module

constexpr SmTraits kTraits = {
    .rows = kSm59Rows,
    .generalLines = kGeneralLines,
    .levels = {{.vpp = false, .millivolts = 4400}, {.vpp = true, .millivolts = 5000}},
    .bit16Pin = kPinAleProg,
    .setup = Sm59128Setup,
    .modePins = Sm59ModePins,
    .programByte = Sm59ProgramByte,
    .strobePin = kPinEaVpp,
    .writeVcc = 0,
    .ispSizes = 9,  // the list's items, 0 to 8, as its ReadConfig stores them
};

SmState state;

InitResult Sm59128Init(SmState& st) { return SmInit(st, kTraits); }

constexpr ModuleOperation<SmState> kOperations[] = {
    {OpErase, Sm59128Erase},       {OpBlank, Sm59Blank}, {OpWrite, Sm59Write},
    {OpVerify, Sm59Verify},        {OpWriteConfig, Sm59128WriteConfig},
    {OpLock, Sm59128Lock},         {OpRead, Sm59Read},   {OpReadConfig, Sm59128ReadConfig},
    {OpEraseIsp, Sm59128EraseIsp},
};

constexpr ModuleDefinition<SmState> kSm59128 = {
    "Sm59128", &state, Sm59128Init, SmDescribe, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kSm59128, Sm59128Command, RowNames(kSm59Rows));

}  // namespace

int32_t Sm59128Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kSm59128, code, buffer, record, lines);
}
