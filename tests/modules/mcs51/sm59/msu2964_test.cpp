// Msu2964 ("MSU2964"): the MSU2964 driven by bus command cycles; traces written
// from the module's table.
#include <gtest/gtest.h>

#include "modules/mcs51/mcs51_entries.h"
#include "sm_module_test.h"
#include "support/mcs51_vendor_chips.h"

namespace {

using namespace mcs51test;
using qeltest::Msu2964Chip;

// Runs the operations of the MSU2964 on a chip model and compares what was sent with sequences in
// the symbols Notation defines: S sets the chip up, A puts an address, C is one bus command cycle
// and P the clearing step of Erase.
class Msu2964Test : public SmModuleTest {
 protected:
  void SetUp() override {
    SmModuleTest::SetUp();
    Select("MSU2964 5", "MSU2964");
  }
  SequenceTrace Notation() override {
    SequenceTrace t;
    t.Define("S",
             "RouteGndToPin(20), ReleasePin(40, true), VCC off, RouteClockToPin(0), ReleasePin(18, true), "
             "ReleasePin(19, true), RouteClockToPin(19), Bus 1, VCC on, SetAllPins(false), "
             "H17 H30 L29 L10 L11 L12 L13 H14 H15 H16 H17 H31 L9 H9, F");
    // The address routine: port 0 cleared, pins 21..28, the low byte on the data bus.
    t.Define("A", [](SequenceTrace& trace, int32_t a) {
      trace.Add("PutPortCommand(0, 0)");
      // Bits 8 to 15 go to pins 21 to 28 (13 + bit): 0x5555 sets pins 21, 23, 25 and 27 high and
      // then puts 0x55 on the bus.
      for (int bit = 8; bit < 16; ++bit) trace.Add(std::string((a >> bit) & 1 ? "H" : "L") + std::to_string(13 + bit));
      trace.Add("D " + HexValue(a & 0xFF));
    });
    t.Define("C", [](SequenceTrace& trace, int32_t av) {
      // A symbol takes one number, so address and value come packed: 0x5555AA is address 0x5555
      // and value 0xAA. Pin 17 is pulsed while pin 30 is low.
      trace.Add("A " + HexValue(av >> 8) + ", PutPortCommand(0, " + HexValue(av & 0xFF) + "), L30, L17, H17, H30");
    });
    // P begins with a whole S, and Erase runs S again after it, so the trace of an erase holds two
    // set-ups.
    t.Define("P",
             "S, VPP on, ReleasePin(1, false), ReleasePin(2, false), ReleasePin(3, false), ReleasePin(4, false), "
             "ReleasePin(5, false), ReleasePin(6, false), ReleasePin(7, false), ReleasePin(8, false), "
             "PutPortCommand(0, 0), A 0, H10 L11 L12 H13 H14 H15 H16 H30 H29 L30 L17, W1ms, H17 H30 L29, 2 x W1ms, "
             "VPP off, VCC off");
    return t;
  }

  // Blocks of 64 below `limit`: the address, 64 samples each followed by the next
  // low byte on the bus, two CmdNop, the reply.
  static std::string BlockReads(int32_t limit) {
    std::string notation;
    // A limit inside a block still takes the whole block: 0x0FFF gives 64 blocks, the last at
    // 0xFC0, and 0x80 gives two.
    for (int32_t block = 0; block < limit; block += 64) {
      notation += "A " + HexValue(block) + ", ";
      // The bus holds the next low byte before the next sample is taken. In the block at 0xC0 the
      // last one wraps from 0x100 to 0; the high byte waits for the next A.
      for (int32_t i = 1; i <= 64; ++i) notation += "SampleBus, D " + HexValue((block + i) & 0xFF) + ", ";
      notation += "CmdNop, CmdNop, ReadReply64, ";
    }
    return notation;
  }

  // Packs the address above the value as C expects; the comma at the end lets cycles be joined
  // with +.
  static std::string Cycle(int32_t address, uint8_t value) { return "C " + HexValue(address << 8 | value) + ", "; }

  Msu2964Chip chip{model, 0x10000};
};

TEST_F(Msu2964Test, DescribeAndInit) {
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Security",
                                     "$DisTool:", "25,28,29,30,31,", "$Radio1:01,Era Delay(擦除延迟)", "1  Second",
                                     "2  Second", "3  Second", "$Grid1:", "$end"}));
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x0FFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}));
  // The levels first, then the design and the ground.
  Init();
  EXPECT_TRACE(RawTrace(), Join({SequenceTrace().Add("VPP 5000, VCC 5000").Sent(), {"--- flush"}, LoadBitstream(),
                                 SequenceTrace().Add("RouteGndToPin(20)").Sent()}));
}

TEST_F(Msu2964Test, ReadBlankAndVerifyReadBlocksOf64Samples) {
  // 7 is odd, so 256 neighbours hold 256 different values and a sample taken one address off shows
  // up in the compare.
  for (int32_t i = 0; i < 0x1000; ++i) chip.memory[i] = static_cast<uint8_t>(i * 7 + 1);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Sequence("S, L29 H30 L30 H17, VPP on, VPP on, PWR, " + BlockReads(0x0FFF) +
                                 "VPP off, VCC off, F"));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x1000, chip.memory.begin()));
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Sequence("S, L29 H30 L30, VPP on, PWR, " + BlockReads(0x0FFF) + "VPP off, VCC off"));
  // 0x7C lies in the second block, 0x40 to 0x7F. Verify reads that block to its end and then
  // stops, hence the limit 0x80 below.
  codeBuffer[0x7C] ^= 0xFF;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x7C);
  EXPECT_TRACE(Trace(), Sequence("S, L29 H30 L30, VPP on, PWR, " + BlockReads(0x80) + "VPP off, VCC off"));
  std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Sequence("S, L29 H30 L30, VPP on, PWR, " + BlockReads(0x0FFF) + "VPP off, VCC off"));
}

// Four command cycles per byte, the queue sent once per 256 bytes.
TEST_F(Msu2964Test, WriteSendsFourCyclesPerByte) {
  FillBuffer(codeBuffer, 0x1000);
  EXPECT_EQ(Run(OpWrite), 0);
  std::string pages;
  // The limit is the last address, and steps of 256 still give 16 pages, the last at 0xF00.
  for (int32_t page = 0; page < 0x0FFF; page += 256) {
    for (int32_t a = page; a < page + 256; ++a) {
      // Three fixed cycles come before the byte's own. Pin 29 stays high for the four of them and
      // goes low between bytes.
      pages += "H29, " + Cycle(0x5555, 0xAA) + Cycle(0x2AAA, 0x55) + Cycle(0x5555, 0xA0) + Cycle(a, codeBuffer[a]) +
               "L29, ";
    }
    pages += "F, ";
  }
  EXPECT_TRACE(Trace(), Sequence("S, PWR, Bus 0, L29, " + pages + "VPP off, VCC off"));
  EXPECT_EQ(Count(Trace(), "CmdPinLow 17"), 4 * 0x1000 + 1);  // and the set-up's SetAllPins(false)
}

// The clearing step, then the erase cycles and the delay: 10, 20 or 30 waits of
// 100 ms before one flush (a choice beyond the list counts as its nearest item).
// VPP and VCC stay routed.
TEST_F(Msu2964Test, EraseClearsThenWaitsTheChosenDelay) {
  const struct {
    uint32_t choice;
    int waits;
  } cases[] = {{0, 10}, {1, 20}, {2, 30}, {9, 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    optionRecord[128] = c.choice;
    Run(OpErase);
    // The fourth and fifth cycles repeat the first two before the 0x10 goes out; the waits follow
    // while pin 29 is still high.
    EXPECT_TRACE(Trace(), Sequence("P, S, Bus 0, VPP on, PWR, H29, " + Cycle(0x5555, 0xAA) + Cycle(0x2AAA, 0x55) +
                                   Cycle(0x5555, 0x80) + Cycle(0x5555, 0xAA) + Cycle(0x2AAA, 0x55) +
                                   Cycle(0x5555, 0x10) + std::to_string(c.waits) + " x WL, L29, F"));
    EXPECT_EQ(Count(Blocks(Trace()).back(), "CmdWaitLong"), c.waits);
    EXPECT_EQ(model.VppPins(), (std::set<int>{31}));
    EXPECT_EQ(model.VccPins(), (std::set<int>{40}));
  }
}

TEST_F(Msu2964Test, Lock) {
  Run(OpLock);
  // S leaves the clock routed to pin 19; Lock drives that pin itself and sets it high before VPP
  // comes on.
  EXPECT_TRACE(Trace(), Sequence("S, RouteClockToPin(0), ReleasePin(19, false), H19, VPP on, PWR, Bus 0, "
                                 "PutPortCommand(0, 0), A 0, L10 H11 L12 H13 H14 H15 H16 H30 H29 L30 L17, "
                                 "3 x W100us, H17 H30 L29, 2 x W10ms, F, VPP off, VCC off, F"));
}

}  // namespace
