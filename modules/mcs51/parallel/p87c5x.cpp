// P87C5x: the 8751/87C5x EPROM and 97C5x one-time-programmable 8051 chips in
// parallel high-voltage mode, through the 40-pin parallel design. Device-line
// keyword "PHI8758".
//
// The full member of the 87C5x modules (p87c5x_otp.h): a row of the parallel
// engine whose operations are steps. Bytes are written once, each with 5 or 25
// pulses of 100 us by row, and never read back; Read, Blank and Verify read
// 256-byte blocks; the identification is checked before Blank and Write; the
// security bits 2, 1 and 0 of the grid are programmed one pulse train each; the
// 6/12 clock bit, shown when the device line says "clk=6", is written by "25
// Config"; ReadConfig logs the configuration byte.
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/parallel/p87c5x_otp.h"
#include "modules/mcs51/parallel/parallel_engine.h"
#include "modules/mcs51/parallel/parallel_steps.h"

namespace {

using namespace mcs51;
using namespace mcs51::parallel;
using namespace mcs51::parallel::steps;
using namespace mcs51::otp87;

// Rows 1-13 take 5 pulses per byte, the 97C5x rows 25. "13: 87C51RD+" is sized as
// row 12.
constexpr ParallelRow kTypeRows[] = {
    {"Exit", 0},
    {"1: 8751", 0x0FFF, 5},
    {"2: 87C51", 0x0FFF, 5},
    {"3: 8752", 0x1FFF, 5},
    {"4: 87C52", 0x1FFF, 5},
    {"5: 87C54", 0x3FFF, 5},
    {"6: 87C58", 0x7FFF, 5},
    {"7: 87C51FA", 0x1FFF, 5},
    {"8: 87C51FB", 0x3FFF, 5},
    {"9: 87C51FC", 0x7FFF, 5},
    {"10: 87C51RA+", 0x1FFF, 5},
    {"11: 87C51RB+", 0x3FFF, 5},
    {"12: 87C51RC+", 0x7FFF, 5},
    {"13: 87C51RD+", 0x7FFF, 5},
    {"14: 97C51", 0x0FFF, 25},
    {"15: 97C52", 0x1FFF, 25},
    {"16: 97C54", 0x3FFF, 25},
    {"17: 97C58", 0x7FFF, 25},
};

const char* const kGeneralLines[] = {
    "$Fonc:", "22 Blank", "23 Write", "24 Verify", "25 Config", "26 Security", "$DisTool:", "21,30,31,", "$end",
};

// Group 1 (a device line with "clk=6") adds the 6/12 clock bit.
const char* const kConfigGroups[] = {
    "0: (只有一种类型)", kSecurityRows[0], kSecurityRows[1], kSecurityRows[2],           "1:",
    kSecurityRows[0],    kSecurityRows[1], kSecurityRows[2], "n=6/12 Clock,v=1,l=1,b=3", "$end",
};

constexpr int32_t kClockBit = 3;
constexpr int32_t kClockKeySixClocks = 6;

// ---------------------------------------------------------------- steps

constexpr Step kSetup[] = {Release(kPinXtal2), Release(kPinXtal1), VccOff(), VccOn(),
                           Clock(kPinXtal1),   Mode("HLHHLLHH"),   Flush()};
constexpr Step kReadLevels[] = {Mode("HLHHLLHHLH"), Bus(kBusModeRead)};

constexpr Step kProgramByte[] = {RowPulses(CmdWait100us)};

constexpr int32_t kIdBytes[] = {0x30, 0x31, 0x60};
constexpr Step kIdentify[] = {Run(kSetup), Mode("HLHHLLLL"), Bus(kBusModeRead),
                              Address(0),  Reply256(),       TakeId(kIdBytes),
                              VppOff(),    VccOff(),         LogId("%02x,%02x,%02x")};

constexpr Step kRead[] = {Run(kPowerOn), Run(kSetup), Run(kReadLevels), Address(0), Flush(), PowerCheck()};

constexpr Step kBlank[] = {Run(kPowerOn), Call(IdentificationPasses),
                           Run(kSetup),   Run(kReadLevels),
                           Address(0),    Flush(),
                           ClearError(),  VppOn(),
                           PowerCheck()};
constexpr Step kVerify[] = {Run(kPowerOn), Run(kSetup), Run(kReadLevels), Address(0), Flush(), PowerCheck()};
constexpr Step kCompareEnd[] = {VppOff(), VccOff(), ClearError(), Progress(-1)};
constexpr Step kCompareMismatch[] = {VppOff(), VccOff()};

constexpr Step kWrite[] = {Run(kPowerOn),
                           Call(IdentificationPasses),
                           Bus(kBusModeDrive),
                           Run(kSetup),
                           Mode("HLHHLHHHHH"),
                           Address(0),
                           Flush(),
                           VppOn(),
                           PowerCheck()};

// One security bit: its four levels between these.
constexpr Step kSecurityHead[] = {Run(kSetup), VccOn(), Mode("HLHH"), Put(0xFF), Flush()};
constexpr Step kSecurityTail[] = {High(kPinP31), High(kPinP33), Address(0),        Flush(),
                                  VppOn(),       PowerCheck(),  Wait(CmdWait10ms), Pulses(25, CmdWait100us),
                                  Flush(),       VppOff(),      VccOff()};
constexpr Step kSecurity2[] = {Run(kSecurityHead), Levels(kSecurityPins, kSecurityBit2), Run(kSecurityTail)};
constexpr Step kSecurity1[] = {Run(kSecurityHead), Levels(kSecurityPins, kSecurityBit1), Run(kSecurityTail)};
constexpr Step kSecurity0[] = {Run(kSecurityHead), Levels(kSecurityPins, kSecurityBit0), Run(kSecurityTail)};
constexpr Step kLock[] = {IfSet(0, 2, kSecurity2), IfSet(0, 1, kSecurity1), IfSet(0, 0, kSecurity0)};

// "25 Config" writes the clock bit only where the grid shows it and it is in state 0.
bool ClockBitToWrite(ParallelState& st) { return st.clockFlag == 1 && ((st.record[0] >> kClockBit) & 1) == 0; }

constexpr Step kWriteConfig[] = {Call(ClockBitToWrite),
                                 Run(kSetup),
                                 VccOn(),
                                 Mode("HLHH"),
                                 Put(0xFF),
                                 Flush(),
                                 Mode("....LLLHLH"),
                                 Address(0),
                                 Flush(),
                                 VppOn(),
                                 Wait(CmdWait10ms),
                                 Pulses(5, CmdWait100us),
                                 Flush(),
                                 VppOff(),
                                 VccOff()};

constexpr int32_t kConfigByte[] = {0};
constexpr Step kReadConfig[] = {
    Run(kSetup), Mode("HLHHLLHLH"), Bus(kBusModeRead), Address(0),
    Reply256(),  VppOff(),          VccOff(),          LogReply("config=%02x", kConfigByte)};

constexpr StepSequences kSteps = {
    .identify = kIdentify,
    .programByte = kProgramByte,
    .blank = {kBlank, BlockLoop::CompareBlank, kCompareEnd, kCompareMismatch},
    .write = {kWrite, BlockLoop::Write, kReadEnd},
    .verify = {kVerify, BlockLoop::CompareBuffer, kCompareEnd, kCompareMismatch},
    .writeConfig = {kWriteConfig},
    .lock = {kLock},
    .read = {kRead, BlockLoop::Read, kReadEnd},
    .readId = {kIdentify},
    .readConfig = {kReadConfig},
};

// ---------------------------------------------------------------- traits and module

constexpr ParallelTraits kTraits = Otp87Traits({
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
    .initLevels = {{SupplyKind::Vpp, 12500}, {SupplyKind::VccOfDevice, 5000}, {SupplyKind::Gnd, 0}},
    .initRoutesGnd = false,
    .idMismatchMessage = "Type error!*错误的型号",
    .steps = &kSteps,
});

ParallelState state;

InitResult P87C5xInit(ParallelState& st) { return ParallelInit(st, kTraits); }

// The group comes from "clk=" (6: with the clock bit), which also tells "25
// Config" whether the clock bit is shown.
void P87C5xOptions(ParallelState& st, uint32_t* words, ScriptLines* lines) {
  st.clockFlag = GetDeviceParam("clk=") == kClockKeySixClocks ? 1 : 0;
  FillDeviceOut(words, {.lastAddress = st.lastAddress, .gndPin = gndPin, .contactMask = contactMask});
  EmitOptionScript(lines, kGeneralLines, kConfigGroups, st.clockFlag);
}

constexpr ModuleOperation<ParallelState> kOperations[] = {
    {OpBlank, StepBlank}, {OpWrite, StepWrite}, {OpVerify, StepVerify}, {OpWriteConfig, StepWriteConfig},
    {OpLock, StepLock},   {OpRead, StepRead},   {OpReadId, StepReadId}, {OpReadConfig, StepReadConfig},
};

constexpr ModuleDefinition<ParallelState> kP87C5x = {
    "P87C5x", &state, P87C5xInit, P87C5xOptions, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kP87C5x, P87C5xCommand, RowNames(kTypeRows));

}  // namespace

int32_t P87C5xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kP87C5x, code, buffer, record, lines);
}
