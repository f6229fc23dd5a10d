// Pic18Cxxx, keyword "P18CXXX": the PIC18C one-time-programmable chips (18Cxx2,
// 18Cxx8, 18C601 configuration groups) in the socket, on the PIC18 engine
// (pic18_engine.h) with its own init and writes: one word at a time, each a table
// write with post-increment, a programming hold and a table write of 0xFFFF. No
// erase, no ID, no data EEPROM. Device-line keys: "fla=" code bytes, "dly=" 1 ms
// waits of a programming hold, "pm=" the contact test, "pkg=" the package, "vcc="
// the VCC level, "cfg=" the configuration group.
#include <iterator>

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/pic/pic18_engine.h"
#include "modules/pic/pic_entries.h"
#include "modules/pic/pic_programming.h"

namespace {

using namespace pic;
using namespace pic::pic18;

constexpr const char* kGeneralLines[] = {
    "$Fonc:", "22 Blank", "23 Write", "24 Verify", "25 Config", "$DisTool:", "21,26,28,30,31,", "$end",
};

constexpr const char* kCodeProtectRows[] = {
    "n=CP (加密),v=1,a=0,b=0", "n=CP (加密),v=1,a=0,b=1", "n=CP (加密),v=1,a=0,b=2", "n=CP (加密),v=1,a=0,b=3",
    "n=CP (加密),v=1,a=0,b=4", "n=CP (加密),v=1,a=0,b=5", "n=CP (加密),v=1,a=0,b=6", "n=CP (加密),v=1,a=0,b=7",
};
constexpr const char* kWatchdogRows[] = {
    "n=WDTPS2,v=1,a=3,b=4",
    "n=WDTPS1,v=1,a=3,b=5",
    "n=WDTPS0,v=1,a=3,b=6",
    "n=WDTEN (看门狗),l=1,v=1,a=3,b=7",
};
// Group 0's rows between the code protection and the watchdog, which group 1 shares.
constexpr const char* kOscillatorRows[] = {
    "n=OSCSEN,v=1,a=1,b=2", "n=FOSC2,v=1,a=1,b=5", "n=FOSC1,v=1,a=1,b=6", "n=FOSC0,v=1,a=1,b=7",
    "n=BORV1,v=1,a=2,b=4",  "n=BORV0,v=1,a=2,b=5", "n=BOREN,v=1,a=2,b=6", "n=PWRTEN,v=1,a=2,b=7",
};

constexpr auto kConfigGroups = JoinScript(
    {"0: 18cxx2"}, kCodeProtectRows, kOscillatorRows, kWatchdogRows,
    {"n=CCP2MX (加密),v=1,a=5,b=7", "n=STVREN,v=1,a=6,b=7", "1: 18cxx8"}, kCodeProtectRows, kOscillatorRows,
    kWatchdogRows,
    {"n=rSTVREN,v=1,a=6,b=6", "2: 18c601"}, kCodeProtectRows,
    {"n=FOSC1,v=1,a=1,b=6", "n=FOSC0,v=1,a=1,b=7", "n=BW,v=1,a=2,b=1", "n=PWRTEN,v=1,a=2,b=7"}, kWatchdogRows,
    {"n=STVREN,v=1,a=6,b=7", "$end"});

// The contact tests "pm=" chooses.
constexpr uint64_t kContactMasks[] = {
    0,
    SocketPinRange(7, 33),
    SocketPinRange(1, 39),
    SocketPinRange(1, 3) | SocketPinRange(5, 15) | SocketPinRange(17, 19) | SocketPinRange(22, 36) |
        SocketPinRange(38, 42) | SocketPinMask(44),
    0,
    0,
    0,
    0,
    0,
};

constexpr Pic18Package kPackages[] = {
    {44, 0, "p44b.bmp", "pic18plcc44.bit", 22, 11, 10, 0},
    {45, 0, nullptr, "pic18tqfp44.bit", 22, 11, 10, 0},
    {40, 40, nullptr, "pic18dip40.bit", 1, 32, 31, 0},
    {28, 34, nullptr, "pic18dip28.bit", 7, 26, 25, 0},
    kPic18Dip2331,
    kPic18Dip18,
};

constexpr Pic18Traits kTraits = {
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
    .packages = kPackages,
    .transferWait = {CmdNop, 1},
    .holdEndsWithNop = true,
    .entryLowersLine2 = false,
    .waitAfterVpp = CmdWaitLong,
    .entryFlushes = false,
    .operationsSetLevels = false,
    .vppLevel = 12000,
    .idCheck = IdCheck::None,
    .logsRead = true,
    .configReadIdBytes = 0,
};

Pic18State state;

// One word: a table write with post-increment, the programming hold, a table
// write of 0xFFFF.
void ProgramWord(const Pic18State& st, uint8_t high, uint8_t low) {
  SendCommand(st, Pic18TableWriteNext, high, low);
  ProgramHold(st);
  SendCommand(st, Pic18TableWriteNext, 0xFF, 0xFF);
}

void Pic18CxxxWrite(Pic18State& st) {
  EnterProgramMode(st);
  if (!CheckPowerGood()) return;
  SetControlLineHigh(LineOperand);
  FlushCommands();
  SetTablePointer(st, 0);
  for (int32_t i = 0; i <= st.codeLast; i += 2) {
    ProgramWord(st, st.buffer[i + 1], st.buffer[i]);
    if (i % 256 == 0) {
      ShowRunProgress(i);
      FlushCommands();
    }
  }
  ShowRunProgress(-1);
  SuppliesOff();
}

// Configuration bytes 0x300000..0x30000F from the low bytes of configuration
// words 0..15, a word (two bytes) at a time.
void Pic18CxxxWriteConfig(Pic18State& st) {
  EnterProgramMode(st);
  if (!CheckPowerGood()) return;
  SetControlLineHigh(LineOperand);
  SetTablePointer(st, kConfigBytes);
  uint8_t* cfg = st.work;
  for (int32_t k = 0; k < 16; ++k) cfg[k] = static_cast<uint8_t>(st.record[k]);
  for (int32_t i = 0; i < 16; i += 2) ProgramWord(st, cfg[i + 1], cfg[i]);
  SuppliesOff();
}

// Refused, with nothing sent: another sub-type, a "pm=" beyond its table, a
// package without a design, a code area whose blocks leave the buffer.
InitResult Pic18CxxxInit(Pic18State& st) {
  if (SubTypeRowAt(kPic18Rows, selectedSubType) == nullptr) return InitResult::Refused;
  st.traits = &kTraits;
  if (!AreaLastIndex("fla=", st.codeLast)) return InitResult::Refused;
  st.holdCount = GetDeviceParam("dly=");
  const int32_t pm = GetDeviceParam("pm=");
  const Pic18Package* package = FindPic18Package(kPackages, GetDeviceParam("pkg="));
  if (pm < 0 || pm >= static_cast<int32_t>(std::size(kContactMasks)) || package == nullptr || !AreasFit(st)) {
    return InitResult::Refused;
  }
  st.contactMask = kContactMasks[pm];
  BindPackage(st, *package);
  const int32_t vcc = GetDeviceParam("vcc=");
  SetVccVoltage(vcc != 0 ? vcc : 5000);
  SetVppVoltage(kTraits.vppLevel);
  return InitResult::Bound;
}

constexpr ModuleOperation<Pic18State> kOperations[] = {
    {OpBlank, Pic18Blank},          {OpWrite, Pic18CxxxWrite}, {OpVerify, Pic18Verify},
    {OpWriteConfig, Pic18CxxxWriteConfig}, {OpRead, Pic18Read},       {OpReadConfig, Pic18ReadConfig},
};

constexpr ModuleDefinition<Pic18State> kPic18Cxxx = {
    "Pic18Cxxx", &state, Pic18CxxxInit, Pic18Describe, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kPic18Cxxx, Pic18CxxxCommand, RowNames(kPic18Rows));

}  // namespace

int32_t Pic18CxxxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kPic18Cxxx, code, buffer, record, lines);
}
