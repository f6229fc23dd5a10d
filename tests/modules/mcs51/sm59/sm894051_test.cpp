// Sm894051 ("SM894051"): the 20-pin SM89 chips, every byte's address and command
// clocked in on P1 by role; traces written from the module's table.
#include <gtest/gtest.h>

#include "modules/common/progress_watch.h"
#include "modules/mcs51/mcs51_entries.h"
#include "sm_module_test.h"
#include "support/mcs51_vendor_chips.h"

namespace {

using namespace mcs51test;
using qeltest::Sm894051Chip;

// The model chip answers the pin traffic, so tests can check both the commands sent and what they
// did to the memory.
class Sm894051Test : public SmModuleTest {
 protected:
  void SetUp() override {
    SmModuleTest::SetUp();
    Select("SM894051 1", "89C1051");
  }
  SequenceTrace Notation() override {
    SequenceTrace t;
    t.Define("S",
             "RouteGndToPin(20), Bus 15, RouteClockToPin(0), Bus 15, ReleasePin(19, true), ReleasePin(14, true), "
             "ReleasePin(15, false), L11, L15, H21, L16, H18, H19, H17, RouteVccToPin(30), W10ms, H11, "
             "100 x (H15, L15), F");
    // Every address, data or command byte goes through this step: the value is put on the lines,
    // then one pulse of pin 15 clocks it in.
    t.Define("Send", [](SequenceTrace& trace, int32_t x) { trace.Add("Pin20Put " + HexValue(x) + ", H15 L15"); });
    t.vppPin = 11;  // VPP on / off: RouteVppToPin(11) / RouteVppToPin(0)
    t.Define("Pin20Put", [](SequenceTrace& trace, int32_t x) { trace.Put("Pin20Put " + Hex(x)); });
    t.Define("Pin20Sample", [](SequenceTrace& trace, int32_t) { trace.Put("Pin20Sample"); }, false);
    // The high address byte goes first, then the low one: 0x0123 sends 0x01, then 0x23 after pin
    // 12 goes high. A 0x00 follows with pin 13 high before the byte is sampled.
    t.Define("ReadByte", [](SequenceTrace& trace, int32_t a) {
      trace.Add("Bus 15, H17, L13, L12, Send " + HexValue(a >> 8) + ", H12, Send " + HexValue(a & 0xFF) +
                ", H13, Send 0x00, Bus 9, L17, Pin20Sample");
    });
    // Address and data travel packed in one number, data in the low byte: 0x45 at 0x0123 is passed
    // as 0x012345. The 0x23 goes in last, and pin 17 is then held low for 200 us.
    t.Define("Program", [](SequenceTrace& trace, int32_t ab) {
      const int32_t a = ab >> 8;
      trace.Add("Bus 15, H17, L13, L12, Send " + HexValue(a >> 8) + ", H12, Send " + HexValue(a & 0xFF) +
                ", H13, L12, Send " + HexValue(ab & 0xFF) + ", H12, Send 0x23, L17, 2 x W100us, H17");
    });
    return t;
  }

  // The read-type block loop: 64 reads of the running address, then the reply.
  static std::string Blocks(int32_t blocks) {
    std::string notation;
    for (int32_t i = 0; i < 64 * blocks; ++i) {
      notation += "ReadByte " + HexValue(i) + ", ";
      // The reply is fetched after the 64th read of each block, at i = 63, 127 and so on, so a
      // block's reads are all queued before its answer is taken.
      if (i % 64 == 63) notation += "ReadReply64, ";
    }
    return notation;
  }

  Sm894051Chip chip{model, 0x400};
};

TEST_F(Sm894051Test, DescribesTheTwentyPinSocket) {
  EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0x3FF, 0, 0, 8, 0, 20, 0x3FFFFC00, 0}));
  EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Security",
                                     "$DisTool:", "25,28,29,30,31,", "$Grid1:", "$end"}));
  Init();
  EXPECT_TRACE(RawTrace(), Join({LoadBitstream(), SequenceTrace().Add("VCC 4400, VPP 10500").Sent()}));
  EXPECT_EQ(LoadedDesign(), "qel6620.bit");
}

// 16 blocks of 64 reads, each answered by one 64-byte reply.
TEST_F(Sm894051Test, ReadBlankAndVerifyReadBlocksOf64) {
  // Multiplying by 3 gives neighbouring bytes different values; byte 0 is 0x00 and byte 1 is 3.
  for (int32_t i = 0; i < 0x400; ++i) chip.memory[i] = static_cast<uint8_t>(i * 3);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Sequence("S, PWR, Bus 9, VPP on, " + Blocks(16) + "VPP off, VCC off"));
  // The extra 64-byte read belongs to the power check that precedes the 16 blocks.
  EXPECT_EQ(Count(Trace(), "--- read 64"), 1 + 16);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x400, chip.memory.begin()));

  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Sequence("S, PWR, VPP on, " + Blocks(16) + "VPP off, VCC off"));
  // The changed byte is the very last one, so the failing verify sends the same trace as the
  // passing one and only the result and errorAddress differ.
  codeBuffer[0x3FF] ^= 0x10;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x3FF);
  EXPECT_TRACE(Trace(), Sequence("S, PWR, VPP on, " + Blocks(16) + "VPP off, VCC off"));

  chip.memory[0] = 0xFF;  // byte 1 (3) is the first that is not blank
  errorFlag = 0;
  // The difference lies in the first block, so the check ends after one reply instead of sixteen.
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 1);
  EXPECT_TRACE(Trace(), Sequence("S, PWR, F, VPP on, " + Blocks(1) + "VPP off, VCC off"));
}

// The queue goes out after bytes 0, 16, 32, ...: the first write carries one byte.
TEST_F(Sm894051Test, WriteFlushesAfterEvery16thByte) {
  FillBuffer(codeBuffer, 0x400);
  EXPECT_EQ(Run(OpWrite), 0);
  std::string bytes;
  for (int32_t i = 0; i < 0x400; ++i) {
    bytes += "Program " + HexValue(i << 8 | codeBuffer[i]) + ", ";
    // The last flush in the loop follows byte 0x3F0; the fifteen bytes after it leave together
    // with the closing supply commands.
    if (i % 16 == 0) bytes += "F, ";
  }
  EXPECT_TRACE(Trace(), Sequence("S, Bus 15, H16 H18 H19, F, VPP on, PWR, " + bytes + "VPP off, VCC off"));
  const std::vector<Lines> blocks = moduletest::Blocks(Trace());
  // Skips to the power check, whose reply is the only 64-byte read in a write. The block behind it
  // is the first to carry programmed bytes.
  size_t read = 0;
  while (read < blocks.size() && blocks[read].back() != "--- read 64") ++read;
  ASSERT_LT(read + 1, blocks.size());
  EXPECT_EQ(Count(blocks[read + 1], "Pin20Put 0x23"), 1);  // byte 0 alone
  // This block runs from byte 1 to byte 16, because the flush comes after the byte whose index
  // divides by 16.
  EXPECT_EQ(Count(blocks[read + 2], "Pin20Put 0x23"), 16);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x400, chip.memory.begin()));
}

// Five passes, each re-entering programming mode and holding the erase strobe
// 400 ms; the bar moves in fifths of the code size: 0, 204, 408, 612, 816.
TEST_F(Sm894051Test, EraseRunsFivePasses) {
  std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
  moduletest::ProgressWatch progress;
  errorFlag = 1;
  EXPECT_EQ(Run(OpErase), 0);
  const std::string pass =
      "S, H16 H18 H19, F, VPP on, PWR, Bus 15, H17 H13 H12, Pin20Put 0x83, H15 L15, L17, 40 x W10ms, F, H17, W10ms, "
      "VPP off, VCC off, ";
  EXPECT_TRACE(Trace(), Sequence("VCC 5000, 5 x (" + pass + "), VCC 4400"));
  // The fifth is truncated before it is multiplied: 1024 / 5 = 204, and four steps make 816, not
  // 819. The final 0 is the bar's reset.
  EXPECT_EQ(progress.Values(), (std::vector<int>{0, 204, 408, 612, 816, 0}));
  EXPECT_EQ(chip.erases, 5);
  // The level counts in steps of 100 mV, so 44 is the 4400 that erase sets again after running its
  // passes at 5000.
  EXPECT_EQ(model.VccLevel(), 44);
}

TEST_F(Sm894051Test, LockAndAWeakSupplyAtTheFirstErasePass) {
  Run(OpLock);
  // Same frame as one erase pass, with 0x13 in place of 0x83 and pin 17 low for 200 us instead of
  // 400 ms.
  EXPECT_TRACE(Trace(), Sequence("S, H16 H18 H19, F, VPP on, PWR, Bus 15, H17 H13 H12, Pin20Put 0x13, H15 L15, L17, "
                                 "2 x W100us, H17, W10ms, VPP off, VCC off"));
  EXPECT_TRUE(chip.locked);

  // A weak supply ends the erase at the first pass's check.
  std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
  model.SetPowerGood(false);
  errorFlag = 0;
  EXPECT_EQ(Run(OpErase), 1);
  // The check comes after VPP is on but before the erase command, so the supplies are switched off
  // and the chip counts no erase.
  EXPECT_TRACE(Trace(), Join({Sequence("VCC 5000, S, H16 H18 H19, F, VPP on, PWR"), SuppliesOff()}));
  EXPECT_EQ(chip.erases, 0);
}

}  // namespace
