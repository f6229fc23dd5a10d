#pragma once
// An AVR chip in high-voltage parallel programming mode, seated on the programmer
// model: it watches the chip signals the design drives (OE, WR, BS1, BS2, XA0,
// XA1, XTAL1, PAGEL), takes the bytes put on its data bus, runs the chip's
// programming commands and answers the bus samples from its memories, so that
// Read, Blank, Verify, ReadId and the configuration reads get what a real chip of
// the kind gives and the writes change what later reads return.
//
//   qeltest::AvrHvChip chip(model, qeltest::AvrHvWiring::ControlLines(), 8192, 512);
//   chip.signature = {0x1E, 0x93, 0x07};
//   ... run the module ...
//   EXPECT_EQ(chip.flash[0x123], codeBuffer[0x123]);
//
// The chip takes part only while VPP is routed (12 V on its RESET pin). Its
// protocol: a rising XTAL1 latches the bus byte as a command (XA1 high,
// XA0 low), an address byte (both low; BS1 high: the high byte) or a data byte
// (XA0 high, XA1 low; BS1 high: the high byte); a falling PAGEL latches the data
// into the page buffer at the loaded address; a falling WR runs the loaded
// command: chip erase, a fuse byte (chosen by BS1/BS2, from the low data byte),
// the lock byte, the page buffer into flash or EEPROM, or, with no word latched
// since the command, the last data byte into the byte BS1 selects (the AT90S
// chips write flash a byte at a time, and EEPROM bytes go one by one). While OE
// is low and the design lets the chip drive the bus, a sample gives the flash byte
// (BS1 picks the high byte of the word), the EEPROM byte, a signature byte (BS1
// low) or calibration byte (BS1 high), or the fuse and lock byte BS1/BS2 select:
// low/low fuse low, high/high fuse high, low/high extended fuse, high/low lock
// (where the AT90S chips give their fuse-and-lock byte). Otherwise it reads 0x00.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "support/programmer_model.h"

namespace qeltest {

// How a design connects the chip's programming signals.
struct AvrHvWiring {
  bool viaPins = false;  // socket pins driven by CmdPinHigh/CmdPinLow; else control lines (register 18)
  // Line numbers or socket pins; 0: not connected (reads low).
  int oe = 0, wr = 0, bs1 = 0, bs2 = 0, xa0 = 0, xa1 = 0, xtal1 = 0, pagel = 0;
  uint8_t busPut = 0x10;     // the opcode that puts a byte on the bus (with the byte)
  uint8_t busSample = 0x01;  // the opcode that samples the bus
  int busReadLine = 1;       // control lines: the chip drives the bus while this line is high
  int readBusMode = 0;       // socket pins: ... while the design is in this bus mode

  // The control-line designs: lines 2..10 as the designs name them.
  static AvrHvWiring ControlLines();
  // The ATtiny2313 as its own module drives it: PAGEL on line 4 (BS1), BS2 on line 6 (XA1).
  static AvrHvWiring Tiny2313Lines();
  // Socket pins of a pin map (OE, WR, BS, XA0, XA1, XTAL1), the bus through the
  // given opcodes, the chip driving it in `readBusMode`.
  static AvrHvWiring PinMap(int oe, int wr, int bs, int xa0, int xa1, int xtal1, uint8_t busPut, uint8_t busSample,
                            int readBusMode);
};

// A programming cycle (WR pulse) as the chip saw it.
struct AvrHvCycle {
  uint8_t command;
  int32_t address;  // the loaded address (high byte << 8 | low byte)
  uint8_t data;     // the last data byte loaded
  bool operator==(const AvrHvCycle&) const = default;
};

// What an AVR chip holds, as the chip models of the parallel and the serial
// programming modes keep it: flash and EEPROM erased, an ATmega8's signature,
// four calibration bytes (1 to 8 MHz) and the fuse and lock bytes.
struct AvrChipMemories {
  AvrChipMemories(int32_t flashBytes, int32_t eepromBytes)
      : flash(static_cast<size_t>(flashBytes), 0xFF), eeprom(static_cast<size_t>(eepromBytes), 0xFF) {}

  std::vector<uint8_t> flash;   // erased: 0xFF
  std::vector<uint8_t> eeprom;  // erased: 0xFF
  std::array<uint8_t, 3> signature = {0x1E, 0x93, 0x07};
  std::array<uint8_t, 4> calibration = {0xA1, 0xA2, 0xA3, 0xA4};
  uint8_t fuseLow = 0xE1;
  uint8_t fuseHigh = 0xD9;
  uint8_t fuseExtended = 0xFF;
  uint8_t lockByte = 0xFF;
};

class AvrHvChip : public AvrChipMemories {
 public:
  // Page buffers of `flashPageWords` words and `eepromPageBytes` bytes (0: a word
  // is kept at its full address).
  AvrHvChip(ProgrammerModel& model, AvrHvWiring wiring, int32_t flashBytes, int32_t eepromBytes,
            int32_t flashPageWords = 0, int32_t eepromPageBytes = 0);

  // CmdSampleLines gives XTAL1 in bit 0 (a chip that follows the clock line).
  bool clockEchoes = true;
  // What a programming cycle stores (default: the byte given); a weak cell stores
  // something else. command 0x10 with a flash byte address, 0x11 with an EEPROM one.
  std::function<uint8_t(uint8_t command, int32_t address, uint8_t value)> programmed;
  std::vector<AvrHvCycle> cycles;       // every WR pulse
  std::vector<uint8_t> commands;        // every command byte latched

 private:
  struct Levels {
    bool oe = false, wr = false, bs1 = false, bs2 = false, xa0 = false, xa1 = false, xtal1 = false, pagel = false;
  };
  Levels ReadLevels() const;
  bool Level(int source) const;
  bool ChipDrivesBus() const;
  int32_t Address() const { return addressHigh_ << 8 | addressLow_; }
  uint8_t Output() const;
  void Watch(const ProgrammerModel::Bytes& command);
  void Latch();
  void LatchPage();
  void RunCycle();
  uint8_t Stored(uint8_t command, int32_t address, uint8_t value) const;

  ProgrammerModel& model_;
  AvrHvWiring wiring_;
  int32_t flashPageWords_;
  int32_t eepromPageBytes_;
  Levels levels_;
  uint8_t bus_ = 0;
  uint8_t command_ = 0;
  uint8_t addressLow_ = 0, addressHigh_ = 0;
  uint8_t dataLow_ = 0, dataHigh_ = 0, lastData_ = 0;
  std::map<int32_t, uint16_t> flashPage_;   // by word index (in the page, or the full word address)
  std::map<int32_t, uint8_t> eepromPage_;   // by byte index
};

}  // namespace qeltest
