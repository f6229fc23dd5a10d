// Sst89C5x: the SST89C54 and SST89C58 in parallel mode, through the 40-pin
// parallel design. Device-line keyword "SST89C5X".
//
// One of the SST89 modules (sst89.h): block 0 up to the row's last code address
// and block 1, the 4 KiB at 0xF000, which DeviceOut shows as the data window;
// the block loops jump from the end of block 0 to 0xF000. Write routes VPP; five
// security bits; no configuration.
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/parallel/parallel_engine.h"
#include "modules/mcs51/parallel/parallel_steps.h"
#include "modules/mcs51/parallel/sst89.h"

namespace {

using namespace mcs51;
using namespace mcs51::parallel;
using namespace mcs51::parallel::steps;
using namespace mcs51::sst89;
using namespace mcs51::sst89::c5x;

// Name, last address of block 0, -, first address of block 1, VCC (mV) at init.
constexpr ParallelRow kTypeRows[] = {
    {"Exit", 0},
    {"1: SST89C54", 0x3FFF, 0, 0xF000, 5000},
    {"2: SST89C58", 0x7FFF, 0, 0xF000, 5000},
};

constexpr auto kGeneralLines = JoinScript(kStandardOperations, {"25,29,30,31,", "$end"});
// Bits 3 and 4 of word 0 continue the three shared security rows. kLock tests the same bit
// numbers, so the two must change together.
const char* const kConfigGroups[] = {
    "0: (只有一种类型)",     kSecurityRows[0],        kSecurityRows[1], kSecurityRows[2],
    "n=RB0,l=1,v=0,a=0,b=3", "n=RB1,l=1,v=0,a=0,b=4", "$end",
};

// 0xF000 + 4096 - 1 = 0xFFFF, so the window runs to the top of the 64 KiB address range.
constexpr int32_t kDataWindow = 4096;

// ---------------------------------------------------------------- steps

constexpr Step kReadMode[] = {Run(kSetup), Run(kReadId), SstMode(kModeRead), Address(0), PowerCheck()};
constexpr Step kVerify[] = {Bus(kBusModeRead), Run(kReadMode)};

// The bus stays in read mode until the identification reply is in, and only then drives data. The
// write mode has to follow kReadId, which leaves the mode pins at kModeId.
constexpr Step kWrite[] = {Run(kSetup), Run(kReadId), SstMode(kModeWrite), Bus(kBusModeDrive), Release(kPinP33),
                           Address(0),  VppOn(),      PowerCheck()};

// Power is checked before the erase mode is set, whereas kReadMode and kWrite check it as their
// last step.
constexpr Step kErase[] = {Run(kSetup),      PowerCheck(), Run(kReadId), SstMode(kModeErase),
                           Run(kErasePulse), VppOff(),     VccOff()};

constexpr Step kSecurity3[] = {Run(kReadId), SstMode(kModeSecurity3), Program(0xFF)};
// kModeSecurity4 has the same levels as kModeSc0, and kModeSecurity3 the same as kModeClock; here
// no address is set after kReadId.
constexpr Step kSecurity4[] = {Run(kReadId), SstMode(kModeSecurity4), Program(0xFF)};
// Each chosen bit gets its own identification read, mode and pulse. Word 0 = 0x11 runs kSecurity0
// and kSecurity4; 0 pulses nothing and goes from the power check to VCC off.
constexpr Step kLock[] = {Run(kSetup),
                          PowerCheck(),
                          IfSet(0, 0, kSecurity0),
                          IfSet(0, 1, kSecurity1),
                          IfSet(0, 2, kSecurity2),
                          IfSet(0, 3, kSecurity3),
                          IfSet(0, 4, kSecurity4),
                          VccOff()};

// TakeId has already stored the two bytes, so VCC can go off before they are logged.
constexpr Step kReadIdOperation[] = {Run(kSetup), Run(kReadId), VccOff(), LogId("MFA = %02x,%02x")};

// The progress mask shows block 1 from 0x7000 (0xF000 & 0x7FFF). A blank mismatch turns off VPP
// and VCC, a verify mismatch VCC only.
constexpr StepSequences kSteps = {
    .programByte = kProgramByte,
    .walk = BlockWalk::TwoBlocks,
    .progressMask = kProgressMask,
    .erase = {kErase},
    .blank = {kReadMode, BlockLoop::CompareBlank, kCompareEnd, kBlankMismatch},
    .write = {kWrite, BlockLoop::Write, kReadEnd},
    .verify = {kVerify, BlockLoop::CompareBuffer, kCompareEnd, kVerifyMismatch},
    .lock = {kLock},
    .read = {kReadMode, BlockLoop::Read, kReadEnd},
    .readId = {kReadIdOperation},
};

// ---------------------------------------------------------------- traits and module

constexpr ParallelTraits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
    .initLevels = {{SupplyKind::Vpp, 0}, {SupplyKind::VccOfRow, 0}, {SupplyKind::Vcc, 5000}},
    .addressBit14Pin = kPinP34,
    .addressBit15Pin = kPinP35,
    .modePins = kModePins,
    .programByte = ProgramByteBySteps,
    .steps = &kSteps,
};

ParallelState state;

InitResult Sst89C5xInit(ParallelState& st) { return ParallelInit(st, kTraits); }

// Reads st.row, so init must have bound a row; both chip rows give 0xF000.
void Sst89C5xOptions(ParallelState& st, uint32_t* words, ScriptLines* lines) {
  DescribeWithDataWindow(st, words, lines, st.row->secondStart, kDataWindow);
}

// OpWriteConfig has no entry, matching kSteps, which gives it no sequence.
constexpr ModuleOperation<ParallelState> kOperations[] = {
    {OpErase, StepErase}, {OpBlank, StepBlank}, {OpWrite, StepWrite},   {OpVerify, StepVerify},
    {OpLock, StepLock},   {OpRead, StepRead},   {OpReadId, StepReadId},
};

constexpr ModuleDefinition<ParallelState> kSst89C5x = {
    "Sst89C5x", &state, Sst89C5xInit, Sst89C5xOptions, kGeneralLines, kOperations,
};

// Exists for its initialiser, which registers the module during static initialisation.
const bool registered = RegisterModule(kSst89C5x, Sst89C5xCommand, RowNames(kTypeRows));

}  // namespace

int32_t Sst89C5xCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kSst89C5x, code, buffer, record, lines);
}
