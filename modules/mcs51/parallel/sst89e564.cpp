// Sst89E564: the SST89C54 to SST89V564RD in parallel mode, through the 40-pin
// parallel design. Device-line keywords "P89V51RD2" and "SST89E564".
//
// One of the SST89 modules (sst89.h), but: the whole 64 KiB of bank 0 and the 8
// KiB boot block, reached by switching to bank 1 and kept at buffer address
// 0x10000 (the data window); VPP at the row's level, VCC 4.2 V on the qel7730;
// every operation's set-up reads the identification at address 0 and warns when
// the maker is not SST; Read, Verify and Write select bank 0 first, Blank does
// not; the configuration writes SC0 and the clock bit and ReadConfig reads them
// back into the grid.
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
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

// Name, last address of block 0, -, first address of block 1, VPP (mV) at init.
constexpr ParallelRow kTypeRows[] = {
    {"Exit", 0},
    {"1: SST89C54", 0x3FFF, 0, 0xF000, 5000},
    {"2: SST89C58", 0x7FFF, 0, 0xF000, 5000},
    {"3: SST89E554RC", 0x7FFF, 0, 0xE000, 5000},
    {"4: SST89E564RD", 0xFFFF, 0, 0x8000, 5000},
    {"5: SST89V554RC", 0x7FFF, 0, 0xE000, 5000},
    {"6: SST89V564RD", 0xFFFF, 0, 0x8000, 5000},
};

// No verify in the sequence (the Verify action stays).
const char* const kGeneralLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "25 Config", "26 Secu", "$DisTool:", "30,31,", "$end",
};
const char* const kConfigGroups[] = {
    "0: (只有一种类型)",
    kSecurityRows[0],
    kSecurityRows[1],
    kSecurityRows[2],
    "n=SC0(复位地址),l=1,v=1,a=0,b=3,0=ISP,1=User",
    "n=Clock(时钟数),l=1,v=0,a=0,b=4,0=12 Clock,1=6 Clock",
    "$end",
};

// The boot block: bank 1 at buffer address 0x10000.
constexpr int32_t kBootBlockStart = 0x10000;
constexpr int32_t kBootBlockSize = 8192;
constexpr int32_t kBank0Address = 0x5500;
constexpr int32_t kBank1Address = 0xA500;
constexpr uint8_t kSstMaker = 0xBF;

// ---------------------------------------------------------------- steps

// The identification read: 256 bytes from address 0, the bytes at 0x30 and 0x31.
constexpr int32_t kIdBytes[] = {0x30, 0x31};
constexpr Step kReadId[] = {High(kPinPsen),    Low(kPinRst),  High(kPinRst),      High(kPinEaVpp),
                            High(kPinAleProg), Low(kPinPsen), Wait(CmdWait100us), SstMode(kModeId),
                            Address(0),        Flush(),       Reply256(),         TakeId(kIdBytes)};

// Another maker's chip is only warned about.
bool WarnUnlessSst(ParallelState&) {
  if (chipId[0] != kSstMaker) LogLine("Warning: Chip error!*提醒: 不能进入编程!");
  return true;
}

constexpr Step kSetup[] = {Progress(0),    Bus(kBusModeRead), AllPins(0),          Release(kPinP33),
                           High(kPinPsen), Clock(kPinXtal1),  VccPinLow(),         VccOn(),
                           Low(kPinRst),   High(kPinEaVpp),   High(kPinAleProg),   High(kPinRst),
                           Low(kPinPsen),  Run(kReadId),      Call(WarnUnlessSst), ClearError()};

constexpr Step kBank0[] = {Run(kReadId), SstMode(kModeSc0), Address(kBank0Address), Program(0xFF)};
constexpr Step kBank1[] = {Run(kReadId), SstMode(kModeSc0), Address(kBank1Address), Program(0xFF)};
constexpr Step kBank1Read[] = {Run(kBank1), SstMode(kModeRead)};
constexpr Step kBank1Write[] = {Run(kBank1), SstMode(kModeWrite)};

constexpr Step kRead[] = {Run(kSetup), Run(kReadId), Run(kBank0), SstMode(kModeRead), Address(0), PowerCheck()};
constexpr Step kReadEnd[] = {Progress(-1), VccOff()};
constexpr Step kBlank[] = {Run(kSetup), Run(kReadId), SstMode(kModeRead), Address(0), PowerCheck()};
constexpr Step kVerify[] = {Run(kSetup), Run(kReadId), Run(kBank0), SstMode(kModeRead),
                            Address(0),  VppPinLow(),  PowerCheck()};
constexpr Step kWrite[] = {Run(kSetup),        Run(kReadId),     Run(kBank0), SstMode(kModeWrite),
                           Bus(kBusModeDrive), Release(kPinP33), Address(0),  PowerCheck()};
constexpr Step kWriteEnd[] = {Progress(-1), VppOff(), VccOff()};

constexpr Step kErase[] = {Run(kSetup),           PowerCheck(),     Run(kReadId),      Address(0),
                           SstMode(kModeErase),   Low(kPinAleProg), Wait(CmdWait10ms), High(kPinAleProg),
                           Wait(CmdWait10ms, 13), VccOff()};

constexpr Step kSecurity0[] = {Run(kReadId), SstMode(kModeSecurity0), Program(0xFF)};
constexpr Step kSecurity1[] = {Run(kReadId), SstMode(kModeSecurity1), Program(0xFF)};
constexpr Step kSecurity2[] = {Run(kReadId), SstMode(kModeSecurity2), Program(0xFF)};
constexpr Step kLock[] = {
    Run(kSetup), PowerCheck(), IfSet(0, 0, kSecurity0), IfSet(0, 1, kSecurity1), IfSet(0, 2, kSecurity2), VccOff()};

constexpr Step kSc0[] = {Run(kReadId), SstMode(kModeSc0), Address(kSc0Address), Program(0xFF)};
constexpr Step kClock[] = {Run(kReadId), SstMode(kModeClock), Address(kClockAddress), Program(0xFF)};
constexpr Step kWriteConfig[] = {Run(kSetup), PowerCheck(), IfSet(0, 3, kSc0), IfSet(0, 4, kClock), VccOff()};

// Bit 3 of the byte at 0x60 is SC0 (grid bit 3), bit 1 of the byte at 0x61 the
// clock (grid bit 4); the other bits of the word stay.
bool TakeConfigurationBits(ParallelState& st) {
  uint32_t word = st.record[0] & ~0x18u;
  word |= replyBuffer[0x60] & 0x08u;
  word |= ((replyBuffer[0x61] >> 1) & 1u) << 4;
  st.record[0] = word;
  return true;
}

constexpr int32_t kConfigBytes[] = {0x60, 0x61};
constexpr Step kReadConfig[] = {Run(kSetup), Run(kReadId), LogReply("0x60=%02x,0x61=%02x", kConfigBytes), VccOff(),
                                Call(TakeConfigurationBits)};

constexpr Step kReadIdOperation[] = {Run(kSetup), Run(kReadId), LogId("MFA = %02x,%02x"), VccOff()};

constexpr StepSequences kSteps = {
    .programByte = kProgramByte,
    .walk = BlockWalk::BankedBoot,
    .progressMask = 0xFFFF,
    .erase = {kErase},
    .blank = {kBlank, BlockLoop::CompareBlank, kCompareEnd, kBlankMismatch, kBank1Read},
    .write = {kWrite, BlockLoop::Write, kWriteEnd, {}, kBank1Write},
    .verify = {kVerify, BlockLoop::CompareBuffer, kCompareEnd, kVerifyMismatch, kBank1Read},
    .writeConfig = {kWriteConfig},
    .lock = {kLock},
    .read = {kRead, BlockLoop::Read, kReadEnd, {}, kBank1Read},
    .readId = {kReadIdOperation},
    .readConfig = {kReadConfig},
};

// ---------------------------------------------------------------- traits and module

constexpr ParallelTraits kTraits = {
    .rows = kTypeRows,
    .generalLines = kGeneralLines,
    .configGroups = kConfigGroups,
    .initLevels = {{SupplyKind::VppOfRow, 0}},
    .addressBit14Pin = kPinP34,
    .addressBit15Pin = kPinP35,
    .modePins = kModePins,
    .programByte = ProgramByteBySteps,
    .steps = &kSteps,
};

ParallelState state;

// VCC 4.2 V on the qel7730, 5 V on every other model.
InitResult Sst89E564Init(ParallelState& st) {
  const InitResult result = ParallelInit(st, kTraits);
  if (result == InitResult::Bound) SetVccVoltage(modelCode == ModelQel7730 ? 4200 : 5000);
  return result;
}

void Sst89E564Options(ParallelState& st, uint32_t* words, ScriptLines* lines) {
  DescribeWithDataWindow(st, words, lines, kBootBlockStart, kBootBlockSize);
}

constexpr ModuleDefinition<ParallelState> kSst89E564 = {
    "Sst89E564", &state, Sst89E564Init, Sst89E564Options, kGeneralLines, kStepOperations,
};

const bool registered = RegisterModule(kSst89E564, Sst89E564Command, RowNames(kTypeRows));

}  // namespace

int32_t Sst89E564Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kSst89E564, code, buffer, record, lines);
}
