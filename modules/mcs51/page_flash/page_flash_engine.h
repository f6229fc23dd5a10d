#pragma once
// The engine of the 8051 flash chips written in 128-byte pages (the RA2, RB2, RC2
// and RD2 kinds: 8 to 64 KiB with a boot-status byte, a boot vector, a software
// and a hardware security byte) in parallel mode on the 40-pin parallel design.
//
// The chip is unlocked with the bytes 0x55 and 0xAA in the unlock mode, a page is
// loaded with one ALE/PROG strobe a byte and programmed with 10 ms pulses; the
// configuration page and the erase work the same way. VPP is low (4.5 V) and,
// where a module routes it, stays routed for the whole operation.
//
// Every module of this kind runs the same sequences; what tells them apart is one
// PageFlashTraits row: values (the entry byte, VPP, P3.1, address pin 15, the
// read, the pulses per page, the lock byte, the ReadConfig line) and, where a step
// itself differs, a hook (the erase, the security-byte pulse, the configuration
// write), each hook one of the steps this header offers. A module unit holds its
// script tables, its traits row, its state, a one-line init that hands the engine
// its row, its definition and its entry (see at89c51rd2.cpp).
#include <cstdint>
#include <span>

#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/mcs51/frame/mcs51_frame.h"

namespace mcs51 {

namespace page_flash {

// ---------------------------------------------------------------- pins, modes, sizes

// Mode pins P2.6, P2.7, P3.6, P3.7, P3.3, always set together, in this order.
inline constexpr int32_t kModePins[] = {kPinP26, kPinP27, kPinP36, kPinP37, kPinP33};
inline constexpr const char* kModeRead = "LHHHH";  // also the entry's
inline constexpr const char* kModeEntryCommand = "HHLLH";
inline constexpr const char* kModeUnlock = "HLHLL";
inline constexpr const char* kModePageLoad = "LHLHL";
inline constexpr const char* kModePageProgram = "LHHHL";
inline constexpr const char* kModeErase = "HLLLL";
inline constexpr const char* kModeSecurityWrite = "HHLLL";
// The configuration page load of the whole-page configuration write, and the
// security program pulse of the loaded security byte: the same levels.
inline constexpr const char* kModeConfigLoad = "HHLHH";
inline constexpr const char* kModeSecurityProgram = "HHLHH";
inline constexpr const char* kModeConfigProgram = "HHLHL";
inline constexpr const char* kModeSignature = "LLLLH";
inline constexpr const char* kModeConfigRead = "LLLLL";

inline constexpr int32_t kCodePage = 128;
inline constexpr int32_t kReadBlock = 256;

// Option words of the configuration page; the grid byte is configuration word 0.
inline constexpr int32_t kBootStatusWord = 64;
inline constexpr int32_t kBootVectorWord = 65;
inline constexpr int32_t kSoftSecurityWord = 66;
inline constexpr int32_t kConfigByteWord = 0;

// ---------------------------------------------------------------- rows

struct PageFlashRow {
  const char* name;
  int32_t lastAddress;
  int32_t drivenPin;    // driven again by the preparation (XTAL1)
  int32_t releasedPin;  // released by the preparation (XTAL2)
};

// The rows of every module of this kind; a module serves the first rowCount.
inline constexpr PageFlashRow kPageFlashRows[] = {
    {"Exit", 0, 19, 18},
    {"1: P89C51RA2 8Kx8", 0x1FFF, 19, 18},
    {"2:P89C51RB2 16Kx8", 0x3FFF, 19, 18},
    {"3:P89C51RC2 32Kx8", 0x7FFF, 19, 18},
    {"4:P89C51RD2 64Kx8", 0xFFFF, 19, 18},
};

// The operations every module of this kind lists and handles, the head of each
// module's general script lines; the module adds its option words and "$end".
inline constexpr const char* kPageFlashScriptHead[] = {
    "$Fonc:",    "21 Erase", "22 Blank", "23 Write",      "25 WrConfig", "24 Verify",
    "26 Security", "$DisTool:", "30,31,", "$Gridw:Option",
};

// ---------------------------------------------------------------- traits and state

struct PageFlashState;

struct PageFlashTraits {
  ScriptTable generalLines;  // kPageFlashScriptHead, the option words, "$end"
  ScriptTable configGroups;
  int32_t rowCount;  // rows of kPageFlashRows served, row 0 included

  // The entry into programming mode.
  bool entryByte;    // the byte 0x69 after the entry-command mode
  bool routesVpp;    // VPP routed at the entry, for the whole operation
  bool raisesPin11;  // P3.1 (pin 11) raised at the entry
  bool pin15High;    // address pin 15 high whatever the address

  // Reading: a 256-byte block as 4 x 64 bus samples, each followed by the next
  // address and the shortest wait, read 64 at a time; else the design's block read.
  bool sampledReads;

  // Programming.
  int32_t pagePulses;  // 10 ms program pulses of a code page and a loaded configuration page
  bool eraseSecurityByte;  // the erase writes the security byte 0x7F after its pulse
  bool lockFromGrid;       // Lock writes configuration word 0; else the byte 0x00
  bool logsLock;           // Lock logs "HSB=%02x OK"
  int32_t configBytes;     // bytes 0.. of the configuration page WriteConfig sets from the options (6 or 4)
  const char* readConfigLine;  // ReadConfig's log line: the page's bytes 0, 1, 4, 5, 0x30, 0x31, 0x60

  // Hooks: the steps that differ.
  void (*erase)(PageFlashState& st);                 // EraseLoadedPage or EraseShort
  void (*programSecurityByte)(uint8_t value);        // in security-write mode: ProgramSecurityByteLoaded or StrobeSecurityByte
  void (*writeConfig)(PageFlashState& st);           // WriteConfigBytes or RewriteConfigPage
};

struct PageFlashState : ModuleCallState {
  const PageFlashTraits* traits = nullptr;  // the module's row, set by its init
  const PageFlashRow* row = nullptr;        // the row of selectedSubType, while bound
  uint8_t addressLow = 0;
  uint8_t securityByte = 0;  // the hardware security byte Lock writes
};

// The rows a module serves.
std::span<const PageFlashRow> PageFlashRows(const PageFlashTraits& traits);

// ---------------------------------------------------------------- the hooks' steps

// Erase: a page of 0xFF loaded, the erase pulse (10 ms low, 10 ms high), with
// eraseSecurityByte the security byte 0x7F, then the supplies off.
void EraseLoadedPage(PageFlashState& st);
// The shorter erase: no page loaded, each half of the erase pulse sent on its own
// with the progress shown, with eraseSecurityByte the security byte 0x7F, the
// supplies off.
void EraseShort(PageFlashState& st);

// The byte strobed in, then programmed with one 10 ms pulse in security-program mode.
void ProgramSecurityByteLoaded(uint8_t value);
// The byte on the bus written by one 10 ms strobe, then 10 ms more.
void StrobeSecurityByte(uint8_t value);

// The six configuration bytes loaded and programmed with the page pulses.
void WriteConfigBytes(PageFlashState& st);
// The configuration page read whole, its first configBytes bytes replaced, and
// written back whole with one pulse.
void RewriteConfigPage(PageFlashState& st);

// ---------------------------------------------------------------- init, emitter, operations

// Binds the row of selectedSubType (or refuses a chip without one) and sets up
// the socket; a module's init is `return PageFlashInit(st, kTraits);`.
InitResult PageFlashInit(PageFlashState& st, const PageFlashTraits& traits);
void PageFlashDescribe(PageFlashState& st, uint32_t* words, ScriptLines* lines);

void PageFlashErase(PageFlashState& st);
void PageFlashBlank(PageFlashState& st);
void PageFlashWrite(PageFlashState& st);
void PageFlashVerify(PageFlashState& st);
void PageFlashWriteConfig(PageFlashState& st);
void PageFlashLock(PageFlashState& st);
void PageFlashRead(PageFlashState& st);
void PageFlashReadId(PageFlashState& st);
void PageFlashReadConfig(PageFlashState& st);

inline constexpr ModuleOperation<PageFlashState> kPageFlashOperations[] = {
    {OpErase, PageFlashErase},   {OpBlank, PageFlashBlank},       {OpWrite, PageFlashWrite},
    {OpVerify, PageFlashVerify}, {OpWriteConfig, PageFlashWriteConfig}, {OpLock, PageFlashLock},
    {OpRead, PageFlashRead},     {OpReadId, PageFlashReadId},     {OpReadConfig, PageFlashReadConfig},
};

}  // namespace page_flash

}  // namespace mcs51
