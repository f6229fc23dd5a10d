#pragma once
// What the SST89 modules share (Sst89C5x, Sst89E554, Sst89E564): chips with two
// flash blocks on the 40-pin parallel design, no programming voltage, the mode
// set on P3.7, P3.6, P2.7 and P2.6 (pins 17, 16, 28, 27) after P3.3 (pin 13) is
// released; erase, security, configuration and bank switching are program
// pulses of 0xFF in particular modes and at particular addresses, each after the
// identification read. Each module is a row of the parallel engine whose
// operations are steps (parallel_steps.h); these are the pieces two or three of
// them take alike.
#include <cstdint>

#include "link/protocol/command_stream.h"
#include "modules/common/module_kit.h"
#include "modules/mcs51/parallel/parallel_engine.h"
#include "modules/mcs51/parallel/parallel_steps.h"

namespace mcs51 {

namespace sst89 {

using namespace parallel::steps;
using parallel::ParallelState;
using parallel::Step;

// Mode pins P3.7, P3.6, P2.7, P2.6.
inline constexpr int32_t kModePins[] = {kPinP37, kPinP36, kPinP27, kPinP26};

// The mode pins at their levels, P3.3 released first.
constexpr Step SstMode(const char* levels) { return Mode(levels, kPinP33); }

inline constexpr const char* kModeId = "LLLL";
inline constexpr const char* kModeRead = "HHLL";
inline constexpr const char* kModeWrite = "HHHL";
inline constexpr const char* kModeErase = "LLLH";
inline constexpr const char* kModeSecurity0 = "HHHH";
inline constexpr const char* kModeSecurity1 = "LLHH";
inline constexpr const char* kModeSecurity2 = "LHLH";
inline constexpr const char* kModeSecurity3 = "HLLL";
inline constexpr const char* kModeSecurity4 = "HLLH";
inline constexpr const char* kModeSc0 = "HLLH";  // also SC1 and the banks
inline constexpr const char* kModeClock = "HLLL";
inline constexpr int32_t kSc0Address = 0x5A00;
inline constexpr int32_t kSc1Address = 0xAA00;
inline constexpr int32_t kClockAddress = 0x5500;

// A byte: on the bus, pin 30 pulsed, 100 us.
inline constexpr Step kProgramByte[] = {Low(kPinAleProg), High(kPinAleProg), Wait(CmdWait100us)};

// Ends of the compares.
inline constexpr Step kCompareEnd[] = {VppOff(), VccOff(), ClearError(), Progress(-1)};
inline constexpr Step kBlankMismatch[] = {VppOff(), VccOff()};
inline constexpr Step kVerifyMismatch[] = {VccOff()};

// The security rows of the grid (configuration word 0, bits 0 to 2).
inline constexpr const char* kSecurityRows[] = {
    "n=SB1(加密位1),l=1,v=1,a=0,b=0",
    "n=SB2(加密位2),l=1,v=1,a=0,b=1",
    "n=SB3(加密位3),l=1,v=1,a=0,b=2",
};

// DeviceOut: the code area to the row's last block-0 address, a data window.
void DescribeWithDataWindow(ParallelState& st, uint32_t* words, ScriptLines* lines, int32_t dataStart,
                            int32_t dataLength);

// ---------------------------------------------------------------- Sst89C5x and Sst89E554

// What Sst89E554 takes from Sst89C5x: the set-up, the identification read at
// 0x30 and the steps built on it, the erase pulse, the ends and the progress.
namespace c5x {

// The set-up of Sst89C5x (Sst89E554 disables the pin drivers first).
inline constexpr Step kSetup[] = {Bus(kBusModeRead), AllPins(0),   Release(kPinXtal2), Release(kPinP33),
                                  Clock(kPinXtal1),  VccOn(),      Low(kPinRst),       High(kPinEaVpp),
                                  High(kPinAleProg), High(kPinRst)};

// The identification read of Sst89C5x and Sst89E554: 256 bytes from address 0x30.
inline constexpr int32_t kIdBytes[] = {0, 1};
inline constexpr Step kReadId[] = {High(kPinPsen),    Low(kPinRst),  High(kPinRst),      High(kPinEaVpp),
                                   High(kPinAleProg), Low(kPinPsen), Wait(CmdWait100us), SstMode(kModeId),
                                   Address(0x30),     Flush(),       Reply256(),         TakeId(kIdBytes)};

// The security bits 0 to 2: the identification read, the bit's mode, 0xFF.
inline constexpr Step kSecurity0[] = {Run(kReadId), SstMode(kModeSecurity0), Program(0xFF)};
inline constexpr Step kSecurity1[] = {Run(kReadId), SstMode(kModeSecurity1), Program(0xFF)};
inline constexpr Step kSecurity2[] = {Run(kReadId), SstMode(kModeSecurity2), Program(0xFF)};
// The configuration bits SC0 and the clock of Sst89E554 (SC1 is its own).
inline constexpr Step kSc0[] = {Run(kReadId), SstMode(kModeSc0), Address(kSc0Address), Program(0xFF)};
inline constexpr Step kClock[] = {Run(kReadId), SstMode(kModeClock), Address(kClockAddress), Program(0xFF)};

inline constexpr Step kReadEnd[] = {Progress(-1), VppOff(), VccOff()};
// An erase pulse: pin 30 low then high, 10 ms and two long waits.
inline constexpr Step kErasePulse[] = {Low(kPinAleProg), High(kPinAleProg), Wait(CmdWait10ms), Wait(CmdWaitLong, 2)};

// The block address shown while they walk their blocks.
inline constexpr int32_t kProgressMask = 0x7FFF;

}  // namespace c5x

}  // namespace sst89

}  // namespace mcs51
