#pragma once
// The engine of the 40-pin 8051 chips programmed in parallel high-voltage mode on
// the 40-pin parallel design ("qel6620.bit", "qel6620at51plcc44.bit" on the 44-pin
// adapter): P1 and P2 carry the address, P0 the data, some of P2.6, P2.7 and P3
// select the mode, ALE/PROG (pin 30) strobes and EA/VPP (pin 31) takes VPP.
//
// A module of this kind is one ParallelTraits row and the steps it alone takes:
//  - a difference in a value is a field of the row: the sub-type rows or a size
//    from the device line, a data area after the code, the socket package, the
//    levels set at init, the address pins of bits 14 and 15, the mode pins and
//    their levels per step, the wait of a programmed byte, the write block, the
//    erase strobe, whether reads run with VPP, which operations check the power...;
//  - a difference in a step inside a sequence the engine runs is a hook of the
//    row: the entry into programming mode, the programming of one byte, the
//    identification read, the checks before Blank and Write. Each hook is the
//    module's own function or one of the steps below (ProgramByteFramedByP27,
//    QuerySignatureBlock, QuerySignaturePages, ChipNotProtected,
//    IdentificationPasses);
//  - a whole operation that runs another sequence is the module's own handler in
//    its operation table, built from the steps below (SetAddress, SetMode,
//    EnterProgramMode, EnterReadMode, ProgramByte, ...).
// The engine's handlers: ParallelErase, ParallelBlank, ParallelWrite,
// ParallelVerify, ParallelRead and ParallelReadId; each says below what it runs.
// A module whose every operation is its own order of steps gives them as data
// (`steps`) and lists the step handlers of parallel_steps.h instead.
//
// A module unit holds its rows, script tables, mode levels, hooks and own
// handlers, its traits row, its state, a one-line init that hands the engine its
// row, its operation table, its definition and its entry (see at89c5x.cpp).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/mcs51/frame/mcs51_frame.h"

namespace mcs51 {

namespace parallel {

struct ParallelRow {
  const char* name;
  int32_t lastAddress;
  // Values a few modules' sequences read from the row (0 where a module has none).
  int32_t pulses = 0;       // program pulses per byte (RowPulses)
  int32_t secondStart = 0;  // first address of a second flash block (BlockWalk::TwoBlocks)
  int32_t millivolts = 0;   // a supply level the module's init sets from the row
};

// Tables of rows as one, at compile time (rows several modules share and a module's own).
template <size_t... N>
constexpr std::array<ParallelRow, (N + ...)> JoinRows(const ParallelRow (&... parts)[N]) {
  std::array<ParallelRow, (N + ...)> rows{};
  size_t at = 0;
  for (const std::span<const ParallelRow> part : {std::span<const ParallelRow>(parts)...}) {
    for (const ParallelRow& row : part) rows[at++] = row;
  }
  return rows;
}

// The speed choice of the modules of this kind, joined with their script lines
// by JoinScript (with kStandardOperations and kAt89LockChoice of the frame).
inline constexpr const char* kParallelSpeedChoice[] = {"$Radio2:00,Speed(烧写速度)", "Nomal(正常)", "Slower(慢速)"};

struct ParallelState;
struct StepSequences;  // parallel_steps.h

// A run of waits: `count` (at most four) wait opcodes, queued in order.
struct WaitList {
  int32_t count;
  uint8_t opcodes[4];
};

// A strobe of ALE/PROG: pin 30 low, the waits while low, pin 30 high, the waits after.
struct Strobe {
  WaitList low;
  WaitList high;
};

// The wait after (or inside) a programmed byte's pulse: base + perSpeed x the speed
// choice (0 "Nomal", 1 "Slower") times one wait opcode.
struct ByteWait {
  uint8_t opcode;
  int32_t base;
  int32_t perSpeed;
};

// A level the init sets, in the row's order: VCC or VPP at the millivolts given;
// a long wait; VCC from the device line ("vcc=" when above 0, else the millivolts
// given); VCC or VPP at the sub-type row's millivolts; GND routed to gndPin.
enum class SupplyKind : uint8_t { None, Vcc, Vpp, WaitLong, VccOfDevice, VccOfRow, VppOfRow, Gnd };
struct SupplyLevel {
  SupplyKind kind;
  int32_t millivolts;
};

// Levels of the mode pins per step, as SetPinLevels takes them over modePins
// ('H', 'L', '.' leaves a pin; a shorter string leaves the pins after it).
struct ParallelModes {
  const char* read = nullptr;      // Read, Verify, and Blank unless `blank` is given
  const char* blank = nullptr;     // null: as read
  const char* write = nullptr;     // ParallelWrite
  const char* erase = nullptr;     // ParallelErase
  const char* id = nullptr;        // QuerySignatureBlock, QuerySignaturePages
  const char* dataRead = nullptr;  // the data area of Read and Verify
};

// A module's row. A field a row does not name keeps the value given here; a row
// names at least its rows, script, init levels, mode pins and levels, entry,
// identification and, where it runs ParallelWrite, its byte programming.
struct ParallelTraits {
  // ---- the chip
  std::span<const ParallelRow> rows;  // row 0 is "Exit", or the chip itself with sizeKey
  // With a key ("fla="): the one row 0 (selectedSubType set to 0), the code size
  // from the device line; a size beyond the code buffer is refused.
  const char* sizeKey = nullptr;
  // A data area right after the code (buffer address = chip address), read and
  // verified after it; DeviceOut declares none.
  int32_t dataSize = 0;

  // ---- the script
  ScriptTable generalLines;
  ScriptTable configGroups;

  // ---- socket and supplies
  bool dip40Only = false;            // "qel6620.bit" and the DIP40 pins whatever the device name says
  uint32_t adapter44MaskHigh = 0;    // the contact mask's high word on the 44-pin adapter; 0: the standard one
  SupplyLevel initLevels[3] = {};    // after GND is routed at init, in order
  bool initRoutesGnd = true;         // false: the init leaves GND to the module or its operations

  // ---- pins
  int32_t addressBit14Pin = 0;  // 0: not driven
  int32_t addressBit15Pin = 0;  // 0: not driven
  std::span<const int32_t> modePins = {};
  ParallelModes modes = {};

  // ---- programming mode
  // The module's entry into programming mode, queued afresh by every operation;
  // false when the operation stops there (a power check that fails).
  bool (*enterProgramMode)(ParallelState& st) = nullptr;
  bool resetPulse = false;          // Read, Blank, Write, ReadId (and the module's Lock) start with ResetPulse
  bool entrySetsAddress = false;    // the entry sets its mode and address 0 itself; reads set their mode after the power check
  bool readsWithVpp = false;        // reads and the signature block route VPP before their power check
  bool comparesCheckPower = true;   // Blank and Verify check the power (Read always does)

  // ---- identification
  bool (*queryId)(ParallelState& st) = nullptr;     // the signature into chipId; false when the operation stops
  const char* idLine = "MFA = %02x,%02x,%02x";      // ReadId's log line, given chipId bytes 0, 1 and 2
  bool idEndsWithPinsHigh = false;                  // QuerySignatureBlock: VPP off, every pin high, then VCC off
  bool (*blankCheck)(ParallelState& st) = nullptr;  // before Blank; null: none
  bool (*writeCheck)(ParallelState& st) = nullptr;  // before Write; null: none
  const char* protectedMessage = nullptr;           // ChipNotProtected's line; null: none
  const char* idMismatchMessage = nullptr;          // IdentificationPasses's line on a mismatch; null: none
  bool idComparisonLine = false;                    // IdentificationPasses logs "R=(..)  S=(..)" first
  bool idClearsError = false;                       // IdentificationPasses sets errorFlag 0 before comparing
  // IdentificationPasses compares chipId bytes 0 and 1, or 0 to 2 (with three in its line).
  int32_t idComparedBytes = 2;
  // IdentificationPasses: a chip that fails the comparison but that the module still takes.
  bool (*idAlsoPasses)(const ParallelState& st) = nullptr;

  // ---- writing and erasing
  void (*programByte)(ParallelState& st, uint8_t value) = nullptr;  // the byte on the bus and its pulse
  ByteWait byteWait = {};            // read by the programByte hooks
  int32_t writeBlock = 16;           // the whole address set again (with a flush) every this many bytes
  int32_t writeReleasedPin = 0;      // released with the XTAL pins before writing
  bool waitBeforeWrite = false;      // a 10 ms wait between the entry and the write set-up
  bool writeSetsAddress = false;     // the write set-up sets address 0 before its flush
  bool eaLowWhileWriting = false;    // EA/VPP (pin 31) driven low once VPP is routed
  Strobe eraseStrobe = {};           // ParallelErase's strobe

  // ---- verifying
  int32_t vccBeforeVerify = 0;          // mV set before Verify; 0: none
  int32_t vccAfterVerify = 0;           // mV set again after Verify's supplies go off; 0: none

  // ---- sequences as data
  // The steps of a module whose operations run the step handlers (parallel_steps.h).
  const StepSequences* steps = nullptr;
};

struct ParallelState : ModuleCallState {
  const ParallelTraits* traits = nullptr;  // the module's row, set by its init
  const ParallelRow* row = nullptr;        // the row of selectedSubType, while bound
  int32_t lastAddress = 0;                 // the row's, or from the device line (sizeKey)
  uint8_t addressLow = 0;
  int32_t clockFlag = 0;                   // set by a module's emitter from the device line ("clk=")
};

// ---------------------------------------------------------------- steps

// Bits 0-7 on port 0, 8-13 on pins 21-26, 14 and 15 on the row's pins.
void SetAddress(ParallelState& st, int32_t address);
// The shadow's next value on port 0.
void NextAddress(ParallelState& st);
// The mode pins at the given levels.
void SetMode(const ParallelState& st, const char* levels);
// GND and VCC routed, RST high then low, flushed.
void ResetPulse();
// The row's entry into programming mode; false when the operation stops.
bool EnterProgramMode(ParallelState& st);
// Programming mode in a read mode at address 0 (with VPP where reads run with it),
// then the power check when `checkPower`; false when the operation stops.
bool EnterReadMode(ParallelState& st, const char* levels, bool checkPower);
// The row's programByte.
void ProgramByte(ParallelState& st, uint8_t value);
// The row's byte wait count for the speed choice.
int32_t ByteWaitCount(const ParallelState& st);
// Queues the waits of a list.
void QueueWaits(const WaitList& waits);
// Pin 30 low, the low waits, pin 30 high, the high waits.
void StrobeAleProg(const Strobe& strobe);

// ---------------------------------------------------------------- hooks the engine offers

// programByte: the byte on the bus; P2.7 high; pin 30 low, 100 us, high; the byte wait; P2.7 low.
void ProgramByteFramedByP27(ParallelState& st, uint8_t value);
// queryId: bus mode 7, the XTAL pins released, the control pins, identification
// mode (with VPP and a power check where reads run with VPP), address 0, one block;
// chipId from its bytes 0x30, 0x31, 0x32; the supplies off.
bool QuerySignatureBlock(ParallelState& st);
// queryId: bus mode 7, identification mode, one block read and dropped, then the
// first byte of pages 0, 1 and 2 into chipId; VCC off.
bool QuerySignaturePages(ParallelState& st);
// blankCheck: the identification; a chip reading FF FF is protected: the row's
// message, errorFlag 1, false.
bool ChipNotProtected(ParallelState& st);
// blankCheck, writeCheck: the identification compared with the expected one.
bool IdentificationPasses(ParallelState& st);

// ---------------------------------------------------------------- init, emitter, operations

// Binds the row of selectedSubType (or the one row sized from the device line),
// or refuses the chip; sets up the socket and the init levels. A module's init is
// `return ParallelInit(st, kTraits);` (and its own steps after it, if any).
InitResult ParallelInit(ParallelState& st, const ParallelTraits& traits);
void ParallelDescribe(ParallelState& st, uint32_t* words, ScriptLines* lines);

// Entry; bus mode 15; XTAL pins released; erase mode; VPP on; power check; the
// erase strobe; the supplies off; errorFlag 0.
void ParallelErase(ParallelState& st);
// (Reset pulse); the blank check; read mode; pages compared with 0xFF.
void ParallelBlank(ParallelState& st);
// (Reset pulse); the write check; entry; the write set-up; VPP on; power check;
// every byte programmed, the address set in whole every writeBlock bytes.
void ParallelWrite(ParallelState& st);
// Read mode; pages compared with the buffer, then the data area's.
void ParallelVerify(ParallelState& st);
// (Reset pulse); read mode; the code pages, then the data area's, into the buffer.
void ParallelRead(ParallelState& st);
// (Reset pulse); the identification; its line (idLine) logged.
void ParallelReadId(ParallelState& st);

}  // namespace parallel

}  // namespace mcs51
