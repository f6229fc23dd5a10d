// At89S5x ("AT89S5X"): AT89S51, AT89S52 and AT89S53 in parallel mode.
#include <gtest/gtest.h>

#include "modules/mcs51/mcs51_module_test.h"
#include "modules/mcs51/parallel/at89_parallel_trace.h"
#include "modules/mcs51/mcs51_entries.h"

namespace {

using namespace mcs51test;  // the 8051 test kit
using qeltest::ChipMode;
using qeltest::ParallelChip40;

// Bits 8-13 on pins 21-26, bit 14 on pin 14, bit 15 on pin 15.
Lines Address(int32_t address) { return mcs51test::AddressLines(address, {21, 22, 23, 24, 25, 26, 14, 15}); }

// The letters stand for pins 27, 28, 13, 16 and 17 in that order. The lock test passes dots for
// 28, 16 and 17, whose levels LockBit then supplies for each bit.
Lines Modes(const std::string& levels) { return PinLevels({27, 28, 13, 16, 17}, levels); }

Lines Page(int32_t page) { return PageRead(Address, page); }

Lines Pages(int32_t lastAddress) { return PageReads(Address, 0, lastAddress); }

// RST pulsed with GND and VCC routed.
const Lines kResetPulse = TraceText(R"(
  CmdSetting SettingGndPin 20
  --- flush
  CmdSetting SettingVccPin 40
  --- flush
  CmdWait10ms
  CmdPinHigh 9
  CmdPinLow 9
  --- flush
)");

// The entry: VCC 5 V, a long wait, VCC on, bus mode 7, XTAL pins, the clock, VPP
// off, the control pins, then the power check.
const Lines kEntry = Join({{"CmdSetting SettingGndPin 20", "--- flush", "CmdSetting SettingVccLevel 50", "--- flush",
                            "CmdWait10ms", "--- flush", "CmdWaitLong", "--- flush"},
                           At89EntryFromVcc(),
                           PowerCheck()});

// The entry already ends with a power check, and a second one follows once mode and address are
// out. Extra pin levels must come before the address, because pins 14 and 15 also carry its two
// top bits.
Lines ReadEntry(const Lines& extraPins = {}) {
  return Join({kEntry, Modes("LLLHH"), extraPins, Address(0), {"--- flush"}, PowerCheck()});
}

// The pulse on pin 30 stays at 100 us whatever the speed. The speed lengthens the time after it,
// during which pin 28 remains high: one wait at speed 0, two at speed 1.
Lines ProgramByte(uint8_t value, uint8_t nextLow, int speed = 0) {
  return Join({{"BusPut " + mcs51test::Hex(value), "CmdPinHigh 28", "CmdPinLow 30", "CmdWait100us", "CmdPinHigh 30"},
               Lines(static_cast<size_t>(speed + 1), "CmdWait100us"),
               {"CmdPinLow 28", "CmdPort0 " + mcs51test::Hex(nextLow)}});
}

// The leading flush sends what is still queued before the level changes.
const Lines kVcc5V = TraceText(R"(
  --- flush
  CmdSetting SettingVccLevel 50
  --- flush
  CmdWait10ms
)");

// The levels are for pins 28, 16 and 17. The block ends with VPP routed off but not flushed; the
// flush that opens the next LockBit or kVcc5V completes it, so the pieces must follow each other
// directly.
Lines LockBit(const std::string& levels) {
  return Join({{"--- flush"}, PinLevels({28, 16, 17}, levels), TraceText(R"(
    --- flush
    CmdSetting SettingVppPin 31
    --- flush
    CmdWait10ms
    CmdPinLow 30
    CmdWait100us
    CmdPinHigh 30
    CmdWait10ms
    --- flush
    CmdSetting SettingVppPin 0
  )")});
}

class At89S5xTest : public mcs51test::Mcs51ModuleTest {
 protected:
  // The 64 KiB of memory cover the sixteen address bits that Address drives.
  ParallelChip40 chip{model, ParallelChip40::At89S5xLayout(), 0x10000};
};

TEST_F(At89S5xTest, DescribesTheChipAndItsOptions) {
  Select("AT89S5X 1", "AT89S51");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x0FFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}));
  EXPECT_EQ(Describe(),
            Join({kAt89OperationLines, {"No MOVC(禁止MOVC指令)", "No read(禁止读)", "No ext(禁止外部程序)"}, kAt89SpeedLines}));
  // The 44-pin adapter's contact test also covers socket pins 33-42 and 48.
  Select("AT89S5X 3", "AT89S53*Q44");
  // The last word again holds the upper part of the contact mask moved up by one place: 0x83FF
  // becomes 0x107FE.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x2FFF, 0, 0, 8, 0, 20, 0x7FEFFDFF, 0x107FE}));
  EXPECT_EQ(contactMask, 0x83FFull << 32 | 0x7FEFFDFFu);
  EXPECT_EQ(vccPin, 42);
  EXPECT_EQ(vppPin, 33);
  EXPECT_EQ(LoadedDesign(), "qel6620at51plcc44.bit");
}

TEST_F(At89S5xTest, Init) {
  Select("AT89S5X 1", "AT89S51");
  Init();
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), At89InitLevels(50, 3)}));
  EXPECT_EQ(LoadedDesign(), "qel6620.bit");
}

TEST_F(At89S5xTest, ReadPulsesResetAndChecksThePowerTwice) {
  Select("AT89S5X 2", "AT89S52");
  for (int32_t i = 0; i < 0x2000; ++i) chip.memory[i] = static_cast<uint8_t>(i * 13);
  EXPECT_EQ(Run(OpRead), 0);
  // The reset pulse comes before the entry and routes ground and VCC for itself, so both are
  // routed again in the entry.
  EXPECT_TRACE(Trace(), Join({kResetPulse, ReadEntry(), Pages(0x1FFF), SuppliesOff()}));
  EXPECT_EQ(std::vector<uint8_t>(codeBuffer, codeBuffer + 0x2000),
            std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 0x2000));
}

TEST_F(At89S5xTest, BlankAlsoDrivesPins14And15Low) {
  Select("AT89S5X 1", "AT89S51");
  // The flag is preset to 1, so a result of 0 has to come from the blank check itself.
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Join({kResetPulse, ReadEntry({"CmdPinLow 14", "CmdPinLow 15"}), Pages(0x0FFF), SuppliesOff()}));
  // The last address of the chip is used to show that the final page is compared to its end.
  chip.memory[0x0FFF] = 0xFE;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x0FFF);
  EXPECT_EQ(errorData, 0xFE);
}

TEST_F(At89S5xTest, VerifySetsVccAgainAtTheEnd) {
  Select("AT89S5X 1", "AT89S51");
  mcs51test::FillBuffer(codeBuffer, 0x1000);
  std::copy_n(codeBuffer, 0x1000, chip.memory.begin());
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  // Verify goes without the reset pulse that read and blank begin with. The level is set to 5 V
  // after the supplies are off, in a write of its own.
  EXPECT_TRACE(Trace(), Join({ReadEntry(), Pages(0x0FFF), SuppliesOff(), ThenNextWrite(), kVcc5V}));

  chip.memory[0x100] ^= 0x10;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x100);
  // A mismatch ends the reading after page 0x100, but the closing steps, including the VCC level,
  // are the same as after a success.
  EXPECT_TRACE(Trace(), Join({ReadEntry(), Page(0), Page(0x100), SuppliesOff(), ThenNextWrite(), kVcc5V}));
}

TEST_F(At89S5xTest, WriteProgramsThirtyTwoBytesPerBlock) {
  Select("AT89S5X 1", "AT89S51");
  mcs51test::FillBuffer(codeBuffer, 0x1000);
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  Lines firstBlock = Address(0);
  for (int i = 0; i < 32; ++i) mcs51test::Append(firstBlock, ProgramByte(codeBuffer[i], static_cast<uint8_t>(i + 1)));
  // Programming starts from the common entry, then changes to bus mode 15 and releases pin 10. VPP
  // is routed after the mode pins are set, and its power check comes before the first address.
  const Lines head = Join({kResetPulse,
                           kEntry,
                           {"CmdWait10ms"},
                           At89BusMode(15),
                           {"CmdSetting SettingPinRelease 10", "--- flush"},
                           kAt89ControlPins,
                           Modes("LHHHH"),
                           kAt89VppOn,
                           PowerCheck(),
                           firstBlock,
                           {"--- flush"}});
  EXPECT_TRACE(mcs51test::Head(trace, head.size()), head);
  const Lines tail = Join({ProgramByte(codeBuffer[0xFFF], 0x00), {"--- flush"}, SuppliesOff()});
  EXPECT_TRACE(mcs51test::Tail(trace, tail.size()), tail);
  // Pin 10 is released once, before the first block, and not again for each block.
  EXPECT_EQ(mcs51test::Count(trace, "CmdSetting SettingPinRelease 10"), 1);
  EXPECT_EQ(mcs51test::Values(trace, "BusPut"), std::vector<uint8_t>(codeBuffer, codeBuffer + 0x1000));
  // 128 blocks of 32 bytes, each a write of its own that sets the whole address.
  int blocks = 0;
  for (const Lines& block : mcs51test::Blocks(trace)) {
    // The whole trace is split here, so the writes of the entry and of the supplies are passed
    // over; only those that put data on the bus count as blocks.
    if (mcs51test::Values(block, "BusPut").empty()) continue;
    // An address takes nine lines, port 0 and eight upper pins. The second block, for example,
    // must begin with address 0x20.
    ASSERT_EQ(mcs51test::Head(block, 9), Address(32 * blocks)) << blocks;
    EXPECT_EQ(mcs51test::Count(block, "CmdPinHigh 28"), 32);
    ++blocks;
  }
  EXPECT_EQ(blocks, 128);
  EXPECT_EQ(std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 0x1000),
            std::vector<uint8_t>(codeBuffer, codeBuffer + 0x1000));

  optionRecord[129] = 1;
  Run(OpWrite);
  // At speed 1 each byte has three waits, one in the pulse and two after it, and the total leaves
  // none for other steps.
  EXPECT_EQ(mcs51test::Count(Trace(), "CmdWait100us"), 3 * 0x1000);
}

TEST_F(At89S5xTest, EraseHoldsEraseModeForOneSecond) {
  Select("AT89S5X 1", "AT89S51");
  std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
  errorFlag = 1;
  EXPECT_EQ(Run(OpErase), 0);
  Lines ticks;
  // One hundred waits of 10 ms make the second, and each is flushed as a write of its own.
  for (int i = 0; i < 100; ++i) mcs51test::Append(ticks, {"CmdWait10ms", "--- flush"});
  // There are two pulses on pin 30, one before the long wait and one after VCC has been switched
  // off and on again. VPP stays routed until the supplies go off at the end.
  EXPECT_TRACE(Trace(), Join({kEntry,
                              TraceText(R"(
    CmdSetting SettingVccLevel 50
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVccPin 40
    --- flush
    CmdWait10ms
  )"),
                              Modes("HLHLL"),
                              kAt89VppOn,
                              PowerCheck(),
                              {"CmdPinLow 30", "CmdPinHigh 30"},
                              ticks,
                              TraceText(R"(
    CmdSetting SettingVccPin 0
    --- flush
    CmdWait10ms
    --- flush
    CmdSetting SettingVccPin 40
    --- flush
    CmdWait10ms
    CmdPinLow 30
    CmdPinHigh 30
    --- flush
  )"),
                              SuppliesOff()}));
  EXPECT_EQ(chip.memory[0], 0xFF);
  EXPECT_EQ(chip.strobes.size(), 2u);
}

TEST_F(At89S5xTest, LockSetsVccAroundTheBits) {
  Select("AT89S5X 1", "AT89S51");
  // Pins 27 and 13 are set once for all the bits, and the VCC level is set before the first bit
  // and again after the last.
  const Lines head = Join({kResetPulse, kEntry, {"CmdSetting SettingBusMode 15"}, Address(0), Modes("H.H.."), kVcc5V});
  const Lines end = Join({kVcc5V, {"--- flush", "CmdSetting SettingVccPin 0"}});

  optionRecord[128] = 0;
  errorFlag = 1;
  EXPECT_EQ(Run(OpLock), 1);  // choice 0 leaves the flag as it was
  EXPECT_TRACE(Trace(), Join({head, LockBit("HHH"), end}));

  optionRecord[128] = 2;
  chip.strobes.clear();
  // The flag is still 1 from the first run, so the 0 shows that choice 2 clears it.
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_TRACE(Trace(), Join({head, LockBit("HHH"), LockBit("HLL"), LockBit("LHL"), end}));
  EXPECT_EQ(chip.strobes.size(), 3u);
  EXPECT_EQ(chip.strobes[2].mode, ChipMode::LockBit3);
}

TEST_F(At89S5xTest, ReadIdTakesTheFirstByteOfThreePages) {
  Select("AT89S5X 1", "AT89S51");
  // The signature bytes lie 0x100 apart, so each is the first byte of a page and takes a page read
  // of its own.
  chip.signature = {{0x000, 0x1E}, {0x100, 0x51}, {0x200, 0x06}};
  EXPECT_EQ(Run(OpReadId), 0);
  // A block read comes before the three pages, and at the end only VCC is routed off, since this
  // operation has not routed VPP.
  EXPECT_TRACE(Trace(), Join({kResetPulse,
                              kEntry,
                              {"CmdSetting SettingBusMode 7"},
                              Modes("LLLLL"),
                              BlockRead(),
                              Page(0),
                              Page(0x100),
                              Page(0x200),
                              {"CmdSetting SettingVccPin 0"}}));
  EXPECT_EQ(LogLines(), Lines{"MFA = 1e,51,06"});
}

TEST_F(At89S5xTest, WeakPowerAtTheEntryStopsTheOperation) {
  Select("AT89S5X 1", "AT89S51");
  model.SetPowerGood(false);
  errorFlag = 0;
  EXPECT_EQ(Run(OpWrite), 1);
  // The first power check, the one inside the entry, already ends the write: bus mode 15 and VPP
  // are not reached.
  EXPECT_TRACE(Trace(), Join({kResetPulse, kEntry, SuppliesOff()}));
  EXPECT_EQ(LogLines(), Lines{"Power weakly! "});
}

}  // namespace
