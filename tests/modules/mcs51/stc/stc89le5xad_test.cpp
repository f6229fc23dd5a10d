// Stc89Le5xAd ("STC516X2"): the STC89LE5xAD chips on the shared 40-pin design;
// traces written from the module's sequences, a chip on the programmer model that
// latches its low address from the bus on pin 8.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/sm59/sm_module_test.h"
#include "support/mcs51_vendor_chips.h"

namespace {

using namespace mcs51test;
using qeltest::Stc89LeChip;

// The mode pins 28-21, 3 and 7, as the module's table gives their levels.
constexpr const char* kRead = "H28 H27 H26 H25 L24 L23 L22 H21 H3 L7";
// Pin 7 is the only level that differs from kRead. It is also the only difference between kIdFirst
// and kIdSecond, and between kWrite and kWriteConfig.
constexpr const char* kReadConfig = "H28 H27 H26 H25 L24 L23 L22 H21 H3 H7";
constexpr const char* kIdFirst = "L28 L27 L26 H25 L24 L23 L22 H21 H3 L7";
constexpr const char* kIdSecond = "L28 L27 L26 H25 L24 L23 L22 H21 H3 H7";
constexpr const char* kErase = "H28 L27 L26 H25 L24 H23 H22 H21 H3 H7";
constexpr const char* kWrite = "H28 L27 L26 H25 H24 L23 L22 L21 H3 L7";
constexpr const char* kWriteConfig = "H28 L27 L26 H25 H24 L23 L22 L21 H3 H7";

// Each test runs an operation and compares the bus trace with one spelled in Notation's shorthand;
// most also check the simulated chip or the buffers, so a right result reached by a wrong sequence
// still fails.
class Stc89Le5xAdTest : public SmModuleTest {
 protected:
  void SetUp() override {
    SmModuleTest::SetUp();
    // Sub-type 1 ends at 0x0FFF, which is why the tests below cover 0x1000 bytes.
    Select("STC516X2 1", "STC89LE51AD/X2");
  }
  SequenceTrace Notation() override {
    SequenceTrace t;
    // The supply goes off first and comes on only after the control pins have their levels.
    t.Define("S",
             "RouteGndToPin(20), ReleasePin(40, true), VCC off, RouteClockToPin(0), ReleasePin(18, true), "
             "ReleasePin(19, false), PutPortCommand(0, 0xFF), "
             "L19 L31 L29 H30 H9 H28 H27 H26 L24 L23 L22 H21 H3, VCC on, F");
    // Only the low byte reaches the bus: Latch 0x0FC1 puts 0xC1 there, then pulses pin 8.
    t.Define("Latch", [](SequenceTrace& trace, int32_t a) { trace.Add("D " + HexValue(a & 0xFF) + ", H8 L8"); });
    t.Define("A", [](SequenceTrace& trace, int32_t a) {
      // Address bits 8-15 go to pins 10-17, low levels included. For 0x0FC0 the high byte is 0x0F,
      // so pins 10-13 go high and 14-17 low, and the latch then takes 0xC0.
      for (int bit = 0; bit < 8; ++bit) trace.Add(std::string((a >> (8 + bit)) & 1 ? "H" : "L") + Number(10 + bit));
      trace.Add("Latch " + HexValue(a));
    });
    t.Define("Sample", [](SequenceTrace& trace, int32_t) { trace.Put("BusSample"); }, false);
    // R leaves pins 10-17 alone, so an A with the same high byte must come before it.
    t.Define("R", [](SequenceTrace& trace, int32_t a) {
      trace.Add("Bus 15, Latch " + HexValue(a) + ", Bus 7, L25, Sample, H25");
    });
    t.Define("Pulse", [](SequenceTrace& trace, int32_t) { trace.Put("CmdWaitPulse"); }, false);
    // The byte stays on the bus while pin 27 is high for three pulses.
    t.Define("P", [](SequenceTrace& trace, int32_t v) { trace.Add("D " + HexValue(v) + ", H27, 3 x Pulse, L27"); });
    // One byte sampled in the mode set: identification and option bytes.
    t.Define("At", [](SequenceTrace& trace, int32_t a) {
      trace.Add("Bus 15, H25, A " + HexValue(a) + ", Bus 7, L25, Sample, H25");
    });
    return t;
  }

  // The read-type blocks from 0 below `limit`: 64 reads each, then the reply.
  static std::string Blocks(int32_t limit) {
    std::string notation;
    // Whole blocks only, each opened by a full address. A block starts at a multiple of 64 and so
    // never crosses a 256-byte page, which lets one A serve its 64 reads.
    for (int32_t block = 0; block < limit; block += 64) {
      notation += "Bus 15, H25, A " + HexValue(block) + ", ";
      for (int32_t i = 0; i < 64; ++i) notation += "R " + HexValue(block + i) + ", ";
      notation += "CmdNop, CmdNop, ReadReply64, ";
    }
    return notation;
  }
  static std::string ReadId() {
    // The two bytes need different mode pins, so the mode changes between the samples; one reply
    // then brings both.
    return std::string("S, ") + kIdFirst + ", At 0, " + kIdSecond + ", At 1, CmdNop, CmdNop, ReadReply64, VCC off";
  }

  // Built on the fixture's model before SetUp runs, and new for each test.
  Stc89LeChip chip{model};
};

TEST_F(Stc89Le5xAdTest, DescribesTheChoiceAndTheOptionBits) {
  ScriptLines script = {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "25 WriteConfig", "$DisTool:",
                        "26,30,31,", "$Radio1:15,ISP from E000"};
  for (const char* size : {"7.5", "7.0", "6.5", "6.0", "5.5", "5.0", "4.5", "4.0", "3.5", "3.0", "2.5", "2.0", "1.5",
                           "1.0", "0.5"}) {
    script.push_back(std::string("ISP space ") + size + "K");
  }
  // Fifteen sizes come before this entry, so counting from zero "No ISP" is choice 15, the number
  // in the $Radio1 line and the one expected in optionRecord[128].
  for (const char* line : {"ISP No ISP", "$Grid1:", "n=Loke(加密),v=1,a=0,b=0", "n=ENCRYTP (随机数混合),v=1,a=0,b=1",
                           "n=MOVCL(禁止MOVC指令),v=1,a=0,b=2", "n=HWEN_ISP(复位启动ISP),v=1,a=0,b=3",
                           "n=EN6T (6个时钟),v=1,a=1,b=2", "$end"}) {
    script.push_back(line);
  }
  ExpectDescribedRows({{ModelQel7720, "STC516X2 1", 1, {0x0FFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}, "qel6620.bit"},
                       {ModelQel7720, "STC516X2 6", 6, {0xFFFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}, "qel6620.bit"}},
                      "STC89LE51AD/X2", script);
  EXPECT_EQ(optionRecord[128], 15u);
  Init();
  EXPECT_TRACE(RawTrace(), Join({SequenceTrace().Add("VPP 5000, VCC 5000").Sent(), {"--- flush"}, LoadBitstream(),
                                 SequenceTrace().Add("RouteGndToPin(20)").Sent()}));
}

// The low address byte goes on the bus and pin 8 latches it, for every byte read.
TEST_F(Stc89Le5xAdTest, ReadLatchesEachLowAddressOnPin8) {
  // As 3 is odd, the 256 values within a page all differ, so a wrong low address shows in the
  // buffer. The pages repeat, and the trace covers the high address pins.
  for (int32_t i = 0; i < 0x1000; ++i) chip.memory[i] = static_cast<uint8_t>(i * 3 + 7);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Sequence(std::string("S, ") + kRead + ", PWR, " + Blocks(0x1000) + "VCC off, F"));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x1000, chip.memory.begin()));

  EXPECT_EQ(Run(OpVerify), 0);
  // Verify checks the power before it sets the mode pins, where Read does so after them.
  EXPECT_TRACE(Trace(), Sequence(std::string("S, PWR, ") + kRead + ", " + Blocks(0x1000) + "VCC off"));
  // The buffer is changed, not the chip, so errorData must be the chip's byte. The address lies in
  // the last block, 0x0FC0-0x0FFF.
  codeBuffer[0x0FC1] ^= 0x80;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x0FC1);
  EXPECT_EQ(errorData, chip.memory[0x0FC1]);

  std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
  chip.memory[0x41] = 0x3C;
  errorFlag = 0;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x41);
  // Blank compares block by block: 0x41 is in the second one, so all 128 reads up to 0x7F go out
  // before it stops.
  EXPECT_TRACE(Trace(), Sequence(std::string("S, PWR, ") + kRead + ", " + Blocks(0x80) + "VCC off"));
}

// Write reads the identification first; a chip that is not the line's is refused
// with only the identification line.
TEST_F(Stc89Le5xAdTest, WriteChecksTheIdentificationFirst) {
  Select("STC516X2 1 #D0 7E", "STC89LE51AD/X2");
  FillBuffer(codeBuffer, 0x1000);
  // A blank value in the data shows that Write does not skip 0xFF.
  codeBuffer[0x10] = 0xFF;
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_EQ(LogLines(), Lines{"厂家ID: d0,7e"});
  std::string pages;
  // The high address goes out once per page; after that each byte latches only its low address.
  // The first Latch 0 repeats the one inside A.
  for (int32_t page = 0; page < 0x1000; page += 256) {
    pages += "A " + HexValue(page) + ", ";
    for (int32_t j = 0; j < 256; ++j) pages += "Latch " + HexValue(j) + ", P " + HexValue(codeBuffer[page + j]) + ", ";
    pages += "F, ";
  }
  // The identification has its own power cycle, so S appears a second time before the write.
  EXPECT_TRACE(Trace(), Sequence(ReadId() + ", S, PWR, Bus 15, " + kWrite + ", " + pages + "VCC off"));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x1000, chip.memory.begin()));
  EXPECT_EQ(chip.programmed.size(), 0x1000u);  // 0xFF included

  // One wrong byte of the two is enough for a refusal, and the trace must end with the
  // identification.
  chip.id = {0xD0, 0x7F};
  ClearLogAndFlag();
  EXPECT_EQ(Run(OpWrite), 1);
  EXPECT_TRACE(Trace(), Sequence(ReadId()));
  EXPECT_EQ(LogLines(), Lines{"厂家ID: d0,7f"});

  // Without an identification on the line any chip is written.
  Select("STC516X2 1", "STC89LE51AD/X2");
  EXPECT_EQ(Run(OpWrite), 0);
  // Three pulses for each of 4096 bytes make 12288; the identification adds none.
  EXPECT_EQ(Count(Trace(), "CmdWaitPulse"), 3 * 0x1000);
  EXPECT_EQ(chipId[0], 0xD0);
  EXPECT_EQ(chipId[1], 0x7F);
  EXPECT_EQ(chipId[2], 0);
}

// Option byte 0: the choice in the high nibble over word 0's low nibble.
TEST_F(Stc89Le5xAdTest, ConfigurationBytesCarryTheIspChoice) {
  struct Case {
    uint32_t word0, choice, word1;
    uint8_t byte0, byte1;
  };
  // In the second case choice 2 gives 0x20 and word 0 gives 0xF3 & 0x0F = 3, so byte 0 is 0x23 and
  // the word's own high nibble is dropped. Word 1 keeps its low eight bits: 0x1FE becomes 0xFE.
  for (const Case& c : {Case{0x0F, 15, 0xFB, 0xFF, 0xFB}, Case{0xF3, 2, 0x1FE, 0x23, 0xFE}, Case{0x00, 0, 0, 0x00, 0x00}}) {
    SCOPED_TRACE(c.byte0);
    optionRecord[0] = c.word0;
    optionRecord[128] = c.choice;
    optionRecord[1] = c.word1;
    Run(OpWriteConfig);
    EXPECT_EQ(chip.options, (std::array<uint8_t, 2>{c.byte0, c.byte1}));
    EXPECT_TRACE(Trace(), Sequence(std::string("S, PWR, Bus 15, ") + kWriteConfig + ", A 0, P " + HexValue(c.byte0) +
                                   ", A 1, P " + HexValue(c.byte1) + ", VCC off, F"));
  }

  // Read back: words 0 and 1, and the choice from byte 0's high nibble; no power check.
  chip.options = {0xA7, 0x5C};
  model.SetPowerGood(false);
  Run(OpReadConfig);
  EXPECT_TRACE(Trace(),
               Sequence(std::string("S, ") + kReadConfig + ", At 0, At 1, CmdNop, CmdNop, ReadReply64, VCC off"));
  // Word 0 keeps the whole byte, choice nibble included. Writing it back still gives 0xA7, since
  // the high nibble is then taken from the choice, 0xA.
  EXPECT_EQ(optionRecord[0], 0xA7u);
  EXPECT_EQ(optionRecord[1], 0x5Cu);
  EXPECT_EQ(optionRecord[128], 0xAu);
}

TEST_F(Stc89Le5xAdTest, EraseHoldsPin21LowFor300ms) {
  // Zeros everywhere, so that a 0xFF afterwards can only come from the erase.
  std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
  Run(OpErase);
  // 30 waits of 10 ms make the 300 ms. Pin 23 goes low while pin 21 is still low, and pin 21 rises
  // 100 us later, before the supply goes off.
  EXPECT_TRACE(Trace(), Sequence(std::string("S, PWR, Bus 255, ") + kErase + ", F, L21, 30 x W10ms, L23, W100us, H21, VCC off"));
  EXPECT_EQ(chip.erases, 1);
  EXPECT_EQ(chip.memory[0x0ABC], 0xFF);
}

}  // namespace
