// P89C51New: the P89C5xBP, P89C51Rx+, P89C51Rx2 and P89C5xX2 flash chips in
// parallel mode, through the 40-pin parallel design. Device-line keyword
// "PHI89NEW".
//
// One of the 89C51 flash modules (p89c51_flash.h): its set-up sets the levels
// (4.5 V VPP, 5 V VCC) and routes VPP; every operation but ReadId starts with
// the preparation (the set-up, the clock off, XTAL1 driven, XTAL2 released) and
// the set-up again. Bytes are pulsed with P3.3 low around ALE/PROG; the erase
// holds ALE/PROG low for two long waits; Lock programs 0xFF at addresses 0, 1
// and 2 for the security rows and, for the 6/12 clock row, at address 0 in mode
// 1010. The identification is checked over three bytes before writing; a
// P89C58BP whose third byte is 0xF8 or 0xFE passes whatever the third expected.
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"
#include "modules/common/module_runner.h"
#include "modules/common/module_services.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/parallel/p89c51_flash.h"
#include "modules/mcs51/parallel/parallel_engine.h"
#include "modules/mcs51/parallel/parallel_steps.h"

namespace {

using namespace mcs51;
using namespace mcs51::parallel;
using namespace mcs51::parallel::steps;
using namespace mcs51::p89flash;

constexpr ParallelRow kOwnRows[] = {
    {"Exit", 0},
    {"1: P89C51BP  4Kx8", 0x0FFF},
    {"2: P89C52BP  8Kx8", 0x1FFF},
    {"3: P89C54BP 16Kx8", 0x3FFF},
    {"4: P89C58BP 32Kx8", 0x7FFF},
};
constexpr ParallelRow kX2Rows[] = {
    {"13: P89C51X2  4Kx8", 0x0FFF},
    {"14: P89C52X2  8Kx8", 0x1FFF},
    {"15: P89C54X2 16Kx8", 0x3FFF},
    {"16: P89C58X2 32Kx8", 0x7FFF},
};
constexpr auto kTypeRows = JoinRows(kOwnRows, kRxRows, kX2Rows);

constexpr auto kGeneralLines = JoinScript(kStandardOperations, {"25,29,30,31,", "$end"});
const char* const kConfigGroups[] = {kOneGroup, kLockRow, kSbRow, kMovcRow, kClockRow, "$end"};

// The P89C58BP row, whose chips give 0xF8 or 0xFE as their third byte.
constexpr int32_t kP89C58BpRow = 4;

// ---------------------------------------------------------------- steps

constexpr Step kSetup[] = {VccOff(),
                           Gnd(),
                           VppLevel(4500),
                           VccLevel(5000),
                           AllPins(0),
                           Release(kPinXtal2),
                           Release(kPinXtal1),
                           Clock(kPinXtal1),
                           Bus(kBusModeRead),
                           VccOn(),
                           Mode("LLLL"),
                           High(kPinRst),
                           Low(kPinPsen),
                           High(kPinEaVpp),
                           Address(0),
                           High(kPinAleProg),
                           High(kPinP33),
                           Low(kPinP27),
                           Flush(),
                           VppOn()};
constexpr Step kPrepare[] = {Run(kSetup), Clock(0), Drive(kPinXtal1), Release(kPinXtal2)};
constexpr Step kEnter[] = {Run(kPrepare), Run(kSetup)};

constexpr Step kProgramByte[] = {Low(kPinP33), Low(kPinAleProg), Wait(CmdWaitPulse), High(kPinAleProg), High(kPinP33)};

constexpr int32_t kIdBytes[] = {5, 6, 4};
constexpr Step kIdentify[] = {Run(kSetup), Mode("HHHH"),  Low(kPinP33),  Address(0),
                              Reply256(),  High(kPinP27), High(kPinP33), TakeId(kIdBytes)};
constexpr Step kReadId[] = {Run(kIdentify), VppOff(), VccOff(), LogId("MFA = %02x,%02x,%02x")};

constexpr Step kRead[] = {Run(kEnter), PowerCheck(), Mode("LLLL"), Low(kPinP33), Bus(kBusModeRead)};
constexpr Step kReadEnd[] = {Progress(-1), VppOff(), VccOff()};

constexpr Step kBlank[] = {Run(kEnter), Bus(kBusModeRead), Run(kReadPins), VppOn(), PowerCheck()};
constexpr Step kVerify[] = {Run(kEnter), Bus(kBusModeRead), Drive(kPinP34), Run(kReadPins), VppOn(), PowerCheck()};
constexpr Step kCompareEnd[] = {VppOff(), VccOff(), ClearError(), Progress(-1)};

constexpr Step kErase[] = {
    Run(kPrepare), Bus(kBusModeDrive), Run(kSetup),  Address(0),       Mode("LLLH"),         VppOn(),
    PowerCheck(),  High(kPinP27),      Low(kPinP33), Low(kPinAleProg), Wait(CmdWaitLong, 2), High(kPinAleProg),
    High(kPinP33), VppOff(),           VccOff()};

constexpr Step kWrite[] = {Run(kEnter),        kIdentificationCheck,
                           Bus(kBusModeDrive), Address(0),
                           High(kPinP27),      Low(kPinP33),
                           Mode("LLHH"),       VppOn(),
                           PowerCheck()};
constexpr Step kSuppliesOff[] = {VppOff(), VccOff()};

constexpr Step kClockByte[] = {Mode("HLHL"), Address(0), Program(0xFF)};
constexpr Step kLock[] = {Run(kEnter),
                          Bus(kBusModeDrive),
                          VppOn(),
                          PowerCheck(),
                          High(kPinP27),
                          Low(kPinP33),
                          Mode("LHHL"),
                          IfSet(0, 0, kLockByte0),
                          IfSet(0, 1, kLockByte1),
                          IfSet(0, 2, kLockByte2),
                          IfSet(0, 3, kClockByte),
                          VppOff(),
                          VccOff()};

constexpr StepSequences kSteps = FlashSteps({.identify = kIdentify, .programByte = kProgramByte, .erase = kErase,
    .blank = kBlank, .verify = kVerify, .compareEnd = kCompareEnd, .write = kWrite, .writeEnd = kSuppliesOff,
    .lock = kLock, .read = kRead, .readEnd = kReadEnd, .readId = kReadId});

// A P89C58BP passes on its first two bytes when its third is 0xF8 or 0xFE.
bool P89C58BpPasses(const ParallelState&) {
  return selectedSubType == kP89C58BpRow && chipId[0] == expectedId[0] && chipId[1] == expectedId[1] &&
         (chipId[2] == 0xF8 || chipId[2] == 0xFE);
}

// ---------------------------------------------------------------- traits and module

constexpr ParallelTraits kTraits = FlashTraits(kTypeRows, kGeneralLines, kConfigGroups, {}, {}, kSteps, P89C58BpPasses);

ParallelState state;

InitResult P89C51NewInit(ParallelState& st) { return ParallelInit(st, kTraits); }

constexpr ModuleOperation<ParallelState> kOperations[] = {
    {OpErase, StepErase}, {OpBlank, StepBlank}, {OpWrite, StepWrite},   {OpVerify, StepVerify},
    {OpLock, StepLock},   {OpRead, StepRead},   {OpReadId, StepReadId},
};

constexpr ModuleDefinition<ParallelState> kP89C51New = {
    "P89C51New", &state, P89C51NewInit, ParallelDescribe, kGeneralLines, kOperations,
};

const bool registered = RegisterModule(kP89C51New, P89C51NewCommand, RowNames(std::span(kTypeRows)));

}  // namespace

int32_t P89C51NewCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kP89C51New, code, buffer, record, lines);
}
