#pragma once
// The AVR high-voltage serial programming engine: what the modules of the 8-pin
// AVR chips share (AtTiny1xHv, At90S2323Hv, AtTiny25Hv).
//
// 12 V on the chip's RESET pin puts it into programming mode; every action is a
// short sequence of frames, each carrying one data byte (SDI, port 1) and one
// instruction byte (SII, port 0) into the chip while the chip shifts one byte out
// on SDO. The loaded design turns the two ports and control line 5 into the
// frame generator: the line's rise starts a frame; CmdSampleLines puts the byte
// the chip shifted out during the last frame into the reply. No module waits for
// the chip: every write is followed by a fixed wait.
//
// The frames of each instruction are data (HvsInstructionSteps); a module is its
// rows (two halves: rows 10 on for the QEL7720 and later models), its scripts and
// an HvsTraits row.
#include <cstdint>
#include <span>
#include <vector>

#include "modules/common/module_runner.h"

namespace avr {

// ---------------------------------------------------------------- frames

// The control line whose rise starts a frame.
constexpr uint8_t kHvsFrameLine = 5;

// The instructions, each a fixed sequence of frames and waits.
enum class HvsInstruction {
  ChipErase,
  ReadFlashWord,   // operand: flash byte address; the low, then the high byte sampled
  WriteFlashWord,  // operand: flash byte address; data: the word (low byte first)
  ReadEeprom,      // operand: EEPROM address
  WriteEeprom,     // operand: EEPROM address; data: the byte
  ReadSignature,   // operand: signature byte
  ReadCalibration,
  ReadFuse,
  ReadFuseTwice,   // sampled after the 0x68 frame and, after a flush, after the 0x6C frame
  WriteFuse,       // data: the fuse byte
  WriteLock,       // data: the lock byte
};

// One step of an instruction: a frame (SDI, SII), a sample of SDO, one write wait
// (the row's count of CmdWait1ms), a flush or the long wait.
struct HvsStep {
  enum Kind : uint8_t { Frame, Sample, WriteWait, Flush, WaitLong } kind;
  uint8_t sdi = 0;
  uint8_t sii = 0;
  bool operator==(const HvsStep&) const = default;
};

// The steps of an instruction with its operand and data: the flash word address
// aH = address >> 9, aL = (address >> 1) & 0xFF; the low byte of each value.
std::vector<HvsStep> HvsInstructionSteps(HvsInstruction instruction, int32_t operand = 0, uint16_t data = 0);

// ---------------------------------------------------------------- rows, state and traits

// A sub-type row; a row without a design ("Exit", or none in this half) is refused.
struct HvsRow {
  const char* name;
  const char* design;
  int32_t vppPin, vccPin, gndPin;
  int32_t codeLast, dataLast;  // last flash and EEPROM byte indices (EEPROM 0: none)
  int32_t writeWait;  // CmdWait1ms after each programming frame pair
  int32_t frameWait;  // CmdWait100us after each frame start
  uint64_t contactMask;
};

// The DIP8 seated from socket pin 11 (older models) or bottom-aligned on socket
// pins 17 to 24 (the QEL7720 and later).
inline constexpr uint64_t kHvsMaskFirstHalf = 0x3C003C00;
inline constexpr uint64_t kHvsMaskSecondHalf = 0xFF0000;

// "Exit", and a sub-type without a row in its half.
inline constexpr HvsRow kHvsExit = {"Exit", nullptr, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr HvsRow kHvsNoRow = {"", nullptr, 0, 0, 0, 0, 0, 0, 0, 0};

// The general lines of AtTiny1xHv and AtTiny25Hv: with "cfg=" 1 (the chips
// without EEPROM and calibration byte) and with any other group.
inline constexpr const char* kHvsGeneralLinesOfGroup1[] = {
    "$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "25 WrFuse", "26 Security", "$DisTool:", "", "$end",
};
inline constexpr const char* kHvsGeneralLines[] = {
    "$Fonc:",     "30 RdCalibrate", "21 Erase", "22 Blank",      "23 Write",
    "24 Verify",  "32 WrData",      "25 WrFuse", "26 Security", "$DisTool:",
    "",           "$Gridw:Option",  "$Gridw:Calibrate Addr(Hex),0000 or 0FFFFF = No used",
    "$end",
};

inline constexpr uint8_t kHvsAllEntryLines[] = {5, 4, 1, 2, 3};

// What a member does differently; the defaults are AtTiny1xHv's but for the frame
// wait, which the others send on every firmware.
struct HvsTraits {
  std::span<const HvsRow> rows;
  ScriptTable groups;
  int32_t vccMillivolts = 5000;
  std::span<const uint8_t> entryLowLines = kHvsAllEntryLines;  // set low entering programming
  bool waitAfterVpp = false;                    // one CmdWait1ms after VPP is routed
  bool frameWaitBelowFirmware5Only = false;     // no frame wait on firmware '5' and up
  int32_t readBlock = 16;                       // bytes a reply of Read and Blank
  int32_t verifyBlock = 16;                     // bytes a reply of Verify
  bool fuseReadTwice = false;                   // ReadFuseTwice, word 0 the byte shifted right by one
  int32_t lockWord = 3;                         // configuration word of the lock byte
  bool secondHalfPlacementWhenRaised = false;   // placement by code only when the init raised the sub-type
  ScriptTable general = kHvsGeneralLines;       // the general lines
  ScriptTable generalOfGroup1 = kHvsGeneralLinesOfGroup1;  // with "cfg=" 1 (empty: the same lines)
};

struct HvsState : ModuleCallState {
  const HvsTraits* traits = nullptr;  // set by the init
  const HvsRow* row = nullptr;
  int32_t windowStart = 0;  // the EEPROM window in the buffer: codeLast + 1
};

// ---------------------------------------------------------------- steps

void HvsSendFrame(const HvsState& st, uint8_t sdi, uint8_t sii);
void HvsRun(const HvsState& st, HvsInstruction instruction, int32_t operand = 0, uint16_t data = 0);
// Into programming mode: control lines low, ports 0, VCC, then VPP. It cannot fail
// and leaves errorFlag as it was.
void HvsEnterProgramming(const HvsState& st);

// ---------------------------------------------------------------- handlers

void HvsRead(HvsState& st);
void HvsBlank(HvsState& st);
void HvsVerify(HvsState& st);
void HvsWrite(HvsState& st);
void HvsErase(HvsState& st);
void HvsLock(HvsState& st);
void HvsWriteFuses(HvsState& st);
void HvsReadFuses(HvsState& st);
void HvsReadData(HvsState& st);
void HvsWriteData(HvsState& st);
void HvsReadId(HvsState& st);
void HvsReadCalibration(HvsState& st);

// Every operation; the modules without a calibration read list all but the last.
inline constexpr ModuleOperation<HvsState> kHvsOperations[] = {
    {OpErase, HvsErase},          {OpBlank, HvsBlank},         {OpWrite, HvsWrite},
    {OpVerify, HvsVerify},        {OpWriteConfig, HvsWriteFuses}, {OpLock, HvsLock},
    {OpRead, HvsRead},            {OpReadId, HvsReadId},       {OpReadConfig, HvsReadFuses},
    {OpReadData, HvsReadData},    {OpWriteData, HvsWriteData}, {OpReadCalibration, HvsReadCalibration},
};

// ---------------------------------------------------------------- init and emitter

// Binds the chip: the row of the sub-type (raised by 10 on the QEL7720 and later),
// refused when the table has none or it names no design; the design, the
// placement and the levels.
InitResult HvsInit(HvsState& st, const HvsTraits& traits);
// DeviceOut and the script: the general lines "cfg=" chooses, the group of "cfg=".
void HvsDescribe(HvsState& st, uint32_t* words, ScriptLines* lines);

}  // namespace avr
