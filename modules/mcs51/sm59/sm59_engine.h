#pragma once
// The frame of the SM59, MSU295x, SM89 and MSU2964 parallel modules on the 40-pin
// parallel design ("qel6620.bit", "qel6620at51plcc44.bit" on the 44-pin adapter):
// sub-type rows of a name and a last address, one init (the standard package,
// GND on pin 20, two levels in the module's order), one emitter (a group without
// rows), the address routine (port 0 and pins 21..28, bit 16 on a further pin in
// sub-type 7 where the module has one), and the page loops of Read, Blank, Verify
// and Write. The sequences of the operations differ module by module; each module
// writes them in the notation of sequence_notation.h with the steps below:
//   A(st, a)  the address routine        S(st)  the module's set-up (a hook)
//   M(st, v)  the module's mode pins (a hook)
// The SM59064 and SM59128 modules run the same Read, Blank, Verify and Write with
// their strobe pin (30 or 31) and Write's VCC level as traits: Sm59Read,
// Sm59Blank, Sm59Verify, Sm59Write.
#include <cstdint>
#include <span>

#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/mcs51/frame/mcs51_frame.h"

namespace mcs51::sm59 {

struct SmRow {
  const char* name;
  int32_t lastAddress;
  int32_t erasePulses = 0;  // pulses per erase pass, where a module has them
};

struct SmState;

// A level the init sets: VPP or VCC, in millivolts.
struct InitLevel {
  bool vpp;
  int32_t millivolts;
};

struct SmTraits {
  std::span<const SmRow> rows;
  ScriptTable generalLines;
  InitLevel levels[2];              // set in this order
  bool levelsBeforeDesign = false;  // the levels first, then the rows, picture and design
  int32_t bit16Pin = 0;             // the pin of address bit 16 in sub-type 7; 0: none
  void (*setup)(SmState& st) = nullptr;         // S
  void (*modePins)(int32_t value) = nullptr;    // M
  void (*programByte)(SmState& st, uint8_t value) = nullptr;  // the program-byte routine of Write's page loop
  // The SM59 pair's Read, Blank, Verify and Write:
  int32_t strobePin = 30;
  int32_t writeVcc = 0;             // the VCC level Write sets first; 0: none
  // Blank and Verify end 512 x the ISP size below lastAddress: option word 128,
  // counted as its nearest size of 0 .. ispSizes - 1. 0: no ISP area is left out.
  // A size that leaves nothing below it refuses them (RangeHoldsAddress).
  int32_t ispSizes = 0;
};

struct SmState : ModuleCallState {
  const SmTraits* traits = nullptr;
  const SmRow* row = nullptr;
  uint8_t addressLow = 0;
};

// The row of the sub-type (no row: refused before anything is sent), the levels,
// ShowPackagePicture, the standard package, GND on pin 20.
InitResult SmInit(SmState& st, const SmTraits& traits);
// DeviceOut from the row and the package's globals; the general lines and the
// configuration group of "cfg=" (the one group has no rows).
void SmDescribe(SmState& st, uint32_t* words, ScriptLines* lines);

// The address routine: port 0 = bits 0-7, pins 21..28 = bits 8-15, then bit 16 on
// the row's bit-16 pin in sub-type 7.
void A(SmState& st, int32_t address);
// The low byte steps (wrapping within 8 bits) on port 0.
void NextAddress(SmState& st);
inline void S(SmState& st) { st.traits->setup(st); }
inline void M(SmState& st, int32_t value) { st.traits->modePins(value); }

// The SM59 mode pins: pin 14 = bit 0, pin 15 = bit 1.
void Sm59ModePins(int32_t value);
// The SM59 program byte: D v, then the strobe L(strobe pin) L17 H17 W50us H(strobe pin).
void Sm59ProgramByte(SmState& st, uint8_t value);

// Read: for page = 0, 256, ... below lastAddress: progress, A page, ReadReply256
// into the buffer at page; then ShowRunProgress(-1).
void ReadPageLoop(SmState& st);
// Blank (expected null: 0xFF) or Verify: the pages below `limit` read into the
// reply area and compared whole. At the first byte that differs: errorFlag 1, its
// address and the byte, ShowRunProgress(address); returns false.
bool ComparePageLoop(SmState& st, int64_t limit, const uint8_t* expected);
// Write: for page = 0, 256, ... below lastAddress: progress, A page, 256 x (the
// program-byte routine with the buffer's byte, NextAddress), F; then
// ShowRunProgress(-1).
void WritePageLoop(SmState& st);

// The compare loop with the module's endings: at a mismatch its mismatch ending;
// after the loop its normal ending, errorFlag 0 and ShowRunProgress(-1).
template <typename MismatchEnd, typename NormalEnd>
void CompareWithEndings(SmState& st, int64_t limit, const uint8_t* expected, MismatchEnd mismatchEnd,
                        NormalEnd normalEnd) {
  if (!ComparePageLoop(st, limit, expected)) {
    mismatchEnd();
    return;
  }
  normalEnd();
  errorFlag = 0;
  ShowRunProgress(-1);
}

// The SM59 pair (traits strobePin, writeVcc, ispSizes).
void Sm59Read(SmState& st);
void Sm59Blank(SmState& st);
void Sm59Verify(SmState& st);
void Sm59Write(SmState& st);

// The ISP area choice of the SM59 pair (option word 128, 512-byte units).
constexpr int32_t kIspSizeWord = 128;

// The SM59 pair's rows, and its ISP area choice joined with its script lines by JoinScript.
inline constexpr SmRow kSm59Rows[] = {
    {"Exit", 0},
    {"1: noname  4K", 0x0FFF},
    {"2: noname  8K", 0x1FFF},
    {"3: noname  8K", 0x1FFF},
    {"4: noname  16K", 0x3FFF},
    {"5: noname 32K", 0x7FFF},
    {"6: SM59064 64K", 0xFFFF},
    {"7: SM59128 128K", 0x1FFFF},
};
inline constexpr const char* kSm59IspChoice[] = {
    "$Radio1:02,ISP space", "0: No ISP",    "1: FE00-FFFF", "2: FC00-FFFF", "3: FA00-FFFF",
    "4: F800-FFFF",         "5: F600-FFFF", "6: F400-FFFF", "7: F200-FFFF", "8: F000-FFFF",
};

// ---------------------------------------------------------------- the SM89 pair

// The program strobe's delay byte chosen by option word 128: 0 one CmdNop
// ("30uS"), 1 CmdWait50us, 2 CmdWait100us; any other value puts nothing.
void StrobeDelay(const SmState& st);
constexpr int32_t kStrobeDelayWord = 128;
inline constexpr const char* kSm89DelayItems[] = {"30uS", "50uS", "100uS"};

}  // namespace mcs51::sm59
