// The one-time-programmable 87C5x modules: P87C5x ("PHI8758"), Otp87C5x
// ("V87C58") and P87C591 ("PHI87591") on the 40-pin design. Traces are written
// from their sequences, step by step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "app/main_form.h"
#include "modules/mcs51/mcs51_module_test.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/stream_trace.h"

namespace {

using namespace mcs51test;
using qeltest::ChipMode;
using qeltest::ChipStrobe;
using qeltest::ParallelChip40;

// The pins of the modules' level tables: RST, PSEN, ALE/PROG, EA/VPP, P2.6, P2.7,
// P3.6, P3.7, P3.3, P3.1.
constexpr std::initializer_list<int> kPins = {9, 29, 30, 31, 27, 28, 16, 17, 13, 11};
// The security bits' pins: P2.7, P2.6, P3.7, P3.6.
constexpr std::initializer_list<int> kSecurityPins = {28, 27, 17, 16};

// A byte: on the bus, `pulses` times pin 30 low, 100 us, high; the next address.
void ProgramByte(Stream& s, uint8_t value, int pulses, uint8_t nextLow) {
  s.BusPut(value);
  for (int i = 0; i < pulses; ++i) s.Low(30).Put("CmdWait100us").High(30);
  s.Port(0, nextLow);
}

// One sample through P2.7.
void StrobeRead(Stream& s) { s.Low(28).Put("BusSample").High(28); }

// The 64-byte blocks of a strobed read.
void StrobedBlocks(Stream& s, int32_t lastAddress) {
  for (int32_t block = 0; block < lastAddress; block += 64) {
    At(s, block);
    for (int i = 1; i <= 64; ++i) {
      StrobeRead(s);
      s.Port(0, block + i);
    }
    s.Read64();
  }
}

// ---------------------------------------------------------------- P87C5x steps

void PowerOn(Stream& s) { s.Gnd(20).VccOn(40).High(9).Low(9); }
void P87Setup(Stream& s) { s.Release(18).Release(19).VccOff().VccOn(40).Clock(19).Levels(kPins, "HLHHLLHH").Flush(); }
void ReadLevels(Stream& s) { s.Levels(kPins, "HLHHLLHHLH").Bus(7); }
// Set-up, the identification levels, address 0, one block, the supplies off.
void Identify(Stream& s) {
  s.Do(P87Setup).Levels(kPins, "HLHHLLLL").Bus(7);
  At(s, 0).Read256().SuppliesOff();
}
// Read's and Verify's trace: powered on, the set-up, the read levels, address 0,
// the power check, every block of the 87C51, the supplies off.
Lines ReadTrace() {
  Stream s;
  s.Do(PowerOn).Do(P87Setup).Do(ReadLevels);
  At(s, 0).Flush().PowerCheck();
  return PagesThenOff(s, 0x0FFF);
}
// One security bit with its levels of P2.7, P2.6, P3.7 and P3.6.
void SecurityBit(Stream& s, const std::string& levels) {
  s.Do(P87Setup).VccOn(40).Levels(kPins, "HLHH").BusPut(0xFF).Flush().Levels(kSecurityPins, levels).High(11).High(13);
  At(s, 0).Flush().VppOn(31).PowerCheck().Put("CmdWait10ms");
  for (int i = 0; i < 25; ++i) s.Low(30).Put("CmdWait100us").High(30);
  s.Flush().SuppliesOff();
}

class P87C5xTest : public Mcs51ModuleTest {
 protected:
  // An 87C51 (4 KiB), identification 15 C2.
  void SelectP87C51(const std::string& line = "PHI8758 2") {
    Select(line, "P87C51");
    chip.signature = {{0x30, 0x15}, {0x31, 0xC2}, {0x60, 0x7F}};
  }
  ParallelChip40 chip{model, ParallelChip40::P87C5xLayout(), 0x8000};
};

TEST_F(P87C5xTest, DescribesTheChipAndChoosesItsGroupByTheClockKey) {
  SelectP87C51();
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x0FFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}));
  const ScriptLines head = {"$Fonc:",
                            "22 Blank",
                            "23 Write",
                            "24 Verify",
                            "25 Config",
                            "26 Security",
                            "$DisTool:",
                            "21,30,31,",
                            "$Grid1:",
                            "n=Lock(加锁),v=1,l=1,b=0",
                            "n=SB(读加密),v=1,l=1,b=1",
                            "n=MOVCL(禁止MOVC),v=1,l=1,b=2"};
  ScriptLines three = head;
  three.push_back("$end");
  EXPECT_EQ(Describe(), three);
  // "clk=" 6 shows the clock bit; any other value, "cfg=" included, does not.
  for (const char* key : {"clk=12", "cfg=1", "clk=60"}) {
    Select(std::string("PHI8758 12 ") + key, "P87C51RC+");
    EXPECT_EQ(Describe(), three) << key;
  }
  Select("PHI8758 12 clk=6", "P87C51RC+");
  ScriptLines four = head;
  four.push_back("n=6/12 Clock,v=1,l=1,b=3");
  four.push_back("$end");
  EXPECT_EQ(Describe(), four);

  // Row 13 is sized as row 12; the 44-pin adapter moves VCC and VPP and the mask.
  Select("PHI8758 13", "P87C51RD+*P44");
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x7FFF, 0, 0, 8, 0, 20, 0x7FEFFDFF, 0x1FE}));
  EXPECT_EQ(LoadedDesign(), "qel6620at51plcc44.bit");
  EXPECT_EQ(vccPin, 42);
  EXPECT_EQ(vppPin, 33);
}

TEST_F(P87C5xTest, InitSetsVppThenVccFromTheDeviceLineThenRoutesGround) {
  SelectP87C51("PHI8758 2 vcc=4500");
  EXPECT_EQ(Init(), 0);
  EXPECT_TRACE(Trace(), Stream().Sent(LoadBitstream()).VppLevel(12500).VccLevel(4500).Gnd(20).Sent());

  SelectP87C51();
  Init();
  EXPECT_TRACE(Trace(), Stream().Sent(LoadBitstream()).VppLevel(12500).VccLevel(5000).Gnd(20).Sent());
}

TEST_F(P87C5xTest, ReadPowersOnSetsTheReadLevelsAndReadsEveryBlock) {
  SelectP87C51();
  chip.memory[0x123] = 0x5A;
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), ReadTrace());
  EXPECT_EQ(codeBuffer[0x123], 0x5A);
}

TEST_F(P87C5xTest, BlankChecksTheIdentificationThenComparesWithVppRouted) {
  SelectP87C51();
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  Stream s;
  s.Do(PowerOn).Do(Identify).Do(P87Setup).Do(ReadLevels);
  At(s, 0).Flush().VppOn(31).PowerCheck();
  EXPECT_TRACE(Trace(), PagesThenOff(s, 0x0FFF));
  // The identification line, then the comparison (no expected identification).
  EXPECT_EQ(LogLines(), (Lines{"15,c2,7f", "R=(15,c2)  S=(00,00)"}));
}

TEST_F(P87C5xTest, VerifyComparesWithTheBufferWithoutVppAndStopsAtTheFirstDifference) {
  SelectP87C51();
  FillBuffer(codeBuffer, 0x1000);
  std::copy(codeBuffer, codeBuffer + 0x1000, chip.memory.begin());
  chip.memory[0x0FFF] ^= 0xFF;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x0FFF);
  EXPECT_EQ(errorData, codeBuffer[0x0FFF] ^ 0xFF);
  EXPECT_TRACE(Trace(), ReadTrace());
}

TEST_F(P87C5xTest, WriteProgramsEveryByteWithFivePulsesInBlocksOf256) {
  SelectP87C51();
  FillBuffer(codeBuffer, 0x1000);
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  Stream s;
  s.Do(PowerOn).Do(Identify).Bus(15).Do(P87Setup).Levels(kPins, "HLHHLHHHHH");
  At(s, 0).Flush().VppOn(31).PowerCheck();
  At(s, 0);
  ProgramByte(s, codeBuffer[0], 5, 1);
  ProgramByte(s, codeBuffer[1], 5, 2);
  EXPECT_TRACE(Head(trace, s.Sent().size()), s.Sent());
  // 16 blocks, each addressed in whole and sent; then VPP and VCC off.
  EXPECT_EQ(Values(trace, "BusPut"), std::vector<uint8_t>(codeBuffer, codeBuffer + 0x1000));
  EXPECT_EQ(Count(trace, "CmdPinLow 30"), 0x1000 * 5);
  EXPECT_TRACE(Tail(trace, WriteEnd().size()), WriteEnd());
  EXPECT_EQ(chip.memory[0x0ABC], codeBuffer[0x0ABC]);
}

TEST_F(P87C5xTest, The97C5xRowsTake25PulsesPerByteTheOthersFive) {
  struct Case {
    const char* line;
    int pulses;
  };
  for (const Case& c : {Case{"PHI8758 1", 5}, Case{"PHI8758 2", 5}, Case{"PHI8758 14", 25}}) {
    SCOPED_TRACE(c.line);
    Select(c.line, "P87C51");
    Run(OpWrite);
    const Lines trace = Trace();
    const auto first = std::find(trace.begin(), trace.end(), "BusPut " + Hex(codeBuffer[0]));
    ASSERT_NE(first, trace.end());
    const auto next = std::find(first + 1, trace.end(), "CmdPort0 0x01");
    EXPECT_EQ(std::count(first, next, "CmdPinLow 30"), c.pulses);
  }
}

TEST_F(P87C5xTest, AnotherChipEndsBlankAndWriteAfterTheComparisonLine) {
  SelectP87C51("PHI8758 2 #15 C3");
  errorFlag = 0;
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_EQ(LogLines(), (Lines{"15,c2,7f", "R=(15,c2)  S=(15,c3)", "Type error!"}));
  EXPECT_TRUE(chip.strobes.empty());
  EXPECT_TRACE(Trace(), Stream().Do(PowerOn).Do(Identify).Sent());
  MainForm->RichEdit2->Clear();
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(Count(Trace(), "--- read 256"), 1);

  // The same chip passes (the check leaves the flag as the shell cleared it).
  SelectP87C51("PHI8758 2 #15 C2");
  errorFlag = 0;
  EXPECT_EQ(Run(OpWrite), 0);
}

TEST_F(P87C5xTest, LockProgramsTheSecurityBitsInStateOneFromBitTwoDown) {
  SelectP87C51();
  optionRecord[0] = 0xFFFFFFFF;
  EXPECT_EQ(Run(OpLock), 0);
  Stream s;
  SecurityBit(s, "LHLH");
  SecurityBit(s, "HHLL");
  SecurityBit(s, "HHHH");
  EXPECT_TRACE(Trace(), s.Sent());
  EXPECT_EQ(chip.strobes.size(), 75u);

  // Bit 1 alone; none at all sends nothing.
  optionRecord[0] = 0xFFFFFFF2;
  Run(OpLock);
  Stream one;
  SecurityBit(one, "HHLL");
  EXPECT_TRACE(Trace(), one.Sent());
  optionRecord[0] = 0xFFFFFFF8;
  Run(OpLock);
  EXPECT_TRUE(Trace().empty());
}

TEST_F(P87C5xTest, ConfigWritesTheClockBitOnlyWhenShownAndInStateZero) {
  SelectP87C51("PHI8758 10 clk=6");
  Describe();
  optionRecord[0] = 0xFFFFFFF7;
  EXPECT_EQ(Run(OpWriteConfig), 0);
  Stream s;
  s.Do(P87Setup).VccOn(40).Levels(kPins, "HLHH").BusPut(0xFF).Flush().Levels(kPins, "....LLLHLH");
  At(s, 0).Flush().VppOn(31).Put("CmdWait10ms");
  for (int i = 0; i < 5; ++i) s.Low(30).Put("CmdWait100us").High(30);
  s.Flush().SuppliesOff();
  EXPECT_TRACE(Trace(), s.Sent());
  EXPECT_EQ(chip.strobes.size(), 5u);
  EXPECT_EQ(chip.strobes[0].mode, ChipMode::ConfigWrite);

  // The row in state 1, or a chip without the row: nothing.
  optionRecord[0] = 0xFFFFFFFF;
  Run(OpWriteConfig);
  EXPECT_TRUE(Trace().empty());
  SelectP87C51("PHI8758 10 clk=12");
  Describe();
  optionRecord[0] = 0xFFFFFFF7;
  Run(OpWriteConfig);
  EXPECT_TRUE(Trace().empty());
}

TEST_F(P87C5xTest, ReadConfigAndReadIdLogWhatTheyRead) {
  SelectP87C51();
  chip.configByte = 0xA5;
  Run(OpReadConfig);
  Stream s;
  s.Do(P87Setup).Levels(kPins, "HLHHLLHLH").Bus(7);
  At(s, 0).Read256().SuppliesOff();
  EXPECT_TRACE(Trace(), s.Sent());
  Run(OpReadId);
  EXPECT_TRACE(Trace(), Stream().Do(Identify).Sent());
  EXPECT_EQ(LogLines(), (Lines{"config=a5", "15,c2,7f"}));
  EXPECT_EQ(chipId[2], 0x7F);
}

// ---------------------------------------------------------------- Otp87C5x

void OtpSetup(Stream& s) {
  s.Release(18).Release(19).VccOff().Gnd(20).VccOn(40).Clock(19).Levels(kPins, "HLHHLLHHL").Flush();
}
// The sample at 0xFF whose reply is dropped.
void DroppedSample(Stream& s) {
  At(s, 0xFF);
  StrobeRead(s);
  s.Read64();
}
void OtpIdentify(Stream& s) {
  s.Do(OtpSetup).Levels(kPins, "HLHHLHLLL").Bus(7);
  At(s, 0xFF);
  StrobeRead(s);
  At(s, 0x30);
  StrobeRead(s);
  s.Port(0, 0x31);
  StrobeRead(s);
  s.Read64().SuppliesOff().Flush();
}

// Verify's trace up to the block below `lastAddress`: pin 14 driven again, the
// set-up, the compare levels and bus mode 7, address 0 and a flush, the power
// check, the dropped sample, the 64-byte blocks; VPP off, VCC off and a flush.
Lines OtpVerifyTrace(int32_t lastAddress) {
  Stream s;
  s.Drive(14).Do(OtpSetup).Levels(kPins, "HLHHLLHHLH").Bus(7);
  At(s, 0).Flush().PowerCheck().Do(DroppedSample);
  StrobedBlocks(s, lastAddress);
  return s.SuppliesOff().Flush().Sent();
}

class Otp87C5xTest : public Mcs51ModuleTest {
 protected:
  void SelectOtp(const std::string& line = "V87C58 1") {
    Select(line, "87C54-OTP");
    chip.signature = {{0xFF, 0x00}, {0x30, 0x15}, {0x31, 0xB5}};
  }
  ParallelChip40 chip{model, ParallelChip40::P87C5xLayout(), 0x8000};
};

TEST_F(Otp87C5xTest, DescribesAndInitsTheChip) {
  SelectOtp();
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x3FFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "22 Blank", "23 Write", "24 Verify", "26 Security",
                                     "$DisTool:", "21,25,29,30,31,", "$Grid1:", "$end"}));
  Init();
  EXPECT_TRACE(Trace(), Stream().Sent(LoadBitstream()).Gnd(20).VppLevel(4500).VccLevel(5000).VppLevel(12700).Sent());
}

TEST_F(Otp87C5xTest, ReadDropsOneSampleThenReadsBlocksOf64ByStrobe) {
  SelectOtp();
  chip.memory[0x41] = 0x77;
  EXPECT_EQ(Run(OpRead), 0);
  Stream s;
  s.Do(OtpSetup).Levels(kPins, "HLHHLL").High(28).Levels(kPins, "......HHL").Bus(7);
  At(s, 0).Flush().PowerCheck().Do(DroppedSample);
  StrobedBlocks(s, 0x3FFF);
  s.SuppliesOff();
  EXPECT_TRACE(Trace(), s.Sent());
  EXPECT_EQ(codeBuffer[0x41], 0x77);
}

TEST_F(Otp87C5xTest, ReadIdTakesReplyBytesOneAndTwoAndLogsTwice) {
  SelectOtp();
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRACE(Trace(), Stream().Do(OtpIdentify).Sent());
  EXPECT_EQ(LogLines(), (Lines{"15,b5", "15,b5"}));
  EXPECT_EQ(chipId[2], 0);
}

TEST_F(Otp87C5xTest, BlankChecksThePowerRightAfterTheSetUpAndComparesBlocksOf64) {
  SelectOtp();
  chip.memory[0x3FFF] = 0x00;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x3FFF);
  const Lines trace = Trace();
  Stream s;
  s.Do(OtpIdentify).Do(OtpSetup).PowerCheck().Levels(kPins, "HLHHLLHHLH").Bus(7);
  At(s, 0).Flush().Do(DroppedSample);
  EXPECT_TRACE(Head(trace, s.Sent().size()), s.Sent());
  EXPECT_EQ(LogLines(), (Lines{"15,b5", "15,b5", "R=(15,b5)  S=(00,00)"}));
  // 256 blocks, then the supplies off and the queue sent.
  EXPECT_EQ(Count(trace, "--- read 64"), 1 + 1 + 1 + 256);
  Stream end;
  end.Read64().SuppliesOff().Flush();
  EXPECT_TRACE(Tail(trace, end.Sent().size()), end.Sent());
}

// Verify, whole, at the good end and at the first difference.
TEST_F(Otp87C5xTest, VerifyDrivesPin14FirstAndChecksThePowerBeforeTheBlocks) {
  SelectOtp();
  std::fill(codeBuffer, codeBuffer + 0x4000, 0xFF);
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), OtpVerifyTrace(0x3FFF));

  codeBuffer[0x1234] = 0x00;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x1234);
  EXPECT_EQ(errorData, 0xFF);
  EXPECT_TRACE(Trace(), OtpVerifyTrace(0x1201));  // up to the block 0x1200-0x123F
}

TEST_F(Otp87C5xTest, WriteSetsPort3AndVppAndGivesFivePulsesPerByte) {
  SelectOtp();
  FillBuffer(codeBuffer, 0x4000);
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  Stream s;
  s.Do(OtpIdentify).Port(3, 0x34).Bus(15).Do(OtpSetup).VppLevel(12700).Levels(kPins, "HLHHLHHHLH").Flush();
  s.VppOn(31).PowerCheck();
  At(s, 0);
  ProgramByte(s, codeBuffer[0], 5, 1);
  EXPECT_TRACE(Head(trace, s.Sent().size()), s.Sent());
  EXPECT_EQ(Count(trace, "CmdPinLow 30"), 0x4000 * 5);
  Stream end;
  end.Port(0, 0).Flush().SuppliesOff().Flush();
  EXPECT_TRACE(Tail(trace, end.Sent().size()), end.Sent());
}

TEST_F(Otp87C5xTest, LockProgramsItsOneCombinationWhateverTheOptions) {
  SelectOtp();
  for (uint32_t word : {0xFFFFFFFFu, 0xFFFFFFF8u}) {
    optionRecord[0] = word;
    chip.strobes.clear();
    EXPECT_EQ(Run(OpLock), 0);
    Stream s;
    s.VppLevel(12700).Do(OtpSetup).VccOn(40).Levels(kPins, "HLHH").BusPut(0xFF).Flush();
    s.Levels(kSecurityPins, "HHHH").High(11).High(13);
    At(s, 0).Flush().VppOn(31).PowerCheck().Put("CmdWait10ms");
    for (int i = 0; i < 25; ++i) s.Low(30).High(30);
    s.Put("CmdWaitLong").Flush().SuppliesOff().Flush();
    EXPECT_TRACE(Trace(), s.Sent());
    EXPECT_EQ(chip.strobes, std::vector<ChipStrobe>(25, {ChipMode::LockBit1, 0, 0xFF}));
  }
}

// ---------------------------------------------------------------- P87C591

void Setup591(Stream& s) { s.Release(18).Release(19).VccOff().VccOn(40).Clock(19).Levels(kPins, "LLHHLHHH").Flush(); }
// The lines a set-up sends, its last flush included: the head of every operation.
Lines SetUpLines(void (*setUp)(Stream& s)) {
  Stream s;
  s.Do(setUp);
  return s.lines;
}

// A comparison after what comes first: the set-up, the levels and bus mode 7,
// address 0 and a flush, the power check, the 64-byte blocks, the supplies off.
void Compare591(Stream& s, int32_t lastAddress) {
  s.Do(Setup591).Levels(kPins, "LLHHLHHH").Bus(7);
  At(s, 0).Flush().PowerCheck();
  StrobedBlocks(s, lastAddress);
  s.SuppliesOff();
}

void Identify591(Stream& s) {
  s.Do(Setup591).Levels(kPins, "LLHHLHLL").Bus(7);
  At(s, 0x30);
  StrobeRead(s);
  s.Port(0, 0x31);
  StrobeRead(s);
  At(s, 0x60);
  StrobeRead(s);
  s.Read64().SuppliesOff();
}

class P87C591Test : public Mcs51ModuleTest {
 protected:
  void Select591(const std::string& line = "PHI87591 1") {
    Select(line, "P87C591");
    chip.signature = {{0x30, 0x15}, {0x31, 0xE7}, {0x60, 0x20}};
  }
  ParallelChip40 chip{model, ParallelChip40::P87C5xLayout(), 0x4000};
};

TEST_F(P87C591Test, DescribesAndInitsWithoutRoutingGround) {
  Select591();
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x3FFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "22 Blank", "23 Write", "24 Verify", "26 Security",
                                     "$DisTool:", "21,25,29,30,31,", "$Grid1:", "n=Lock(加锁),v=1,l=1,b=0",
                                     "n=SB(读加密),v=1,l=1,b=1", "n=MOVCL(禁止MOVC),v=1,l=1,b=2", "$end"}));
  Init();
  EXPECT_TRACE(Trace(), Stream().Sent(LoadBitstream()).VppLevel(12500).VccLevel(5000).Sent());
}

TEST_F(P87C591Test, ReadIdSamplesThreeBytesAndReadReadsBlocksOf64) {
  Select591();
  Run(OpReadId);
  EXPECT_TRACE(Trace(), Stream().Do(Identify591).Sent());
  EXPECT_EQ(LogLines(), (Lines{"15,e7,20"}));

  chip.memory[0x3FC0] = 0x12;
  EXPECT_EQ(Run(OpRead), 0);
  Stream s;
  s.Do(PowerOn);
  Compare591(s, 0x3FFF);
  EXPECT_TRACE(Trace(), s.Sent());
  EXPECT_EQ(codeBuffer[0x3FC0], 0x12);
}

TEST_F(P87C591Test, BlankAndVerifyDrivePin14FirstAndFlushAfterTheSupplies) {
  Select591();
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  Lines trace = Trace();
  Stream s;
  s.Drive(14).Do(PowerOn).Do(Identify591);
  Compare591(s, 0x3FFF);
  s.Flush();
  EXPECT_TRACE(trace, s.Sent());

  std::fill(codeBuffer, codeBuffer + 0x4000, 0xFF);
  codeBuffer[0x40] = 0x00;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x40);
  Stream v;
  v.Drive(14).Do(PowerOn);
  Compare591(v, 0x7F);
  v.Flush();
  EXPECT_TRACE(Trace(), v.Sent());
}

TEST_F(P87C591Test, WriteSetsPort3AndGivesFivePulsesPerByte) {
  Select591();
  FillBuffer(codeBuffer, 0x4000);
  EXPECT_EQ(Run(OpWrite), 0);
  const Lines trace = Trace();
  Stream s;
  s.Do(PowerOn).Do(Identify591).Port(3, 0x34).Bus(15).Do(Setup591).Levels(kPins, "LLHHLHHH").Flush();
  s.VppOn(31).PowerCheck();
  At(s, 0);
  ProgramByte(s, codeBuffer[0], 5, 1);
  EXPECT_TRACE(Head(trace, s.Sent().size()), s.Sent());
  EXPECT_EQ(chip.memory, std::vector<uint8_t>(codeBuffer, codeBuffer + 0x4000));
}

TEST_F(P87C591Test, LockLeavesVccRoutedAndChecksNoPower) {
  Select591();
  optionRecord[0] = 0xFFFFFFFD;  // bits 2 and 0
  EXPECT_EQ(Run(OpLock), 0);
  Stream s;
  for (const char* levels : {"LHLH", "HHHH"}) {
    s.Do(Setup591).VccOn(40).Levels(kPins, "LLHH").BusPut(0xFF).Flush().Levels(kSecurityPins, levels);
    s.High(11).High(13);
    At(s, 0).Flush().VppOn(31);
    for (int i = 0; i < 25; ++i) s.Low(30).Put("CmdWait100us").High(30);
    s.Flush().VppOff();
  }
  EXPECT_TRACE(Trace(), s.Sent());
  EXPECT_EQ(chip.strobes.front().mode, ChipMode::LockBit3);
  EXPECT_EQ(chip.strobes.back().mode, ChipMode::LockBit1);
}

// ---------------------------------------------------------------- member by member

class OtpMembersTest : public Mcs51ModuleTest {
 protected:
  ParallelChip40 chip{model, ParallelChip40::P87C5xLayout(), 0x8000};
};

// What differs from member to member: the first set-up (RST, GND, P3.3), the
// pulses of a byte, the security steps of a chip with every bit in state 1, and
// where the identification comes from.
TEST_F(OtpMembersTest, EachModuleRunsItsOwnSetUpPulsesSecurityAndIdentification) {
  struct Member {
    const char* line;
    const char* name;
    Lines readIdHead;  // the trace of ReadId up to its first sample or block
    int pulsesPerByte;
    std::vector<ChipMode> lock;  // the security strobes' modes, 25 each
    bool powerChecksLock;
    uint8_t id[3];
  };
  chip.signature = {{0xFF, 0x11}, {0x30, 0x22}, {0x31, 0x33}, {0x32, 0x44}, {0x60, 0x55}};
  const Member members[] = {
      {"PHI8758 2",
       "P87C51",
       SetUpLines(P87Setup),
       5,
       {ChipMode::LockBit3, ChipMode::LockBit2, ChipMode::LockBit1},
       true,
       {0x22, 0x33, 0x55}},
      {"V87C58 1",
       "87C54-OTP",
       SetUpLines(OtpSetup),
       5,
       {ChipMode::LockBit1},
       true,
       {0x22, 0x33, 0x00}},
      {"PHI87591 1",
       "P87C591",
       SetUpLines(Setup591),
       5,
       {ChipMode::LockBit3, ChipMode::LockBit2, ChipMode::LockBit1},
       false,
       {0x22, 0x33, 0x55}},
  };
  for (const Member& m : members) {
    SCOPED_TRACE(m.line);
    Select(m.line, m.name);
    Run(OpReadId);
    EXPECT_EQ(Head(Trace(), m.readIdHead.size()), m.readIdHead);
    EXPECT_EQ(std::vector<uint8_t>(chipId, chipId + 3), std::vector<uint8_t>(m.id, m.id + 3));

    Run(OpWrite);
    const Lines write = Trace();
    const auto first = std::find(write.begin(), write.end(), "BusPut " + Hex(codeBuffer[0]));
    ASSERT_NE(first, write.end());
    EXPECT_EQ(std::count(first, std::find(first, write.end(), "CmdPort0 0x01"), "CmdPinLow 30"), m.pulsesPerByte);

    optionRecord[0] = 0xFFFFFFFF;
    chip.strobes.clear();
    Run(OpLock);
    std::vector<ChipMode> modes;
    for (const ChipStrobe& strobe : chip.strobes) {
      if (modes.empty() || modes.back() != strobe.mode) modes.push_back(strobe.mode);
    }
    EXPECT_EQ(modes, m.lock);
    EXPECT_EQ(chip.strobes.size(), 25 * m.lock.size());
    EXPECT_EQ(Count(Trace(), "CmdSetting SettingPowerStatus 0"),
              m.powerChecksLock ? static_cast<int>(m.lock.size()) : 0);
  }
}

}  // namespace
