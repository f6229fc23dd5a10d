#pragma once
// What the one-time-programmable 87C5x modules share (P87C5x, Otp87C5x, P87C591):
// the chips are written once, byte by byte, with a train of pulses on ALE/PROG
// while EA/VPP carries 12.5 V or 12.7 V; the security bits are the same pulses
// in other pin modes. Each module is a row of the parallel engine whose
// operations are steps (parallel_steps.h); these are the pins and steps two or
// three of them take alike.
#include <cstdint>

#include "link/protocol/command_stream.h"
#include "modules/mcs51/parallel_steps.h"

namespace mcs51 {

namespace otp87 {

using namespace parallel::steps;
using parallel::Step;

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

}  // namespace otp87

}  // namespace mcs51
