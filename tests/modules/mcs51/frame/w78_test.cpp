// W78E516Ld ("W78E516") and W78E51x ("W7851"): the W78/W77 chips on the shared
// 8051 parallel design. Traces written from the modules' sequences in the
// sequence notation; a W78 chip on the programmer model answers the reads and
// takes the program strobes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/sm59/sm_module_test.h"
#include "support/mcs51_chips.h"

namespace {

using namespace mcs51test;
using qeltest::ChipMode;
using qeltest::ParallelChip40;

// ---------------------------------------------------------------- W78E516Ld

class W78E516LdTest : public SmModuleTest {
 protected:
  SequenceTrace Notation() override {
    SequenceTrace t;
    t.vccPin = 40;
    t.vppPin = 31;
    t.Define("S", "VCC on, RouteClockToPin(0), ReleasePin(18, true), ReleasePin(19, true), Bus 7, L29 L30 L31 H28 "
                  "H27 H16 H17 H9, W1ms, L9, W1ms, H14, F, Bus 7");
    // Mode pins given pin 13 first, sent pin 10 first.
    t.Define("M", [](SequenceTrace& s, int32_t levels) {
      // levels: four bits, pin 13 in bit 3 ... pin 10 in bit 0.
      std::string notation;
      for (int pin = 10; pin <= 13; ++pin) notation += std::string((levels >> (pin - 10)) & 1 ? "H" : "L") + std::to_string(pin) + " ";
      s.Add(notation);
    });
    t.Define("A", [](SequenceTrace& s, int32_t a) {
      for (const std::string& line : AddressLines(a, {21, 22, 23, 24, 25, 26, 27, 28})) s.Put(line);
      s.Put(std::string((a >> 16) & 1 ? "CmdPinHigh 17" : "CmdPinLow 17"));
    });
    t.Define("P", [](SequenceTrace& s, int32_t v) { s.Add("D " + HexValue(v) + ", L14, W50us, H14"); });
    return t;
  }
  // The reads of a range: per page "A page" (pin 16 high at mainEnd + 1) and the block.
  static std::string Pages(int32_t end, int32_t mainEnd) {
    std::string notation;
    for (int32_t s = 0; s < end; s += 256) {
      notation += "A " + HexValue(s) + ", " + (s == mainEnd + 1 ? "H16, " : "") + "ReadReply256, ";
    }
    return notation;
  }
  // Where the chip model stands in signature mode: the set-up drives pins 27, 28
  // and 17 high, and the identification sets no address.
  static constexpr int32_t kIdAddress = 0x1C000;
  static constexpr const char* kReadMode = "VCC 3300, S, PWR, M 0, L16 L14 L15, F, ";
  static constexpr const char* kReadId =
      "VCC 3300, S, Bus 7, M 0xB, L15 L14, F, ReadReply256, H14, M 0xC, L14, F, ReadReply256, H14, VCC off, ";
};

// The init loads the standard design, grounds pin 20, names the LD flash's start
// and sets VPP to 5 V.
TEST_F(W78E516LdTest, InitNamesTheLoaderStart) {
  Select("W78E516 3", "W78E58B");
  ClearLogAndFlag();
  Init();
  EXPECT_TRACE(Trace(), Join({LoadBitstream(), Sequence("RouteGndToPin(20), VPP 5000")}));
  EXPECT_EQ(LogLines(), Lines{"Ld flash start at:8000"});
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x8FFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}));
  EXPECT_EQ(LoadedDesign(), "qel6620.bit");
}

// W78E58B: Read covers 0x0000-0x8FFF and raises pin 16 at 0x8000, the LD flash.
TEST_F(W78E516LdTest, ReadRaisesTheLoaderSelectAtTheEndOfTheMainFlash) {
  Select("W78E516 3", "W78E58B");
  ParallelChip40 chip(model, ParallelChip40::W78LdLayout(), 0x10000);
  for (int32_t a = 0; a < 0x9000; ++a) chip.memory[a] = static_cast<uint8_t>(a * 13 + (a >> 8));
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Sequence(std::string(kReadMode) + Pages(0x8FFF, 0x7FFF) + "VCC off"));
  for (int32_t a = 0; a < 0x9000; ++a) ASSERT_EQ(codeBuffer[a], chip.memory[a]) << a;
}

// "bla=" ends Blank at the main flash's end: the LD flash is not examined.
TEST_F(W78E516LdTest, BlankWithBlaLeavesTheLoaderOut) {
  ParallelChip40 chip(model, ParallelChip40::W78LdLayout(), 0x10000);
  chip.memory[0x8000] = 0x00;
  chip.signature = {{kIdAddress, 0xDA}};
  Select("W78E516 3", "W78E58B");
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x8000);
  EXPECT_EQ(errorData, 0x00);
  EXPECT_EQ(LogLines(), Lines{"da,da"});
  EXPECT_TRACE(Trace(), Sequence(std::string(kReadId) + kReadMode + Pages(0x8001, 0x7FFF) + "VCC off"));

  Select("W78E516 3 bla=1", "W78E58B");
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Sequence(std::string(kReadId) + kReadMode + Pages(0x7FFF, 0x7FFF) + "VCC off"));
}

// W77E532: addresses above 0xFFFF set pin 17 (address bit 16); Verify compares
// the whole 132 KiB.
TEST_F(W78E516LdTest, AddressBit16IsPin17) {
  Select("W78E516 8", "W77E532");
  ParallelChip40 chip(model, ParallelChip40::W78LdLayout(), 0x21000);
  FillBuffer(codeBuffer, 0x21000);
  std::copy(codeBuffer, codeBuffer + 0x21000, chip.memory.begin());
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Sequence(std::string(kReadMode) + Pages(0x20FFF, 0x1FFFF) + "VCC off"));
  chip.memory[0x10005] ^= 1;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x10005);
}

// Write programs every byte, 0xFF included, with VPP at 5 V; the LD flash from
// mainEnd + 1 with pin 16 high.
TEST_F(W78E516LdTest, WriteProgramsEveryByteAndTheLoader) {
  Select("W78E516 3", "W78E58B");
  ParallelChip40 chip(model, ParallelChip40::W78LdLayout(), 0x10000);
  FillBuffer(codeBuffer, 0x9000);
  codeBuffer[0x10] = 0xFF;
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(std::vector<uint8_t>(chip.memory.begin(), chip.memory.begin() + 0x9000),
            std::vector<uint8_t>(codeBuffer, codeBuffer + 0x9000));
  EXPECT_EQ(chip.strobes.size(), 0x9000u);
  const Lines trace = Trace();
  std::string opening = "VCC 5000, S, Bus 15, M 1, L16 H14 H15, A 0, F, VPP on, PWR, F, A 0, ";
  for (int j = 0; j < 256; ++j) opening += "P " + HexValue(codeBuffer[j]) + ", PutPortCommand(0, " + HexValue((j + 1) & 0xFF) + "), ";
  opening += "F";
  const Lines head = Sequence(opening);
  EXPECT_TRACE(Head(trace, head.size()), head);
  // Pin 16 goes high once, at 0x8000, after its address.
  EXPECT_EQ(Count(trace, "CmdPinHigh 16"), 2);  // the set-up's and the LD flash's
  const Lines end = Sequence("VPP off, VCC off");
  EXPECT_TRACE(Tail(trace, end.size()), end);
}

TEST_F(W78E516LdTest, ReadIdEraseAndSecurity) {
  Select("W78E516 0", "W78E51C");
  ParallelChip40 chip(model, ParallelChip40::W78LdLayout(), 0x20000);
  chip.signature = {{kIdAddress, 0xDA}};
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRACE(Trace(), Sequence(std::string(kReadId)));
  EXPECT_EQ(LogLines(), Lines{"da,da"});

  chip.memory[9] = 0;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Sequence("VCC 5000, S, PWR, Bus 15, M 6, H15, L14, H16, 4 x W10ms, F, VCC off"));
  EXPECT_EQ(chip.memory[9], 0xFF);

  optionRecord[0] = 0x1FC;
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_TRACE(Trace(), Sequence("VCC 5000, S, Bus 15, M 1, H16 H14 H15, A 0xFFFF, F, P 0xFC, VCC off, VCC 3300"));
  EXPECT_EQ(chip.memory[0xFFFF], 0xFC);
}

// ---------------------------------------------------------------- W78E51x

class W78E51xTest : public SmModuleTest {
 protected:
  void SetUp() override {
    SmModuleTest::SetUp();
    chip = std::make_unique<ParallelChip40>(model, ParallelChip40::W78Layout(), 0x10000);
    chip->signature = {{0, 0xDA}, {1, 0x51}};
    chip->needsVcc = true;
  }
  SequenceTrace Notation() override {
    SequenceTrace t;
    t.vccPin = 40;
    t.vppPin = 31;
    t.Define("S", "RouteGndToPin(20), SetAllPins(false), W10ms, SetAllPins(true), ReleasePin(40, true), VCC on, "
                  "RouteClockToPin(0), ReleasePin(18, true), ReleasePin(19, false), Bus 7, L19, VPP 12500, "
                  "H29 L30 H31 L10 L11 L12 L13 L16 L17, Bus 7, W10ms, F");
    t.Define("A", [](SequenceTrace& s, int32_t a) {
      for (const std::string& line : AddressLines(a, {21, 22, 23, 24, 25, 26, 27, 28})) s.Put(line);
    });
    t.Define("Strobe", "H13, L17, L13, BusSample, H17");
    t.Define("BusSample", [](SequenceTrace& s, int32_t) { s.Put("BusSample"); }, false);
    t.Define("P", [](SequenceTrace& s, int32_t v) { s.Add("D " + HexValue(v) + ", L16, 3 x W100us, H16"); });
    // Ground routed off: the auxiliary ground line high, then pin 0.
    t.Define("GroundOff", [](SequenceTrace& s, int32_t) { s.Put("CmdWriteRegister 29 134").Add("RouteGndToPin(0)"); }, false);
    t.Define("Lock", [](SequenceTrace& s, int32_t v) {
      s.Add("S, Bus 15, H17 H16, D " + HexValue(v) + ", F, VPP on, 4 x (L16, 3 x W100us, H16), H13, L17, L13, H17, F, "
            "VPP off, VCC off");
    });
    return t;
  }
  // A block of 64 strobed reads from `s`.
  static std::string Block(int32_t s) {
    std::string notation = "A " + HexValue(s) + ", ";
    for (int i = 1; i <= 64; ++i) notation += "Strobe, PutPortCommand(0, " + HexValue((s + i) & 0xFF) + "), ";
    return notation + "ReadReply64, ";
  }
  static constexpr const char* kReadId =
      "S, PWR, H10 L11 L12 L13 L16 L17, A 0, Strobe, PutPortCommand(0, 0x1), Strobe, PutPortCommand(0, 0x2), "
      "ReadReply64, ";
  std::unique_ptr<ParallelChip40> chip;
};

// Erase sets 14 V, then the set-up sets 12.5 V again before the pulse; 12.5 V
// once more at the end.
TEST_F(W78E51xTest, EraseSets14VoltsBeforeTheSetUpSets12AndAHalf) {
  Select("W7851 1", "W78E51");
  chip->memory[5] = 0;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Sequence("VCC 5000, VPP 14000, S, Bus 15, H16 H10 H17, A 0, D 0xFF, F, VPP on, PWR, L16, WL, "
                                 "H16, WL, F, VPP off, VCC off, VPP 12500"));
  EXPECT_EQ(chip->memory[5], 0xFF);
}

// Write reads the identification first: a chip of another type is refused with
// "Type eror!", nothing is programmed and VPP, then VCC, are routed off.
TEST_F(W78E51xTest, WriteRefusesAnotherType) {
  Select("W7851 1 #DA 52", "W78E51");
  ClearLogAndFlag();
  FillBuffer(codeBuffer, 0x1000);
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_EQ(LogLines(), Lines{"Type eror!"});
  EXPECT_TRACE(Trace(), Sequence(std::string(kReadId) + ", VPP off, VCC off"));
  EXPECT_TRUE(model.VccPins().empty());
  EXPECT_EQ(chip->memory[0], 0xFF);
}

TEST_F(W78E51xTest, WriteProgramsEveryByteAfterAMatchingIdentification) {
  Select("W7851 1 #DA 51", "W78E51");
  FillBuffer(codeBuffer, 0x1000);
  codeBuffer[7] = 0xFF;
  errorFlag = 1;
  EXPECT_EQ(Run(OpWrite), 1);  // Write leaves the flag as it found it
  EXPECT_EQ(std::vector<uint8_t>(chip->memory.begin(), chip->memory.begin() + 0x1000),
            std::vector<uint8_t>(codeBuffer, codeBuffer + 0x1000));
  std::string opening = std::string(kReadId) + "S, VCC 5000, Bus 15, ReleasePin(18, true), H17 H16, VPP on, PWR, WL, A 0, F, "
                        "VPP on, F, A 0, ";
  for (int j = 0; j < 256; ++j) opening += "P " + HexValue(codeBuffer[j]) + ", PutPortCommand(0, " + HexValue((j + 1) & 0xFF) + "), ";
  opening += "F";
  const Lines head = Sequence(opening);
  EXPECT_TRACE(Head(Trace(), head.size()), head);
}

// The three security bytes: option word 0 at 0xFFFF, the two "$Gridw" words at
// 0xFFFE and 0xFFFD (0xFF each at their script values).
TEST_F(W78E51xTest, SecurityWritesThreeBytesAtTheTop) {
  Select("W7851 1", "W78E51");
  optionRecord[0] = 0xFFFFFFF8;
  ASSERT_EQ(optionRecord[64], 0xFFFFu);
  ASSERT_EQ(optionRecord[65], 0xFFFFu);
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpLock), 0);
  EXPECT_TRACE(Trace(), Sequence("GroundOff, VCC 5000, A 0xFFFF, Lock 0xF8, A 0xFFFE, Lock 0xFF, A 0xFFFD, "
                                 "Lock 0xFF, VPP off"));
  EXPECT_EQ(LogLines(), Lines{"f8,ff,ff"});
}

// W78E516B: the code ends at 0x7FFC, so reads stop at the block that holds it.
TEST_F(W78E51xTest, TheW78e516bEndsAt0x7ffc) {
  Select("W7851 10", "W78E516B");
  EXPECT_EQ(DeviceOutWords()[0], 0x7FFCu);
  std::string blocks;
  for (int32_t s = 0; s < 0x7FFC; s += 64) blocks += Block(s);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Sequence("S, VCC 2500, PWR, F, " + blocks + "VCC off"));
  chip->memory[0x7FFD] = 0;  // beyond the code: not compared
  ClearLogAndFlag();
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  chip->memory[0x7FFC] = 0;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x7FFC);
}

// Blank: the set-up, the read level, the power check, bus mode 7 and a flush,
// then the 64-byte blocks compared with 0xFF; at the first other byte and at the
// good end alike VPP off, VCC off and a flush. Verify checks the power before it
// sets the read level, then runs as Blank against the buffer.
TEST_F(W78E51xTest, BlankAndVerifyReadEveryBlockByStrobeInTheirOrder) {
  Select("W7851 2", "W78E52");
  std::string blocks;
  for (int32_t s = 0; s < 0x1FFF; s += 64) blocks += Block(s);
  errorFlag = 1;
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Sequence("S, VCC 2500, PWR, Bus 7, F, " + blocks + "VPP off, VCC off, F"));
  chip->memory[0x85] = 0x12;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x85);
  EXPECT_EQ(errorData, 0x12);
  EXPECT_TRACE(Trace(), Sequence("S, VCC 2500, PWR, Bus 7, F, " + Block(0) + Block(0x40) + Block(0x80) +
                                 "VPP off, VCC off, F"));

  std::copy(chip->memory.begin(), chip->memory.begin() + 0x2000, codeBuffer);
  errorFlag = 1;
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Sequence("S, PWR, VCC 2500, Bus 7, F, " + blocks + "VPP off, VCC off, F"));
  codeBuffer[0x1FC1] ^= 0x01;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x1FC1);
  EXPECT_EQ(errorData, 0xFF);
  EXPECT_TRACE(Trace(), Sequence("S, PWR, VCC 2500, Bus 7, F, " + blocks + "VPP off, VCC off, F"));
}

TEST_F(W78E51xTest, ReadIdLogsTheTwoBytes) {
  Select("W7851 1", "W78E51");
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpReadId), 0);
  EXPECT_TRACE(Trace(), Sequence(std::string(kReadId) + "VPP off, VCC off"));
  EXPECT_EQ(LogLines(), Lines{"da,51"});
}

// "Go" runs the checked operations against the chip on the programmer model.
TEST_F(W78E51xTest, GoCompletesOnAW7851Line) {
  Select("W7851 1 #DA 51", "W78E51");
  pinCheckEnabled = 0;
  FillBuffer(codeBuffer, 0x1000);
  chip->memory[3] = 0x00;
  FlushCommands();
  programmer.ClearWrites();
  MainForm->ButtonGo->Click();
  const Lines log = LogLines();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("Complete,  the work expend ", 0), 0u) << ::testing::PrintToString(log);
  EXPECT_EQ(errorFlag, 0);
  EXPECT_EQ(std::vector<uint8_t>(chip->memory.begin(), chip->memory.begin() + 0x1000),
            std::vector<uint8_t>(codeBuffer, codeBuffer + 0x1000));
}

}  // namespace
