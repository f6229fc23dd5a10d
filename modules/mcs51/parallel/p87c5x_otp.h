#pragma once
// What the one-time-programmable 87C5x modules share (P87C5x, Otp87C5x, P87C591):
// the chips are written once, byte by byte, with a train of pulses on ALE/PROG
// while EA/VPP carries 12.5 V or 12.7 V; the security bits are the same pulses
// in other pin modes. Each module is a row of the parallel engine whose
// operations are steps (parallel_steps.h); these are the pins, steps, traits
// and operations two or three of them take alike.
#include <cstdint>
#include <span>

#include "link/protocol/command_stream.h"
#include "modules/common/module_runner.h"
#include "modules/mcs51/parallel/parallel_engine.h"
#include "modules/mcs51/parallel/parallel_steps.h"

namespace mcs51 {

namespace otp87 {

using namespace parallel::steps;
using parallel::BlockLoop;
using parallel::ParallelState;
using parallel::ParallelTraits;
using parallel::Step;
using parallel::StepSequences;

// The pins whose levels the modules' mode tables give, in the tables' order:
// RST, PSEN, ALE/PROG, EA/VPP, P2.6, P2.7, P3.6, P3.7, P3.3, P3.1. A level
// string over them ("HLHHLLHH") sets the pins it names, '.' leaves one.
inline constexpr int32_t kModePins[] = {kPinRst, kPinPsen, kPinAleProg, kPinEaVpp, kPinP26,
                                        kPinP27, kPinP36,  kPinP37,     kPinP33,   kPinP31};

// Levels of P2.7, P2.6, P3.7 and P3.6 for the security bits 2, 1 and 0.
inline constexpr int32_t kSecurityPins[] = {kPinP27, kPinP26, kPinP37, kPinP36};
inline constexpr const char* kSecurityBit2 = "LHLH";
inline constexpr const char* kSecurityBit1 = "HHLL";
inline constexpr const char* kSecurityBit0 = "HHHH";

// Ground and VCC routed, then a reset pulse (Read, Blank, Verify and Write of
// P87C5x and P87C591 begin with it).
inline constexpr Step kPowerOn[] = {Gnd(), VccOn(), High(kPinRst), Low(kPinRst)};

// A byte is 5 pulses of 100 us (the rows of P87C5x give 5 or 25).
inline constexpr Step kFivePulses[] = {Pulses(5, CmdWait100us)};

// One byte sampled through P2.7: the reads of Otp87C5x and P87C591.
inline constexpr Step kStrobeRead[] = {Low(kPinP27), Sample(), High(kPinP27)};

// Read's end (and P87C5x's Write's): the progress bar full, then VPP and VCC off.
inline constexpr Step kReadEnd[] = {Progress(-1), VppOff(), VccOff()};

// The traits all three share: address bits 14 and 15 on P3.4 and P3.5, the mode
// pins above, the identification and each byte's pulses by steps, the comparison
// line before a failed identification's message. A module gives the rest.
constexpr ParallelTraits Otp87Traits(ParallelTraits own) {
  own.addressBit14Pin = kPinP34;
  own.addressBit15Pin = kPinP35;
  own.modePins = kModePins;
  own.queryId = parallel::IdentifyBySteps;
  own.idComparisonLine = true;
  own.programByte = parallel::ProgramByteBySteps;
  return own;
}

// The three security rows of the grid (configuration word 0, bits 0 to 2).
inline constexpr const char* kSecurityRows[] = {
    "n=Lock(加锁),v=1,l=1,b=0",
    "n=SB(读加密),v=1,l=1,b=1",
    "n=MOVCL(禁止MOVC),v=1,l=1,b=2",
};

// The script of Otp87C5x and P87C591: no erase, no configuration.
inline constexpr const char* kWriteOnceLines[] = {
    "$Fonc:", "22 Blank", "23 Write", "24 Verify", "26 Security", "$DisTool:", "21,25,29,30,31,", "$end",
};

// ---------------------------------------------------------------- the write-once pair

// Otp87C5x and P87C591 end their operations alike: Write and the compares flush
// after VPP and VCC go off; a compare that finds no difference clears the error.
inline constexpr Step kWriteEnd[] = {Progress(-1), VppOff(), VccOff(), Flush()};
inline constexpr Step kCompareEnd[] = {VppOff(), VccOff(), Flush(), ClearError(), Progress(-1)};
inline constexpr Step kCompareMismatch[] = {VppOff(), VccOff(), Flush()};

// The steps before each operation of Otp87C5x or P87C591, which differ.
struct WriteOnceSteps {
  std::span<const Step> identify, blank, write, verify, lock, read;
};

// Their operations: reads sampled through P2.7, 5 pulses a byte, the module's
// steps before each loop and the ends above.
constexpr StepSequences WriteOnceSequences(const WriteOnceSteps& own) {
  return {
      .identify = own.identify,
      .programByte = kFivePulses,
      .sample = kStrobeRead,
      .blank = {own.blank, BlockLoop::CompareBlank, kCompareEnd, kCompareMismatch},
      .write = {own.write, BlockLoop::Write, kWriteEnd},
      .verify = {own.verify, BlockLoop::CompareBuffer, kCompareEnd, kCompareMismatch},
      .lock = {own.lock},
      .read = {own.read, BlockLoop::Read, kReadEnd},
      .readId = {own.identify},
  };
}

// Their operation table (kWriteOnceLines lists these codes).
inline constexpr ModuleOperation<ParallelState> kWriteOnceOperations[] = {
    {OpBlank, parallel::StepBlank}, {OpWrite, parallel::StepWrite}, {OpVerify, parallel::StepVerify},
    {OpLock, parallel::StepLock},   {OpRead, parallel::StepRead},   {OpReadId, parallel::StepReadId},
};

}  // namespace otp87

}  // namespace mcs51
