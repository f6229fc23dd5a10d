// Otp87C5x: the 87C54 and 87C58 one-time-programmable chips in parallel
// high-voltage mode, through the 40-pin parallel design. Device-line keyword
// "V87C58".
//
// As P87C5x (p87c5x_otp.h) but: no reset pulse, the set-up routes GND itself;
// VPP is 12.7 V; reads sample 64 bytes a block through P2.7, after one sample at
// address 0xFF whose reply is read and dropped; every byte takes 5 pulses; the
// identification is two bytes, logged twice; the security step programs one
// fixed combination, whatever the options say; no configuration.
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

constexpr ParallelRow kTypeRows[] = {
    {"Exit", 0},
    {"1: 87C54", 0x3FFF},
    {"2: 87C58", 0x7FFF},
};

// ---------------------------------------------------------------- steps

constexpr Step kSetup[] = {Release(kPinXtal2), Release(kPinXtal1), VccOff(), Gnd(), VccOn(),
                           Clock(kPinXtal1),   Mode("HLHHLLHHL"),  Flush()};

// The first sample after the set-up answers nothing worth keeping.
constexpr Step kDroppedSample[] = {Address(0xFF), Run(kStrobeRead), Reply64()};

constexpr int32_t kIdBytes[] = {1, 2, -1};
constexpr Step kIdentify[] = {Run(kSetup),      Mode("HLHHLHLLL"), Bus(kBusModeRead), Address(0xFF),
                              Run(kStrobeRead), Address(0x30),     Run(kStrobeRead),  Next(),
                              Run(kStrobeRead), Reply64(),         TakeId(kIdBytes),  LogId("%02x,%02x"),
                              VppOff(),         VccOff(),          Flush(),           LogId("%02x,%02x")};

// Read: P2.7 low with the read levels, then high.
constexpr Step kRead[] = {Run(kSetup), Mode("HLHHLL"), High(kPinP27), Mode("......HHL"),  Bus(kBusModeRead),
                          Address(0),  Flush(),        PowerCheck(),  Run(kDroppedSample)};

constexpr Step kBlank[] = {Call(IdentificationPasses), Run(kSetup), PowerCheck(), Mode("HLHHLLHHLH"),
                           Bus(kBusModeRead),          Address(0),  Flush(),      Run(kDroppedSample)};
constexpr Step kVerify[] = {Drive(kPinP34), Run(kSetup), Mode("HLHHLLHHLH"), Bus(kBusModeRead),
                            Address(0),     Flush(),     PowerCheck(),       Run(kDroppedSample)};

constexpr Step kWrite[] = {Call(IdentificationPasses),
                           Port(3, 0x34),
                           Bus(kBusModeDrive),
                           Run(kSetup),
                           VppLevel(12700),
                           Mode("HLHHLHHHLH"),
                           Flush(),
                           VppOn(),
                           PowerCheck()};

// The one combination: P2.7, P2.6, P3.7 and P3.6 all high; 25 pulses without a wait.
constexpr Step kLock[] = {VppLevel(12700),
                          Run(kSetup),
                          VccOn(),
                          Mode("HLHH"),
                          Put(0xFF),
                          Flush(),
                          Levels(kSecurityPins, kSecurityBit0),
                          High(kPinP31),
                          High(kPinP33),
                          Address(0),
                          Flush(),
                          VppOn(),
                          PowerCheck(),
                          Wait(CmdWait10ms),
                          Pulses(25),
                          Wait(CmdWaitLong),
                          Flush(),
                          VppOff(),
                          VccOff(),
                          Flush()};

constexpr StepSequences kSteps = WriteOnceSequences(
    {.identify = kIdentify, .blank = kBlank, .write = kWrite, .verify = kVerify, .lock = kLock, .read = kRead});

// ---------------------------------------------------------------- traits and module

constexpr ParallelTraits kTraits = Otp87Traits({
    .rows = kTypeRows,
    .generalLines = kWriteOnceLines,
    .configGroups = kOneGroupWithoutRows,
    .initLevels = {{SupplyKind::Vpp, 4500}, {SupplyKind::Vcc, 5000}, {SupplyKind::Vpp, 12700}},
    .idMismatchMessage = "Type error!",
    .steps = &kSteps,
});

ParallelState state;

InitResult Otp87C5xInit(ParallelState& st) { return ParallelInit(st, kTraits); }

constexpr ModuleDefinition<ParallelState> kOtp87C5x = {
    "Otp87C5x", &state, Otp87C5xInit, ParallelDescribe, kWriteOnceLines, kWriteOnceOperations,
};

const bool registered = RegisterModule(kOtp87C5x, Otp87C5xCommand, RowNames(kTypeRows));

}  // namespace

int32_t Otp87C5xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kOtp87C5x, code, buffer, record, lines);
}
