#pragma once
// The 28F-command flash modules on the universal parallel design ("qel6620.bit"):
// Flash28F (12 V, erase pulses verified at address 0), Flash28FxxxA (5 V, unlocked
// by seven read cycles, chip or sector erase) and Flash28F001Bx (12 V boot-block
// chips erased block by block with status polling). A 32-pin chip at socket pins
// 5..36: CE# on 26, OE# on 28, WE# on 35, VPP on 5, ground on 20.
//
// They share the row layout, the address routine, the blank check, the verify and
// the read. Flash28F and Flash28FxxxA also share the write (a program command and
// the byte per address, each 1 KiB block read back), the differences being the
// values of their traits rows; Flash28F001Bx writes and erases with its own
// sequences built from the steps here.
#include <cstdint>
#include <span>

#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"

namespace memory {

// One run of equal erase blocks: `kib` KiB each, `count` of them.
struct Flash28FBlockRun {
  int32_t kib = 0;
  int32_t count = 0;
};

// One row of a 28F module's sub-type table.
struct Flash28FType {
  const char* name = "";
  int32_t lastAddress = 0;  // chip size minus one; 0: no chip (refused)
  int32_t vccPin = 0;       // socket pin of VCC and the placement code (36: 32 pins from socket pin 5)
  int32_t vppPin = 0;       // socket pin of VPP (5, chip pin 1); 0: none
  int32_t bootVppPin = 0;   // socket pin VPP is added to for the boot block; 0: none
  int32_t vppMillivolts = 0;
  // The erase blocks from address 0 upward, ended by a run of count 0 or the
  // list's end.
  std::span<const Flash28FBlockRun> blocks = {};
  int32_t bootStart = -1;  // the boot block's byte addresses; -1: none
  int32_t bootEnd = -1;
  uint64_t contactMask = 0;

  int32_t Size() const { return lastAddress + 1; }
  // Every address line above the chip's range high.
  uint32_t AddressFill() const { return 0u - static_cast<uint32_t>(Size()); }
};

struct Flash28FState;

// What a member of the engine's write and checks sets.
struct Flash28FTraits {
  std::span<const Flash28FType> rows;
  ScriptTable generalLines;
  // The write's 12 V programming: CE# low, OE# high and VPP routed before the
  // blocks and VPP in each block, VPP unrouted for each read-back and on a
  // failure. Without it VPP is only unrouted at the end.
  bool writeRoutesVpp = true;
  // Run right after the write's power check (the unlock reads).
  void (*afterWritePowerCheck)(Flash28FState& st) = nullptr;
  // The verify reads no block that starts above chip end.
  bool verifyStopsAboveChipEnd = true;
  // Blank check, verify and read route ground to socket pin 20 first.
  bool checksRouteGround = false;
};

struct Flash28FState : ModuleCallState {
  const Flash28FTraits* traits = nullptr;
  const Flash28FType* row = nullptr;
  int32_t activeLastAddress = 0;  // the row's last address, bounds the write
  uint8_t addressLowImage = 0;    // the last byte sent to port 1
  bool bootVppActive = false;     // the boot-block write has VPP on the boot pin
};

constexpr int32_t kFlash28FPinWe = 35;

// The address ORed with the fill bits: A0..A7 reversed on port 1, A8..A18 on
// socket pins 31, 30, 27, 29, 8, 32, 33, 7, 6, 34, 5, then WE# high. A19 is not
// driven. Nothing is flushed.
void Flash28FSetAddress(Flash28FState& st, int32_t address);

// The row of the device line's sub-type: a sub-type beyond the table or an empty
// row is refused (false, nothing sent); else the design loaded and the chip
// placed (true).
bool Flash28FBindRow(Flash28FState& st, const Flash28FTraits& traits);

// DeviceOut (the last address, bytes, ground pin 20, the row's contact mask) and
// the script: the general lines, the address-space block, the one group without
// rows.
void Flash28FDescribe(Flash28FState& st, uint32_t* words, ScriptLines* lines);

// The write of chip start..chip end from buffer start on, in 1 KiB blocks
// b = 0, 1024 ... while b is below the last address and at most chip end: the
// program command 0x40 and the byte strobed on WE# per address inside the window,
// every address stepped, one flush per block, then the block read back and
// compared.
void Flash28FWrite(Flash28FState& st);

// The whole chip must read 0xFF.
void Flash28FBlank(Flash28FState& st);
// Chip start..chip end compared with the buffer from buffer start on.
void Flash28FVerify(Flash28FState& st);
// The chip into the buffer at its own addresses, then the address words reset.
void Flash28FRead(Flash28FState& st);
// The two signature bytes read with A9 at high voltage and logged; nothing
// compared, errorFlag left as it was.
void Flash28FReadId(Flash28FState& st);

}  // namespace memory
