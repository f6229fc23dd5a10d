// Pt2804 ("TP2804") and Pt2808 ("TP2808"): the PT chips on their design, the
// control byte written whole at every change; traces written from the modules'
// tables, with the control bytes the tables give.
#include <gtest/gtest.h>

#include "modules/mcs51/mcs51_entries.h"
#include "modules/mcs51/sm59/sm_module_test.h"
#include "support/mcs51_vendor_chips.h"

namespace {

using namespace mcs51test;
using qeltest::PtChip;

class PtTest : public SmModuleTest {
 protected:
  SequenceTrace Notation() override {
    SequenceTrace t;
    t.Define("K", [](SequenceTrace& trace, int32_t v) { trace.Put("CmdPort2 " + Hex(v)); });
    t.Define("A", [](SequenceTrace& trace, int32_t a) {
      trace.Put("CmdPort0 " + Hex(a & 0xFF)).Put("CmdPort1 " + Hex((a >> 8) & 0xFF));
    });
    t.Define("R", "Bus 7, RouteClockToPin(19)");
    // The power-ups, as the tables give them with C0 at 1 before.
    t.Define("P2808", "K 0xAF, VCC on, K 0xAE, W50us, K 0xAF, K 0xBF, 3 x CmdNop, K 0xFF, 3 x CmdNop, K 0xAF, W50us, F");
    t.Define("P2804", "K 0xAF, VCC on, K 0xAE, W50us, K 0xAF, K 0xBF, K 0xFF, K 0xEF, K 0xAF, F");
    return t;
  }
  // The page loop: address, bit 16 where it applies, block read.
  static std::string Pages(int64_t limit, bool bit16) {
    std::string notation;
    for (int64_t page = 0; page < limit; page += 256) {
      notation += "A " + HexValue(static_cast<int32_t>(page)) + ", ";
      if (bit16 && page == 0x10000) notation += "K 0xEF, ";
      notation += "ReadReply256, ";
    }
    return notation;
  }
};

TEST_F(PtTest, DescribeBothWithoutTheLockLine) {
  const struct {
    const char* line;
    std::vector<std::string> choice;
  } cases[] = {
      {"TP2804 5", {"$Radio1:07,ISP(复位地址)", "F000 to FFFF", "F200 to FFFF", "F400 to FFFF", "F600 to FFFF",
                    "F800 to FFFF", "FA00 to FFFF", "FC00 to FFFF", "FE00 to FFFF"}},
      {"TP2808 5", {"$Radio1:00,ISP(复位地址)", "1F000 to 1FFFF", "1F200 to 1FFFF", "1F400 to 1FFFF", "1F600 to 1FFFF",
                    "1F800 to 1FFFF", "1FA00 to 1FFFF", "1FC00 to 1FFFF", "1fE00 to 1FFFF"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, "PT2804");
    ScriptLines want = {"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "$DisTool:", "25,26,28,29,30,31,"};
    want.insert(want.end(), c.choice.begin(), c.choice.end());
    want.insert(want.end(), {"$Grid1:", "$end"});
    EXPECT_EQ(Describe(), want);
    EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{0xFFFF, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}));
    EXPECT_EQ(LoadedDesign(), "tp2804.bit");
    Select(c.line, "PT2804*Q44");
    EXPECT_EQ(LoadedDesign(), "tp2804p44.bit");
    EXPECT_EQ(vccPin, 42);
  }
}

// VCC from "vcc=", 0 mV without it; Pt2808 also sets VPP to 0 mV.
TEST_F(PtTest, InitSetsVccFromTheDeviceLine) {
  const struct {
    const char* line;
    const char* levels;
  } cases[] = {{"TP2804 5 vcc=3300", "RouteGndToPin(20), VCC 3300"},
               {"TP2804 5", "RouteGndToPin(20), VCC 0"},
               {"TP2808 6 vcc=5000", "RouteGndToPin(20), VCC 5000, VPP 0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, "PT2804");
    Init();
    EXPECT_TRACE(RawTrace(), Join({LoadBitstream(), SequenceTrace().Add(c.levels).Sent()}));
  }
}

// The control bits live on from one operation to the next: the first control
// byte is 0xAE at the first operation after start (C0 still 0), 0xAF after.
TEST_F(PtTest, ReadPowersUpWithTheControlBitsOfThePreviousOperation) {
  Select("TP2808 1 vcc=5000", "PT2808");
  PtChip chip(model, 0x20000);
  for (int32_t i = 0; i < 0x1000; ++i) chip.memory[i] = static_cast<uint8_t>(i * 13);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_EQ(Values(Trace(), "CmdPort2").front(), 0xAE);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Sequence("R, P2808, A 0, F, PWR, " + Pages(0x0FFF, true) + "VCC off"));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x1000, chip.memory.begin()));

  Select("TP2804 1 vcc=5000", "PT2804");
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_EQ(Values(Trace(), "CmdPort2").front(), 0xAE);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Sequence("R, P2804, A 0, F, PWR, " + Pages(0x0FFF, false) + "VPP off, VCC off"));
}

// In Pt2808, C6 carries address bit 16 from the page at 0x10000 on; Verify of the
// 128 KiB row ends with the page 512 bytes below the end.
TEST_F(PtTest, Pt2808ReachesTheUpperHalfThroughC6) {
  Select("TP2808 6 vcc=5000", "PT2808");
  PtChip chip(model, 0x20000);
  for (int32_t i = 0; i < 0x20000; ++i) chip.memory[i] = static_cast<uint8_t>(i >> 9);
  Run(OpRead);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Sequence("R, P2808, A 0, F, PWR, " + Pages(0x1FFFF, true) + "VCC off"));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x20000, chip.memory.begin()));

  codeBuffer[0x1FF00] ^= 0xFF;  // in the last page, which Verify leaves out
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Sequence("R, P2808, A 0, F, PWR, " + Pages(0x1FFFF - 296, true) + "VPP off, VCC off"));
  EXPECT_EQ(Count(Trace(), "--- read 256"), 0x1FF);  // the pages 0 to 0x1FE00
  codeBuffer[0x1FEFF] ^= 0xFF;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x1FEFF);
}

TEST_F(PtTest, BlankEndsWithTheSuppliesOffTwice) {
  Select("TP2804 1 vcc=5000", "PT2804");
  PtChip chip(model, 0x10000);
  Run(OpRead);
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Sequence("R, P2804, PWR, A 0, F, " + Pages(0x0FFF, false) +
                                 "VPP off, VCC off, VPP off, VCC off"));
  chip.memory[0x123] = 0;
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0x123);
  EXPECT_TRACE(Trace(), Sequence("R, P2804, PWR, A 0, F, " + Pages(0x0200, false) + "VPP off, VCC off"));
}

// No power check; the control bytes as the table gives them.
TEST_F(PtTest, EraseStepsTheControlByte) {
  Select("TP2808 1 vcc=5000", "PT2808");
  Run(OpRead);
  model.SetPowerGood(false);
  errorFlag = 1;
  EXPECT_EQ(Run(OpErase), 0);
  EXPECT_TRACE(Trace(), Sequence("R, Bus 15, K 0x65, VCC on, K 0x64, W50us, K 0x65, A 0xFFFF, D 0xFF, K 0x61, K 0xE1, "
                                 "K 0xE5, K 0x65, K 0x45, WL, WL, K 0xC5, K 0xE1, K 0xC5, VCC off"));
}

// Write programs blocks of 64 up to the module's fixed end whatever the row:
// 2048 in Pt2808 (C6 set from 0x10000 on), 1024 in Pt2804 (C6 set throughout).
TEST_F(PtTest, WriteProgramsToTheFixedEnd) {
  const struct {
    const char* line;
    const char* opening;
    int lowBlocks;   // blocks ending with the control byte 0x95 (C6 = 0)
    int highBlocks;  // ... 0xD5 (C6 = 1)
  } cases[] = {
      {"TP2808 1 vcc=5000", "K 0xA1, K 0xB1, K 0xB5, K 0x35, K 0x15", 1024, 1024},
      {"TP2804 1 vcc=5000", "K 0xE1, K 0xF1, K 0xF5, K 0x75, K 0x55", 0, 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, "PT2804");
    Run(OpRead);
    errorFlag = 0;
    FillBuffer(codeBuffer, 0x20000);
    EXPECT_EQ(Run(OpWrite), 0);
    const Lines trace = Trace();
    const bool c6 = c.lowBlocks == 0;
    std::string firstBlock = "F, A 0, " + std::string(c6 ? "K 0x55, K 0x55, K 0x55, " : "K 0x15, K 0x15, K 0x15, ");
    for (int32_t j = 0; j < 64; ++j) {
      firstBlock += "D " + HexValue(codeBuffer[j]) + (c6 ? ", K 0x57, CmdNop, K 0x55, " : ", K 0x17, CmdNop, K 0x15, ") +
                    "PutPortCommand(0, " + HexValue(j + 1) + "), ";
    }
    firstBlock += c6 ? "K 0xD5, K 0xD1, K 0xF1, F" : "K 0x95, K 0x91, K 0xB1, F";
    const Lines head = Sequence("R, Bus 15, A 0, D 0xFF, K 0xEF, VCC on, W10ms, K 0xAF, K 0xAE, CmdNop, " +
                                std::string(c.opening) + ", F, PWR, " + firstBlock);
    EXPECT_TRACE(Head(trace, head.size()), head);
    EXPECT_EQ(Count(trace, "CmdPort2 0x95"), c.lowBlocks);
    EXPECT_EQ(Count(trace, "CmdPort2 0xD5"), c.highBlocks);
    EXPECT_EQ(Count(trace, "BusPut 0xFF") - 1 /* the opening */,
              std::count(codeBuffer, codeBuffer + 64 * (c.lowBlocks + c.highBlocks), 0xFF));
  }
}

// Pt2804 writes 0xFF into the buffer's last byte of 64 KiB; Pt2808 its last 128
// bytes of 128 KiB when the byte at 0x10000 is 0xFF or 0x00.
TEST_F(PtTest, WritePreparesTheBuffer) {
  const struct {
    const char* line;
    uint8_t at10000;
    bool cleared;
  } cases[] = {{"TP2808 1", 0xFF, true}, {"TP2808 1", 0x00, true}, {"TP2808 1", 0x12, false}, {"TP2804 1", 0x12, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line + std::string(" ") + std::to_string(c.at10000));
    Select(c.line, "PT2804");
    std::fill_n(codeBuffer, 0x20000, 0x5A);
    codeBuffer[0x10000] = c.at10000;
    model.SetPowerGood(false);  // the preparation comes first
    Run(OpWrite);
    const bool pt2808 = std::string(c.line).starts_with("TP2808");
    if (pt2808) {
      EXPECT_EQ(codeBuffer[0x1FF7F], 0x5A);
      EXPECT_EQ(std::count(codeBuffer + 0x1FF80, codeBuffer + 0x20000, 0xFF), c.cleared ? 128 : 0);
      EXPECT_EQ(codeBuffer[0xFFFF], 0x5A);
    } else {
      EXPECT_EQ(codeBuffer[0xFFFF], 0xFF);
      EXPECT_EQ(codeBuffer[0xFFFE], 0x5A);
      EXPECT_EQ(codeBuffer[0x1FFFF], 0x5A);
    }
  }
}

}  // namespace
