// P89C51Rx2: the P89C51RA2 to P89C51RD2 flash chips in parallel mode, through the
// 40-pin parallel design. Device-line keyword "PHI89RX2".
//
// One of the 89C51 flash modules (p89c51_flash.h): VPP 4.5 V and VCC 5 V from the
// init, 5 V VPP from the set-up; every operation but ReadConfig starts with the
// preparation (the set-up, VCC routed, XTAL1 driven, XTAL2 released) and the
// set-up again. Bytes take a 100 us pulse; the erase is four pulses of about
// one second; Lock programs 0xFF at addresses 0, 1 and 2, without a power check.
// The configuration writes the status byte and the boot vector (option words 64
// and 65) and, with the SC0 row in state 0, 0x80 at address 1 in mode 1101.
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

// The order matters: the operations list carries no "$end" of its own, so the option words have to
// come second, as their "$end" closes the script.
constexpr auto kGeneralLines = JoinScript(kConfigOperations, kOptionWordsStatus00);
// The bit numbers tie the grid to the steps: b=0 to b=2 are the bits kLock tests, b=3 is the one
// kWriteConfig tests. P89C51New has its clock row at bit 3 instead.
const char* const kConfigGroups[] = {
    kOneGroup, kLockRow, kSbRow, kMovcRow, "n=SC0(复位地址),l=1,v=1,a=0,b=3,0=User,1=ISP", "$end",
};

// ---------------------------------------------------------------- steps

constexpr Step kSetup[] = {Gnd(),
                           VppLevel(5000),
                           VccLevel(5000),
                           Release(kPinXtal2),
                           Release(kPinXtal1),
                           Clock(kPinXtal1),
                           Bus(kBusModeRead),
                           VccOff(),
                           VccOn(),
                           Mode("LLLL"),
                           High(kPinPsen),
                           High(kPinRst),
                           High(kPinEaVpp),
                           Low(kPinPsen),
                           Address(0),
                           High(kPinAleProg),
                           High(kPinP33),
                           Low(kPinP27),
                           High(kPinP36),
                           Flush()};
// The set-up leaves the clock on XTAL1; driving the pin takes it over until the next set-up
// releases it and puts the clock back.
constexpr Step kPrepare[] = {Run(kSetup), VccOn(), Drive(kPinXtal1), Release(kPinXtal2)};
// The second set-up undoes the XTAL1 drive and, as it routes VCC off and on again, restarts the
// chip before the operation sets its mode.
constexpr Step kEnter[] = {Run(kPrepare), Run(kSetup)};

// Only ALE/PROG moves here, so the calling sequence must already have set the mode, P2.7 high and
// P3.3 low.
constexpr Step kProgramByte[] = {Low(kPinAleProg), Wait(CmdWait100us), High(kPinAleProg)};

// P2.7 and P3.3 are low only while the block is read. The supplies stay on at the end, which
// kWrite relies on, so any other user has to route them off itself, as kReadId does.
constexpr Step kIdentify[] = {Run(kEnter),          Bus(kBusModeRead), Mode("HHHH"), Address(0),    Low(kPinP33),
                              Low(kPinP27),         VppOn(),           Reply256(),   High(kPinP27), High(kPinP33),
                              TakeId(kIdFirstBytes)};
constexpr Step kReadId[] = {Run(kIdentify), VppOff(), VccOff(), LogId("MFA = %02x,%02x,%02x")};

constexpr Step kRead[] = {Run(kEnter),  PowerCheck(), Mode("LLLL"), High(kPinAleProg),
                          Low(kPinP27), Low(kPinP33), VppOn(),      Bus(kBusModeRead)};
constexpr Step kReadEnd[] = {Progress(-1), VppOff(), VccOff()};

// Blank and Verify share these steps; only the block loop after them differs. P3.4 carries address
// bit 14, which matters from 0x4000 up, so it is driven before the read levels are set.
constexpr Step kCompare[] = {Run(kEnter), Bus(kBusModeRead), Drive(kPinP34), Run(kReadPins), VppOn(), PowerCheck()};
// Runs only when the loop found no difference; a mismatch takes kCompareMismatch, which neither
// clears the error nor fills the progress bar.
constexpr Step kCompareEnd[] = {VppOff(), VccOff(), ClearError(), Progress(-1)};

// The preparation and set-up are those of kEnter, with the progress bar reset between them. Each
// pulse holds ALE/PROG low for 50 x 10 ms and high for as long, so four take about 4 s; the bar
// moves to 1/4, 1/2 and 3/4 between them. A pulse lowers P3.3 itself and leaves it high, so it can
// be repeated as it stands.
constexpr Step kErase[] = {
    Run(kPrepare),      Progress(0),      Run(kSetup),        Address(0),         VppOn(),
    PowerCheck(),       Mode("LLLH"),     Run(kErasePulse),   ProgressPart(1, 4), Run(kErasePulse),
    ProgressPart(1, 2), Run(kErasePulse), ProgressPart(3, 4), Run(kErasePulse),   Progress(-1),
    VppOff(),           VccOff()};

// The check runs kIdentify, which enters again and ends in mode HHHH with P3.3 high. The bus
// direction, address, P3.3 and mode therefore have to be set after it; moved before it, they would
// be lost.
constexpr Step kWrite[] = {Run(kEnter),
                           kIdentificationCheck,
                           Bus(kBusModeDrive),
                           High(kPinRst),
                           Low(kPinPsen),
                           High(kPinAleProg),
                           High(kPinEaVpp),
                           Address(0),
                           High(kPinP27),
                           Low(kPinP33),
                           VppOn(),
                           PowerCheck(),
                           Mode("LLHH"),
                           High(kPinP27),
                           Low(kPinP33),
                           Flush()};
constexpr Step kSuppliesOff[] = {VppOff(), VccOff()};

// Each security bit set in configuration word 0 programs its own address: a value of 0x05 writes
// 0xFF at addresses 0 and 2 and leaves address 1 alone.
constexpr Step kLock[] = {Run(kPrepare),
                          Bus(kBusModeRead),
                          Run(kSetup),
                          VppOn(),
                          High(kPinP27),
                          Low(kPinP33),
                          Mode("LHHL"),
                          IfSet(0, 0, kLockByte0),
                          IfSet(0, 1, kLockByte1),
                          IfSet(0, 2, kLockByte2),
                          VppOff(),
                          VccOff()};

// The SC0 row in state 0: 0x80 at address 1 in mode 1101.
constexpr Step kBootFromUser[] = {Mode("HHLH"), Address(1), Program(0x80)};
// One erase pulse in mode HLLL comes before the new bytes. It ends with P3.3 high, so the pin is
// lowered again before mode HLHL programs word 64 at address 0 and word 65 at address 1. Bit 3 of
// word 0 is tested last because its steps change the mode.
constexpr Step kWriteConfig[] = {Run(kEnter),      Bus(kBusModeDrive),
                                 VppOn(),          Mode("HLLL"),
                                 Run(kErasePulse), High(kPinP27),
                                 Low(kPinP33),     Mode("HLHL"),
                                 Address(0),       ProgramWord(kStatusWord),
                                 Address(1),       ProgramWord(kVectorWord),
                                 Flush(),          IfClear(0, 3, kBootFromUser),
                                 VppOff(),         VccOff()};

constexpr int32_t kConfigBytes[] = {0, 1, 2, 3};
// One block read serves both the log and the option words: reply byte 1 goes to word 64 and byte 2
// to word 65, the words kWriteConfig programs.
constexpr Step kReadConfig[] = {Run(kSetup),
                                Mode("HLHH"),
                                High(kPinAleProg),
                                Low(kPinP27),
                                Low(kPinP33),
                                Bus(kBusModeRead),
                                VppOn(),
                                Address(0),
                                Reply256(),
                                LogReply("Lock=%02x,Stat=%02x,Vect=%02x,Clock=%02x", kConfigBytes),
                                ReplyToWord(kStatusWord, 1),
                                ReplyToWord(kVectorWord, 2),
                                VppOff(),
                                VccOff()};

// The traits keep a pointer to this table, so it must stay an object of static storage, not a
// temporary.
constexpr StepSequences kSteps = FlashSteps({.identify = kIdentify, .programByte = kProgramByte, .erase = kErase,
    .blank = kCompare, .verify = kCompare, .compareEnd = kCompareEnd, .write = kWrite, .writeEnd = kSuppliesOff,
    .writeConfig = kWriteConfig, .lock = kLock, .read = kRead, .readEnd = kReadEnd, .readId = kReadId,
    .readConfig = kReadConfig});

// ---------------------------------------------------------------- traits and module

constexpr ParallelTraits kTraits = FlashTraits(kRx2Rows, kGeneralLines, kConfigGroups, {SupplyKind::Vpp, 4500},
    {SupplyKind::Vcc, 5000}, kSteps);

// The module definition holds its address, so calls of the command share this one object.
ParallelState state;

InitResult P89C51Rx2Init(ParallelState& st) { return ParallelInit(st, kTraits); }

constexpr ModuleDefinition<ParallelState> kP89C51Rx2 = {
    "P89C51Rx2", &state, P89C51Rx2Init, ParallelDescribe, kGeneralLines, kStepOperations,
};

const bool registered = RegisterModule(kP89C51Rx2, P89C51Rx2Command, RowNames(kRx2Rows));

}  // namespace

int32_t P89C51Rx2Command(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kP89C51Rx2, code, buffer, record, lines);
}
