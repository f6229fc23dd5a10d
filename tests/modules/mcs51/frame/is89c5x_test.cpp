// Is89C5x ("IS89C52"): IS89C51A/52A and IS89LV51A/52A, command bytes on the data bus.
#include <gtest/gtest.h>

#include "modules/mcs51/mcs51_module_test.h"
#include "modules/mcs51/mcs51_entries.h"

namespace {

using namespace mcs51test;  // the 8051 test kit
using qeltest::ChipMode;
using qeltest::CommandChip40;

// Bits 8-12 on pins 21-25.
Lines Address(int32_t address) { return mcs51test::AddressLines(address, {21, 22, 23, 24, 25}); }

Lines Pages(int32_t lastAddress) { return PageReads(Address, 0, lastAddress); }

// The entry with the DIP40 pins: VCC off and pin 40 low, the clock, bus mode 15,
// XTAL pins released, VPP off, the control pins, P3.6 and P3.7 high, then P2.6
// and ALE high, P2.7 low and VCC on.
Lines Entry(int vccPin = 40) {
  // VCC is off for 10 ms before pin 40 is pulled low, and it is routed on again only when the
  // control pins hold their levels. `vccPin` changes only that last routing; the pin pulled low
  // stays 40.
  return TraceText(R"(
    CmdSetting SettingVccPin 0
    --- flush
    CmdWait10ms
    CmdPinLow 40
    --- flush
    CmdSetting SettingClockPin 19
    --- flush
    CmdSetting SettingBusMode 15
    --- flush
    CmdSetting SettingPinRelease 18
    --- flush
    CmdSetting SettingPinRelease 19
    --- flush
    CmdSetting SettingVppPin 0
    --- flush
    CmdPinHigh 9
    CmdPinLow 29
    CmdPinHigh 30
    CmdPinHigh 31
    CmdPinHigh 16
    CmdPinHigh 17
    CmdWait10ms
    CmdPinHigh 27
    CmdPinHigh 30
    CmdPinLow 28
    --- flush
    CmdSetting SettingVccPin )" +
                   std::to_string(vccPin) + R"(
    --- flush
    CmdWait10ms
    --- flush
  )");
}

// The read command (0xC0 strobed by P2.6 with P2.7 high), bus mode 7, address 0.
Lines ReadCommand() {
  // The command is sent once and serves all the page reads after it, so it has to come before the
  // first page. P2.7 (pin 28) is high only around the strobe.
  return Join(
      {{"CmdPinHigh 28", "BusPut 0xC0", "CmdPinLow 27", "CmdPinHigh 27", "CmdPinLow 28", "CmdSetting SettingBusMode 7"},
       Address(0)});
}

// P2.6 (pin 27) strobes the command 0x40, then ALE (pin 30) strobes the data byte, staying low for
// five 100 us waits. Port 0 then moves to `nextLow`, the low address byte of the following
// location, so the address pins are set in full only at the start of a page.
Lines ProgramByte(uint8_t value, uint8_t nextLow) {
  return Join({{"BusPut 0x40", "CmdPinLow 27", "CmdPinHigh 27", "BusPut " + mcs51test::Hex(value), "CmdPinLow 30"},
               Lines(5, "CmdWait100us"),
               {"CmdPinHigh 30", "CmdPort0 " + mcs51test::Hex(nextLow)}});
}

// The lock code is strobed by P2.6, but the 0xD0 after it is strobed by ALE, low for 1 ms. No
// address is sent between the two.
Lines LockCommand(uint8_t code) {
  return {"BusPut " + mcs51test::Hex(code),
          "CmdPinLow 27",
          "CmdPinHigh 27",
          "BusPut 0xD0",
          "CmdPinLow 30",
          "CmdWait1ms",
          "CmdPinHigh 30"};
}

class Is89C5xTest : public mcs51test::Mcs51ModuleTest {
 protected:
  CommandChip40 chip{model, 0x2000};
};

TEST_F(Is89C5xTest, DescribesNoContactTestAndThreeSecurityBits) {
  Select("IS89C52 2", "IS89C52A");
  // 0x1FFF is the last address of an 8 KiB part. The GND and mask words are 0, which is how this
  // chip goes without a contact test.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x1FFF, 0, 0, 8, 0, 0, 0, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{
                            "$Fonc:",
                            "21 Erase",
                            "22 Blank",
                            "23 Write",
                            "24 Verify",
                            "26 Security",
                            "$DisTool:",
                            "25,28,29,30,31,",
                            "$Grid1:",
                            "n=SB1(加密位1),v=1,l=1,b=0",
                            "n=SB2(加密位2),v=1,l=1,b=1",
                            "n=SB3(加密位3),v=1,l=1,b=2",
                            "$end",
                        }));
  // All ones puts SB1, SB2 and SB3 in state 1, so a lock run with the grid untouched programs all
  // three.
  EXPECT_EQ(optionRecord[0], 0xFFFFFFFFu);
  // The init's own pins stay (the shell takes GND and the mask from DeviceOut).
  EXPECT_EQ(vccPin, 40);
  EXPECT_EQ(vppPin, 31);
  EXPECT_EQ(contactMask, 0u);

  // The *P44 marker selects the 44-pin design and moves VCC from pin 40 to 42 and VPP from 31 to
  // 33. The last address falls to 0x0FFF because this row is a 4 KiB part.
  Select("IS89C52 3", "IS89LV51A*P44");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x0FFF, 0, 0, 8, 0, 0, 0, 0}));
  EXPECT_EQ(vccPin, 42);
  EXPECT_EQ(vppPin, 33);
  EXPECT_EQ(LoadedDesign(), "p51plcc44.bit");
}

TEST_F(Is89C5xTest, InitSetsTheRowsVccAnd5VoltVpp) {
  Select("IS89C52 3", "IS89LV51A");
  Init();
  // 33 stands for 3.3 V, the supply of this low-voltage row; VPP still goes to 50, which is 5 V.
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), TraceText(R"(
    CmdSetting SettingGndPin 20
    --- flush
    CmdSetting SettingVccLevel 33
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVppLevel 50
  )")}));
  EXPECT_EQ(LoadedDesign(), "p51dip40.bit");
  EXPECT_EQ(model.VccLevel(), 33);
}

TEST_F(Is89C5xTest, ReadSendsTheReadCommandAndReadsPages) {
  Select("IS89C52 1", "IS89C51A");
  for (int32_t i = 0; i < 0x1000; ++i) chip.memory[i] = static_cast<uint8_t>(i * 9 + 1);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Join({Entry(), ReadCommand(), Pages(0x0FFF), SuppliesOff()}));
  EXPECT_EQ(std::vector<uint8_t>(codeBuffer, codeBuffer + 0x1000),
            std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 0x1000));
}

TEST_F(Is89C5xTest, BlankAndVerify) {
  Select("IS89C52 1", "IS89C51A");
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({Entry(), ReadCommand(), Pages(0x0FFF), SuppliesOff()}));
  // 0x800 is the first byte of page 8, so the reported address must include the page and not just
  // the offset in it.
  chip.memory[0x800] = 0x12;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x800);
  EXPECT_EQ(errorData, 0x12);

  // Verify enters programming mode twice; at a mismatch only VCC goes off.
  mcs51test::FillBuffer(codeBuffer, 0x1000);
  std::copy_n(codeBuffer, 0x1000, chip.memory.begin());
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Join({Entry(), Entry(), ReadCommand(), Pages(0x0FFF), SuppliesOff()}));
  // The last byte is changed, so all the pages are still read and only the ending of the trace
  // differs.
  chip.memory[0x0FFF] ^= 0x01;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x0FFF);
  EXPECT_TRACE(Trace(), Join({Entry(), Entry(), ReadCommand(), Pages(0x0FFF), {"CmdSetting SettingVccPin 0"}}));
}

TEST_F(Is89C5xTest, VerifyOfALowVoltageRowRunsAt3300mV) {
  Select("IS89C52 4", "IS89LV52A");
  mcs51test::FillBuffer(codeBuffer, 0x2000);
  chip.memory.assign(codeBuffer, codeBuffer + 0x2000);
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_EQ(model.VccLevel(), 33);
}

TEST_F(Is89C5xTest, WriteSendsTheProgramCommandPerByteAndFlushesPerPage) {
  Select("IS89C52 1", "IS89C51A");
  mcs51test::FillBuffer(codeBuffer, 0x1000);
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  Lines firstPage = Address(0);
  // The cast wraps the next low byte: after byte 255 port 0 goes to 0x00, not 0x100. The higher
  // address pins change only with the next page's address.
  for (int i = 0; i < 256; ++i) mcs51test::Append(firstPage, ProgramByte(codeBuffer[i], static_cast<uint8_t>(i + 1)));
  // Address 0 appears twice, once before VPP is routed and again at the start of the first page.
  // The power check sits between them, with VPP already on pin 31.
  const Lines head = Join({Entry(),
                           Address(0),
                           {"CmdPinHigh 31", "CmdPinHigh 28", "--- flush", "CmdSetting SettingVppPin 31", "--- flush"},
                           PowerCheck(),
                           firstPage,
                           {"--- flush"}});
  EXPECT_TRACE(mcs51test::Head(trace, head.size()), head);
  const Lines tail = Join({ProgramByte(codeBuffer[0xFFF], 0x00), {"--- flush"}, SuppliesOff()});
  EXPECT_TRACE(mcs51test::Tail(trace, tail.size()), tail);
  // One program command (strobed by P2.6) per byte.
  EXPECT_EQ(mcs51test::Count(trace, "CmdPinLow 27"), 0x1000);
  EXPECT_EQ(mcs51test::Count(trace, "CmdWait100us"), 5 * 0x1000);
  // One write per 256-byte page.
  int pages = 0;
  // The trace is split into its separate writes. Those without a P2.6 strobe, such as the entry
  // and the supplies going off, are not pages and are skipped.
  for (const Lines& block : mcs51test::Blocks(trace)) {
    if (mcs51test::Count(block, "CmdPinLow 27") == 0) continue;
    EXPECT_EQ(mcs51test::Count(block, "CmdPinLow 27"), 256);
    // The address takes six lines, one for port 0 and five for pins 21 to 25. Page 9 starts at
    // 0x900, bits 8 and 11, so pins 21 and 24 are high.
    ASSERT_EQ(mcs51test::Head(block, 6), Address(256 * pages));
    ++pages;
  }
  EXPECT_EQ(pages, 16);
  EXPECT_EQ(std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 0x1000),
            std::vector<uint8_t>(codeBuffer, codeBuffer + 0x1000));
}

// The 8 KiB rows: address bit 12 reaches the chip on pin 25, so the upper half is
// written to the upper half.
TEST_F(Is89C5xTest, TheUpperHalfOfAn8KiBChipKeepsItsOwnBytes) {
  Select("IS89C52 2", "IS89C52A");
  // The halves hold different bytes, so if bit 12 were lost the 0xEE of the upper half would land
  // on the 0x11 of the lower one.
  for (int32_t i = 0; i < 0x2000; ++i) codeBuffer[i] = static_cast<uint8_t>(i < 0x1000 ? 0x11 : 0xEE);
  EXPECT_EQ(Run(OpWrite), 0);
  // The upper 4 KiB is 16 pages, and pin 25 goes high once in the address of each.
  EXPECT_EQ(mcs51test::Count(Trace(), "CmdPinHigh 25"), 16);
  EXPECT_EQ(chip.memory[0x0000], 0x11);
  EXPECT_EQ(chip.memory[0x0FFF], 0x11);
  EXPECT_EQ(chip.memory[0x1000], 0xEE);
  EXPECT_EQ(chip.memory[0x1FFF], 0xEE);
  EXPECT_EQ(Run(OpVerify), 0);
  // The buffer is cleared so that the values checked below must have come from the chip.
  std::fill_n(codeBuffer, 0x2000, 0);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_EQ(codeBuffer[0x0ABC], 0x11);
  EXPECT_EQ(codeBuffer[0x1ABC], 0xEE);
}

TEST_F(Is89C5xTest, EraseDrivesAllPinsLowThenSendsEraseAndConfirm) {
  Select("IS89C52 1", "IS89C51A");
  std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
  Lines allLow;
  for (int pin = 1; pin <= 40; ++pin) allLow.push_back("CmdPinLow " + std::to_string(pin));
  errorFlag = 1;
  EXPECT_EQ(Run(OpErase), 1);  // no power check, the flag as it was
  // 0x20 is strobed by P2.6 before VPP is routed, while the 0xD0 already on the bus takes effect
  // with the long ALE pulse after it. VPP is off again before 0xA0 is sent.
  EXPECT_TRACE(Trace(), Join({allLow,
                              {"--- flush"},
                              Entry(),
                              Address(0),
                              TraceText(R"(
    CmdPinHigh 31
    CmdPinHigh 28
    CmdPinHigh 28
    CmdSetting SettingBusMode 15
    BusPut 0x20
    CmdPinLow 27
    CmdWait100us
    CmdPinHigh 27
    BusPut 0xD0
    --- flush
    CmdSetting SettingVppPin 31
    --- flush
    CmdPinLow 30
    CmdWaitLong
    CmdWaitLong
    CmdPinHigh 30
    CmdWait1ms
    --- flush
    CmdSetting SettingVppPin 0
    --- flush
    BusPut 0xA0
    CmdPinLow 27
    CmdWait100us
    CmdPinHigh 27
    CmdPinLow 28
    CmdSetting SettingBusMode 7
    --- flush
  )"),
                              SuppliesOff()}));
  EXPECT_EQ(chip.memory[0x0FFF], 0xFF);
  // 0xD0 is absent because this list holds the bytes strobed by P2.6, and 0xD0 is strobed by ALE.
  EXPECT_EQ(chip.commands, (std::vector<uint8_t>{0x20, 0xA0}));
}

TEST_F(Is89C5xTest, LockProgramsTheSecurityBitsInStateOne) {
  Select("IS89C52 1", "IS89C51A");
  const Lines head = Join({Entry(), {"CmdSetting SettingVppPin 31", "--- flush", "CmdPinHigh 28"}});
  const Lines end = Join({{"--- flush", "CmdSetting SettingClockPin 0", "--- flush"}, SuppliesOff()});
  // The default grid: all three bits.
  EXPECT_EQ(Run(OpLock), 0);
  // The codes 0x60, 0x70 and 0x80 stand for SB1, SB2 and SB3. They share one entry and one VPP
  // routing, and there is no power check.
  EXPECT_TRACE(Trace(), Join({head, LockCommand(0x60), LockCommand(0x70), LockCommand(0x80), end}));
  std::vector<ChipMode> modes;
  for (const auto& strobe : chip.strobes) modes.push_back(strobe.mode);
  EXPECT_EQ(modes, (std::vector<ChipMode>{ChipMode::LockBit1, ChipMode::LockBit2, ChipMode::LockBit3}));

  // The low digit A is binary 1010, so bits 0 and 2 are clear and only bit 1 is set among the
  // three. That leaves SB2, code 0x70.
  optionRecord[0] = 0xFFFFFFFA;  // SB1 and SB3 in state 0
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_TRACE(Trace(), Join({head, LockCommand(0x70), end}));

  // All three in state 0: no lock command at all.
  optionRecord[0] = 0xFFFFFFF8;
  EXPECT_EQ(Run(OpLock), 0);
  // Even with nothing to program, the entry, the VPP routing and the switch-off still run.
  EXPECT_TRACE(Trace(), Join({head, end}));
}

TEST_F(Is89C5xTest, WeakPowerStopsWrite) {
  Select("IS89C52 1", "IS89C51A");
  model.SetPowerGood(false);
  errorFlag = 0;
  EXPECT_EQ(Run(OpWrite), 1);
  // The trace ends with the failed check itself: no page address and no program command follow it.
  EXPECT_TRACE(Trace(),
               Join({Entry(),
                     Address(0),
                     {"CmdPinHigh 31", "CmdPinHigh 28", "--- flush", "CmdSetting SettingVppPin 31", "--- flush"},
                     WeakPowerCheck()}));
  EXPECT_TRUE(chip.strobes.empty());
}

}  // namespace
