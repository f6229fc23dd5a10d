// The Philips 89C51 flash modules: P89C51New ("PHI89NEW"), P89C51Uxx ("PHI89C51"),
// P89C51Rx2 ("PHI89RX2") and P89C51Rx2Xx ("P89C51RX2XX") on the 40-pin design.
// Traces are written from their sequences, step by step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "app/disp_run.h"
#include "app/main_form.h"
#include "app/run_control.h"
#include "modules/mcs51/mcs51_module_test.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/stream_trace.h"

namespace {

using namespace mcs51test;
using qeltest::ChipMode;
using qeltest::ChipStrobe;
using qeltest::ParallelChip40;

// The mode on P2.6, P3.7, P3.1 and P3.0, written as its four digits.
Stream& Mode(Stream& s, const std::string& digits) {
  // The digits stand for pins 27, 17, 11 and 10 in that order, so "0011" becomes "LLHH": pins 27
  // and 17 low, pins 11 and 10 high. A character other than '1' counts as low.
  std::string levels;
  for (char digit : digits) levels += digit == '1' ? 'H' : 'L';
  return s.Levels({27, 17, 11, 10}, levels);
}

// The strobes of pin 30 that programmed, erased or locked (SetAllPins drives pin
// 30 low too, in the read mode of the chip).
std::vector<ChipStrobe> Programming(const std::vector<ChipStrobe>& strobes) {
  std::vector<ChipStrobe> kept;
  for (const ChipStrobe& strobe : strobes) {
    if (strobe.mode != ChipMode::Read && strobe.mode != ChipMode::None) kept.push_back(strobe);
  }
  return kept;
}

std::string LowerHex(uint8_t value) {
  // Two hex digits and the terminator fill the three characters exactly; a uint8_t cannot need
  // more than two digits.
  char text[3];
  std::snprintf(text, sizeof text, "%02x", value);
  return text;
}

// ALE/PROG high, P2.7 and P3.3 low after mode 0000: the reads' levels.
void ReadPins(Stream& s) { Mode(s, "0000").High(30).Low(28).Low(13); }

// The blocks, then VCC off with VPP left routed.
Lines PagesThenVccOff(Stream& s, int32_t lastAddress) {
  // VPP stays routed here, which is where this ending differs from PagesThenOff, the ending of a
  // run that takes both supplies away.
  Pages(s, lastAddress);
  return s.VccOff().Sent();
}

// The erase pulse of P89C51Uxx and P89C51Rx2: about 0.5 s each way.
void LongErasePulse(Stream& s) {
  // Pin 30 is low for 50 waits of 10 ms, then high for 50 more, each half closed by its own flush.
  // Pin 13 (P3.3) rises only after the second half. That last step is not flushed here, so a
  // caller that needs it sent at once adds its own Flush, as the P89C51Uxx erase does.
  s.High(28).Low(13).Low(30).Wait("CmdWait10ms", 50).Flush().High(30).Wait("CmdWait10ms", 50).Flush().High(13);
}

// ReadConfig after the set-up: mode 1011 with the reads' levels, VPP routed, the
// block at 0, the supplies off.
void ConfigRead(Stream& s) {
  // One block at address 0 is enough for the whole log line: the modules that use this sequence
  // take their lock, status and vector bytes from it.
  Mode(s, "1011").High(30).Low(28).Low(13).Bus(7).VppOn(31);
  At(s, 0).Read256().SuppliesOff();
}

// The configuration after the set-up: bus mode 15 and VPP, the erase pulse in
// mode 1000, then in mode 1010 the status byte at 0 and the vector at 1, each
// written as the module writes a byte, and a flush.
void ConfigWrite(Stream& s, void (*byte)(Stream& s, uint8_t value), uint8_t status, uint8_t vector) {
  // The supplies are left on at the end, because P89C51Rx2 may still program its SC0 byte in the
  // same session; the caller appends SuppliesOff.
  s.Bus(15).VppOn(31);
  Mode(s, "1000").Do(LongErasePulse);
  // LongErasePulse ends with pin 13 high, so the levels for programming are set again before mode
  // 1010.
  s.High(28).Low(13);
  Mode(s, "1010");
  At(s, 0);
  // The byte writer is a parameter because the pulse differs between modules: UxxByte holds pin 30
  // low for two program-pulse waits, Rx2Byte for one 100 us wait.
  byte(s, status);
  At(s, 1);
  byte(s, vector);
  s.Flush();
}

// Simulated 40-pin chip with 64 KiB of code memory, shared by the tests of the four modules. The
// same three identification bytes sit at several places because the modules do not look in the
// same one: P89C51New takes them from 5, 6 and 4, P89C51Rx2Xx from the blocks at 0x5000, 0x6000
// and 0x4000. The aliases such as P89C51NewTest name this same fixture, so a change to SetUp
// reaches all of them.
class P89C51Test : public Mcs51ModuleTest {
 protected:
  // The chip answers the identification modes with 15 C2 10 at 0, 1, 2, with
  // 15 C2 10 at 5, 6, 4 and at 0x5000, 0x6000, 0x4000.
  void SetUp() override {
    Mcs51ModuleTest::SetUp();
    chip.signature = {{0, 0x15}, {1, 0xC2},      {2, 0x10},      {5, 0x15},     {6, 0xC2},
                      {4, 0x10}, {0x5000, 0x15}, {0x6000, 0xC2}, {0x4000, 0x10}};
  }
  ParallelChip40 chip{model, ParallelChip40::P89C51Layout(), 0x10000};
};

// ---------------------------------------------------------------- P89C51New

void NewSetup(Stream& s) {
  // The set-up starts by taking VCC off, so running it again restarts the chip from power-down. It
  // sets both supply levels itself, which is why this module's Init routes nothing but ground.
  s.VccOff().Gnd(20).VppLevel(4500).VccLevel(5000).AllPins(0).Release(18).Release(19).Clock(19).Bus(7).VccOn(40);
  Mode(s, "0000").High(9).Low(29).High(31);
  At(s, 0).High(30).High(13).Low(28).Flush().VppOn(31);
}
// The first half of the entry: a full set-up, then the clock setting goes to 0 before pin 19 is
// driven and pin 18 released. NewEnter follows it with a second set-up, which releases pin 19
// again and puts the clock back on it.
void NewPrepare(Stream& s) { s.Do(NewSetup).Clock(0).Drive(19).Release(18); }
void NewEnter(Stream& s) { s.Do(NewPrepare).Do(NewSetup); }
void NewIdentify(Stream& s) {
  // The identification brings its own set-up, so ReadId can use it alone. A Write, which has
  // already run NewEnter, therefore goes through the set-up three times before it programs.
  s.Do(NewSetup);
  Mode(s, "1111").Low(13);
  // Pins 28 and 13 go back high after the block, which ends the read levels before the next step.
  At(s, 0).Read256().High(28).High(13);
}

using P89C51NewTest = P89C51Test;

// The first device word is the last code address: 0x0FFF is 4 KiB less one, and the page loops of
// the tests below run up to it. In the grid rows, b= is the bit of optionRecord[0] that Lock looks
// at; bit 3 is the clock row.
TEST_F(P89C51NewTest, DescribesTheChipWithTheClockRowAndInitRoutesGroundOnly) {
  Select("PHI89NEW 1", "P89C51BP");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x0FFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}));
  EXPECT_EQ(Describe(),
            (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Security",
                         "$DisTool:", "25,29,30,31,", "$Grid1:", "n=Lock(加锁),v=1,l=1,b=0", "n=SB(读加密),v=1,l=1,b=1",
                         "n=MOVCL(禁止MOVC),v=1,l=1,b=2", "n=6/12 Clock,v=1,l=1,b=3", "$end"}));
  Init();
  EXPECT_TRACE(Trace(), Stream().Sent(LoadBitstream()).Gnd(20).Sent());
  // Rows 8 and 16: 64 KiB and 32 KiB.
  Select("PHI89NEW 8", "P89C51RD+");
  EXPECT_EQ(DeviceOutWords()[0], 0xFFFFu);
  Select("PHI89NEW 16", "P89C58X2");
  EXPECT_EQ(DeviceOutWords()[0], 0x7FFFu);
}

// The single byte at 0x0ABC shows that what is read lands in codeBuffer at its own chip address,
// not merely that the pages were clocked out.
TEST_F(P89C51NewTest, ReadPreparesSetsUpThenChecksThePowerBeforeTheMode) {
  Select("PHI89NEW 1", "P89C51BP");
  chip.memory[0x0ABC] = 0x42;
  EXPECT_EQ(Run(OpRead), 0);
  Stream s;
  // The supplies are checked before the mode pins are set for reading; the order is part of the
  // expected trace.
  s.Do(NewEnter).PowerCheck();
  Mode(s, "0000").Low(13).Bus(7);
  EXPECT_TRACE(Trace(), PagesThenOff(s, 0x0FFF));
  EXPECT_EQ(codeBuffer[0x0ABC], 0x42);
}

// NewSetup sets bus mode 7 itself, so the 15 sent before it is no longer in force when the erase
// pulse comes. The trace pins down the position of that setting all the same.
TEST_F(P89C51NewTest, EraseSetsBusMode15BetweenThePreparationAndTheSetUp) {
  Select("PHI89NEW 1", "P89C51BP");
  EXPECT_EQ(Run(OpErase), 0);
  Stream s;
  s.Do(NewPrepare).Bus(15).Do(NewSetup);
  At(s, 0);
  Mode(s, "0001").VppOn(31).PowerCheck();
  // Pin 30 is low for two long waits and then goes straight back up: this erase has no wait after
  // the pulse, unlike LongErasePulse.
  s.High(28).Low(13).Low(30).Wait("CmdWaitLong", 2).High(30).High(13).SuppliesOff();
  EXPECT_TRACE(Trace(), s.Sent());
}

// A difference routes VPP, then VCC, off: a failed compare leaves no supply on the chip.
TEST_F(P89C51NewTest, BlankRoutesVppAndVerifyDrivesPin14AgainAndRoutesBothSuppliesOffAtADifference) {
  Select("PHI89NEW 1", "P89C51BP");
  // The flag is set beforehand so that a passing Blank must clear it to return 0.
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  Stream s;
  s.Do(NewEnter).Bus(7).Do(ReadPins).VppOn(31).PowerCheck();
  EXPECT_TRACE(Trace(), PagesThenOff(s, 0x0FFF));

  // The chip is blank, so the one differing byte is at 0x180, inside the second block, 0x100 to
  // 0x1FF. Verify finishes no further block, and the expected pages end at 0x1FF. errorData is
  // 0xFF, the byte from the chip and not the 0 in the buffer.
  std::fill(codeBuffer, codeBuffer + 0x1000, 0xFF);
  codeBuffer[0x180] = 0;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x180);
  EXPECT_EQ(errorData, 0xFF);
  Stream v;
  v.Do(NewEnter).Bus(7).Drive(14).Do(ReadPins).VppOn(31).PowerCheck();
  EXPECT_TRACE(Trace(), PagesThenOff(v, 0x1FF));
}

TEST_F(P89C51NewTest, WriteChecksThreeBytesThenPulsesEachByteWithP33Low) {
  // The bytes after # are the identification the Write expects; they appear as S= in the log line,
  // next to what the chip answered as R=.
  Select("PHI89NEW 1 #15 C2 10", "P89C51BP");
  FillBuffer(codeBuffer, 0x1000);
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  Stream s;
  s.Do(NewEnter).Do(NewIdentify).Bus(15);
  At(s, 0).High(28).Low(13);
  Mode(s, "0011").VppOn(31).PowerCheck();
  // Pin 13 goes low and high around each byte's pulse. After the first byte Port(0, 1) sets just
  // the low address byte to 1, where At would set the full address.
  At(s, 0).BusPut(codeBuffer[0]).Low(13).Low(30).Put("CmdWaitPulse").High(30).High(13).Port(0, 1);
  EXPECT_TRACE(Head(trace, s.Sent().size()), s.Sent());
  // The whole buffer goes out in address order, one bus write per byte. The single block read
  // counted next is the identification, so this Write does not read back what it programs.
  EXPECT_EQ(Values(trace, "BusPut"), std::vector<uint8_t>(codeBuffer, codeBuffer + 0x1000));
  EXPECT_EQ(Count(trace, "--- read 256"), 1);
  EXPECT_TRACE(Tail(trace, WriteEnd().size()), WriteEnd());
  EXPECT_EQ(LogLines(), (Lines{"R=(15,c2,10)  S=(15,c2,10)"}));
  EXPECT_EQ(std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 0x1000),
            std::vector<uint8_t>(codeBuffer, codeBuffer + 0x1000));
}

// Three bytes compared; a P89C58BP whose third byte is 0xF8 or 0xFE passes on
// its first two; an expected first byte of 0 lets any chip pass.
TEST_F(P89C51NewTest, TheIdentificationCheckComparesThreeBytesWithTheP89C58BpException) {
  // flag is 1 where the check has to refuse the chip and 0 where the Write may go on to its power
  // check.
  struct Case {
    const char* line;
    uint8_t third;  // the chip's third byte
    int32_t flag;
  };
  // Row 4 is the one with the exception: it passes third bytes 0xF8 and 0xFE against an expected
  // 10 but refuses 0xFD, and row 3 refuses 0xF8. The exception covers the third byte alone, so row
  // 4 still fails when C3 is expected second. In the last case 00 as first byte lets the chip pass
  // although C3 11 does not match its C2 99.
  const Case cases[] = {
      {"PHI89NEW 1 #15 C2 10", 0x10, 0}, {"PHI89NEW 1 #15 C2 11", 0x10, 1}, {"PHI89NEW 1 #15 C3 10", 0x10, 1},
      {"PHI89NEW 4 #15 C2 10", 0xF8, 0}, {"PHI89NEW 4 #15 C2 10", 0xFE, 0}, {"PHI89NEW 4 #15 C2 10", 0xFD, 1},
      {"PHI89NEW 3 #15 C2 10", 0xF8, 1}, {"PHI89NEW 4 #15 C3 10", 0xF8, 1}, {"PHI89NEW 1 #00 C3 11", 0x99, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " third " + Hex(c.third));
    Select(c.line, "P89C51BP");
    // Address 4 is where this module finds its third identification byte.
    chip.signature[4] = c.third;
    chip.strobes.clear();
    MainForm->RichEdit2->Clear();
    errorFlag = 0;
    // A failed power check ends a passing Write before it programs anything.
    model.SetPowerGood(false);
    // The result is not compared, because with the power check failing the run ends in an error
    // even where the identification passes; the log tells the two apart.
    Run(OpWrite);
    model.SetPowerGood(true);
    const Lines log = LogLines();
    ASSERT_FALSE(log.empty());
    // rfind with position 0 can match only at the start of the string, so this is a prefix test.
    EXPECT_EQ(log[0].rfind("R=(15,c2," + LowerHex(c.third) + ")", 0), 0u) << log[0];
    // A chip that fails ends the Write at the check: no power check follows.
    EXPECT_EQ(log.size(), c.flag == 1 ? 1u : 2u);
    if (c.flag == 1) {
      EXPECT_EQ(Count(Trace(), "CmdSetting SettingPowerStatus 0"), 0);
    }
  }
}

// Bits 0, 1 and 2 of optionRecord[0] choose security addresses 0, 1 and 2 in mode 0110; bit 3
// chooses one more 0xFF at address 0, this time in mode 1010. The two writes at address 0 differ
// in nothing but the mode pins.
TEST_F(P89C51NewTest, LockProgramsTheSecurityBytesAndTheClockBitInModes0110And1010) {
  Select("PHI89NEW 1", "P89C51BP");
  optionRecord[0] = 0xFFFFFFFF;
  EXPECT_EQ(Run(OpLock), 0);
  auto programFF = [](Stream& s) { s.BusPut(0xFF).Low(13).Low(30).Put("CmdWaitPulse").High(30).High(13); };
  Stream s;
  s.Do(NewEnter).Bus(15).VppOn(31).PowerCheck().High(28).Low(13);
  Mode(s, "0110");
  for (int32_t address : {0, 1, 2}) {
    At(s, address);
    programFF(s);
  }
  Mode(s, "1010");
  At(s, 0);
  programFF(s);
  s.SuppliesOff();
  EXPECT_TRACE(Trace(), s.Sent());
  // This checks how the simulated chip understood the pins, separately from the trace: mode 0110
  // arrives as a lock write, 1010 as a configuration write.
  EXPECT_EQ(Programming(chip.strobes), (std::vector<ChipStrobe>{{ChipMode::LockWrite, 0, 0xFF},
                                                                {ChipMode::LockWrite, 1, 0xFF},
                                                                {ChipMode::LockWrite, 2, 0xFF},
                                                                {ChipMode::ConfigWrite, 0, 0xFF}}));
  // The clock row in state 0: only the security bytes.
  optionRecord[0] = 0xFFFFFFF5;  // bits 0 and 2
  // The chip keeps adding to its strobe list from run to run, so it is emptied before the second
  // Lock. The word's low digit 5 is 0101 in binary: bits 0 and 2 are set, bits 1 and 3 are clear.
  chip.strobes.clear();
  Run(OpLock);
  EXPECT_EQ(Programming(chip.strobes),
            (std::vector<ChipStrobe>{{ChipMode::LockWrite, 0, 0xFF}, {ChipMode::LockWrite, 2, 0xFF}}));
}

// NewIdentify alone is expected, that is one set-up instead of the two in NewEnter. The log order
// follows addresses 5, 6, 4, which hold 15, C2 and 10.
TEST_F(P89C51NewTest, ReadIdTakesBytes5_6And4WithoutThePreparation) {
  Select("PHI89NEW 1", "P89C51BP");
  Run(OpReadId);
  EXPECT_TRACE(Trace(), Stream().Do(NewIdentify).SuppliesOff().Sent());
  EXPECT_EQ(LogLines(), (Lines{"MFA = 15,c2,10"}));
}

// ---------------------------------------------------------------- P89C51Uxx

void UxxSetup(Stream& s) {
  // No supply levels are set here: this module sets them in Init, with 12000 for VPP. The set-up
  // does not route VPP either; pin 31 is just driven high, and Read, Blank and Verify work that
  // way. Operations that program or erase route VPP themselves afterwards.
  s.VccOff().Gnd(20).AllPins(0).Release(18).Clock(19).Bus(7).VccOn(40);
  Mode(s, "0000").High(9).Low(29).High(31);
  At(s, 0).High(30).High(13).Low(28).Flush();
}
void UxxIdentify(Stream& s) {
  s.Do(UxxSetup);
  Mode(s, "1111").Low(13);
  At(s, 0).Read256().High(28).High(13);
}
// A byte: two program-pulse widths.
void UxxByte(Stream& s, uint8_t value) { s.BusPut(value).Low(30).Put("CmdWaitPulse").Put("CmdWaitPulse").High(30); }

using P89C51UxxTest = P89C51Test;

// Row 4 is the last without a configuration and row 5 the first with one, so the two calls stand
// on either side of the limit. The defaults in the script, 0FF and 0FC, have to arrive in
// optionRecord[64] and [65], the words that WriteConfig later sends.
TEST_F(P89C51UxxTest, RowsUpToFourShowNoConfigurationTheOthersShowItWithTheirOptionWords) {
  Select("PHI89C51 4", "P89C58U");
  EXPECT_EQ(DeviceOutWords()[0], 0x7FFFu);
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Security",
                                     "$DisTool:", "25,29,30,31,", "$Grid1:", "n=Lock(加锁),v=1,l=1,b=0",
                                     "n=SB(读加密),v=1,l=1,b=1", "n=MOVCL(禁止MOVC),v=1,l=1,b=2", "$end"}));
  EXPECT_FALSE(MainForm->ToolWriteCfg->Enabled());
  Select("PHI89C51 5", "P89C51RA+");
  EXPECT_EQ(DeviceOutWords()[0], 0x1FFFu);
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "25 Config", "24 Verify",
                                     "26 Security", "$DisTool:", "30,31,", "$Gridw:Option", "Status(复位设置)", "0FF",
                                     "Vect(复位矢量)", "0FC", "$Grid1:", "n=Lock(加锁),v=1,l=1,b=0",
                                     "n=SB(读加密),v=1,l=1,b=1", "n=MOVCL(禁止MOVC),v=1,l=1,b=2", "$end"}));
  EXPECT_TRUE(MainForm->ToolWriteCfg->Enabled());
  EXPECT_EQ(optionRecord[64], 0xFFu);
  EXPECT_EQ(optionRecord[65], 0xFCu);
  Init();
  EXPECT_TRACE(Trace(), Stream().Sent(LoadBitstream()).Gnd(20).VppLevel(12000).VccLevel(5000).Sent());
}

// The mode and the read levels are flushed before the power check, while P89C51New checks the
// power first and sets the mode afterwards. Bus mode 7 comes last, although the set-up has already
// chosen it.
TEST_F(P89C51UxxTest, ReadSetsTheModeFlushesThenChecksThePowerAndSetsBusMode7) {
  Select("PHI89C51 1", "P89C51U");
  EXPECT_EQ(Run(OpRead), 0);
  Stream s;
  s.Do(UxxSetup);
  Mode(s, "0000").High(31).High(30).Low(28).Low(13).Flush().PowerCheck().Bus(7);
  EXPECT_TRACE(Trace(), PagesThenOff(s, 0x0FFF));
}

TEST_F(P89C51UxxTest, EraseIsThreePulsesOfAboutOneSecondAfterOneProgressPoint) {
  Select("PHI89C51 1", "P89C51U");
  std::vector<int> positions;
  // The range is made much larger than the expected position, 0x0FFF / 3 = 1365, so that position
  // fits in the bar.
  DispRun1->ProgressBar1->SetMax(0xFFFF);
  // The callback runs at each strobe of pin 30 and so records how far the bar had got when that
  // pulse began.
  chip.onStrobe = [&](const ChipStrobe&) { positions.push_back(DispRun1->ProgressBar1->Position()); };
  errorFlag = 1;
  EXPECT_EQ(Run(OpErase), 1);  // Erase leaves the flag as it was
  Stream s;
  s.Do(UxxSetup).VppOn(31).PowerCheck();
  At(s, 0);
  for (int i = 0; i < 3; ++i) {
    // The mode is set again before each pulse, and a flush after it sends the rising edge of pin
    // 13 that ends LongErasePulse.
    Mode(s, "0001").Do(LongErasePulse);
    s.Flush();
  }
  s.SuppliesOff();
  EXPECT_TRACE(Trace(), s.Sent());
  const std::vector<ChipStrobe> erase = Programming(chip.strobes);
  ASSERT_EQ(erase.size(), 3u);
  EXPECT_EQ(erase[0].mode, ChipMode::Erase);
  // The first strobe is pin 30 driven low with every pin by the set-up.
  EXPECT_EQ(positions, (std::vector<int>{0, 0x0FFF / 3, 0x0FFF / 3, 0x0FFF / 3}));
}

TEST_F(P89C51UxxTest, BlankAndVerifyDrivePin14AfterBusMode7AndVerifyRaisesEaBeforeTheFlush) {
  Select("PHI89C51 1", "P89C51U");
  chip.memory[0x300] = 0x00;
  // The non-zero-length search stops in the block that holds 0x300, so the pages end at 0x3FF.
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x300);
  Stream s;
  s.Do(UxxSetup).Bus(7).Drive(14).Do(ReadPins).Flush().PowerCheck();
  EXPECT_TRACE(Trace(), PagesThenOff(s, 0x3FF));

  // Verify now gets the chip's own content, including the 0x00 at 0x300, so it passes and has to
  // clear the flag set on the next line.
  std::copy(chip.memory.begin(), chip.memory.begin() + 0x1000, codeBuffer);
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  Stream v;
  v.Do(UxxSetup).Bus(7).Drive(14).Do(ReadPins).High(31).Flush().PowerCheck();
  EXPECT_TRACE(Trace(), PagesThenOff(v, 0x0FFF));
}

// The device line has no # part, so the expected identification is 00,00,00, and a first byte of 0
// lets the chip pass.
TEST_F(P89C51UxxTest, WriteFlushesTheModeAndTheStrobeLevelsApartAndPulsesTwoWidthsPerByte) {
  Select("PHI89C51 1", "P89C51U");
  FillBuffer(codeBuffer, 0x1000);
  errorFlag = 0;
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  Stream s;
  s.Do(UxxSetup).Do(UxxIdentify).Bus(15);
  // VPP is routed only after the mode and the strobe levels have each been flushed, so the mode
  // pins are settled before the programming supply arrives.
  Mode(s, "0011").Flush().High(28).Low(13).Flush().VppOn(31).PowerCheck();
  At(s, 0);
  // Pin 13 stays low across the bytes here: UxxByte touches the bus and pin 30, while the
  // P89C51New pulse also moves pin 13.
  UxxByte(s, codeBuffer[0]);
  s.Port(0, 1);
  EXPECT_TRACE(Head(trace, s.Sent().size()), s.Sent());
  EXPECT_EQ(LogLines(), (Lines{"R=(15,c2,10)  S=(00,00,00)"}));
  EXPECT_EQ(std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 0x1000),
            std::vector<uint8_t>(codeBuffer, codeBuffer + 0x1000));
}

// The word ends in binary 1110, so address 0 is skipped and addresses 1 and 2 are pulsed. The
// address alone selects the security bit: no BusPut is expected, and the bus stays in mode 7 from
// the set-up.
TEST_F(P89C51UxxTest, LockPulsesEachSecurityBitAtItsAddressWithoutADataByte) {
  Select("PHI89C51 1", "P89C51U");
  optionRecord[0] = 0xFFFFFFFE;  // bits 1 and 2
  EXPECT_EQ(Run(OpLock), 0);
  Stream s;
  s.Do(UxxSetup).High(28).Low(13).VppOn(31).PowerCheck();
  for (int32_t address : {1, 2}) {
    // Mode 0110 is sent again for each address, inside the loop; the P89C51Rx2 Lock sends it once
    // for all.
    Mode(s, "0110");
    At(s, address).Low(30).Put("CmdWait50us").High(30).Flush();
  }
  s.SuppliesOff();
  EXPECT_TRACE(Trace(), s.Sent());
}

// The option word 0x1A5 does not fit in a byte, and the bus has to carry its low byte, 0xA5. The
// last strobe the chip saw must be the vector, 0x3C at address 1, which shows that the status byte
// went first.
TEST_F(P89C51UxxTest, ConfigErasesInMode1000ThenWritesTheStatusAndTheVector) {
  Select("PHI89C51 5", "P89C51RA+");
  optionRecord[64] = 0x1A5;  // the low byte is written
  optionRecord[65] = 0x3C;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  Stream s;
  s.Do(UxxSetup);
  ConfigWrite(s, UxxByte, 0xA5, 0x3C);
  s.SuppliesOff();
  EXPECT_TRACE(Trace(), s.Sent());
  EXPECT_EQ(chip.strobes.back(), (ChipStrobe{ChipMode::ConfigWrite, 1, 0x3C}));
}

// The chip answers the configuration mode with its one configByte, so the three logged values are
// alike. The test therefore proves the sequence and the storing into words 64 and 65, not which
// offset feeds which field.
TEST_F(P89C51UxxTest, ReadConfigLogsTheThreeBytesAndTakesStatusAndVector) {
  Select("PHI89C51 5", "P89C51RA+");
  chip.configByte = 0x5B;
  Run(OpReadConfig);
  EXPECT_TRACE(Trace(), Stream().Do(UxxSetup).Do(ConfigRead).Sent());
  EXPECT_EQ(LogLines(), (Lines{"Lock=5b,Stat=5b,Vect=5b"}));
  EXPECT_EQ(optionRecord[64], 0x5Bu);
  EXPECT_EQ(optionRecord[65], 0x5Bu);

  Run(OpReadId);
  EXPECT_TRACE(Trace(), Stream().Do(UxxIdentify).SuppliesOff().Sent());
  EXPECT_EQ(LogLines().back(), "厂家和型号的代码 = 15,c2,10");
}

// ---------------------------------------------------------------- P89C51Rx2

void Rx2Setup(Stream& s) {
  // The VPP level here is 5000, although Init set 4500; the set-up has the last word because it
  // runs at the start of the operations. VCC goes off and on again late in the sequence, after the
  // clock and bus mode are chosen.
  s.Gnd(20).VppLevel(5000).VccLevel(5000).Release(18).Release(19).Clock(19).Bus(7).VccOff().VccOn(40);
  Mode(s, "0000").High(29).High(9).High(31).Low(29);
  At(s, 0).High(30).High(13).Low(28).High(16).Flush();
}
// VCC is routed a second time although the set-up has just done so. Pin 19 is then driven and pin
// 18 released, and the set-up that follows in Rx2Enter undoes the drive on pin 19.
void Rx2Prepare(Stream& s) { s.Do(Rx2Setup).VccOn(40).Drive(19).Release(18); }
void Rx2Enter(Stream& s) { s.Do(Rx2Prepare).Do(Rx2Setup); }
void Rx2Identify(Stream& s) {
  // The whole entry is repeated here, so a Write, which starts with Rx2Enter of its own, runs
  // Rx2Setup four times before it programs.
  s.Do(Rx2Enter).Bus(7);
  Mode(s, "1111");
  At(s, 0).Low(13).Low(28).VppOn(31).Read256().High(28).High(13);
}
// One 100 us wait with pin 30 low; pin 13 is left as the caller set it.
void Rx2Byte(Stream& s, uint8_t value) { s.BusPut(value).Low(30).Put("CmdWait100us").High(30); }

// The script of the Rx2 modules: the operations with the configuration, the status
// byte and boot vector, the grid rows and the module's fourth row.
ScriptLines Rx2Script(const std::string& fourthRow) {
  // P89C51Rx2 and P89C51Rx2Xx share this script up to the fourth grid row, which is SC0 in one and
  // the 6/12 clock in the other. The status default is 00 here, against 0FF in P89C51Uxx.
  return {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "25 Config", "24 Verify", "26 Security", "$DisTool:", "30,31,",
          "$Gridw:Option", "Status(复位设置)", "00", "Vect(复位矢量)", "0FC", "$Grid1:", "n=Lock(加锁),v=1,l=1,b=0",
          "n=SB(读加密),v=1,l=1,b=1", "n=MOVCL(禁止MOVC),v=1,l=1,b=2", fourthRow, "$end"};
}

using P89C51Rx2Test = P89C51Test;

TEST_F(P89C51Rx2Test, DescribesTheSc0RowAndInitSetsVppAndVcc) {
  Select("PHI89RX2 1", "P89C51RA2");
  EXPECT_EQ(DeviceOutWords()[0], 0x1FFFu);
  EXPECT_EQ(Describe(), Rx2Script("n=SC0(复位地址),l=1,v=1,a=0,b=3,0=User,1=ISP"));
  Init();
  EXPECT_TRACE(Trace(), Stream().Sent(LoadBitstream()).Gnd(20).VppLevel(4500).VccLevel(5000).Sent());
}

// Bus mode 7 is sent after VPP is routed, the reverse of P89C51New, where the set-up routes VPP
// and the bus mode follows the mode pins.
TEST_F(P89C51Rx2Test, ReadChecksThePowerBeforeTheModeAndRoutesVppBeforeBusMode7) {
  Select("PHI89RX2 1", "P89C51RA2");
  EXPECT_EQ(Run(OpRead), 0);
  Stream s;
  s.Do(Rx2Enter).PowerCheck();
  Mode(s, "0000").High(30).Low(28).Low(13).VppOn(31).Bus(7);
  EXPECT_TRACE(Trace(), PagesThenOff(s, 0x1FFF));
}

TEST_F(P89C51Rx2Test, EraseIsFourPulsesWithTheProgressBetweenThem) {
  Select("PHI89RX2 1", "P89C51RA2");
  std::vector<int> positions;
  chip.onStrobe = [&](const ChipStrobe&) { positions.push_back(DispRun1->ProgressBar1->Position()); };
  Run(OpErase);
  Stream s;
  s.Do(Rx2Prepare).Do(Rx2Setup);
  At(s, 0).VppOn(31).PowerCheck();
  // One mode setting covers the four pulses, where P89C51Uxx repeats it for each.
  Mode(s, "0001");
  for (int i = 0; i < 4; ++i) s.Do(LongErasePulse);
  s.SuppliesOff();
  EXPECT_TRACE(Trace(), s.Sent());
  ASSERT_EQ(positions.size(), 4u);
  // With 0x1FFF = 8191 the steps are 2047, 4095 and 6141. The last is three times the truncated
  // quarter; multiplying before dividing would give 6143. The position at the first pulse is left
  // out of the comparison.
  EXPECT_EQ(std::vector<int>(positions.begin() + 1, positions.end()),
            (std::vector<int>{0x1FFF / 4, 0x1FFF / 2, 3 * (0x1FFF / 4)}));
}

TEST_F(P89C51Rx2Test, WriteSetsTheControlPinsAgainAndTheModeAfterThePowerCheck) {
  Select("PHI89RX2 1", "P89C51RA2");
  FillBuffer(codeBuffer, 0x2000);
  errorFlag = 0;
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  Stream s;
  // The control pins are set once more because the identification has just left the chip in its
  // own mode, with pins 28 and 13 high.
  s.Do(Rx2Enter).Do(Rx2Identify).Bus(15).High(9).Low(29).High(30).High(31);
  At(s, 0).High(28).Low(13).VppOn(31).PowerCheck();
  // Pins 28 and 13 get the same levels as before the power check, now together with the write mode
  // and in one flush ahead of the first byte.
  Mode(s, "0011").High(28).Low(13).Flush();
  At(s, 0);
  Rx2Byte(s, codeBuffer[0]);
  s.Port(0, 1);
  EXPECT_TRACE(Head(trace, s.Sent().size()), s.Sent());
  EXPECT_TRACE(Tail(trace, WriteEnd().size()), WriteEnd());
}

TEST_F(P89C51Rx2Test, BlankAndVerifyAsNewWithPin14DrivenAgain) {
  Select("PHI89RX2 1", "P89C51RA2");
  EXPECT_EQ(Run(OpBlank), 0);
  Stream s;
  s.Do(Rx2Enter).Bus(7).Drive(14).Do(ReadPins).VppOn(31).PowerCheck();
  EXPECT_TRACE(Trace(), PagesThenOff(s, 0x1FFF));
  std::fill(codeBuffer, codeBuffer + 0x2000, 0xFF);
  Run(OpVerify);
  // Verify has to send exactly what Blank sent, so the stream built above, pages and supplies
  // included, is compared again. A buffer of 0xFF matches the blank chip.
  EXPECT_TRACE(Trace(), s.Sent());
}

TEST_F(P89C51Rx2Test, LockSetsBusMode7BeforeTheSetUpAndChecksNoPower) {
  Select("PHI89RX2 1", "P89C51RA2");
  optionRecord[0] = 0xFFFFFFFB;  // bits 0 and 1 (and 3, which this module does not program in Lock)
  Run(OpLock);
  Stream s;
  // Bus mode 7 sits between the preparation and the set-up, and no PowerCheck appears anywhere in
  // this sequence.
  s.Do(Rx2Prepare).Bus(7).Do(Rx2Setup).VppOn(31).High(28).Low(13);
  Mode(s, "0110");
  for (int32_t address : {0, 1}) {
    At(s, address);
    // The security byte is written as data 0xFF with the ordinary byte pulse, in contrast to
    // P89C51Uxx, whose Lock puts nothing on the bus.
    Rx2Byte(s, 0xFF);
  }
  s.SuppliesOff();
  EXPECT_TRACE(Trace(), s.Sent());
}

TEST_F(P89C51Rx2Test, ConfigAddsTheSc0ByteWhenTheRowIsInStateZero) {
  Select("PHI89RX2 1", "P89C51RA2");
  optionRecord[64] = 0x00;
  optionRecord[65] = 0xFC;
  // The two words differ in bit 3 alone: the first has it set, the second ends in binary 0111 and
  // has it clear.
  for (uint32_t word : {0xFFFFFFFFu, 0xFFFFFFF7u}) {
    SCOPED_TRACE(word);
    optionRecord[0] = word;
    Run(OpWriteConfig);
    Stream s;
    s.Do(Rx2Enter);
    ConfigWrite(s, Rx2Byte, 0x00, 0xFC);
    if (word == 0xFFFFFFF7u) {
      // With bit 3 clear one more byte follows in the same session: 0x80 at address 1 in mode
      // 1101. It has to come before the supplies go off, which is why ConfigWrite leaves them on.
      Mode(s, "1101");
      At(s, 1);
      Rx2Byte(s, 0x80);
    }
    s.SuppliesOff();
    EXPECT_TRACE(Trace(), s.Sent());
  }
}

// A single Rx2Setup is expected for ReadConfig, whereas ReadId below goes through the whole
// Rx2Enter. The four fields print the same 02 because the chip has one configByte for them.
TEST_F(P89C51Rx2Test, ReadConfigLogsFourBytesWithoutThePreparation) {
  Select("PHI89RX2 1", "P89C51RA2");
  chip.configByte = 0x02;
  Run(OpReadConfig);
  EXPECT_TRACE(Trace(), Stream().Do(Rx2Setup).Do(ConfigRead).Sent());
  EXPECT_EQ(LogLines(), (Lines{"Lock=02,Stat=02,Vect=02,Clock=02"}));

  Run(OpReadId);
  EXPECT_TRACE(Trace(), Stream().Do(Rx2Identify).SuppliesOff().Sent());
  EXPECT_EQ(LogLines().back(), "MFA = 15,c2,10");
}

// ---------------------------------------------------------------- P89C51Rx2Xx

void XxSetup(Stream& s) {
  // This set-up routes VPP itself: pin 31 goes high, VPP follows, then comes a 100 us wait, and
  // only after it does pin 29 go low. The levels are not set here but in Init, where VCC may come
  // from the device line.
  s.Gnd(20).Clock(19).Bus(7).Release(18).Release(19).VccOff().VccOn(40);
  At(s, 0).High(30).High(13).Low(28).High(16);
  Mode(s, "0000").High(29).High(9).High(31).VppOn(31).Put("CmdWait100us").Low(29).Flush();
}
void XxPrepare(Stream& s) { s.Do(XxSetup).VccOn(40).Drive(19).Release(18); }
void XxEnter(Stream& s) { s.Do(XxPrepare).Do(XxSetup); }
void XxIdentify(Stream& s) {
  // The entry is part of the identification, so ReadId needs nothing before it. Each byte comes
  // from the start of a block of its own, in the order 0x5000, 0x6000, 0x4000, which gives 15, C2,
  // 10.
  s.Do(XxEnter);
  Mode(s, "1111").Low(13).Low(28);
  At(s, 0x5000).Read256();
  At(s, 0x6000).Read256();
  At(s, 0x4000).Read256().High(28).High(13);
}
void XxByte(Stream& s, uint8_t value) { s.BusPut(value).Low(13).Low(30).Put("CmdWait100us").High(30).High(13); }
void XxErasePulse(Stream& s) {
  // Five long waits low and five high, with no flush inside the pulse, unlike LongErasePulse.
  s.High(28).Low(13).Low(30).Wait("CmdWaitLong", 5).High(30).Wait("CmdWaitLong", 5).High(13);
}

using P89C51Rx2XxTest = P89C51Test;

// vcc=3300 must reach Init as the VCC level, while the VPP level stays at 4500. Without that part
// of the line the other tests of this module do not look at Init.
TEST_F(P89C51Rx2XxTest, InitTakesVccFromTheDeviceLine) {
  Select("P89C51RX2XX 2 vcc=3300", "P89C51RB2HBA");
  EXPECT_EQ(DeviceOutWords()[0], 0x3FFFu);
  Init();
  EXPECT_TRACE(Trace(), Stream().Sent(LoadBitstream()).Gnd(20).VppLevel(4500).VccLevel(3300).Sent());
  EXPECT_EQ(Describe(), Rx2Script("n=6/12 Clock,v=1,l=1,b=3"));
}

// A good Read, Blank or Verify leaves VPP routed; a Blank that finds a byte that
// is not blank routes VPP, then VCC, off.
TEST_F(P89C51Rx2XxTest, ReadBlankAndVerifyLeaveVppRoutedWhenTheyPass) {
  Select("P89C51RX2XX 1", "P89C51RA2HBA");
  EXPECT_EQ(Run(OpRead), 0);
  Stream s;
  s.Do(XxEnter).PowerCheck();
  Mode(s, "0000").High(30).Low(28).Low(13);
  EXPECT_TRACE(Trace(), PagesThenVccOff(s, 0x1FFF));

  // The non-blank byte is the very last one, so this failing Blank reads the same pages as a
  // passing one. What tells the two traces apart is the ending, with VPP routed off before VCC.
  chip.memory[0x1FFF] = 0x00;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x1FFF);
  Stream b;
  // Blank drives pin 14 before the read levels; the Verify below does not, so the two streams
  // cannot be shared as they are for P89C51Rx2.
  b.Do(XxEnter).Drive(14).Do(ReadPins).PowerCheck();
  EXPECT_TRACE(Trace(), PagesThenOff(b, 0x1FFF));

  std::copy(chip.memory.begin(), chip.memory.begin() + 0x2000, codeBuffer);
  EXPECT_EQ(Run(OpVerify), 0);
  Stream v;
  v.Do(XxEnter).Do(ReadPins).PowerCheck();
  EXPECT_TRACE(Trace(), PagesThenVccOff(v, 0x1FFF));
}

TEST_F(P89C51Rx2XxTest, EraseIsOnePulseOfFiveLongWaitsEachWayInMode0111) {
  Select("P89C51RX2XX 1", "P89C51RA2HBA");
  Run(OpErase);
  Stream s;
  s.Do(XxEnter);
  At(s, 0).VppOn(31).PowerCheck();
  // Mode numbers do not carry over between modules: erase is 0111 here and 0001 in the other
  // three, while 0001 is this module's write mode.
  Mode(s, "0111").Do(XxErasePulse);
  s.SuppliesOff();
  EXPECT_TRACE(Trace(), s.Sent());
  // No filter is needed for the strobes, because XxSetup does not drive all pins low and so makes
  // no extra strobe on pin 30.
  ASSERT_EQ(chip.strobes.size(), 1u);
  EXPECT_EQ(chip.strobes[0].mode, ChipMode::Erase);
}

TEST_F(P89C51Rx2XxTest, WriteChecksTheIdentificationFromThreeBlocksThenWritesInMode0001) {
  Select("P89C51RX2XX 1 #15 C2 10", "P89C51RA2HBA");
  FillBuffer(codeBuffer, 0x2000);
  errorFlag = 0;
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  Stream s;
  s.Do(XxEnter).Do(XxIdentify).High(28).High(13).VppOn(31).PowerCheck();
  // Bus mode 15 and the release of pin 18 come after the power check and the write mode, not
  // before them as in the other modules' writes.
  Mode(s, "0001").Bus(15).Release(18);
  At(s, 0);
  XxByte(s, codeBuffer[0]);
  s.Port(0, 1);
  EXPECT_TRACE(Head(trace, s.Sent().size()), s.Sent());
  // The last block goes out, then the final flush sends nothing more.
  EXPECT_TRACE(Tail(trace, WriteEnd().size()), WriteEnd());
  EXPECT_EQ(LogLines(), (Lines{"R=(15,c2,10)  S=(15,c2,10)"}));
}

// Bits 0, 1 and 2 stand for 0x3000, 0x4000 and 0x5000. Bit 3 decides which operation programs the
// byte at 0x2000: Lock when it is set, WriteConfig when it is clear, so one of the two does it and
// not both.
TEST_F(P89C51Rx2XxTest, TheClockByteAt0x2000GoesWithLockInStateOneAndWithConfigInStateZero) {
  Select("P89C51RX2XX 1", "P89C51RA2HBA");
  optionRecord[64] = 0x00;
  optionRecord[65] = 0xFC;
  struct Case {
    uint32_t word;
    std::vector<int32_t> lockAddresses;
    std::vector<int32_t> configAddresses;
  };
  // 0xFFFFFFF2 ends in binary 0010: bit 1 leaves 0x4000 for Lock, and the clear bit 3 moves 0x2000
  // to the configuration.
  const Case cases[] = {
      {0xFFFFFFFF, {0x3000, 0x4000, 0x5000, 0x2000}, {0, 0x1000}},
      {0xFFFFFFF7, {0x3000, 0x4000, 0x5000}, {0, 0x1000, 0x2000}},
      {0xFFFFFFF2, {0x4000}, {0, 0x1000, 0x2000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    optionRecord[0] = c.word;
    chip.strobes.clear();
    Run(OpLock);
    std::vector<int32_t> addresses;
    for (const ChipStrobe& strobe : chip.strobes) addresses.push_back(strobe.address);
    EXPECT_EQ(addresses, c.lockAddresses);
    chip.strobes.clear();
    Run(OpWriteConfig);
    addresses.clear();
    // Counting starts at 1 because strobe 0 is the erase pulse in mode 1001. The condition also
    // holds for an empty list, so a run without strobes fails in the comparison instead of reading
    // out of range.
    for (size_t i = 1; i < chip.strobes.size(); ++i)
      addresses.push_back(chip.strobes[i].address);  // after the erase pulse
    EXPECT_EQ(addresses, c.configAddresses);
  }
  // The whole Lock with every bit.
  optionRecord[0] = 0xFFFFFFFF;
  Run(OpLock);
  Stream s;
  s.Do(XxEnter).VppOn(31).High(28).High(13);
  Mode(s, "0010");
  for (int32_t address : {0x3000, 0x4000, 0x5000, 0x2000}) {
    At(s, address);
    XxByte(s, 0xFF);
  }
  s.SuppliesOff();
  EXPECT_TRACE(Trace(), s.Sent());
  // The whole configuration with the clock row in state 0.
  optionRecord[0] = 0xFFFFFFF7;
  Run(OpWriteConfig);
  Stream w;
  // Unlike the Lock above, the configuration sets bus mode 15 and releases pin 18 before it routes
  // VPP.
  w.Do(XxEnter).Bus(15).Release(18).VppOn(31).High(28).High(13);
  Mode(w, "1001").Do(XxErasePulse);
  Mode(w, "0010");
  At(w, 0);
  XxByte(w, 0x00);
  At(w, 0x1000);
  XxByte(w, 0xFC);
  // The flush separates the two fixed bytes from the optional one at 0x2000, which stays in mode
  // 0010 and is written as 0xFF.
  w.Flush();
  At(w, 0x2000);
  XxByte(w, 0xFF);
  w.SuppliesOff();
  EXPECT_TRACE(Trace(), w.Sent());
}

TEST_F(P89C51Rx2XxTest, ReadConfigTakesByteZeroOfFourBlocksAndReadIdOfThree) {
  Select("P89C51RX2XX 1", "P89C51RA2HBA");
  // This value must not show up in the log: the module reads its configuration in mode 1111, where
  // the chip answers with the identification bytes, not with configByte.
  chip.configByte = 0x07;
  Run(OpReadConfig);
  Stream s;
  s.Do(XxSetup);
  Mode(s, "1111").High(30).Low(28).Low(13);
  // The blocks feed the log in reading order: 0 is Status, 0x1000 Vect, 0x2000 Config and 0x3000
  // Lock.
  for (int32_t address : {0, 0x1000, 0x2000, 0x3000}) At(s, address).Read256();
  s.SuppliesOff();
  EXPECT_TRACE(Trace(), s.Sent());
  // In mode 1111 the chip answers its identification bytes: 0x15 at 0, none elsewhere.
  EXPECT_EQ(LogLines(), (Lines{"Status=15,Vect=00,Config=00,Lock=00"}));
  EXPECT_EQ(optionRecord[64], 0x15u);
  EXPECT_EQ(optionRecord[65], 0x00u);

  Run(OpReadId);
  // ReadId takes only VCC off at the end, so the VPP routed by the set-up stays, as after a
  // passing Read.
  EXPECT_TRACE(Trace(), Stream().Do(XxIdentify).VccOff().Sent());
  EXPECT_EQ(LogLines().back(), "MFA = 15,c2,10");
}

// ---------------------------------------------------------------- member by member

// What differs from member to member: the first steps of the set-up, the pulse of
// a byte, the erase strobes, the addresses of the security bytes and where the
// identification comes from.
TEST_F(P89C51Test, EachModuleRunsItsOwnSetUpBytePulseEraseLockAndIdentification) {
  struct Member {
    const char* line;
    const char* name;
    Lines setupHead;  // the first lines of ReadConfig's (or ReadId's) set-up
    Lines byte;       // a byte of 0x5A and its pulse
    int eraseStrobes;
    Lines eraseLow;                      // what pin 30 low holds in the erase
    std::vector<int32_t> lockAddresses;  // every security row in state 1
  };
  // The expected lines are raw trace text, so the helpers appear expanded: VccOff is the setting
  // to 0, a flush, a 10 ms wait and another flush, and a VPP level goes to 0 first and then to its
  // value in hundreds, 5000 becoming 50. The second 0 in the first lockAddresses list is the clock
  // byte that P89C51New programs in mode 1010.
  const Member members[] = {
      {"PHI89NEW 1",
       "P89C51BP",
       TraceText(R"(
         CmdSetting SettingVccPin 0
         --- flush
         CmdWait10ms
         --- flush
         CmdSetting SettingGndPin 20
         --- flush
         CmdSetting SettingVppLevel 0)"),
       TraceText("BusPut 0x5A\nCmdPinLow 13\nCmdPinLow 30\nCmdWaitPulse\nCmdPinHigh 30\nCmdPinHigh 13"),
       1,
       Lines(2, "CmdWaitLong"),
       {0, 1, 2, 0}},
      {"PHI89C51 5",
       "P89C51RA+",
       TraceText(R"(
         CmdSetting SettingVccPin 0
         --- flush
         CmdWait10ms
         --- flush
         CmdSetting SettingGndPin 20
         --- flush
         CmdPinLow 1)"),
       TraceText("BusPut 0x5A\nCmdPinLow 30\nCmdWaitPulse\nCmdWaitPulse\nCmdPinHigh 30"),
       3,
       Join({Lines(50, "CmdWait10ms"), {"--- flush"}}),
       {0, 1, 2}},
      {"PHI89RX2 1",
       "P89C51RA2",
       TraceText(R"(
         CmdSetting SettingGndPin 20
         --- flush
         CmdSetting SettingVppLevel 0
         --- flush
         CmdWait10ms
         --- flush
         CmdSetting SettingVppLevel 50)"),
       TraceText("BusPut 0x5A\nCmdPinLow 30\nCmdWait100us\nCmdPinHigh 30"),
       4,
       Join({Lines(50, "CmdWait10ms"), {"--- flush"}}),
       {0, 1, 2}},
      {"P89C51RX2XX 1",
       "P89C51RA2HBA",
       TraceText(R"(
         CmdSetting SettingGndPin 20
         --- flush
         CmdSetting SettingClockPin 19
         --- flush
         CmdSetting SettingBusMode 7
         --- flush
         CmdSetting SettingPinRelease 18)"),
       TraceText("BusPut 0x5A\nCmdPinLow 13\nCmdPinLow 30\nCmdWait100us\nCmdPinHigh 30\nCmdPinHigh 13"),
       1,
       Lines(5, "CmdWaitLong"),
       {0x3000, 0x4000, 0x5000, 0x2000}},
  };
  for (const Member& m : members) {
    SCOPED_TRACE(m.line);
    Select(m.line, m.name);
    Run(OpReadId);
    EXPECT_EQ(Head(Trace(), m.setupHead.size()), m.setupHead);
    EXPECT_EQ(std::vector<uint8_t>(chipId, chipId + 3), (std::vector<uint8_t>{0x15, 0xC2, 0x10}));

    // The device lines carry no expected identification, so the Write passes the check; address 0
    // is programmed first, and its 0x5A marks where the byte sequence begins in the trace.
    codeBuffer[0] = 0x5A;
    Run(OpWrite);
    const Lines write = Trace();
    const auto first = std::find(write.begin(), write.end(), "BusPut 0x5A");
    ASSERT_NE(first, write.end());
    EXPECT_EQ(Lines(first, first + static_cast<std::ptrdiff_t>(m.byte.size())), m.byte);

    chip.strobes.clear();
    Run(OpErase);
    // Programming drops the strobes that the set-ups of P89C51New and P89C51Uxx cause by driving
    // all pins low; counting them would spoil the comparison.
    EXPECT_EQ(static_cast<int>(Programming(chip.strobes).size()), m.eraseStrobes);
    const Lines erase = Trace();
    // Pin 13 low directly followed by pin 30 low marks the start of an erase pulse in each of the
    // four modules. The two lines are skipped below, so the comparison begins with what happens
    // while pin 30 is held low.
    const Lines pulse = {"CmdPinLow 13", "CmdPinLow 30"};
    const auto low = std::search(erase.begin(), erase.end(), pulse.begin(), pulse.end());
    ASSERT_NE(low, erase.end());
    EXPECT_EQ(Lines(low + 2, low + 2 + static_cast<std::ptrdiff_t>(m.eraseLow.size())), m.eraseLow);

    optionRecord[0] = 0xFFFFFFFF;
    chip.strobes.clear();
    Run(OpLock);
    std::vector<int32_t> addresses;
    for (const ChipStrobe& strobe : Programming(chip.strobes)) addresses.push_back(strobe.address);
    EXPECT_EQ(addresses, m.lockAddresses);
  }
}

// A chip that fails the identification check before Write: the comparison line,
// then VPP and VCC routed off in that order (as ReadId does), errorFlag 1 and
// nothing programmed; the supplies the check routed do not stay on the chip.
TEST_F(P89C51Test, ARejectedChipHasItsSuppliesSwitchedOffBeforeWriteEnds) {
  struct Member {
    const char* line;
    const char* name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*opening)(Stream& s);  // what the Write sends up to its identification
  };
  // The wrong byte is the third for the first two modules, the second for P89C51Rx2 and the first
  // for P89C51Rx2Xx, so each position is seen to cause a refusal.
  const Member members[] = {
      {"PHI89NEW 1 #15 C2 11", "P89C51BP", [](Stream& s) { s.Do(NewEnter).Do(NewIdentify); }},
      {"PHI89C51 1 #15 C2 11", "P89C51U", [](Stream& s) { s.Do(UxxSetup).Do(UxxIdentify); }},
      {"PHI89RX2 1 #15 C3 10", "P89C51RA2", [](Stream& s) { s.Do(Rx2Enter).Do(Rx2Identify); }},
      {"P89C51RX2XX 1 #16 C2 10", "P89C51RA2HBA", [](Stream& s) { s.Do(XxEnter).Do(XxIdentify); }},
  };
  for (const Member& m : members) {
    SCOPED_TRACE(m.line);
    Select(m.line, m.name);
    FillBuffer(codeBuffer, 0x2000);
    std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
    chip.strobes.clear();
    ClearLogAndFlag();
    EXPECT_EQ(Run(OpWrite), 1);
    // SuppliesOff follows the identification directly: no power check, write mode or bus byte may
    // come between them.
    EXPECT_TRACE(Trace(), Stream().Do(m.opening).SuppliesOff().Sent());
    // These two look at the pins of the model itself, so they hold whatever the trace says about
    // the order of the commands.
    EXPECT_TRUE(model.VppPins().empty());
    EXPECT_TRUE(model.VccPins().empty());
    ASSERT_EQ(LogLines().size(), 1u);
    EXPECT_EQ(LogLines()[0].rfind("R=(15,c2,10)  S=(", 0), 0u) << LogLines()[0];
    EXPECT_TRUE(Programming(chip.strobes).empty());
    EXPECT_EQ(chip.memory[0], 0xFF);
  }
}

// ---------------------------------------------------------------- Go

class P89C51UxxGoTest : public P89C51Test {
 protected:
  void SetUp() override {
    P89C51Test::SetUp();
    pinCheckEnabled = 0;
    // The chip starts full of zeros, so the Blank step can pass only if the Erase before it
    // worked.
    std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
    FillBuffer(codeBuffer, 0x1000);
    Select("PHI89C51 1 #15 C2 10", "P89C51U");
    ASSERT_EQ(moduleEntry, &P89C51UxxCommand);
    // Erase, Blank, Write and Verify; not Security.
    ASSERT_EQ(MainForm->CheckListBox1->ItemCount(), 5);
    // Index 4 is Security, the last of the five items; with it unchecked the run ends after
    // Verify.
    MainForm->CheckListBox1->SetChecked(4, false);
    MainForm->RichEdit2->Clear();
  }
};

TEST_F(P89C51UxxGoTest, EraseBlankWriteVerifyComplete) {
  MainForm->ButtonGo->Click();
  const Lines log = LogLines();
  // One start line, one identification line from Write and one completion line: steps that pass
  // add nothing else to the log.
  ASSERT_EQ(log.size(), 3u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[0], "Start go...");
  EXPECT_EQ(log[1], "R=(15,c2,10)  S=(15,c2,10)");
  EXPECT_EQ(log[2].rfind("Complete,  the work expend ", 0), 0u) << log[2];
  EXPECT_EQ(errorFlag, 0);
  EXPECT_EQ(completedCount, 1);
  EXPECT_EQ(std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 0x1000),
            std::vector<uint8_t>(codeBuffer, codeBuffer + 0x1000));
  // Blank and Verify read every page; Write reads the identification.
  EXPECT_EQ(Count(Trace(), "--- read 256"), 16 + 1 + 16);
}

TEST_F(P89C51UxxGoTest, AByteThatDoesNotVerifyEndsTheRunWithItsAddress) {
  // The hook decides what the chip stores for a programmed byte: at 0x2AB bit 7 is inverted,
  // elsewhere the value is kept. Erase and Blank still pass, and the fault first shows in Verify.
  chip.programmed = [](int32_t address, uint8_t value) {
    return static_cast<uint8_t>(address == 0x2AB ? value ^ 0x80 : value);
  };
  MainForm->ButtonGo->Click();
  char expected[64];
  // The address is printed with five digits, and the value in brackets is what the chip holds, the
  // buffer byte with bit 7 inverted. A run that ends this way must not raise completedCount.
  std::snprintf(expected, sizeof expected, "Verify...Error at:002AB:(%02X)", codeBuffer[0x2AB] ^ 0x80);
  EXPECT_EQ(LogLines().back(), expected);
  EXPECT_EQ(completedCount, 0);
}

}  // namespace
