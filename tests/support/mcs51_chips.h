#pragma once
// 8051-family chips seated on the programmer model, for tests that run module
// operations end to end: each chip watches the command stream the model receives
// (pins, ports, the design's bus commands) and answers the design's reads from
// its memory, so that a Read, Blank or Verify gets the bytes a real chip of that
// kind would give and a Write changes what later reads return.
//
//   qeltest::ProgrammerModel model{programmer};
//   model.Install();
//   qeltest::ParallelChip40 chip(model, qeltest::ParallelChip40::At89C5xLayout(), 4096);
//   chip.signature = {{0x30, 0x1E}, {0x31, 0x51}, {0x32, 0xFF}};
//   ... run the module ...
//   EXPECT_EQ(chip.memory[0x123], codeBuffer[0x123]);
//
// Every program strobe is recorded with the mode the pins (or the command) chose,
// the address and the data latched, so tests can also check what the chip saw.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/programmer_model.h"

namespace qeltest {

enum class ChipMode {
  None,
  Read,
  Write,
  Erase,
  Signature,
  LockBit1,
  LockBit2,
  LockBit3,
  LockWrite,  // a lock byte from the data bus
  LockRead,
  ConfigWrite,  // a configuration (fuse) byte from the data bus
  ConfigRead,
  DataRead,
  DataWrite,
};

std::string ChipModeName(ChipMode mode);

// A program strobe as the chip saw it.
struct ChipStrobe {
  ChipMode mode;
  int32_t address;
  uint8_t data;
  bool operator==(const ChipStrobe&) const = default;
};

// A mode of the chip: the levels ('H', 'L', '.' = either) of the mode pins and,
// when not 0, the bus mode the design must be in.
struct ChipModeRow {
  ChipMode mode;
  const char* levels;
  int busMode = 0;
};

// A 40-pin chip on the 40-pin parallel design: address low byte from port 0,
// higher bits from its address pins, data through the bus put (0x21) and the
// block read (CmdReply256 in bus mode 7) or bus samples (0x22); ALE/PROG (pin 30)
// low is the program strobe (another pin where the layout says so).
class ParallelChip40 {
 public:
  struct Layout {
    std::vector<int32_t> addressPins;  // socket pins of address bits 8, 9, ...
    std::vector<int32_t> modePins;
    std::vector<ChipModeRow> modes;  // the first row that matches wins
    int32_t strobePin = 30;          // low: the program strobe
  };

  // Layouts of the AT89 chips as their modules drive them.
  static Layout At89C5xLayout();
  static Layout P89C5WdLayout();
  static Layout At89S5xLayout();
  static Layout At89S8252Layout();
  static Layout At89S8253Layout();
  // Layouts of the Philips and SST chips: address bits 14 and 15 on pins 14 and 15.
  static Layout P87C5xLayout();   // mode pins P2.6, P2.7, P3.6, P3.7
  static Layout P89C51Layout();   // mode pins P2.6, P3.7, P3.1, P3.0, P2.7
  static Layout P89C51Rx2XxLayout();  // the same pins; writes in mode 0001, erases in 0111
  static Layout Sst89Layout();    // mode pins P3.7, P3.6, P2.7, P2.6
  // Layouts of the W78 chips: address bits 8-15 on pins 21-28.
  static Layout W78LdLayout();  // bit 16 on pin 17; mode pins 10-13; pin 14 low strobes
  static Layout W78Layout();    // mode pins 10 and 17; pin 16 low strobes
  // Layouts of the vendor families' 40-pin chips: address bits 8-15 on pins 21-28
  // (the Dallas chips: 8-13 on 21-26, 14 and 15 on 14 and 15).
  static Layout Sm59Layout();      // mode pins 14, 15, PSEN, P3.0; strobe P3.7
  static Layout Msu295xLayout();   // mode pins 14, 15, PSEN; strobe P3.7
  static Layout Sm8951Layout();    // mode pins P3.0-P3.3, PSEN; strobe P3.5
  static Layout Sm89516Layout();   // mode pins P3.0-P3.5, PSEN; strobe ALE/PROG
  static Layout Sm59D04Layout();   // mode pins PSEN, P3.4, P3.7; strobe P3.1
  static Layout DallasLayout();    // mode pins P2.6, P2.7, P3.6, P3.7, P3.3
  static Layout Stc89Layout();     // mode pins P3.0, P3.2-P3.7; strobe P3.1

  ParallelChip40(ProgrammerModel& model, Layout layout, int32_t size);

  ChipMode Mode() const;
  int32_t Address() const;

  std::vector<uint8_t> memory;           // erased: 0xFF
  std::map<int32_t, uint8_t> signature;  // signature-mode bytes by address (others 0)
  // The lock-bit read (LockRead): bits 2-4 for lock bits 1-3, set by their strobes,
  // or the lock byte a LockWrite strobe wrote; an erase clears it.
  uint8_t lockByte = 0x00;
  uint8_t configByte = 0xFF;
  // A chip that does not take erase strobes, and one that ignores its first lock-bit strobes.
  bool eraseWorks = true;
  int ignoredLockStrobes = 0;
  // A chip that no strobe changes while no VCC is routed.
  bool needsVcc = false;
  // Added to the address of every read and write of the memory: the bank a chip
  // of two banks has switched in (its memory holds both).
  int32_t bankOffset = 0;
  // What a write strobe stores at an address (default: the byte on the bus); a weak
  // cell stores something else.
  std::function<uint8_t(int32_t address, uint8_t value)> programmed;
  std::vector<ChipStrobe> strobes;
  // Called at every program strobe, after it is recorded.
  std::function<void(const ChipStrobe& strobe)> onStrobe;

 private:
  uint8_t ReadByte(int32_t address) const;
  void Strobe();

  ProgrammerModel& model_;
  Layout layout_;
  uint8_t latch_ = 0;
};

// A 20-pin chip of the 2051 kind at socket pins 11-30: no address lines; RST
// (pin 11) going high clears its address counter, a rising XTAL1 (pin 15) steps
// it; data through (0x26, value) and 0x25 on P1; P3.2 (pin 16) low is the
// program strobe; P3.3, P3.4, P3.5, P3.7 (pins 17, 18, 19, 21) select the mode.
// A chip of the 97C2051 kind steps at every change of P3.0 (pin 12) instead: RST
// going high clears the counter and the next change of P3.0 starts it at 0.
class Chip2051 {
 public:
  enum class Stepping { Xtal1Rising, P30Changes };

  Chip2051(ProgrammerModel& model, int32_t size, Stepping stepping = Stepping::Xtal1Rising);

  ChipMode Mode() const;

  std::vector<uint8_t> memory;
  std::vector<uint8_t> signature = {0x1E, 0x21};  // bytes at counter 0, 1, ...
  int32_t counter = 0;
  std::vector<ChipStrobe> strobes;

 private:
  ProgrammerModel& model_;
  Stepping stepping_;
  uint8_t latch_ = 0;
  bool rstHigh_ = false;
  bool startsAtNextChange_ = false;
  int p30Level_ = -1;
};

// A 40-pin chip that takes command bytes (the IS89C5x kind): a bus byte strobed
// by P2.6 (pin 27) low is a command (0xC0 read, 0x40 program, 0x20 erase, 0x60,
// 0x70, 0x80 security bits); ALE/PROG (pin 30) low runs it with the bus byte
// latched after it (the data, or the confirm code 0xD0). Address bits 8-12 on
// socket pins 21-25.
class CommandChip40 {
 public:
  CommandChip40(ProgrammerModel& model, int32_t size);

  int32_t Address() const;

  std::vector<uint8_t> memory;
  std::vector<ChipStrobe> strobes;
  std::vector<uint8_t> commands;  // every command byte strobed in

 private:
  ProgrammerModel& model_;
  uint8_t latch_ = 0;
  uint8_t command_ = 0;
  bool commandPinHigh_ = false;
};

}  // namespace qeltest
