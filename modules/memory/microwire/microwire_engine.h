#pragma once
// The Microwire (three-wire) serial EEPROMs of the 93Cxx and 93Sxx families in an
// 8-pin DIP, their bus made with pin commands: CS, SK and DI driven with
// SetPinHigh/SetPinLow, DO sampled once per clock. One engine, a trait row per
// module:
//  - Eeprom93CxxX8X16 and Eeprom93CxxX8X16Pins: byte (x8) or word (x16)
//    organisation by row, one buffer byte per chip address (the low 8 bits of a
//    word);
//  - Eeprom93CxxX16 and Eeprom93CxxX16Pins: whole words, two buffer bytes each,
//    low byte first;
//  - Eeprom93Sxx: whole words, with a program-enable pin framing every write and
//    a protect register; its own start of every operation, word write, erase,
//    lock and register read.
// The design variants load the Microwire design "p93cxxx.bit" (chip at socket
// pins 17..24, DO sampled with CmdSampleBus, bit 0); the socket variants load no
// design (chip at socket pins 15..18 and 23..26, CmdSamplePins, bit 1).
// Writes and erases are never polled nor read back: Verify and Blank report the
// first byte that differs.
#include <cstdint>
#include <span>

#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"

namespace memory::microwire {

struct MicrowireRow {
  const char* name;
  int32_t addrBits;     // address bits after the opcode
  int32_t dataBits;     // 8 or 16: the organisation, ORG low or high
  int32_t lastAddress;  // the last buffer byte
};

// Socket pins of the chip's lines.
struct MicrowirePins {
  int32_t cs;
  int32_t sk;
  int32_t di;
  int32_t dout;
  int32_t gnd;
  int32_t org;   // 93Sxx: PE, chip pin 6
  int32_t pin7;  // 93Sxx: PRE
  int32_t vcc;
};

// The chip at socket pins 17..24 (chip pin k = socket pin 16 + k).
constexpr MicrowirePins kDesignPins = {17, 18, 19, 20, 21, 22, 23, 24};
// The chip at socket pins 15..18 and 23..26 (a DIP8 whose pin 1 is socket pin 15).
constexpr MicrowirePins kSocketPins = {15, 16, 17, 18, 23, 24, 25, 26};

// Microwire opcodes after the start bit (MwSendOpcode) and special sub-codes.
constexpr uint32_t kMwRead = 6;
constexpr uint32_t kMwWrite = 5;
constexpr uint32_t kMwSpecial = 4;
constexpr uint32_t kMwEnableWrite = 3;   // EWEN
constexpr uint32_t kMwDisableWrite = 0;  // EWDS
constexpr uint32_t kMwEraseAll = 2;      // ERAL

struct MicrowireState;

struct MicrowireTraits {
  std::span<const MicrowireRow> rows;
  ScriptTable generalLines;
  MicrowirePins pins = kDesignPins;
  // Loads no design: DO sampled with CmdSamplePins (bit 1) instead of
  // CmdSampleBus (bit 0); the init sets the bus mode and VPP 0 and seats the chip
  // at socket pin 15.
  bool socketVariant = false;
  int32_t bytesPerWord = 1;  // 2: whole words, low byte first
  // How the start of every operation routes the supplies: ground routed and/or
  // driven low, VCC routed or the chip's supply through the VPP routing (then
  // the end of an operation routes VPP off too).
  bool routeGnd = true;
  bool driveGndLow = false;
  bool vccThroughVpp = false;
  bool powerCheckOnlyInErase = false;
  // ORG driven high before every word read or write; the erase drives ORG and CS
  // high first and flushes after each of its long waits.
  bool orgHighBeforeEachCommand = false;
  bool writeClearsError = false;
  // The progress bar ends at lastAddress (else -1, closed): after Read, and after
  // Verify, Write and Blank.
  bool readProgressEndsAtLast = false;
  bool progressEndsAtLast = false;
  // A start of every operation of the module's own (before the power check).
  void (*prepare)(MicrowireState& st) = nullptr;
  // A word write of the module's own (after the enable, before the loop's flush).
  void (*writeWord)(MicrowireState& st, int32_t word, uint32_t value) = nullptr;
};

struct MicrowireState : ModuleCallState {
  const MicrowireTraits* traits = nullptr;
  const MicrowireRow* row = nullptr;
  int32_t writeDelay = 10;  // 93Sxx: CmdWait1ms after each word ("wrt=")
};

// The bus steps.
void MwSendBits(const MicrowireState& st, uint32_t value, int32_t count);
void MwSendOpcode(const MicrowireState& st, uint32_t opcode);
void MwSpecialCommand(const MicrowireState& st, uint32_t sub);
// The whole word (dataBits samples, most significant first).
uint32_t MwReadWord(const MicrowireState& st, int32_t word);
// The supplies routed off at the end of an operation.
void MwSuppliesOff(const MicrowireState& st);
// The start of the operation and, where the module checks it there, the power
// check; false when the power check failed.
bool MwStart(MicrowireState& st, bool erase = false);

// The row of the device line and the traits; false (refuse the chip) without a
// row or for the exit row.
bool MicrowireBindRow(MicrowireState& st, const MicrowireTraits& traits);
// The four 93Cxx modules' init: the row, then the design or socket set-up.
InitResult MicrowireInit(MicrowireState& st, const MicrowireTraits& traits);
void MicrowireDescribe(MicrowireState& st, uint32_t* words, ScriptLines* lines);

void MicrowireRead(MicrowireState& st);
void MicrowireVerify(MicrowireState& st);
void MicrowireBlank(MicrowireState& st);
void MicrowireWrite(MicrowireState& st);
void MicrowireErase(MicrowireState& st);

inline constexpr ModuleOperation<MicrowireState> kMicrowireOperations[] = {
    {OpErase, MicrowireErase}, {OpBlank, MicrowireBlank}, {OpWrite, MicrowireWrite},
    {OpVerify, MicrowireVerify}, {OpRead, MicrowireRead},
};

// The script lines of the 93Cxx modules' delay list (option word 128).
inline constexpr const char* kMicrowireDelayItems[] = {
    "1  ms/byte", "2  ms/byte", "5  ms/byte ", "10 ms/byte", "20 ms/byte", "50 ms/byte ",
};
inline constexpr const char* kMicrowireOperationLines[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "25,26,28,29,30,31,",
};

}  // namespace memory::microwire
