// The SST89 modules: Sst89C5x ("SST89C5X"), Sst89E554 ("SST89E554") and Sst89E564
// ("SST89E564", "P89V51RD2") on the 40-pin design. Traces are written from their
// sequences, step by step.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/main_form.h"
#include "link/protocol/programmer_state.h"
#include "modules/mcs51/mcs51_module_test.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/stream_trace.h"

namespace {

using namespace mcs51test;
using qeltest::ChipMode;
using qeltest::ChipStrobe;
using qeltest::ParallelChip40;

// P3.3 released, then P3.7, P3.6, P2.7 and P2.6.
Stream& Mode(Stream& s, const std::string& levels) { return s.Release(13).Levels({17, 16, 28, 27}, levels); }

// A byte: on the bus, pin 30 pulsed, 100 us.
void ProgramByte(Stream& s, uint8_t value) { s.BusPut(value).Low(30).High(30).Put("CmdWait100us"); }

// The identification read at `address` (0x30, or 0 in Sst89E564).
void ReadIdAt(Stream& s, int32_t address) {
  // Pin 9 is pulsed and pins 31 and 30 are high before pin 29 goes low, and the 100 us wait comes
  // before any mode level. The order matters because the traces are compared line by line.
  s.High(29).Low(9).High(9).High(31).High(30).Low(29).Put("CmdWait100us");
  Mode(s, "LLLL");
  // A whole 256-byte block is fetched although the log shows just two bytes of it. With address 0
  // the same block also covers 0x30, 0x31, 0x60 and 0x61.
  At(s, address).Flush().Read256();
}
// These two wrappers fix the address so that the read has the plain Stream& signature that Do and
// the readId parameter of StepFF take.
void ReadId30(Stream& s) { ReadIdAt(s, 0x30); }
void ReadId0(Stream& s) { ReadIdAt(s, 0); }

void C5xSetup(Stream& s) {
  // AllPins(0) also drives pin 30 low, so a count of the low pulses on pin 30 over a whole
  // operation starts at one, before any byte is programmed.
  s.Bus(7).AllPins(0).Release(18).Release(13).Clock(19).VccOn(40).Low(9).High(31).High(30).High(9);
}
void E554Setup(Stream& s) { s.DriversOff().Do(C5xSetup); }
void E564Setup(Stream& s) {
  // Unlike C5xSetup, this one does not release pin 18, drives pin 40 low before VCC is routed to
  // it, and raises pin 29 early to pull it low at the end.
  s.Bus(7).AllPins(0).Release(13).High(29).Clock(19).Low(40).VccOn(40).Low(9).High(31).High(30).High(9).Low(29);
  // The set-up carries its own identification read. Tests that follow it with Do(ReadId0)
  // therefore expect two reads in a row: this one and the operation's own.
  s.Do(ReadId0);
}

// A step of 0xFF after the identification read: its mode, its address when it has one.
void StepFF(Stream& s, void (*readId)(Stream&), const std::string& levels, int32_t address = -1) {
  // The identification is read again before each step, so a sequence of five steps holds five such
  // reads. The mode has to be set after it, since the read leaves the mode pins at LLLL.
  s.Do(readId);
  Mode(s, levels);
  // The default of -1 means that no address is sent at all. Address 0 is a real one, hence the
  // test for >= 0.
  if (address >= 0) At(s, address);
  ProgramByte(s, 0xFF);
}

// The block reads from `from` to `to` (exclusive), at their chip addresses.
void Blocks(Stream& s, int32_t from, int32_t to) {
  // Buffer offsets from 0x10000 on wrap to the chip address inside the bank: 0x10000 is sent as
  // 0x0000 and 0x11F00 as 0x1F00. The bank itself is not visible here; the caller adds the step
  // that selects it.
  for (int32_t block = from; block < to; block += 256) At(s, block & 0xFFFF).Read256();
}

// Fixture shared by the three module families through the aliases further down. It puts one
// simulated 40-pin chip on the model, and the tests change its memory and signature before running
// an operation.
class Sst89Test : public Mcs51ModuleTest {
 protected:
  void SetUp() override {
    Mcs51ModuleTest::SetUp();
    // 0x30 and 0x31 are the bytes logged as "MFA = bf,91"; 0x60 and 0x61 are the configuration
    // bytes that Read Config of Sst89E564 logs.
    chip.signature = {{0x30, 0xBF}, {0x31, 0x91}, {0x60, 0x08}, {0x61, 0x02}};
  }
  // What the block reads of an operation visited, in order.
  std::vector<int32_t> BlockAddresses(const Lines& trace) const {
    // Rebuilds addresses from the trace: the last address seen is kept and is recorded whenever a
    // 256-byte reply arrives. The identification read is a block read too, so it appears in the
    // result, and a bank number does not, because only 16 address bits are on the pins.
    std::vector<int32_t> blocks;
    int32_t address = 0;
    for (size_t i = 0; i < trace.size(); ++i) {
      if (trace[i] == "CmdReply256") blocks.push_back(address);
      if (trace[i].rfind("CmdPort0 ", 0) == 0) {
        address = std::stoi(trace[i].substr(9), nullptr, 16);
        // The eight lines after CmdPort0 are taken as the pins of address bits 8 to 15, lowest
        // first. For 0xF000 the low byte gives 0x00, the first four lines are low and the last
        // four high, which adds 0x1000 to 0x8000. The bound on i keeps a trace that ends early
        // from being read past its end.
        for (int bit = 0; bit < 8 && i + 1 + bit < trace.size(); ++bit) {
          const std::string& pin = trace[i + 1 + bit];
          if (pin.rfind("CmdPinHigh ", 0) == 0) address |= 1 << (8 + bit);
        }
      }
    }
    return blocks;
  }
  // The chip has 64 KiB, so reads of either bank of Sst89E564 are answered from the same memory.
  ParallelChip40 chip{model, ParallelChip40::Sst89Layout(), 0x10000};
};

// ---------------------------------------------------------------- Sst89C5x

using Sst89C5xTest = Sst89Test;

TEST_F(Sst89C5xTest, DescribesBlockOneAsTheDataWindowAndInitSetsTheLevels) {
  Select("SST89C5X 1", "SST89C54");
  // The first three words describe the two blocks: block 0 ends at 0x3FFF, and block 1 starts at
  // 0xF000 with 4096 bytes, so it ends at 0xFFFF.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x3FFF, 0xF000, 4096, 8, 0, 20, 0xFFFFFFFF, 0x1FF}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Security",
                                     "$DisTool:", "25,29,30,31,", "$Grid1:", "n=SB1(加密位1),l=1,v=1,a=0,b=0",
                                     "n=SB2(加密位2),l=1,v=1,a=0,b=1", "n=SB3(加密位3),l=1,v=1,a=0,b=2",
                                     "n=RB0,l=1,v=0,a=0,b=3", "n=RB1,l=1,v=0,a=0,b=4", "$end"}));
  Init();
  Stream s;
  // VCC is set twice in this module's Init; the other two families set it once.
  s.Sent(LoadBitstream()).Gnd(20).VppLevel(0).VccLevel(5000).VccLevel(5000);
  EXPECT_TRACE(Trace(), s.Sent());
}

// SST89C54: 0x0000-0x3FFF, then 0xF000-0xFFFF; the buffer between stays as it was.
TEST_F(Sst89C5xTest, ReadJumpsFromTheEndOfBlockZeroToBlockOne) {
  Select("SST89C5X 1", "SST89C54");
  std::fill(codeBuffer, codeBuffer + 0x10000, 0x5C);
  // Each page holds its own high address byte, so a page stored at the wrong offset shows up in
  // the checks below: 0x3FFF must read 0x3F and 0xF000 must read 0xF0.
  for (int32_t i = 0; i < 0x10000; ++i) chip.memory[i] = static_cast<uint8_t>(i >> 8);
  EXPECT_EQ(Run(OpRead), 0);
  Stream s;
  s.Do(C5xSetup).Do(ReadId30);
  Mode(s, "HHLL");
  At(s, 0).PowerCheck();
  Blocks(s, 0, 0x4000);
  Blocks(s, 0xF000, 0x10000);
  s.SuppliesOff();
  EXPECT_TRACE(Trace(), s.Sent());
  EXPECT_EQ(codeBuffer[0x3FFF], 0x3F);
  EXPECT_EQ(codeBuffer[0xF000], 0xF0);
  EXPECT_TRUE(std::all_of(codeBuffer + 0x4000, codeBuffer + 0xF000, [](uint8_t b) { return b == 0x5C; }));
}

TEST_F(Sst89C5xTest, BlankAndVerifyStopAtTheFirstDifferenceInEitherBlock) {
  Select("SST89C5X 2", "SST89C58");
  chip.memory[0xF123] = 0x00;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0xF123);
  Stream s;
  s.Do(C5xSetup).Do(ReadId30);
  Mode(s, "HHLL");
  At(s, 0).PowerCheck();
  Blocks(s, 0, 0x8000);
  // The byte at 0xF123 lies in the block at 0xF100, which is read whole before the comparison
  // fails. The exclusive end is therefore 0xF200, and the pages above it are never requested.
  Blocks(s, 0xF000, 0xF200);
  s.SuppliesOff();
  EXPECT_TRACE(Trace(), s.Sent());

  std::fill(codeBuffer, codeBuffer + 0x10000, 0xFF);
  // The difference is in the last byte of block 0, so Verify has to stop without jumping to
  // 0xF000. The zero still in the chip at 0xF123 is not reached.
  codeBuffer[0x7FFF] = 0x12;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x7FFF);
  Stream v;
  // Verify sends the bus mode once more ahead of the set-up, and after a difference it ends with
  // VCC off alone, where Blank switched off both supplies.
  v.Bus(7).Do(C5xSetup).Do(ReadId30);
  Mode(v, "HHLL");
  At(v, 0).PowerCheck();
  Blocks(v, 0, 0x8000);
  v.VccOff();
  EXPECT_TRACE(Trace(), v.Sent());
}

TEST_F(Sst89C5xTest, WriteRoutesVppAndProgramsEveryByteOfBothBlocks) {
  Select("SST89C5X 1", "SST89C54");
  FillBuffer(codeBuffer, 0x10000);
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  Stream s;
  s.Do(C5xSetup).Do(ReadId30);
  Mode(s, "HHHL").Bus(15).Release(13);
  At(s, 0).VppOn(31).PowerCheck();
  // The address is sent twice: once before VPP and the power check, and again right before the
  // first byte. From then on only the parts that change are sent, as the Port(0, 1) below shows
  // for address 1.
  At(s, 0);
  ProgramByte(s, codeBuffer[0]);
  s.Port(0, 1);
  EXPECT_TRACE(Head(trace, s.Sent().size()), s.Sent());
  // One pulse per byte of both blocks: 16384 + 4096, plus one from the set-up, is 20481. A byte
  // skipped or programmed in the gap would change the count.
  EXPECT_EQ(Count(trace, "CmdPinLow 30"), 1 + 0x4000 + 0x1000);  // the set-up drives every pin low too
  EXPECT_TRACE(Tail(trace, WriteEnd().size()), WriteEnd());
  EXPECT_EQ(chip.memory[0x3FFF], codeBuffer[0x3FFF]);
  EXPECT_EQ(chip.memory[0xF0A0], codeBuffer[0xF0A0]);
  // 0x4000 is the first address of the gap between the blocks and must stay unprogrammed.
  EXPECT_EQ(chip.memory[0x4000], 0xFF);
}

TEST_F(Sst89C5xTest, EraseChecksThePowerBeforeTheIdentification) {
  Select("SST89C5X 1", "SST89C54");
  Run(OpErase);
  Stream s;
  s.Do(C5xSetup).PowerCheck().Do(ReadId30);
  Mode(s, "LLLH").Low(30).High(30).Put("CmdWait10ms").Wait("CmdWaitLong", 2).SuppliesOff();
  EXPECT_TRACE(Trace(), s.Sent());
}

TEST_F(Sst89C5xTest, SecurityProgramsFiveBitsEachAfterTheIdentification) {
  Select("SST89C5X 1", "SST89C54");
  optionRecord[0] = 0xFFFFFFFF;
  EXPECT_EQ(Run(OpLock), 0);
  Stream s;
  s.Do(C5xSetup).PowerCheck();
  // The steps follow option bits 0 to 4, which the grid names SB1, SB2, SB3, RB0 and RB1. They
  // differ only in the mode levels and send no address.
  for (const char* levels : {"HHHH", "LLHH", "LHLH", "HLLL", "HLLH"}) StepFF(s, ReadId30, levels);
  s.VccOff();
  EXPECT_TRACE(Trace(), s.Sent());
  // Every bit 0: the chip is only powered up and down.
  optionRecord[0] = 0xFFFFFFE0;
  Run(OpLock);
  Stream none;
  none.Do(C5xSetup).PowerCheck().VccOff();
  EXPECT_TRACE(Trace(), none.Sent());
}

TEST_F(Sst89C5xTest, ReadIdSwitchesVccOffBeforeLogging) {
  // The line gives 12 34 while the chip answers bf,91; that mismatch is what gives the log check
  // below its meaning.
  Select("SST89C5X 1 #12 34", "SST89C54");
  Run(OpReadId);
  Stream s;
  s.Do(C5xSetup).Do(ReadId30).VccOff();
  EXPECT_TRACE(Trace(), s.Sent());
  // The expected identification is not consulted.
  EXPECT_EQ(LogLines(), (Lines{"MFA = bf,91"}));
}

// ---------------------------------------------------------------- Sst89E554

using Sst89E554Test = Sst89Test;

TEST_F(Sst89E554Test, RowZeroIsAChipAndTheDataWindowIsItsSecondBlock) {
  Select("SST89E554 0", "SST89E51RD");
  // Block 0 ends at 0x0FFF and the second block is 0xE000 plus 8192 bytes, again up to 0xFFFF.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x0FFF, 0xE000, 8192, 8, 0, 20, 0xFFFFFFFF, 0x1FF}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "25 Config", "23 Write", "24 Verify", "26 Secu",
                                     "$DisTool:", "29,30,31,", "$Grid1:", "n=SB1(加密位1),l=1,v=1,a=0,b=0",
                                     "n=SB2(加密位2),l=1,v=1,a=0,b=1", "n=SB3(加密位3),l=1,v=1,a=0,b=2",
                                     "n=SC0 (User/ISP),l=1,v=1,a=0,b=3", "n=SC1 (User/ISP),l=1,v=1,a=0,b=4",
                                     "n=Clock,l=1,v=0,a=0,b=5,0=12 Clock,1=6 Clock", "$end"}));
  Init();
  Stream s;
  s.Sent(LoadBitstream()).Gnd(20).VppLevel(0).VccLevel(5000);
  EXPECT_TRACE(Trace(), s.Sent());
  Select("SST89E554 6", "SST89V564RD");
  EXPECT_EQ(DeviceOutWords()[0], 0xFFFFu);
  EXPECT_EQ(DeviceOutWords()[1], 0x8000u);
}

// A row whose block 0 ends at 0xFFFF never jumps: block 1 at 0x8000 is read as
// part of block 0.
TEST_F(Sst89E554Test, ARowWithA64KiBBlockZeroWalksItWhole) {
  Select("SST89E554 4", "SST89E564RD");
  EXPECT_EQ(Run(OpRead), 0);
  std::vector<int32_t> expected;
  // 256 block addresses, 0x0000 to 0xFF00, each once and in order. A jump to the second block
  // would show as a repeated or missing address.
  for (int32_t block = 0; block < 0x10000; block += 256) expected.push_back(block);
  std::vector<int32_t> got = BlockAddresses(Trace());
  ASSERT_FALSE(got.empty());
  got.erase(got.begin());  // the identification read
  EXPECT_EQ(got, expected);
}

TEST_F(Sst89E554Test, ReadBlankVerifyAndSecurityDisableThePinDriversFirst) {
  Select("SST89E554 0", "SST89E51RD");
  // Read, Blank and Verify share this sequence up to the switching off. Blank of an empty chip
  // gives exactly the trace of Read, so r serves for both; Verify has one more bus mode line in
  // front.
  auto readMode = [](Stream& s) {
    s.Do(E554Setup).Do(ReadId30);
    Mode(s, "HHLL");
    At(s, 0).PowerCheck();
    Blocks(s, 0, 0x1000);
    Blocks(s, 0xE000, 0x10000);
  };
  EXPECT_EQ(Run(OpRead), 0);
  Stream r;
  readMode(r);
  r.SuppliesOff();
  EXPECT_TRACE(Trace(), r.Sent());
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), r.Sent());
  std::fill(codeBuffer, codeBuffer + 0x10000, 0xFF);
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  Stream v;
  v.Bus(7);
  readMode(v);
  v.SuppliesOff();
  EXPECT_TRACE(Trace(), v.Sent());

  optionRecord[0] = 0xFFFFFFFF;
  Run(OpLock);
  Stream l;
  l.Do(E554Setup).PowerCheck();
  // All option bits are 1, yet only bits 0 to 2 give a step here. Bits 3 to 5 belong to the Config
  // operation.
  for (const char* levels : {"HHHH", "LLHH", "LHLH"}) StepFF(l, ReadId30, levels);
  l.VccOff();
  EXPECT_TRACE(Trace(), l.Sent());
}

TEST_F(Sst89E554Test, WriteSetsVccAgainRoutesNoVppAndEraseTurnsTheTestPinOffWhenThePowerIsWeak) {
  Select("SST89E554 0", "SST89E51RD");
  FillBuffer(codeBuffer, 0x10000);
  EXPECT_EQ(Run(OpWrite), 0);
  Stream s;
  // VCC is set again between the set-up and the identification, which Read, Blank and Verify do
  // not do. Erase below does the same, but checks the power before it reads the identification.
  s.Do(E554Setup).VccLevel(5000).Do(ReadId30);
  Mode(s, "HHHL").Bus(15).Release(13);
  At(s, 0).PowerCheck();
  At(s, 0);
  ProgramByte(s, codeBuffer[0]);
  EXPECT_TRACE(Head(Trace(), s.Sent().size()), s.Sent());

  EXPECT_EQ(Run(OpErase), 0);
  Stream e;
  e.Do(E554Setup).VccLevel(5000).PowerCheck().Do(ReadId30);
  Mode(e, "LLLH").Low(30).High(30).Put("CmdWait10ms").Wait("CmdWaitLong", 2).VccOff();
  EXPECT_TRACE(Trace(), e.Sent());

  // With the power bad, Erase must return 1 before the identification read and the erase pulse.
  // The check is written out: ten waits of 10 ms, then the status read.
  model.SetPowerGood(false);
  EXPECT_EQ(Run(OpErase), 1);
  Stream weak;
  weak.Do(E554Setup).VccLevel(5000);
  for (int i = 0; i < 10; ++i) weak.Put("CmdWait10ms");
  weak.Flush().Setting("SettingPowerStatus", 0).Read64().SuppliesOff();
  // SetVppTestPin(0): VPP to 12 V through 0 V, the setting.
  weak.VppLevel(12000).Setting("SettingVppTestPin", 0).Put("CmdWait10ms").Flush();
  EXPECT_TRACE(Trace(), weak.Sent());
}

TEST_F(Sst89E554Test, ConfigWritesSc0Sc1AndTheClockEachAfterTheIdentification) {
  Select("SST89E554 0", "SST89E51RD");
  optionRecord[0] = 0xFFFFFFF8;  // bits 3, 4, 5 (and not the security bits)
  EXPECT_EQ(Run(OpWriteConfig), 0);
  Stream s;
  s.Do(E554Setup).PowerCheck();
  // Bit 3 goes to 0x5A00 and bit 4 to 0xAA00 in the same mode; bit 5, the clock, goes to 0x5500 in
  // mode HLLL.
  StepFF(s, ReadId30, "HLLH", 0x5A00);
  StepFF(s, ReadId30, "HLLH", 0xAA00);
  StepFF(s, ReadId30, "HLLL", 0x5500);
  s.VccOff();
  EXPECT_TRACE(Trace(), s.Sent());

  optionRecord[0] = 0xFFFFFFEF;  // bit 4 in state 0
  Run(OpWriteConfig);
  std::vector<int32_t> addresses;
  // The strobes of both runs are still in the list: three from the run with bits 3 to 5 set, then
  // two from the run in which bit 4 is 0 and 0xAA00 is left out. Both configuration modes are
  // collected because the clock step uses other levels than SC0 and SC1.
  for (const ChipStrobe& strobe : chip.strobes) {
    if (strobe.mode == ChipMode::ConfigWrite || strobe.mode == ChipMode::ConfigRead)
      addresses.push_back(strobe.address);
  }
  EXPECT_EQ(addresses, (std::vector<int32_t>{0x5A00, 0xAA00, 0x5500, 0x5A00, 0x5500}));

  Run(OpReadId);
  Stream id;
  id.Do(E554Setup).Do(ReadId30).VccOff();
  EXPECT_TRACE(Trace(), id.Sent());
  EXPECT_EQ(LogLines(), (Lines{"MFA = bf,91"}));
}

// ---------------------------------------------------------------- Sst89E564

using Sst89E564Test = Sst89Test;

TEST_F(Sst89E564Test, DescribesTheBootBlockAt0x10000AndInitSetsVppFromTheRow) {
  Select("SST89E564 1", "SST89C54(BOOT)");
  // The second block starts at 0x10000, beyond the 16 address bits, so its 8192 bytes sit at
  // 0x10000-0x11FFF in the buffer and are reached through bank 1.
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x3FFF, 0x10000, 8192, 8, 0, 20, 0xFFFFFFFF, 0x1FF}));
  EXPECT_EQ(Describe(),
            (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "25 Config", "26 Secu", "$DisTool:", "30,31,",
                         "$Grid1:", "n=SB1(加密位1),l=1,v=1,a=0,b=0", "n=SB2(加密位2),l=1,v=1,a=0,b=1",
                         "n=SB3(加密位3),l=1,v=1,a=0,b=2", "n=SC0(复位地址),l=1,v=1,a=0,b=3,0=ISP,1=User",
                         "n=Clock(时钟数),l=1,v=0,a=0,b=4,0=12 Clock,1=6 Clock", "$end"}));
  Init();
  Stream s;
  s.Sent(LoadBitstream()).Gnd(20).VppLevel(5000).VccLevel(5000);
  EXPECT_TRACE(Trace(), s.Sent());
  // VCC 4.2 V on the qel7730.
  modelCode = ModelQel7730;
  Init();
  Stream q;
  q.Sent(LoadBitstream()).Gnd(20).VppLevel(5000).VccLevel(4200);
  EXPECT_TRACE(Trace(), q.Sent());
  // modelCode is not local to the test, so it is put back here.
  modelCode = ModelQel7720;
}

TEST_F(Sst89E564Test, EverySetUpReadsTheIdentificationAndWarnsAboutAnotherMaker) {
  Select("P89V51RD2 4", "SST89E564RD(BOOT)");
  Run(OpReadId);
  Stream s;
  s.Do(E564Setup).Do(ReadId0).VccOff();
  EXPECT_TRACE(Trace(), s.Sent());
  EXPECT_EQ(LogLines(), (Lines{"MFA = bf,91"}));
  // A first byte other than 0xBF adds the warning, but the operation goes on, logs the bytes read
  // and still returns 0.
  chip.signature[0x30] = 0x15;
  MainForm->RichEdit2->Clear();
  errorFlag = 1;
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_EQ(LogLines(), (Lines{"Warning: Chip error!", "MFA = 15,91"}));
}

TEST_F(Sst89E564Test, ReadSelectsBankZeroThenBankOneIntoTheBufferFrom0x10000) {
  Select("SST89E564 1", "SST89C54(BOOT)");
  for (int32_t i = 0; i < 0x10000; ++i) chip.memory[i] = static_cast<uint8_t>(i >> 8);
  EXPECT_EQ(Run(OpRead), 0);
  const Lines trace = Trace();
  Stream s;
  s.Do(E564Setup).Do(ReadId0);
  // A bank is selected by programming 0xFF in mode HLLH, at 0x5500 for bank 0 and at 0xA500 for
  // bank 1. The step leaves its own mode on the pins, so the read mode has to be set again after
  // each switch.
  StepFF(s, ReadId0, "HLLH", 0x5500);
  Mode(s, "HHLL");
  At(s, 0).PowerCheck();
  Blocks(s, 0, 0x10000);
  StepFF(s, ReadId0, "HLLH", 0xA500);
  Mode(s, "HHLL");
  Blocks(s, 0x10000, 0x12000);
  s.VccOff();
  EXPECT_TRACE(trace, s.Sent());
  // Chip addresses 0x0000-0x1FFF of bank 1 land at 0x10000-0x11FFF.
  EXPECT_EQ(codeBuffer[0x10000], 0x00);
  EXPECT_EQ(codeBuffer[0x11FFF], 0x1F);
  EXPECT_EQ(codeBuffer[0xFFFF], 0xFF);
}

TEST_F(Sst89E564Test, BlankSelectsNoBankBeforeBlockZeroAndVerifyDrivesVppLow) {
  Select("SST89E564 1", "SST89C54(BOOT)");
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  Stream s;
  s.Do(E564Setup).Do(ReadId0);
  // Blank goes straight to the read mode here, without the step at 0x5500 that Read and Verify
  // make; the step at 0xA500 for bank 1 remains.
  Mode(s, "HHLL");
  At(s, 0).PowerCheck();
  Blocks(s, 0, 0x10000);
  StepFF(s, ReadId0, "HLLH", 0xA500);
  Mode(s, "HHLL");
  Blocks(s, 0x10000, 0x12000);
  s.SuppliesOff();
  EXPECT_TRACE(Trace(), s.Sent());

  std::fill(codeBuffer, codeBuffer + 0x12000, 0xFF);
  // Offset 0x10005 is chip address 0x0005 of bank 1, in the first boot block, so Verify reads all
  // of bank 0, switches, and stops after a single block.
  codeBuffer[0x10005] = 0;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x10005);
  Stream v;
  v.Do(E564Setup).Do(ReadId0);
  StepFF(v, ReadId0, "HLLH", 0x5500);
  Mode(v, "HHLL");
  At(v, 0).Low(31).PowerCheck();
  Blocks(v, 0, 0x10000);
  StepFF(v, ReadId0, "HLLH", 0xA500);
  Mode(v, "HHLL");
  Blocks(v, 0x10000, 0x10100);
  v.VccOff();
  EXPECT_TRACE(Trace(), v.Sent());
}

TEST_F(Sst89E564Test, WriteProgramsBankZeroThenTheBootBlockInBankOne) {
  Select("SST89E564 1", "SST89C54(BOOT)");
  FillBuffer(codeBuffer, 0x12000);
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  Stream s;
  s.Do(E564Setup).Do(ReadId0);
  StepFF(s, ReadId0, "HLLH", 0x5500);
  // The bus mode and the release of pin 13 follow only the first selection of the write mode.
  // After the switch to bank 1 the mode levels are set without them.
  Mode(s, "HHHL").Bus(15).Release(13);
  At(s, 0).PowerCheck();
  At(s, 0);
  ProgramByte(s, codeBuffer[0]);
  EXPECT_TRACE(Head(trace, s.Sent().size()), s.Sent());
  // The switch to bank 1 comes between the bytes of 0xFFFF and 0x10000.
  Stream bank;
  // After the byte at 0xFFFF the next address is 0x10000, whose low byte 0 is still sent to port 0
  // before the bank step begins.
  bank.Port(0, 0).Flush();
  StepFF(bank, ReadId0, "HLLH", 0xA500);
  Mode(bank, "HHHL");
  At(bank, 0);
  ProgramByte(bank, codeBuffer[0x10000]);
  const Lines switchLines = bank.lines;
  // The lines must occur as one unbroken run, so nothing may come between the end of bank 0 and
  // the first boot byte.
  EXPECT_NE(std::search(trace.begin(), trace.end(), switchLines.begin(), switchLines.end()), trace.end());
  // The two extra values are the 0xFF bytes of the two bank steps; the other 73728 are the
  // buffer's bytes.
  EXPECT_EQ(Values(trace, "BusPut").size(), 2u + 0x12000u);
  EXPECT_TRACE(Tail(trace, WriteEnd().size()), WriteEnd());
}

TEST_F(Sst89E564Test, EraseHoldsPin30LowFor10MsThenWaits130Ms) {
  Select("SST89E564 1", "SST89C54(BOOT)");
  Run(OpErase);
  Stream s;
  s.Do(E564Setup).PowerCheck().Do(ReadId0);
  // Only this module's erase sends an address, and it does so before the mode levels.
  At(s, 0);
  Mode(s, "LLLH").Low(30).Put("CmdWait10ms").High(30).Wait("CmdWait10ms", 13).VccOff();
  EXPECT_TRACE(Trace(), s.Sent());
}

TEST_F(Sst89E564Test, SecurityProgramsThreeBitsEachAfterTheIdentificationAtZero) {
  Select("SST89E564 1", "SST89C54(BOOT)");
  optionRecord[0] = 0xFFFFFFFD;  // bits 0 and 2
  EXPECT_EQ(Run(OpLock), 0);
  Stream s;
  s.Do(E564Setup).PowerCheck();
  // Bit 1 is 0, so the step LLHH of SB2 is left out. The bits above 2 are 1 and still cause no
  // step.
  StepFF(s, ReadId0, "HHHH");
  StepFF(s, ReadId0, "LHLH");
  s.VccOff();
  EXPECT_TRACE(Trace(), s.Sent());
}

TEST_F(Sst89E564Test, ConfigWritesSc0AndTheClockAndReadConfigSetsOnlyBits3And4) {
  Select("SST89E564 1", "SST89C54(BOOT)");
  optionRecord[0] = 0xFFFFFFF8;
  Run(OpWriteConfig);
  Stream s;
  s.Do(E564Setup).PowerCheck();
  StepFF(s, ReadId0, "HLLH", 0x5A00);
  StepFF(s, ReadId0, "HLLL", 0x5500);
  s.VccOff();
  EXPECT_TRACE(Trace(), s.Sent());

  // 0x60 holds 0x08 (SC0: bit 3), 0x61 holds 0x02 (the clock: bit 1).
  struct Case {
    uint8_t at60, at61;
    uint32_t before, after;
  };
  // The first case sets both bits: 0x08 gives option bit 3 and 0x02 gives bit 4, together 0x18.
  // The second has every bit but those two set in the chip bytes, so just 3 and 4 are cleared from
  // all ones. The third sets bit 3 alone, 0x60 becoming 0x68, and keeps the upper bits.
  const Case cases[] = {
      {0x08, 0x02, 0x00000000, 0x00000018},
      {0xF7, 0xFD, 0xFFFFFFFF, 0xFFFFFFE7},
      {0x08, 0x00, 0x12345660, 0x12345668},
  };
  for (const Case& c : cases) {
    chip.signature[0x60] = c.at60;
    chip.signature[0x61] = c.at61;
    optionRecord[0] = c.before;
    MainForm->RichEdit2->Clear();
    Run(OpReadConfig);
    EXPECT_EQ(optionRecord[0], c.after);
    char line[32];
    std::snprintf(line, sizeof line, "0x60=%02x,0x61=%02x", c.at60, c.at61);
    EXPECT_EQ(LogLines(), (Lines{line}));
  }
  Stream r;
  // Reading the configuration sends the same trace as reading the identification, since the block
  // at address 0 holds 0x60 and 0x61 as well.
  r.Do(E564Setup).Do(ReadId0).VccOff();
  EXPECT_TRACE(Trace(), r.Sent());
}

// ---------------------------------------------------------------- member by member

// What differs from member to member: the set-up's first steps, where the
// identification is read, the erase, the security bits, the configuration steps,
// and where the blocks go.
TEST_F(Sst89Test, EachModuleRunsItsOwnSetUpIdentificationEraseSecurityAndBlocks) {
  // One row per family, holding what the loop below expects. The same operations run on each, so a
  // module that took over another's sequence would fail on its own row.
  struct Member {
    const char* line;
    const char* name;
    Lines setupHead;
    int32_t idAddress;
    Lines eraseStrobe;  // from pin 30 low in erase mode to VCC off
    int securityBits;
    int configSteps;    // every configuration row in state 1
    // This is a chip address as BlockAddresses sees it: for Sst89E564 the last block is buffer
    // offset 0x11F00, which appears as 0x1F00.
    int32_t lastBlock;  // the last block Read reads
  };
  const Member members[] = {
      {"SST89C5X 1",
       "SST89C54",
       {"CmdSetting SettingBusMode 7", "CmdPinLow 1"},
       0x30,
       {"CmdPinLow 30", "CmdPinHigh 30", "CmdWait10ms", "CmdWaitLong", "CmdWaitLong", "--- flush",
        "CmdSetting SettingVppPin 0"},
       5,
       0,
       0xFF00},
      {"SST89E554 0",
       "SST89E51RD",
       {"CmdWriteRegister 27 0", "--- flush", "CmdSetting SettingBusMode 7"},
       0x30,
       {"CmdPinLow 30", "CmdPinHigh 30", "CmdWait10ms", "CmdWaitLong", "CmdWaitLong", "--- flush",
        "CmdSetting SettingVccPin 0"},
       3,
       3,
       0xFF00},
      {"SST89E564 1",
       "SST89C54(BOOT)",
       {"CmdSetting SettingBusMode 7", "CmdPinLow 1"},
       0,
       Join({{"CmdPinLow 30", "CmdWait10ms", "CmdPinHigh 30"},
             Lines(13, "CmdWait10ms"),
             {"--- flush", "CmdSetting SettingVccPin 0"}}),
       3,
       2,
       0x1F00},
  };
  for (const Member& m : members) {
    SCOPED_TRACE(m.line);
    Select(m.line, m.name);
    Run(OpReadId);
    const Lines id = Trace();
    EXPECT_EQ(Head(id, m.setupHead.size()), m.setupHead);
    EXPECT_EQ(BlockAddresses(id).back(), m.idAddress);

    Run(OpErase);
    const Lines erase = Trace();
    // Pin 30 also goes low in the set-up, so the search needs the line before it: pin 27 high is
    // the last level of the erase mode LLLH. The comparison then starts one line later, at pin 30.
    const Lines eraseMode = {"CmdPinHigh 27", "CmdPinLow 30"};
    const auto low = std::search(erase.begin(), erase.end(), eraseMode.begin(), eraseMode.end());
    ASSERT_NE(low, erase.end());
    EXPECT_EQ(Lines(low + 1, low + 1 + static_cast<std::ptrdiff_t>(m.eraseStrobe.size())), m.eraseStrobe);

    optionRecord[0] = 0xFFFFFFFF;
    chip.strobes.clear();
    Run(OpLock);
    // Each programmed bit puts exactly one 0xFF on the bus, so counting those lines counts the
    // steps.
    EXPECT_EQ(Count(Trace(), "BusPut 0xFF"), m.securityBits);
    // Sst89C5x offers no Config entry in its description, so the operation is not run for it.
    if (m.configSteps > 0) {
      Run(OpWriteConfig);
      EXPECT_EQ(Count(Trace(), "BusPut 0xFF"), m.configSteps);
    }

    Run(OpRead);
    EXPECT_EQ(BlockAddresses(Trace()).back(), m.lastBlock);
  }
}

}  // namespace
