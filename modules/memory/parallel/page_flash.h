#pragma once
// The page-write flash engine: 5 V flash with software data protection written a
// page at a time on the universal parallel design (FlashAt29Cx, Flash29Ee,
// FlashAt29C256). A page is loaded with the design's page-byte opcode (0x53)
// while WE# is held low, or uploaded and written with CmdExtended 25; a fixed
// wait follows and the chip's own write cycle is not polled; the first page of
// every 4 KiB or 1 KiB is read back. Protection off and on are the six- and
// three-cycle JEDEC commands at 0x5555 and 0x2AAA, followed by a data step.
//
// A chip is a JedecFlashRow with its page size and WE# pin, addressed by the 29F
// engine's routine (its 28-pin form on VCC pin 34); blank check, verify and read
// are the 29F engine's loops (jedec_flash.h).
#include <array>
#include <cstdint>
#include <span>

#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"
#include "modules/memory/parallel/jedec_flash.h"

namespace memory {

// What the protection sequences write after their commands.
enum class ProtectionData {
  FfAtEveryPage,   // one 0xFF byte at the start of every page, queued without a flush
  SavedFirstPage,  // the chip's first page, saved before the commands, written back
};

struct PageFlashTraits {
  std::span<const JedecFlashRow> rows;
  ScriptTable generalLines;
  // Ground is routed to socket pin 20 at the start of every operation (else once,
  // at init, by the module).
  bool groundEachOperation = false;
  // The blank check routes ground first even so.
  bool blankRoutesGround = false;
  // The write switches VCC off before it routes it.
  bool writeCyclesVcc = false;
  // On firmware '3' and above the page goes up with UploadDataBlock and is
  // written with CmdExtended 25 (else 0x53 byte by byte).
  bool uploadPages = false;
  // The write reads back a page whose address is a multiple of this.
  int32_t readBackEvery = 4096;
  // The write wait is (speed + 2) x 10 ms by the choice of list 1 (else 20 ms).
  bool speedChoice = true;
  // The verify reads no block that starts above chip end.
  bool verifyStopsAtChipEnd = true;
  ProtectionData protection = ProtectionData::FfAtEveryPage;
};

struct PageFlashState : JedecFlashState {
  const PageFlashTraits* traits = nullptr;
  std::array<uint8_t, 1024> saved{};  // the chip's first 1024 bytes, saved by a protection sequence
};

// The row the device line names; false (nothing sent) when there is none.
bool PageFlashBind(PageFlashState& st, const PageFlashTraits& traits);

void PageFlashDescribe(PageFlashState& st, uint32_t* words, ScriptLines* lines);

// Protection off (AA 55 80 AA 55 20) and on (AA 55 A0), each with its data step.
void PageFlashUnprotect(PageFlashState& st);
void PageFlashLock(PageFlashState& st);
// The unprotect, then the JEDEC chip erase and a long wait.
void PageFlashErase(PageFlashState& st);
void PageFlashBlank(PageFlashState& st);
void PageFlashWrite(PageFlashState& st);
void PageFlashVerify(PageFlashState& st);
void PageFlashRead(PageFlashState& st);

}  // namespace memory
