#pragma once
// The page-write parallel EEPROM engine: 28C256 to 28C040, AT28C64B and HN58C65 on
// the universal parallel design (EepromAt28Cx, EepromAt28C256). A chip is written
// a page at a time with the design's page-byte opcode (0x53) while WE is held low,
// waits a fixed time per page chosen by the write-speed list and is read back at
// the page that starts each 256 bytes. Software data protection is switched off
// and on with the JEDEC command writes at 0x5555 and 0x2AAA, each strobed on the
// chip's WE pin (socket pin 33 on 28-pin chips, 35 on 32-pin chips); both
// sequences first save the chip's first 1024 bytes and write its first page back
// after the commands.
//
// The members differ in the values and steps of their traits row: whether the
// address routine raises WE (and so knows the 32-pin layout), the order of the
// supplies at init, the long settling waits, the loop bounds and the closing steps.
#include <array>
#include <cstdint>
#include <span>

#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"

namespace memory {

struct PageEepromRow {
  const char* name;
  int32_t size;      // bytes; 0 for the placeholder row
  int32_t pageSize;  // bytes written per page (the page mask + 1)
  int32_t vccPin;    // also the placement code
  int32_t wePin;     // 33: 28-pin layout, 35: 32-pin layout
  uint64_t contactMask;
};

struct PageEepromTraits {
  std::span<const PageEepromRow> rows;
  ScriptTable generalLines;
  // The address routine raises WE after the address and knows both layouts (A14
  // on socket pin 33 and A15..A18 on 32-pin chips); else it drives the 28-pin
  // layout only and the page write and the unprotect raise WE themselves.
  bool addressRaisesWe = true;
  // Init sets the VCC level before the VPP level (else VPP first).
  bool vccBeforeVpp = false;
  // A CmdWaitLong lets the chip settle: before the write's first page (at address
  // 0, flushed), before the unprotect commands (flushed), and in the lock after CE
  // falls and after the bus is driven.
  bool settleWaits = false;
  // The write's progress moves for the pages it writes only (else for every page,
  // skipped ones too).
  bool progressOnlyInRange = false;
  // The verify reads no block that starts above chip end (else every block).
  bool verifyStopsAboveChipEnd = false;
  // Verify and read end with every socket pin driven low.
  bool allPinsLowAtEnd = true;
};

struct PageEepromState : ModuleCallState {
  const PageEepromTraits* traits = nullptr;
  const PageEepromRow* row = nullptr;
  int32_t lastAddressCopy = 0;  // the row's last address, set by the init
  uint8_t addressLowImage = 0;  // the last byte sent to port 1
  std::array<uint8_t, 1024> savedFirstBlock{};  // the chip's first 1024 bytes before a protection sequence
};

// ---- steps

// The address ORed with the negated chip size; A0..A7 on port 1, A8..A13 on
// socket pins 31, 30, 27, 29, 8, 32, then by layout A14 on 7 (WE 33) or A14..A18
// on 33, 7, 6, 34, 5 (WE 35), and WE high when the traits say so.
void PageEepromSetAddress(PageEepromState& st, int32_t address);
// One command write cycle: the address, the byte on port 2, the strobe on WE.
void PageEepromCommandWrite(PageEepromState& st, int32_t address, uint8_t data);
// The protection sequences: AA 55 80 AA 55 20 (off) and AA 55 A0 (on).
bool PageEepromUnprotectSequence(PageEepromState& st);

// ---- init, emitter and handlers

InitResult PageEepromInit(PageEepromState& st, const PageEepromTraits& traits);
void PageEepromDescribe(PageEepromState& st, uint32_t* words, ScriptLines* lines);
void PageEepromUnprotect(PageEepromState& st);
void PageEepromWrite(PageEepromState& st);
void PageEepromVerify(PageEepromState& st);
void PageEepromLock(PageEepromState& st);
void PageEepromRead(PageEepromState& st);

}  // namespace memory
