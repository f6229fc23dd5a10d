#pragma once
// What the SPI memory modules (serial flash and EEPROM on "at25spi.bit",
// "at25isp.bit" and "ac25dip8.bit") share: the socket rows, the design and the
// in-system wiring, the byte transfers framed by chip select, and the walks that
// several of them run with the same commands in the same order: the whole chip
// read as one stream, the compare against the buffer or 0xFF, the page write,
// the erase wait, the identification and the status-register read.
//
// Each module keeps its own preparation (which control lines it drives low, the
// wait after switching the chip on) and calls these steps after it.
#include <cstdint>
#include <initializer_list>
#include <span>

#include "modules/common/module_kit.h"

namespace memory {

// A sub-type row of the SPI modules in the socket.
struct SpiChipType {
  const char* name;
  int32_t vccPin;        // routed to VCC at the start of every operation
  int32_t gndPin;        // routed to ground at init, the contact test's ground
  uint64_t contactMask;  // bit p-1 = socket pin p
};

// The rows of the SPI flash modules: two DIP8 rows and a DIP14 row without a
// contact test; row 0 serves no chip.
inline constexpr SpiChipType kSpiFlashRows[] = {
    {"Exit", 0, 0, 0},
    {"1: DIP8", 24, 20, SocketPinRange(17, 24)},
    {"2: DIP8", 24, 20, SocketPinRange(17, 24)},
    {"x: DIP14", 24, 20, 0},
};

// The in-system connection shown for "isp=".
extern const char* const kSpiIspConnection[7];

// What reaches the chip: its VCC pin, ground pin and contact mask once the
// design is chosen.
struct SpiSocket {
  int32_t vccPin = 0;
  int32_t gndPin = 0;
  uint64_t contactMask = 0;
};

// The serial set-up pairs, then the design: in system (a module that reads
// "isp=" passes it) the in-system connection, "at25isp.bit", VCC on socket pin
// 22, no ground pin and no contact test; else `socketDesign` and the DIP8
// placement with the row's pins.
SpiSocket LoadSpiDesign(const SpiChipType& row, const char* socketDesign, bool inSystem);

// Bytes a read walk takes per reply.
constexpr int32_t kSpiBlock = 64;

void SendSpiByte(uint8_t byte);
void ReceiveSpiByte();
void SelectSpiChip();
void DeselectSpiChip();
// One instruction framed by chip select.
void SendSpiInstruction(std::initializer_list<uint8_t> bytes);

// The chip switched off and on again (chip select high first); the wait after
// switching it on is each module's own.
void CycleSpiChipPower(int32_t vccPin);

// How an instruction carries its address.
enum class SpiAddressForm {
  ThreeBytes,     // instruction, address bits 16..23, 8..15, 0..7
  TwoBytes,       // instruction, address bits 8..15, 0..7
  OneByte,        // instruction, address bits 0..7
  Bit8InOpcode,   // instruction with 0x08 for address bit 8, then bits 0..7
};
// The instruction and its address (the chip already selected).
void SendSpiAddressed(uint8_t instruction, int32_t address, SpiAddressForm form);

// Read: select, one read instruction from address 0, the chip in 64-byte blocks
// into the buffer while the offset is below `end`, deselect, the progress bar
// closed, VCC off. A module whose code area ends at lastAddress passes
// lastAddress + 1, so that a block starting at lastAddress is read too.
void SpiReadChip(uint8_t* buffer, int32_t end, SpiAddressForm form);

// How a blank check or verify walks the chip.
struct SpiCompareWalk {
  int32_t step = kSpiBlock;          // from one 64-byte block to the next
  bool oneStream = true;             // one read instruction for the whole run
  bool deselectBeforeReply = false;  // a read per block ends before its reply is fetched
  SpiAddressForm form = SpiAddressForm::ThreeBytes;
};
// Blank check (expected null: every byte 0xFF) or verify of the blocks whose
// offset is below `end` (as for SpiReadChip), up to the first difference:
// errorFlag 1 with its address and the byte read, VCC off. A verify that passes
// clears errorFlag; a blank check that passes leaves it.
void SpiCompareChip(const SpiCompareWalk& walk, const uint8_t* expected, int32_t end);

// The page write after the preparation: for every page from 0 while the address
// is at most lastAddress: write enable, the page-program instruction 0x02 with its
// address and `pageSize` buffer bytes, then `afterPage`. Closes the progress bar
// and switches VCC off.
void SpiWritePages(const uint8_t* buffer, int32_t lastAddress, int32_t pageSize, SpiAddressForm form,
                   void (*afterPage)(int32_t waits), int32_t waits);
// afterPage of chips given a fixed time: `waits` CmdWait1ms, then the flush.
void WaitPageTicks(int32_t waits);
// Whether a page write can run: a page size above 0 (else it fails), the bytes it
// takes from the buffer inside the buffer, and one page with its waits inside the
// command buffer (else it fails with kSpiPageTooLong); nothing is sent.
bool SpiPagesFit(int32_t lastAddress, int32_t pageSize, int32_t waits);
extern const char* const kSpiPageTooLong;

// The erase wait: `passes` passes of 10 ms, each flushed, the progress bar moving
// by lastAddress / passes; `ready` (may be null) ends it early when it returns
// true. Then the progress bar closed, chip select high and VCC off.
void SpiEraseWait(int32_t lastAddress, int32_t passes, bool (*ready)());

// Identification: the instruction and its bytes, four bytes received into the
// reply (replyBuffer), deselect, VCC off.
void SpiQueryId(std::initializer_list<uint8_t> instruction);

// The status register read (0x05), deselect, VCC off; returns the status.
uint8_t SpiReadStatusByte();
// The same, then the line "Status=%02x" logged and the status stored in
// configuration word 0 (the grid shows it).
void SpiReadStatusRegister(uint32_t* record);

// Write enable, then the status register := value (0x01).
void WriteSpiStatusRegister(uint8_t value);

}  // namespace memory
