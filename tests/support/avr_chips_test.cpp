#include "support/avr_chips.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "support/avr_design_opcodes.h"
#include "support/fixture.h"

namespace {

using qeltest::AvrHvChip;
using qeltest::AvrHvCycle;
using qeltest::AvrHvWiring;

// The chip driven by hand through the control lines: the test writes the stream a
// module would, one signal at a time.
class AvrHvChipTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    model.Install();
    model.AddDesign(qeltest::AvrHvParallelOpcodes());
    modelCode = ModelQel7720;
    std::memset(firmwareText, 0, sizeof firmwareText);
    std::memcpy(firmwareText, "3.10", 4);
  }
  static void Line(int line, bool high) { WriteBoardRegister(RegControlLines, static_cast<uint8_t>(line | (high ? 0x80 : 0))); }
  static void Clock(uint8_t value) {
    PutPortCommand(0, value);
    Line(7, true);
    Line(7, false);
  }
  // XA1, XA0 and BS1 for the load, then the byte.
  static void Load(bool xa1, bool xa0, bool bs1, uint8_t value) {
    Line(6, xa1);
    Line(5, xa0);
    Line(4, bs1);
    Clock(value);
  }
  static void Pulse(int line, bool low) {
    Line(line, !low);
    Line(line, low);
  }
  // OE low with BS1 (and BS2) set, the chip driving the bus: one sample.
  static uint8_t Sample(bool bs1, bool bs2 = false) {
    Line(4, bs1);
    Line(10, bs2);
    Line(1, true);
    Line(2, false);
    PutCommandByte(CmdSampleBus);
    ReadReply64(replyBuffer);
    Line(2, true);
    Line(1, false);
    return replyBuffer[0];
  }

  qeltest::ProgrammerModel model{programmer, "qel7720 ver3.10"};
};

TEST_F(AvrHvChipTest, ReadsTheMemoriesTheCommandAndSelectLinesChoose) {
  AvrHvChip chip(model, AvrHvWiring::ControlLines(), 512, 128);
  chip.flash[0x122] = 0x34;
  chip.flash[0x123] = 0x12;
  chip.eeprom[0x45] = 0x67;
  RouteVppToPin(7);
  Line(2, true);
  Load(true, false, false, 0x02);  // read flash
  Load(false, false, false, 0x91);
  Load(false, false, true, 0x00);
  EXPECT_EQ(Sample(false), 0x34);
  EXPECT_EQ(Sample(true), 0x12);
  Load(true, false, false, 0x03);  // read EEPROM
  Load(false, false, false, 0x45);
  EXPECT_EQ(Sample(false), 0x67);
  Load(true, false, false, 0x08);  // signature, calibration
  Load(false, false, false, 0x01);
  EXPECT_EQ(Sample(false), 0x93);
  EXPECT_EQ(Sample(true), 0xA2);
  Load(true, false, false, 0x04);  // fuses and lock by BS1/BS2
  EXPECT_EQ(Sample(false, false), chip.fuseLow);
  EXPECT_EQ(Sample(true, true), chip.fuseHigh);
  EXPECT_EQ(Sample(false, true), chip.fuseExtended);
  EXPECT_EQ(Sample(true, false), chip.lockByte);
  EXPECT_EQ(chip.commands, (std::vector<uint8_t>{0x02, 0x03, 0x08, 0x04}));

  // With OE high the chip does not drive the bus; without VPP it is not in programming mode.
  Line(1, true);
  PutCommandByte(CmdSampleBus);
  ReadReply64(replyBuffer);
  EXPECT_EQ(replyBuffer[0], 0x00);
  RouteVppToPin(0);
  EXPECT_EQ(Sample(false), 0x00);
}

TEST_F(AvrHvChipTest, PagesAreLatchedByPagelAndWrittenByWr) {
  AvrHvChip chip(model, AvrHvWiring::ControlLines(), 512, 128);
  RouteVppToPin(7);
  Line(3, true);
  Load(true, false, false, 0x10);
  Load(false, false, true, 0x00);
  for (int word = 0x20; word < 0x22; ++word) {
    Load(false, false, false, static_cast<uint8_t>(word));
    Load(false, true, false, static_cast<uint8_t>(word));
    Load(false, true, true, 0xA0);
    Pulse(9, false);
  }
  FlushCommands();  // the programmer runs the stream as it arrives
  EXPECT_EQ(chip.flash[0x40], 0xFF);
  Pulse(3, true);
  FlushCommands();
  EXPECT_EQ((std::vector<uint8_t>(chip.flash.begin() + 0x40, chip.flash.begin() + 0x44)),
            (std::vector<uint8_t>{0x20, 0xA0, 0x21, 0xA0}));

  // Without a latched word the WR pulse writes the last data byte into the byte BS1 picks.
  Load(true, false, false, 0x10);
  Load(false, false, false, 0x30);
  Load(false, true, false, 0x5A);
  Line(4, true);
  Pulse(3, true);
  FlushCommands();
  EXPECT_EQ(chip.flash[0x61], 0x5A);
  EXPECT_EQ(chip.flash[0x60], 0xFF);
  EXPECT_EQ(chip.cycles.back(), (AvrHvCycle{0x10, 0x30, 0x5A}));

  // Fuse bytes by BS1/BS2 from the low data byte; chip erase.
  Load(true, false, false, 0x40);
  Load(false, true, false, 0x3C);
  Line(10, true);
  Line(4, false);
  Pulse(3, true);
  FlushCommands();
  EXPECT_EQ(chip.fuseExtended, 0x3C);
  Load(true, false, false, 0x80);
  Pulse(3, true);
  FlushCommands();
  EXPECT_EQ(chip.flash[0x41], 0xFF);
}

// The ATtiny2313 wiring latches on line 4 (BS1) going low: a word is taken with the
// high data byte loaded after BS1 went high.
TEST_F(AvrHvChipTest, TheTiny2313LatchesWhereBs1Falls) {
  AvrHvChip chip(model, AvrHvWiring::Tiny2313Lines(), 256, 64, 16, 4);
  RouteVppToPin(11);
  Line(3, true);
  Load(true, false, false, 0x10);
  Load(false, false, true, 0x00);
  Line(4, false);  // a latch of stale data at word 0: overwritten below
  Load(false, false, false, 0x00);
  Load(false, true, false, 0x11);
  Line(4, true);
  Load(false, true, true, 0x22);
  Line(4, true);
  Line(4, false);
  Pulse(3, true);
  FlushCommands();
  EXPECT_EQ(chip.flash[0], 0x11);
  EXPECT_EQ(chip.flash[1], 0x22);
}

}  // namespace
