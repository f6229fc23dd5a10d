// Sst89E554: the SST89E51RD to SST89V564RD in parallel mode, through the 40-pin
// parallel design. Device-line keyword "SST89E554".
//
// One of the SST89 modules (sst89.h), as Sst89C5x but: row 0 is a chip; the
// set-up disables the pin drivers first; block 1 is the 8 KiB data window at the
// row's second-block address (a row whose block 0 ends at 0xFFFF walks its 64
// KiB whole); Write and Erase set VCC to 5 V again and Write routes no VPP; an
// erase whose power check fails turns the VPP test pin off; three security bits;
// the configuration writes SC0, SC1 and the clock bit.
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

// Name, last address of block 0, -, first address of block 1, VCC (mV).
constexpr ParallelRow kTypeRows[] = {
    {"0: SST89E51RD", 0x0FFF, 0, 0xE000, 5000},  {"1: SST89E52RD", 0x1FFF, 0, 0xE000, 5000},
    {"2: SST89E54RD", 0x3FFF, 0, 0xE000, 5000},  {"3: SST89E554RC", 0x7FFF, 0, 0xE000, 5000},
    {"4: SST89E564RD", 0xFFFF, 0, 0x8000, 5000}, {"5: SST89V554RC", 0x7FFF, 0, 0xE000, 5000},
    {"6: SST89V564RD", 0xFFFF, 0, 0x8000, 4400},
};

// The configuration comes before the write in the sequence.
const char* const kGeneralLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "25 Config", "23 Write", "24 Verify", "26 Secu", "$DisTool:", "29,30,31,", "$end",
};
const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    kSecurityRows[0],
    kSecurityRows[1],
    kSecurityRows[2],
    "n=SC0 (User/ISP),l=1,v=1,a=0,b=3",
    "n=SC1 (User/ISP),l=1,v=1,a=0,b=4",
    "n=Clock,l=1,v=0,a=0,b=5,0=12 Clock,1=6 Clock",
    "$end",
};

constexpr int32_t kDataWindow = 8192;

// ---------------------------------------------------------------- steps

constexpr Step kSetup554[] = {DisableDrivers(), Run(kSetup)};

constexpr Step kReadMode[] = {Run(kSetup554), Run(kReadId), SstMode(kModeRead), Address(0), PowerCheck()};
constexpr Step kVerify[] = {Bus(kBusModeRead), Run(kReadMode)};

constexpr Step kWrite[] = {Run(kSetup554),     VccLevel(5000),   Run(kReadId), SstMode(kModeWrite),
                           Bus(kBusModeDrive), Release(kPinP33), Address(0),   PowerCheck()};

constexpr Step kVppTestPinOff[] = {VppTestPin(0)};
constexpr Step kErase[] = {Run(kSetup554), VccLevel(5000),      PowerCheck(kVppTestPinOff),
                           Run(kReadId),   SstMode(kModeErase), Run(kErasePulse),
                           VccOff()};

constexpr Step kLock[] = {Run(kSetup554),          PowerCheck(), IfSet(0, 0, kSecurity0), IfSet(0, 1, kSecurity1),
                          IfSet(0, 2, kSecurity2), VccOff()};

constexpr Step kSc1[] = {Run(kReadId), SstMode(kModeSc0), Address(kSc1Address), Program(0xFF)};
constexpr Step kWriteConfig[] = {Run(kSetup554),    PowerCheck(),        IfSet(0, 3, kSc0),
                                 IfSet(0, 4, kSc1), IfSet(0, 5, kClock), VccOff()};

constexpr Step kReadIdOperation[] = {Run(kSetup554), Run(kReadId), LogId("MFA = %02x,%02x"), VccOff()};

constexpr StepSequences kSteps = {
    .programByte = kProgramByte,
    .walk = BlockWalk::TwoBlocks,
    .progressMask = kProgressMask,
    .erase = {kErase},
    .blank = {kReadMode, BlockLoop::CompareBlank, kCompareEnd, kBlankMismatch},
    .write = {kWrite, BlockLoop::Write, kReadEnd},
    .verify = {kVerify, BlockLoop::CompareBuffer, kCompareEnd, kVerifyMismatch},
    .writeConfig = {kWriteConfig},
    .lock = {kLock},
    .read = {kReadMode, BlockLoop::Read, kReadEnd},
    .readId = {kReadIdOperation},
};

// ---------------------------------------------------------------- traits and module

constexpr ParallelTraits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
    .initLevels = {{SupplyKind::Vpp, 0}, {SupplyKind::Vcc, 5000}},
    .addressBit14Pin = kPinP34,
    .addressBit15Pin = kPinP35,
    .modePins = kModePins,
    .programByte = ProgramByteBySteps,
    .steps = &kSteps,
};

ParallelState state;

InitResult Sst89E554Init(ParallelState& st) { return ParallelInit(st, kTraits); }

void Sst89E554Options(ParallelState& st, uint32_t* words, ScriptLines* lines) {
  DescribeWithDataWindow(st, words, lines, st.row->secondStart, kDataWindow);
}

constexpr ModuleOperation<ParallelState> kOperations[] = {
    {OpErase, StepErase},
    {OpBlank, StepBlank},
    {OpWrite, StepWrite},
    {OpVerify, StepVerify},
    {OpWriteConfig, StepWriteConfig},
    {OpLock, StepLock},
    {OpRead, StepRead},
    {OpReadId, StepReadId},
};

constexpr ModuleDefinition<ParallelState> kSst89E554 = {
    "Sst89E554", &state, Sst89E554Init, Sst89E554Options, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kSst89E554, Sst89E554Command, RowNames(kTypeRows));

}  // namespace

int32_t Sst89E554Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kSst89E554, code, buffer, record, lines);
}
