#pragma once
// What the Philips 89C51 flash modules share (P89C51New, P89C51Uxx, P89C51Rx2,
// P89C51Rx2Xx): 40-pin chips erased and written in parallel mode, the mode chosen
// on P2.6, P3.7, P3.1 and P3.0 (pins 27, 17, 11, 10), 256-byte block reads,
// address bits 14 and 15 on pins 14 and 15. Each module is a row of the parallel
// engine whose operations are steps (parallel_steps.h): its set-up, its
// preparation, its byte and erase pulses and each operation's order differ
// member by member; these are the pieces two or more take alike.
//
// The identification read that the check before Write runs leaves VPP and VCC
// routed: the Write programs right after it, without a set-up of its own. ReadId
// routes them off before it logs the bytes, and so does the check when the chip
// fails it (kIdentificationCheck).
#include <cstdint>
#include <span>

#include "link/protocol/command_stream.h"
#include "modules/mcs51/parallel/parallel_engine.h"
#include "modules/mcs51/parallel/parallel_steps.h"

namespace mcs51 {

namespace p89flash {

using namespace parallel::steps;
using parallel::ParallelRow;
using parallel::Step;

// Mode pins P2.6, P3.7, P3.1, P3.0: a mode "0011" is the level string "LLHH".
inline constexpr int32_t kModePins[] = {kPinP26, kPinP37, kPinP31, kPinP30};

// Rows 5-12 of P89C51New, which P89C51Uxx has too (joined with JoinRows).
inline constexpr ParallelRow kRxRows[] = {
    {"5: P89C51RA+ 8Kx8", 0x1FFF},  {"6: P89C51RB+ 16Kx8", 0x3FFF}, {"7: P89C51RC+ 32Kx8", 0x7FFF},
    {"8: P89C51RD+ 64Kx8", 0xFFFF}, {"9: P89C51RA2 8Kx8", 0x1FFF},  {"10:P89C51RB2 16Kx8", 0x3FFF},
    {"11:P89C51RC2 32Kx8", 0x7FFF}, {"12:P89C51RD2 64Kx8", 0xFFFF},
};
// The rows of P89C51Rx2 and P89C51Rx2Xx.
inline constexpr ParallelRow kRx2Rows[] = {
    {"Exit", 0},
    {"1: P89C51RA2 8Kx8", 0x1FFF},
    {"2:P89C51RB2 16Kx8", 0x3FFF},
    {"3:P89C51RC2 32Kx8", 0x7FFF},
    {"4:P89C51RD2 64Kx8", 0xFFFF},
};

// The identification bytes: chipId from the reply bytes 0, 1 and 2.
inline constexpr int32_t kIdFirstBytes[] = {0, 1, 2};

// The identification check before Write; a chip that fails it gets VPP, then VCC,
// routed off before the Write ends, as ReadId routes them.
inline constexpr Step kRejectedChip[] = {VppOff(), VccOff()};
inline constexpr Step kIdentificationCheck = Call(parallel::IdentificationPasses, kRejectedChip);

// A Blank or Verify that finds a byte that differs routes VPP, then VCC, off: a
// failed compare leaves no supply on the chip, whatever its good end leaves.
inline constexpr Step kCompareMismatch[] = {VppOff(), VccOff()};

// The read levels after the mode: ALE/PROG high, P2.7 and P3.3 low.
inline constexpr Step kReadPins[] = {Mode("LLLL"), High(kPinAleProg), Low(kPinP27), Low(kPinP33)};

// The erase pulse of P89C51Uxx and P89C51Rx2: pin 30 low for about 0.5 s, high for as long.
inline constexpr Step kHalfSecond[] = {Wait(CmdWait10ms, 50), Flush()};
inline constexpr Step kErasePulse[] = {High(kPinP27),     Low(kPinP33),     Low(kPinAleProg), Run(kHalfSecond),
                                       High(kPinAleProg), Run(kHalfSecond), High(kPinP33)};

// The lock bytes of P89C51New and P89C51Rx2: 0xFF at addresses 0, 1 and 2 in mode 0110.
inline constexpr Step kLockByte0[] = {Address(0), Program(0xFF)};
inline constexpr Step kLockByte1[] = {Address(1), Program(0xFF)};
inline constexpr Step kLockByte2[] = {Address(2), Program(0xFF)};

// Script pieces: the grid rows and the operations of the modules with a configuration.
inline constexpr const char* kLockRow = "n=Lock(加锁),v=1,l=1,b=0";
inline constexpr const char* kSbRow = "n=SB(读加密),v=1,l=1,b=1";
inline constexpr const char* kMovcRow = "n=MOVCL(禁止MOVC),v=1,l=1,b=2";
inline constexpr const char* kClockRow = "n=6/12 Clock,v=1,l=1,b=3";
inline constexpr const char* kOneGroup = "0: (只有一种类型)";
inline constexpr const char* kConfigOperations[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "25 Config", "24 Verify", "26 Security", "$DisTool:", "30,31,",
};
// The option words 64 (status byte) and 65 (boot vector), after the operations.
inline constexpr const char* kOptionWordsStatus00[] = {
    "$Gridw:Option", "Status(复位设置)", "00", "Vect(复位矢量)", "0FC", "$end",
};

// The option words the configuration writes program.
constexpr int32_t kStatusWord = 64;
constexpr int32_t kVectorWord = 65;

// The steps a member has of its own; an operation it does not serve stays empty.
// The compares run the blank or verify steps, the block loop, then the common end;
// on a first difference kCompareMismatch instead.
struct OwnSteps {
  std::span<const Step> identify = {}, programByte = {}, erase = {}, blank = {}, verify = {}, compareEnd = {},
                        write = {}, writeEnd = {}, writeConfig = {}, lock = {}, read = {}, readEnd = {},
                        readId = {}, readConfig = {};
};

// The sequence table of every member: 256-byte block reads over the code area,
// each operation its own steps around the engine's loop.
constexpr parallel::StepSequences FlashSteps(const OwnSteps& own) {
  using parallel::BlockLoop;
  return {.identify = own.identify,
          .programByte = own.programByte,
          .erase = {own.erase},
          .blank = {own.blank, BlockLoop::CompareBlank, own.compareEnd, kCompareMismatch},
          .write = {own.write, BlockLoop::Write, own.writeEnd},
          .verify = {own.verify, BlockLoop::CompareBuffer, own.compareEnd, kCompareMismatch},
          .writeConfig = {own.writeConfig},
          .lock = {own.lock},
          .read = {own.read, BlockLoop::Read, own.readEnd},
          .readId = {own.readId},
          .readConfig = {own.readConfig}};
}

// The traits row of every member: address bits 14 and 15 on P3.4 and P3.5, the
// mode on kModePins, the identification and the byte by the member's steps, three
// identification bytes compared with a comparison line. A member's own: its rows,
// its script, the levels its init sets, its steps, a chip that passes otherwise.
constexpr parallel::ParallelTraits FlashTraits(std::span<const ParallelRow> rows, ScriptTable generalLines,
                                               ScriptTable configGroups, parallel::SupplyLevel firstLevel,
                                               parallel::SupplyLevel secondLevel,
                                               const parallel::StepSequences& steps,
                                               bool (*idAlsoPasses)(const parallel::ParallelState& st) = nullptr) {
  return {.rows = rows,
          .generalLines = generalLines,
          .configGroups = configGroups,
          .initLevels = {firstLevel, secondLevel},
          .addressBit14Pin = kPinP34,
          .addressBit15Pin = kPinP35,
          .modePins = kModePins,
          .queryId = parallel::IdentifyBySteps,
          .idComparisonLine = true,
          .idComparedBytes = 3,
          .idAlsoPasses = idAlsoPasses,
          .programByte = parallel::ProgramByteBySteps,
          .steps = &steps};
}

}  // namespace p89flash

}  // namespace mcs51
