#pragma once
// Sequences of the 40-pin parallel engine given as data: the modules whose every
// operation is its own order of pin, supply and bus steps around the engine's
// block loops (the Philips 87C5x and 89C51 modules, the SST89 modules) list those
// steps, member by member, in constant tables, and the step handlers below run
// them. A module of this kind is a ParallelTraits row (rows, script, socket, init
// levels, address and mode pins, the identification check) whose `steps` points
// at its StepSequences.
//
//   using namespace mcs51::parallel::steps;
//   constexpr Step kSetup[] = {Release(18), Release(19), VccOff(), VccOn(), Clock(19), Mode("HLHH"), Flush()};
//   constexpr Step kRead[] = {Run(kPowerOn), Run(kSetup), Mode(kReadLevels), Bus(7), Address(0), Flush(),
//                             PowerCheck()};
//   constexpr Step kReadEnd[] = {Progress(-1), VppOff(), VccOff()};
//   constexpr StepSequences kSteps = {.read = {kRead, BlockLoop::Read, kReadEnd}, ...};
//
// An operation runs its steps up to the loop (a power check that fails ends it
// there, with the supplies as they are), the loop over the blocks, then its steps
// after the loop; a compare that finds a byte that differs records it, shows its
// address and runs the mismatch steps instead.
#include <cstddef>
#include <cstdint>
#include <span>

#include "modules/mcs51/parallel/parallel_engine.h"

namespace mcs51 {

namespace parallel {

enum class StepKind : uint8_t {
  PinHigh,         // SetPinHigh(a)
  PinLow,          // SetPinLow(a)
  VccPinLow,       // the VCC pin (vccPin) driven low
  VppPinLow,       // the VPP pin (vppPin) driven low
  Release,         // ReleasePin(a, 1)
  Drive,           // ReleasePin(a, 0): the pin driven again
  AllPins,         // SetAllPins(a)
  DisableDrivers,  // DisablePinDrivers
  Mode,            // pin a released first when not 0, then the row's mode pins at `text`
  Levels,          // the pins of `list` at `text`
  BusMode,         // SetBusMode(a)
  Address,         // SetAddress(a)
  NextAddress,     // NextAddress
  Port,            // PutPortCommand(a, b)
  BusPut,          // the data-bus put of a
  BusSample,       // one data-bus sample into the reply
  Wait,            // b times the wait opcode a
  Flush,           // FlushCommands
  Gnd,             // RouteGndToPin(gndPin)
  VccOn,           // RouteVccToPin(vccPin)
  VccOff,          // RouteVccToPin(0)
  VppOn,           // RouteVppToPin(vppPin)
  VppOff,          // RouteVppToPin(0)
  Clock,           // RouteClockToPin(a); 0 routes the clock off
  VppLevel,        // SetVppVoltage(a)
  VccLevel,        // SetVccVoltage(a)
  VppTestPin,      // SetVppTestPin(a)
  PowerCheck,      // CheckPowerGood; when it fails the sub-steps run, then the sequence ends
  Program,         // the row's programByte with a
  ProgramWord,     // ... with the low byte of option word a
  Pulses,          // a times: pin 30 low, the wait opcode b (none when b < 0), pin 30 high
  RowPulses,       // the row's `pulses` times the same
  Progress,        // ShowRunProgress(a)
  ProgressPart,    // ShowRunProgress(lastAddress / b * a)
  Reply256,        // ReadReply256 into the reply buffer from byte a on
  Reply64,         // ReadReply64 into the reply buffer from byte a on
  TakeId,          // chipId bytes 0.. from the reply bytes of `list` (a negative index: 0)
  LogId,           // `text` with chipId bytes 0, 1 and 2
  LogReply,        // `text` with the reply bytes of `list`
  ReplyToWord,     // option word a := reply byte b
  ClearError,      // errorFlag := 0
  Run,             // the sub-steps
  IfSet,           // the sub-steps when bit b of option word a is 1
  IfClear,         // the sub-steps when bit b of option word a is 0
  Call,            // hook; false runs the sub-steps, then ends the sequence
};

struct Step {
  StepKind kind;
  int32_t a = 0;
  int32_t b = 0;
  const char* text = nullptr;
  std::span<const int32_t> list = {};
  const Step* sub = nullptr;  // Run, IfSet, IfClear, PowerCheck, Call: `subCount` steps
  size_t subCount = 0;
  bool (*hook)(ParallelState& st) = nullptr;
};

// The blocks an operation's loop walks.
enum class BlockLoop : uint8_t {
  None,           // no loop: the steps before and after run one after the other
  Read,           // the blocks read into the buffer at their address
  CompareBlank,   // the blocks read and compared with 0xFF
  CompareBuffer,  // the blocks read and compared with the buffer
  Write,          // 256-byte blocks: each byte programmed, the address stepped; a flush per block
};

// Which block addresses the loops visit.
enum class BlockWalk : uint8_t {
  CodeArea,   // 0 to lastAddress
  TwoBlocks,  // 0 to 0xFFFF, jumping from beyond lastAddress to the row's secondStart
  // 0 to 0x11FFF: 64 KiB of bank 0, then, from buffer address 0x10000, chip
  // addresses 0 on of bank 1 after the operation's secondBank steps.
  BankedBoot,
};

struct StepOperation {
  std::span<const Step> before = {};
  BlockLoop loop = BlockLoop::None;
  std::span<const Step> after = {};
  std::span<const Step> mismatch = {};    // after a compare's first difference
  std::span<const Step> secondBank = {};  // BlockWalk::BankedBoot: before the first block of bank 1
};

struct StepSequences {
  std::span<const Step> identify = {};     // IdentifyBySteps: the identification read into chipId
  std::span<const Step> programByte = {};  // ProgramByteBySteps: after the byte on the data bus
  // Reads by sample: blocks of 64 bytes, each byte these steps then the next
  // address, one 64-byte reply per block. Empty: 256-byte block reads.
  std::span<const Step> sample = {};
  BlockWalk walk = BlockWalk::CodeArea;
  int32_t progressMask = -1;  // the block address shown is the address and this mask
  StepOperation erase = {}, blank = {}, write = {}, verify = {}, writeConfig = {}, lock = {}, read = {}, readId = {},
                readConfig = {};
};

// Runs steps in order; false when one ends the sequence (a power check that
// failed, a hook that said so).
bool RunSteps(ParallelState& st, std::span<const Step> steps);
// Runs an operation: its steps, its loop, its closing steps.
void RunStepOperation(ParallelState& st, const StepOperation& op);

// queryId: the row's identify steps.
bool IdentifyBySteps(ParallelState& st);
// programByte: the byte on the data bus, then the row's programByte steps.
void ProgramByteBySteps(ParallelState& st, uint8_t value);

// The handlers: each runs the row's operation of its code.
void StepErase(ParallelState& st);
void StepBlank(ParallelState& st);
void StepWrite(ParallelState& st);
void StepVerify(ParallelState& st);
void StepWriteConfig(ParallelState& st);
void StepLock(ParallelState& st);
void StepRead(ParallelState& st);
void StepReadId(ParallelState& st);
void StepReadConfig(ParallelState& st);

// The operation table of a module that handles every code from Erase to
// ReadConfig by its steps.
inline constexpr ModuleOperation<ParallelState> kStepOperations[] = {
    {OpErase, StepErase},
    {OpBlank, StepBlank},
    {OpWrite, StepWrite},
    {OpVerify, StepVerify},
    {OpWriteConfig, StepWriteConfig},
    {OpLock, StepLock},
    {OpRead, StepRead},
    {OpReadId, StepReadId},
    {OpReadConfig, StepReadConfig},
};

// The steps, as the tables write them.
namespace steps {

constexpr Step High(int32_t pin) { return {.kind = StepKind::PinHigh, .a = pin}; }
constexpr Step Low(int32_t pin) { return {.kind = StepKind::PinLow, .a = pin}; }
constexpr Step VccPinLow() { return {.kind = StepKind::VccPinLow}; }
constexpr Step VppPinLow() { return {.kind = StepKind::VppPinLow}; }
constexpr Step Release(int32_t pin) { return {.kind = StepKind::Release, .a = pin}; }
constexpr Step Drive(int32_t pin) { return {.kind = StepKind::Drive, .a = pin}; }
constexpr Step AllPins(int32_t level) { return {.kind = StepKind::AllPins, .a = level}; }
constexpr Step DisableDrivers() { return {.kind = StepKind::DisableDrivers}; }
constexpr Step Mode(const char* levels, int32_t releasedFirst = 0) {
  return {.kind = StepKind::Mode, .a = releasedFirst, .text = levels};
}
constexpr Step Levels(std::span<const int32_t> pins, const char* levels) {
  return {.kind = StepKind::Levels, .text = levels, .list = pins};
}
constexpr Step Bus(int32_t mode) { return {.kind = StepKind::BusMode, .a = mode}; }
constexpr Step Address(int32_t address) { return {.kind = StepKind::Address, .a = address}; }
constexpr Step Next() { return {.kind = StepKind::NextAddress}; }
constexpr Step Port(int32_t port, int32_t value) { return {.kind = StepKind::Port, .a = port, .b = value}; }
constexpr Step Put(int32_t value) { return {.kind = StepKind::BusPut, .a = value}; }
constexpr Step Sample() { return {.kind = StepKind::BusSample}; }
constexpr Step Wait(uint8_t opcode, int32_t count = 1) { return {.kind = StepKind::Wait, .a = opcode, .b = count}; }
constexpr Step Flush() { return {.kind = StepKind::Flush}; }
constexpr Step Gnd() { return {.kind = StepKind::Gnd}; }
constexpr Step VccOn() { return {.kind = StepKind::VccOn}; }
constexpr Step VccOff() { return {.kind = StepKind::VccOff}; }
constexpr Step VppOn() { return {.kind = StepKind::VppOn}; }
constexpr Step VppOff() { return {.kind = StepKind::VppOff}; }
constexpr Step Clock(int32_t pin) { return {.kind = StepKind::Clock, .a = pin}; }
constexpr Step VppLevel(int32_t millivolts) { return {.kind = StepKind::VppLevel, .a = millivolts}; }
constexpr Step VccLevel(int32_t millivolts) { return {.kind = StepKind::VccLevel, .a = millivolts}; }
constexpr Step VppTestPin(int32_t pin) { return {.kind = StepKind::VppTestPin, .a = pin}; }
constexpr Step PowerCheck() { return {.kind = StepKind::PowerCheck}; }
template <size_t N>
constexpr Step PowerCheck(const Step (&onFailure)[N]) {
  return {.kind = StepKind::PowerCheck, .sub = onFailure, .subCount = N};
}
constexpr Step Program(int32_t value) { return {.kind = StepKind::Program, .a = value}; }
constexpr Step ProgramWord(int32_t word) { return {.kind = StepKind::ProgramWord, .a = word}; }
constexpr Step Pulses(int32_t count, int32_t waitOpcode = -1) {
  return {.kind = StepKind::Pulses, .a = count, .b = waitOpcode};
}
constexpr Step RowPulses(int32_t waitOpcode) { return {.kind = StepKind::RowPulses, .b = waitOpcode}; }
constexpr Step Progress(int32_t value) { return {.kind = StepKind::Progress, .a = value}; }
// lastAddress / parts * part
constexpr Step ProgressPart(int32_t part, int32_t parts) {
  return {.kind = StepKind::ProgressPart, .a = part, .b = parts};
}
constexpr Step Reply256(int32_t at = 0) { return {.kind = StepKind::Reply256, .a = at}; }
constexpr Step Reply64(int32_t at = 0) { return {.kind = StepKind::Reply64, .a = at}; }
constexpr Step TakeId(std::span<const int32_t> replyBytes) { return {.kind = StepKind::TakeId, .list = replyBytes}; }
constexpr Step LogId(const char* format) { return {.kind = StepKind::LogId, .text = format}; }
constexpr Step LogReply(const char* format, std::span<const int32_t> replyBytes) {
  return {.kind = StepKind::LogReply, .text = format, .list = replyBytes};
}
constexpr Step ReplyToWord(int32_t word, int32_t replyByte) {
  return {.kind = StepKind::ReplyToWord, .a = word, .b = replyByte};
}
constexpr Step ClearError() { return {.kind = StepKind::ClearError}; }
template <size_t N>
constexpr Step Run(const Step (&sub)[N]) {
  return {.kind = StepKind::Run, .sub = sub, .subCount = N};
}
template <size_t N>
constexpr Step IfSet(int32_t word, int32_t bit, const Step (&sub)[N]) {
  return {.kind = StepKind::IfSet, .a = word, .b = bit, .sub = sub, .subCount = N};
}
template <size_t N>
constexpr Step IfClear(int32_t word, int32_t bit, const Step (&sub)[N]) {
  return {.kind = StepKind::IfClear, .a = word, .b = bit, .sub = sub, .subCount = N};
}
constexpr Step Call(bool (*hook)(ParallelState& st)) { return {.kind = StepKind::Call, .hook = hook}; }
template <size_t N>
constexpr Step Call(bool (*hook)(ParallelState& st), const Step (&onFailure)[N]) {
  return {.kind = StepKind::Call, .sub = onFailure, .subCount = N, .hook = hook};
}

}  // namespace steps

}  // namespace parallel

}  // namespace mcs51
