// P89C51Uxx: the P89C5xUxx and P89C51Rx+/Rx2 flash chips in parallel mode, through
// the 40-pin parallel design. Device-line keyword "PHI89C51".
//
// One of the 89C51 flash modules (p89c51_flash.h): VPP 12 V and VCC 5 V from the
// init; no preparation, the set-up alone starts every operation. Bytes are
// pulsed for two program-pulse widths; the erase is three pulses of about one
// second; Lock pulses each security bit at its address without a data byte.
// The chips of rows 5-12 also take the status byte and the boot vector (option
// words 64 and 65), written after an erase pulse in mode 1000 and read back by
// ReadConfig; rows 1-4 show neither.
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
    {"1: P89C51Uxx 4Kx8", 0x0FFF},
    {"2: P89C52Uxx 8Kx8", 0x1FFF},
    {"3: P89C54Uxx 16Kx8", 0x3FFF},
    {"4: P89C58Uxx 32Kx8", 0x7FFF},
};
constexpr auto kTypeRows = JoinRows(kOwnRows, kRxRows);

// Rows 1-4: no configuration.
constexpr auto kGeneralLines = JoinScript(kStandardOperations, {"25,29,30,31,", "$end"});
// Rows 5-12: the configuration and its option words.
constexpr const char* kStatus0FF[] = {"$Gridw:Option", "Status(复位设置)", "0FF", "Vect(复位矢量)", "0FC", "$end"};
constexpr auto kConfigLines = JoinScript(kConfigOperations, kStatus0FF);
const char* const kConfigGroups[] = {kOneGroup, kLockRow, kSbRow, kMovcRow, "$end"};

// The last row without a configuration.
constexpr int32_t kLastRowWithoutConfig = 4;

// ---------------------------------------------------------------- steps

constexpr Step kSetup[] = {
    VccOff(),     Gnd(),         AllPins(0),    Release(kPinXtal2), Clock(kPinXtal1), Bus(kBusModeRead), VccOn(),
    Mode("LLLL"), High(kPinRst), Low(kPinPsen), High(kPinEaVpp),    Address(0),       High(kPinAleProg), High(kPinP33),
    Low(kPinP27), Flush()};

constexpr Step kProgramByte[] = {Low(kPinAleProg), Wait(CmdWaitPulse, 2), High(kPinAleProg)};

constexpr Step kIdentify[] = {Run(kSetup), Mode("HHHH"),  Low(kPinP33),  Address(0),
                              Reply256(),  High(kPinP27), High(kPinP33), TakeId(kIdFirstBytes)};
constexpr Step kReadId[] = {Run(kIdentify), VppOff(), VccOff(), LogId("厂家和型号的代码 = %02x,%02x,%02x")};

constexpr Step kRead[] = {Run(kSetup),  Mode("LLLL"), High(kPinEaVpp), High(kPinAleProg), Low(kPinP27),
                          Low(kPinP33), Flush(),      PowerCheck(),    Bus(kBusModeRead)};
constexpr Step kReadEnd[] = {Progress(-1), VppOff(), VccOff()};

constexpr Step kBlank[] = {Run(kSetup), Bus(kBusModeRead), Drive(kPinP34), Run(kReadPins), Flush(), PowerCheck()};
constexpr Step kVerify[] = {Run(kSetup),     Bus(kBusModeRead), Drive(kPinP34), Run(kReadPins),
                            High(kPinEaVpp), Flush(),           PowerCheck()};
constexpr Step kCompareEnd[] = {VppOff(), VccOff(), ClearError(), Progress(-1)};

constexpr Step kEraseRound[] = {Mode("LLLH"), Run(kErasePulse), Flush()};
constexpr Step kErase[] = {Run(kSetup),        VppOn(),          PowerCheck(),     Address(0),
                           ProgressPart(1, 3), Run(kEraseRound), Run(kEraseRound), Run(kEraseRound),
                           Progress(-1),       VppOff(),         VccOff()};

constexpr Step kWrite[] = {Run(kSetup),
                           kIdentificationCheck,
                           Bus(kBusModeDrive),
                           Mode("LLHH"),
                           Flush(),
                           High(kPinP27),
                           Low(kPinP33),
                           Flush(),
                           VppOn(),
                           PowerCheck()};
constexpr Step kSuppliesOff[] = {VppOff(), VccOff()};

// A security bit: pin 30 pulsed for 50 us at its address in mode 0110.
constexpr Step kLockPulse[] = {Low(kPinAleProg), Wait(CmdWait50us), High(kPinAleProg), Flush()};
constexpr Step kLockBit0[] = {Mode("LHHL"), Address(0), Run(kLockPulse)};
constexpr Step kLockBit1[] = {Mode("LHHL"), Address(1), Run(kLockPulse)};
constexpr Step kLockBit2[] = {Mode("LHHL"), Address(2), Run(kLockPulse)};
constexpr Step kLock[] = {Run(kSetup),
                          High(kPinP27),
                          Low(kPinP33),
                          VppOn(),
                          PowerCheck(),
                          IfSet(0, 0, kLockBit0),
                          IfSet(0, 1, kLockBit1),
                          IfSet(0, 2, kLockBit2),
                          VppOff(),
                          VccOff()};

constexpr Step kWriteConfig[] = {Run(kSetup),      Bus(kBusModeDrive),
                                 VppOn(),          Mode("HLLL"),
                                 Run(kErasePulse), High(kPinP27),
                                 Low(kPinP33),     Mode("HLHL"),
                                 Address(0),       ProgramWord(kStatusWord),
                                 Address(1),       ProgramWord(kVectorWord),
                                 Flush(),          VppOff(),
                                 VccOff()};

constexpr int32_t kConfigBytes[] = {0, 1, 2};
constexpr Step kReadConfig[] = {Run(kSetup),
                                Mode("HLHH"),
                                High(kPinAleProg),
                                Low(kPinP27),
                                Low(kPinP33),
                                Bus(kBusModeRead),
                                VppOn(),
                                Address(0),
                                Reply256(),
                                LogReply("Lock=%02x,Stat=%02x,Vect=%02x", kConfigBytes),
                                ReplyToWord(kStatusWord, 1),
                                ReplyToWord(kVectorWord, 2),
                                VppOff(),
                                VccOff()};

constexpr StepSequences kSteps = FlashSteps({.identify = kIdentify, .programByte = kProgramByte, .erase = kErase,
    .blank = kBlank, .verify = kVerify, .compareEnd = kCompareEnd, .write = kWrite, .writeEnd = kSuppliesOff,
    .writeConfig = kWriteConfig, .lock = kLock, .read = kRead, .readEnd = kReadEnd, .readId = kReadId,
    .readConfig = kReadConfig});

// ---------------------------------------------------------------- traits and module

constexpr ParallelTraits kTraits = FlashTraits(kTypeRows, kGeneralLines, kConfigGroups, {SupplyKind::Vpp, 12000},
    {SupplyKind::Vcc, 5000}, kSteps);

ParallelState state;

InitResult P89C51UxxInit(ParallelState& st) { return ParallelInit(st, kTraits); }

// Rows 1-4 list no configuration; rows 5-12 list it with its option words.
void P89C51UxxOptions(ParallelState& st, uint32_t* words, ScriptLines* lines) {
  FillDeviceOut(words, {.lastAddress = st.lastAddress, .gndPin = gndPin, .contactMask = contactMask});
  const ScriptTable general =
      selectedSubType <= kLastRowWithoutConfig ? ScriptTable(kGeneralLines) : ScriptTable(kConfigLines);
  EmitOptionScript(lines, general, kConfigGroups, ConfigGroupOfDevice());
}

constexpr ModuleDefinition<ParallelState> kP89C51Uxx = {
    "P89C51Uxx", &state, P89C51UxxInit, P89C51UxxOptions, kGeneralLines, kStepOperations,
};

const bool registered = RegisterModule(kP89C51Uxx, P89C51UxxCommand, RowNames(std::span(kTypeRows)));

}  // namespace

int32_t P89C51UxxCommand(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* lines) {
  return RunModule(kP89C51Uxx, code, buffer, record, lines);
}
