// P89C51Rx2Xx: the P89C51RA2 to P89C51RD2 flash chips of the later kind in
// parallel mode, through the 40-pin parallel design. Device-line keyword
// "P89C51RX2XX".
//
// One of the 89C51 flash modules (p89c51_flash.h): VPP 4.5 V and VCC from the
// device line ("vcc=", else 5 V) at init; the set-up routes VPP; every operation
// but ReadConfig starts with the preparation and the set-up again. Bytes are
// pulsed with P3.3 low around ALE/PROG; the erase is one pulse of five long
// waits each way in mode 0111. The special bytes lie at fixed addresses: the
// security bits at 0x3000, 0x4000 and 0x5000 and the 6/12 clock bit at 0x2000
// (written by Lock in state 1, by the configuration in state 0), the status byte
// at 0 and the boot vector at 0x1000; the identification is byte 0 of the blocks
// at 0x5000, 0x6000 and 0x4000. Read, Blank, Verify and ReadId leave VPP routed.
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

constexpr auto kGeneralLines = JoinScript(kConfigOperations, kOptionWordsStatus00);
const char* const kConfigGroups[] = {kOneGroup, kLockRow, kSbRow, kMovcRow, kClockRow, "$end"};

// ---------------------------------------------------------------- steps

constexpr Step kSetup[] = {
    Gnd(),           Clock(kPinXtal1), Bus(kBusModeRead),  Release(kPinXtal2), Release(kPinXtal1),
    VccOff(),        VccOn(),          Address(0),         High(kPinAleProg),  High(kPinP33),
    Low(kPinP27),    High(kPinP36),    Mode("LLLL"),       High(kPinPsen),     High(kPinRst),
    High(kPinEaVpp), VppOn(),          Wait(CmdWait100us), Low(kPinPsen),      Flush()};
constexpr Step kPrepare[] = {Run(kSetup), VccOn(), Drive(kPinXtal1), Release(kPinXtal2)};
constexpr Step kEnter[] = {Run(kPrepare), Run(kSetup)};

constexpr Step kProgramByte[] = {Low(kPinP33), Low(kPinAleProg), Wait(CmdWait100us), High(kPinAleProg), High(kPinP33)};

// Byte 0 of the blocks at 0x5000, 0x6000 and 0x4000 into reply bytes 0, 1 and 2.
constexpr Step kIdentify[] = {Run(kEnter),   Mode("HHHH"),    Low(kPinP33),         Low(kPinP27),    Address(0x5000),
                              Reply256(0),   Address(0x6000), Reply256(1),          Address(0x4000), Reply256(2),
                              High(kPinP27), High(kPinP33),   TakeId(kIdFirstBytes)};
constexpr Step kReadId[] = {Run(kIdentify), VccOff(), LogId("MFA = %02x,%02x,%02x")};

constexpr Step kRead[] = {Run(kEnter), PowerCheck(), Mode("LLLL"), High(kPinAleProg), Low(kPinP27), Low(kPinP33)};
constexpr Step kReadEnd[] = {Progress(-1), VccOff()};

constexpr Step kBlank[] = {Run(kEnter), Drive(kPinP34), Run(kReadPins), PowerCheck()};
constexpr Step kVerify[] = {Run(kEnter), Run(kReadPins), PowerCheck()};
constexpr Step kCompareEnd[] = {VccOff(), ClearError(), Progress(-1)};

constexpr Step kErasePulse[] = {High(kPinP27),     Low(kPinP33),         Low(kPinAleProg), Wait(CmdWaitLong, 5),
                                High(kPinAleProg), Wait(CmdWaitLong, 5), High(kPinP33)};
constexpr Step kErase[] = {Run(kEnter),  Address(0),       VppOn(),  PowerCheck(),
                           Mode("LHHH"), Run(kErasePulse), VppOff(), VccOff()};

constexpr Step kWrite[] = {
    Run(kEnter),  kIdentificationCheck, High(kPinP27),      High(kPinP33), VppOn(), PowerCheck(),
    Mode("LLLH"), Bus(kBusModeDrive),         Release(kPinXtal2), Flush()};
constexpr Step kWriteEnd[] = {Flush(), VppOff(), VccOff()};

constexpr Step kSecurityBit0[] = {Address(0x3000), Program(0xFF)};
constexpr Step kSecurityBit1[] = {Address(0x4000), Program(0xFF)};
constexpr Step kSecurityBit2[] = {Address(0x5000), Program(0xFF)};
constexpr Step kClockByte[] = {Address(0x2000), Program(0xFF)};
constexpr Step kLock[] = {Run(kEnter),
                          VppOn(),
                          High(kPinP27),
                          High(kPinP33),
                          Mode("LLHL"),
                          IfSet(0, 0, kSecurityBit0),
                          IfSet(0, 1, kSecurityBit1),
                          IfSet(0, 2, kSecurityBit2),
                          IfSet(0, 3, kClockByte),
                          VppOff(),
                          VccOff()};

constexpr Step kWriteConfig[] = {Run(kEnter),
                                 Bus(kBusModeDrive),
                                 Release(kPinXtal2),
                                 VppOn(),
                                 High(kPinP27),
                                 High(kPinP33),
                                 Mode("HLLH"),
                                 Run(kErasePulse),
                                 Mode("LLHL"),
                                 Address(0),
                                 ProgramWord(kStatusWord),
                                 Address(0x1000),
                                 ProgramWord(kVectorWord),
                                 Flush(),
                                 IfClear(0, 3, kClockByte),
                                 VppOff(),
                                 VccOff()};

// Byte 0 of the blocks at 0, 0x1000, 0x2000 and 0x3000: status, vector, configuration, lock.
constexpr int32_t kConfigBytes[] = {0, 1, 2, 3};
constexpr Step kReadConfig[] = {Run(kSetup),
                                Mode("HHHH"),
                                High(kPinAleProg),
                                Low(kPinP27),
                                Low(kPinP33),
                                Address(0),
                                Reply256(0),
                                Address(0x1000),
                                Reply256(1),
                                Address(0x2000),
                                Reply256(2),
                                Address(0x3000),
                                Reply256(3),
                                LogReply("Status=%02x,Vect=%02x,Config=%02x,Lock=%02x", kConfigBytes),
                                ReplyToWord(kStatusWord, 0),
                                ReplyToWord(kVectorWord, 1),
                                VppOff(),
                                VccOff()};

constexpr StepSequences kSteps = FlashSteps({.identify = kIdentify, .programByte = kProgramByte, .erase = kErase,
    .blank = kBlank, .verify = kVerify, .compareEnd = kCompareEnd, .write = kWrite, .writeEnd = kWriteEnd,
    .writeConfig = kWriteConfig, .lock = kLock, .read = kRead, .readEnd = kReadEnd, .readId = kReadId,
    .readConfig = kReadConfig});

// ---------------------------------------------------------------- traits and module

constexpr ParallelTraits kTraits = FlashTraits(kRx2Rows, kGeneralLines, kConfigGroups, {SupplyKind::Vpp, 4500},
    {SupplyKind::VccOfDevice, 5000}, kSteps);

ParallelState state;

InitResult P89C51Rx2XxInit(ParallelState& st) { return ParallelInit(st, kTraits); }

constexpr ModuleDefinition<ParallelState> kP89C51Rx2Xx = {
    "P89C51Rx2Xx", &state, P89C51Rx2XxInit, ParallelDescribe, kGeneralLines, kStepOperations,
};

const bool registered = RegisterModule(kP89C51Rx2Xx, P89C51Rx2XxCommand, RowNames(kRx2Rows));

}  // namespace

int32_t P89C51Rx2XxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kP89C51Rx2Xx, code, buffer, record, lines);
}
