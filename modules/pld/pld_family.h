#pragma once
// What the programmable-logic modules share.
//
// The fuse-map modules (GAL, ATF, PALCE and PEEL chips) work on the JEDEC fuse map
// the shell keeps in the code buffer: one byte per fuse, the character '0' or '1',
// fuse n at byte n. They share the scratch row `rowBits`, the DeviceOut words and
// option script of every fuse-map chip, the geometry they give the shell's fuse
// view and JEDEC reader, and the report of the first fuse that reads wrong.
//
// The JTAG CPLD modules work on the JEDEC text pane instead. They share the scan
// routine of the JTAG designs, the capture area `jtagCaptureBuffer`, the connector
// legend `jtagConnectionTexts` and the control-line sequence that resets the test
// logic.
#include <cstddef>
#include <cstdint>

#include "modules/common/module_kit.h"
#include "modules/common/module_types.h"

namespace pld {

// ---------------------------------------------------------------- fuse maps

// One programming row as '0'/'1' characters, index 0 first in shift order. An
// engine fills it before a row write and reads a row read's result from it; no
// engine relies on it from one operation to the next.
inline constexpr size_t kRowBitsSize = 256;
extern char rowBits[kRowBitsSize];

// A contact mask of socket pins first..last (bit p - 1 = socket pin p).
constexpr uint64_t SocketPins(int first, int last) {
  uint64_t mask = 0;
  for (int pin = first; pin <= last; ++pin) mask |= uint64_t{1} << (pin - 1);
  return mask;
}

// The geometry the shell's fuse view, JEDEC reader and writer use for the chip.
void SetFuseMapGeometry(int32_t fuseCount, int32_t rowLength, int32_t rowCount);

// DeviceOut of a fuse-map chip (no data area, BufferFuseMap) and the common
// script: Erase, Blank, Write, Verify and Security, then the configuration grid of
// the device line's "cfg=" group (none has rows) or, for the chips without a grid,
// "$end" at once.
struct FuseMapChip {
  int32_t lastAddress;
  int32_t noStamp;
  int32_t gndPin;
  uint64_t contactMask;
};
void DescribeFuseMapChip(uint32_t* words, ScriptLines* lines, const FuseMapChip& chip, bool withGrid);
// The general lines of the fuse-map script (what a refused chip describes).
extern const char* const kFuseMapGeneralLines[9];

// The first array bit that reads other than expected: errorFlag 1, errorAddress 0,
// errorData the bit read (0 or 1) and "Error at: L%04d" with its fuse number.
void ReportFuseMismatch(int32_t fuse, char bitRead);

// '1' or '0' for a bit.
inline char FuseChar(bool set) { return set ? '1' : '0'; }

// The characters of a row read against the fuses they stand for: bit t of column
// `column` is fuse t x columns + column, expected '1' when `expected` is null.
// False at the first difference, which is reported (ReportFuseMismatch).
bool RowMatches(const char* bits, int32_t terms, int32_t columns, int32_t column, const uint8_t* expected);

// ---------------------------------------------------------------- serial control lines

// A control line of the loaded design set high or low.
void SetControlLine(uint8_t line, bool high);
// One bit shifted in by the designs' serial lines: line 1 takes the bit, line 2
// clocks it (high, then low).
void ClockDataBit(bool one);

// ---------------------------------------------------------------- design opcodes

// "atf22v10b.bit": (CmdShiftWidthOut, n) and (CmdShiftWidthIn, n) set the widths
// of the serial shifts that follow; with both at 6, (CmdShiftOut6, byte) shifts
// the byte's six most significant bits out, bit 7 first, and each CmdShiftIn6
// shifts six bits in and queues one reply byte holding them in bits 5..0, the
// first in bit 5.
inline constexpr uint8_t CmdShiftOut6 = 0x38;
inline constexpr uint8_t CmdShiftIn6 = 0x39;
inline constexpr uint8_t CmdShiftWidthOut = 0x4A;
inline constexpr uint8_t CmdShiftWidthIn = 0x4B;

// The JTAG designs ("jtag2.bit" and its adapter variants) run a scan from the
// extended command's sub-codes 11 to 15 and capture the bits that come back,
// one byte per byte scanned. CmdScanDrop ends a scan whose captured bytes nobody
// reads: the design drops them.
inline constexpr uint8_t CmdScanDrop = 0x4E;

// ---------------------------------------------------------------- JTAG scans

enum JtagScanKind : int32_t {
  JtagInstruction = 1,
  JtagData = 2,
  JtagInstructionCapture = 3,
  JtagDataCapture = 4,
};

// Where the replies of a capturing scan land in jtagCaptureBuffer: after one
// another from index 0 (captured byte i at index i), or each at index 0.
enum class JtagCapture { Running, FromZero };

// What tells the two JTAG engines' scans apart: the parameter of the end-of-scan
// sub-command and where the captured bytes land.
struct JtagScanRule {
  uint8_t endParameter;
  JtagCapture capture;
};

// The longest scan the modules build (their scan buffers hold 256 bytes) and one
// reply more: a capturing scan's last reply lands at most at index 255.
inline constexpr size_t kJtagScanBytes = 256;
inline constexpr size_t kJtagCaptureSize = kJtagScanBytes + 64;
extern uint8_t jtagCaptureBuffer[kJtagCaptureSize];

// The JTAG connector's legend, ending with "end".
extern const char* const jtagConnectionTexts[7];

// Scans `bits` bits (at least 1) from `bytes`, bit 0 of byte 0 first: the begin
// sub-command, the full bytes in batches of at most 50, the last byte with the
// count of its bits and the end sub-command. A batch of more than 50 bytes is sent
// and answered batch by batch; a capturing scan reads each batch's captured bytes
// into jtagCaptureBuffer, any other scan ends each with CmdScanDrop. A scan of at
// most 51 bytes is one batch whose captured bytes arrive in one reply.
void JtagScan(const JtagScanRule& rule, int32_t kind, int32_t bits, const uint8_t* bytes);

// The design's clock line (1) pulsed `count` times, 50 µs apart, then a flush.
void JtagClockPulses(int32_t count);
// `count` 1 ms waits, then a flush.
void JtagWaitMs(int32_t count);
// The control lines taken to their idle levels before the test logic is reset:
// line 2 high, line 1 low, line 2 high, line 3 low, line 1 low, CmdScanDrop.
void JtagTakeLines();
// The test logic reset: three times five clocks with the mode-select line (3)
// high, then one clock with it low, which leaves the chip in run-test/idle.
void JtagResetLogic();

}  // namespace pld
