// P87C591: the 87C591 one-time-programmable chip in parallel high-voltage mode,
// through the 40-pin parallel design. Device-line keyword "PHI87591".
//
// As P87C5x (p87c5x_otp.h) but: RST stays low in programming mode; GND is routed
// by the operations, not at init; reads sample 64 bytes a block through P2.7;
// every byte takes 5 pulses; the identification samples three bytes; the
// security bits are programmed without a power check or the 10 ms wait and
// leave VCC routed; no configuration.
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
    {"1: 87c591", 0x3FFF},
};

const char* const kConfigGroups[] = {
    "0: (只有一种类型)", kSecurityRows[0], kSecurityRows[1], kSecurityRows[2], "$end",
};

// ---------------------------------------------------------------- steps

// The set-up levels are also those of Read, Blank, Verify and Write.
constexpr const char* kLevels = "LLHHLHHH";
constexpr Step kSetup[] = {Release(kPinXtal2), Release(kPinXtal1), VccOff(), VccOn(),
                           Clock(kPinXtal1),   Mode(kLevels),      Flush()};

constexpr int32_t kIdBytes[] = {0, 1, 2};
constexpr Step kIdentify[] = {
    Run(kSetup),      Mode("LLHHLHLL"), Bus(kBusModeRead), Address(0x30),          Run(kStrobeRead),
    Next(),           Run(kStrobeRead), Address(0x60),     Run(kStrobeRead),       Reply64(),
    TakeId(kIdBytes), VppOff(),         VccOff(),          LogId("%02x,%02x,%02x")};

constexpr Step kRead[] = {Run(kPowerOn), Run(kSetup), Mode(kLevels), Bus(kBusModeRead),
                          Address(0),    Flush(),     PowerCheck()};

constexpr Step kBlank[] = {Drive(kPinP34), Run(kPowerOn), Call(IdentificationPasses),
                           Run(kSetup),    Mode(kLevels), Bus(kBusModeRead),
                           Address(0),     Flush(),       PowerCheck()};
constexpr Step kVerify[] = {Drive(kPinP34),    Run(kPowerOn), Run(kSetup), Mode(kLevels),
                            Bus(kBusModeRead), Address(0),    Flush(),     PowerCheck()};

constexpr Step kWrite[] = {Run(kPowerOn), Call(IdentificationPasses),
                           Port(3, 0x34), Bus(kBusModeDrive),
                           Run(kSetup),   Mode(kLevels),
                           Flush(),       VppOn(),
                           PowerCheck()};

// One security bit: RST low; no power check, no 10 ms wait; VCC stays routed.
constexpr Step kSecurityHead[] = {Run(kSetup), VccOn(), Mode("LLHH"), Put(0xFF), Flush()};
constexpr Step kSecurityTail[] = {High(kPinP31), High(kPinP33), Address(0), Flush(), VppOn(), Pulses(25, CmdWait100us),
                                  Flush(),       VppOff()};
constexpr Step kSecurity2[] = {Run(kSecurityHead), Levels(kSecurityPins, kSecurityBit2), Run(kSecurityTail)};
constexpr Step kSecurity1[] = {Run(kSecurityHead), Levels(kSecurityPins, kSecurityBit1), Run(kSecurityTail)};
constexpr Step kSecurity0[] = {Run(kSecurityHead), Levels(kSecurityPins, kSecurityBit0), Run(kSecurityTail)};
constexpr Step kLock[] = {IfSet(0, 2, kSecurity2), IfSet(0, 1, kSecurity1), IfSet(0, 0, kSecurity0)};

constexpr StepSequences kSteps = WriteOnceSequences(
    {.identify = kIdentify, .blank = kBlank, .write = kWrite, .verify = kVerify, .lock = kLock, .read = kRead});

// ---------------------------------------------------------------- traits and module

constexpr ParallelTraits kTraits = Otp87Traits({
    .rows = kTypeRows,
    .generalLines = kWriteOnceLines,
    .configGroups = kConfigGroups,
    .initLevels = {{SupplyKind::Vpp, 12500}, {SupplyKind::Vcc, 5000}},
    .initRoutesGnd = false,
    .idMismatchMessage = "Type error!*错误的型号",
    .steps = &kSteps,
});

ParallelState state;

InitResult P87C591Init(ParallelState& st) { return ParallelInit(st, kTraits); }

constexpr ModuleDefinition<ParallelState> kP87C591 = {
    "P87C591", &state, P87C591Init, ParallelDescribe, kWriteOnceLines, kWriteOnceOperations,
};

const bool registered = RegisterModule(kP87C591, P87C591Command, RowNames(kTypeRows));

}  // namespace

int32_t P87C591Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kP87C591, code, buffer, record, lines);
}
