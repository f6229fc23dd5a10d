// Sm8951 ("SM8951") and Sm89516 ("SM89516"): the SM89 chips in parallel mode with
// 12 V on EA/VPP; traces written from the modules' tables.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "app/run_control.h"
#include "modules/common/progress_watch.h"
#include "modules/mcs51/mcs51_entries.h"
#include "sm_module_test.h"

namespace {

using namespace mcs51test;
using qeltest::ParallelChip40;

// The strobe delay the choice gives: "30uS" one CmdNop, "50uS", "100uS", else none.
std::string StrobeDelay(uint32_t choice) {
  // The choice is the index of the entry in the module's delay list, read from optionRecord[128].
  // A value past the list, such as 3, adds no delay.
  switch (choice) {
    case 0:
      return "CmdNop, ";
    case 1:
      return "W50us, ";
    case 2:
      return "W100us, ";
    default:
      return "";
  }
}

// No chip model is attached here, because these tests look only at the description and the set-up
// commands.
class Sm89FamilyTest : public Mcs51ModuleTest {};

TEST_F(Sm89FamilyTest, DescribeAndInit) {
  const struct {
    const char* line;
    const char* radio;
    uint32_t last;
  } cases[] = {{"SM8951 3", "$Radio1:01,Delay(写延迟)", 0x3FFF}, {"SM89516 1", "$Radio1:00,Delay(写延迟)", 0x0FFF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Select(c.line, "SM8954C");
    EXPECT_EQ(Describe(), (ScriptLines{"$Fonc:", "21 Erase", "22 Blank", "23 Write", "24 Verify", "26 Security",
                                       "$DisTool:", "25,28,29,30,31,", c.radio, "30uS", "50uS", "100uS", "$Grid1:",
                                       "$end"}));
    EXPECT_EQ(DeviceOutWords(), (std::vector<uint32_t>{c.last, 0, 0, 8, 0, 20, 0xFFFFFFFF, 0x1FF}));
    Init();
    EXPECT_TRACE(RawTrace(), Join({LoadBitstream(), SequenceTrace().Add("RouteGndToPin(20), VCC 5000, VPP 12000").Sent()}));
  }
}

// ---------------------------------------------------------------- Sm8951

class Sm8951Test : public SmModuleTest {
 protected:
  void SetUp() override {
    SmModuleTest::SetUp();
    Select("SM8951 1", "SM8951A");
  }
  // Built from the current options, so optionRecord[128] has to be set before the expected trace
  // is put together.
  SequenceTrace Notation() override {
    SequenceTrace t;
    t.Define("S",
             "DisablePinDrivers, RouteGndToPin(20), ReleasePin(40, true), VCC off, RouteClockToPin(0), "
             "ReleasePin(18, true), RouteClockToPin(19), Bus 7, H30 H29 H15 H10 H11 H12 H13 H14 L16 L17 H31, "
             "VCC on, L9 H9, W10ms, F");
    DefineAddress(t);
    // Bits 0 to 2 of the value drive pins 10 to 12, and all three are written each time: M 2 is
    // pin 10 low, pin 11 high, pin 12 low.
    t.Define("M", [](SequenceTrace& trace, int32_t v) {
      trace.Put(v & 1 ? "CmdPinHigh 10" : "CmdPinLow 10")
          .Put(v & 2 ? "CmdPinHigh 11" : "CmdPinLow 11")
          .Put(v & 4 ? "CmdPinHigh 12" : "CmdPinLow 12");
    });
    const std::string delay = StrobeDelay(optionRecord[128]);
    // The delay text is captured by value, so this step keeps the choice that held when the
    // notation was built.
    t.Define("P", [delay](SequenceTrace& trace, int32_t v) {
      trace.Add("D " + HexValue(v) + ", H11, L30, L15, " + delay + "L11, H30, L30, H15");
    });
    return t;
  }
  // The size suits the largest row, 64 KiB. Row 1 uses only the first 0x1000 bytes, which is why
  // the tests fill and compare just those.
  ParallelChip40 chip{model, ParallelChip40::Sm8951Layout(), 0x10000};
};

TEST_F(Sm8951Test, ReadBlankAndVerify) {
  for (int32_t i = 0; i < 0x1000; ++i) chip.memory[i] = static_cast<uint8_t>(i * 11);
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Sequence("S, H15 H30 L30 L29, M 0, PWR, F, " + PageReads(0x0FFF) + "VCC off"));
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x1000, chip.memory.begin()));
  EXPECT_EQ(Run(OpVerify), 0);
  EXPECT_TRACE(Trace(), Sequence("S, H15 H30 L30 L29, M 0, PWR, " + PageReads(0x0FFF) + "VCC off"));
  EXPECT_EQ(Run(OpBlank), 1);
  EXPECT_EQ(errorAddress, 0);
  // Byte 0 holds 0x00, so the check stops after the first page. The failing run also switches VPP
  // off, which the passing one does not.
  EXPECT_TRACE(Trace(), Sequence("S, PWR, H15 H30 L30 L29, M 0, " + PageReads(0x100) + "VPP off, VCC off"));
  std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Sequence("S, PWR, H15 H30 L30 L29, M 0, " + PageReads(0x0FFF) + "VCC off"));
}

// The byte's strobe holds the chosen delay; "30uS" is exactly one CmdNop.
TEST_F(Sm8951Test, WriteEndsWithALongWaitAfterVccOff) {
  FillBuffer(codeBuffer, 0x1000);
  for (uint32_t choice : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(choice);
    optionRecord[128] = choice;
    // The memory goes back to 0xFF for each choice, so the final comparison proves this round's
    // write and not the one before.
    std::fill(chip.memory.begin(), chip.memory.end(), 0xFF);
    errorFlag = 0;
    EXPECT_EQ(Run(OpWrite), 0);
    EXPECT_TRACE(Trace(), Sequence("S, L15 H29 H30 H13 H14, Bus 15, A 0, M 2, H31, VPP on, PWR, " +
                                   PageWrites(codeBuffer, 0x0FFF) + "M 0, VPP off, VCC off, WL, F"));
    EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x1000, chip.memory.begin()));
    const Lines trace = Trace();
    // The supply-off command is flushed first and the two waits are queued behind it, so the
    // waiting starts with VCC already off.
    EXPECT_EQ(Tail(trace, 4), (Lines{"CmdSetting SettingVccPin 0", "--- flush", "CmdWait10ms", "CmdWaitLong"}));
  }
}

// Two passes, each holding the erase mode for the row's pulses of 24 ms: 8 for
// the 4 KiB row, 16 and 32 for the 16 and 32 KiB rows, 64 for the 64 KiB row.
TEST_F(Sm8951Test, EraseHoldsTheRowsPulses) {
  std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
  Run(OpErase);
  // For this row the erase mode is held for 2 x 8 x 24 = 384 ms in all, with a flush after each
  // pulse.
  EXPECT_TRACE(Trace(), Sequence("S, Bus 15, F, A 0xFFFF, D 0xFF, H13 H14 H15 H29 L30 H31, VPP on, PWR, "
                                 "2 x (L13 L15, 8 x (M 1, 24 x W1ms, M 0, F), H13 H15), VPP off, VCC off"));
  EXPECT_EQ(chip.memory[0x800], 0xFF);
  const struct {
    int32_t subType;
    int pulses;
    uint32_t last;
  } rows[] = {{2, 8, 0x1FFF}, {3, 16, 0x3FFF}, {4, 32, 0x7FFF}, {5, 64, 0xFFFF}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.subType);
    Select("SM8951 " + std::to_string(row.subType), "SM8951A");
    EXPECT_EQ(DeviceOutWords()[0], row.last);
    Run(OpErase);
    // M 1 raises pin 10 once per pulse and M 0 lowers it again, so the 64 KiB row gives 1 + 2 x 64
    // = 129.
    EXPECT_EQ(Count(Trace(), "CmdPinHigh 10"), 1 + 2 * row.pulses);  // the set-up's, then M 1
    EXPECT_EQ(Count(Trace(), "CmdWait1ms"), 2 * 24 * row.pulses);
  }
}

TEST_F(Sm8951Test, Lock) {
  Run(OpLock);
  EXPECT_TRACE(Trace(), Sequence("S, A 0, Bus 15, D 0xFF, VPP on, PWR, H29 H13 H14 L30 L15, M 3, 3 x W100us, M 0, "
                                 "H30 H15, VPP off, VCC off"));
}

// "Go" on an SM8951 line: Erase, Blank, Write, Verify and Security against the chip.
TEST_F(Sm8951Test, GoCompletes) {
  // With the pin check off, the run goes straight to the operations and the log holds just its
  // start and end lines.
  pinCheckEnabled = 0;
  std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
  FillBuffer(codeBuffer, 0x1000);
  ASSERT_EQ(MainForm->CheckListBox1->ItemCount(), 5);
  MainForm->RichEdit2->Clear();
  MainForm->ButtonGo->Click();
  const Lines log = LogLines();
  ASSERT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[0], "Start go...");
  // Only the beginning of the line is compared, because the time that follows differs from run to
  // run.
  EXPECT_EQ(log[1].rfind("Complete,  the work expend ", 0), 0u) << log[1];
  EXPECT_EQ(errorFlag, 0);
  EXPECT_EQ(completedCount, 1);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 0x1000, chip.memory.begin()));
}

// ---------------------------------------------------------------- Sm89516

class Sm89516Test : public SmModuleTest {
 protected:
  void SetUp() override {
    SmModuleTest::SetUp();
    Select("SM89516 1", "SMxxx");
  }
  SequenceTrace Notation() override {
    SequenceTrace t;
    // M 0xFF raises pins 10 to 15; the two top bits have no pin and are ignored.
    t.Define("S",
             "SetAllPins(false), ReleasePin(40, true), VCC off, RouteClockToPin(0), ReleasePin(18, true), "
             "RouteClockToPin(19), Bus 7, M 0xFF, H31, VCC on, L9 H9, H29 L30, W10ms, F");
    DefineAddress(t);
    // Six bits here, for pins 10 to 15. M 23 is binary 010111, so pins 10, 11, 12 and 14 are high
    // and 13 and 15 low.
    t.Define("M", [](SequenceTrace& trace, int32_t v) {
      for (int bit = 0; bit < 6; ++bit) {
        trace.Put(std::string((v >> bit) & 1 ? "CmdPinHigh " : "CmdPinLow ") + std::to_string(10 + bit));
      }
    });
    const std::string delay = StrobeDelay(optionRecord[128]);
    t.Define("P", [delay](SequenceTrace& trace, int32_t v) { trace.Add("D " + HexValue(v) + ", L30, " + delay + "H30"); });
    return t;
  }
};

TEST_F(Sm89516Test, ReadBlankVerifyWriteAndLock) {
  // The model is local to this test, since the erase test below checks only commands and the
  // progress bar. Its memory starts blank, so the first blank check passes without a fill.
  ParallelChip40 chip{model, ParallelChip40::Sm89516Layout(), 0x1000};
  EXPECT_EQ(Run(OpRead), 0);
  EXPECT_TRACE(Trace(), Sequence("VCC 4400, S, M 0xFF, L29, PWR, F, " + PageReads(0x0FFF) + "VCC off, H29"));
  EXPECT_EQ(Run(OpBlank), 0);
  EXPECT_TRACE(Trace(), Sequence("VCC 4400, S, PWR, M 0xFF, L29, " + PageReads(0x0FFF) + "VCC off"));
  std::fill_n(codeBuffer, 0x1000, 0xFF);
  // All other bytes match the blank chip, so the verify must read every page before it fails at
  // the last address.
  codeBuffer[0x0FFF] = 0x00;
  EXPECT_EQ(Run(OpVerify), 1);
  EXPECT_EQ(errorAddress, 0x0FFF);
  EXPECT_TRACE(Trace(), Sequence("VCC 4400, S, M 0xFF, L29, PWR, " + PageReads(0x0FFF) + "VCC off"));

  errorFlag = 0;
  optionRecord[128] = 0;
  FillBuffer(codeBuffer, 0x1000);
  EXPECT_EQ(Run(OpWrite), 0);
  EXPECT_TRACE(Trace(), Sequence("VCC 5000, S, M 23, H29 H30, Bus 15, A 0, H31, VPP on, PWR, " +
                                 PageWrites(codeBuffer, 0x0FFF) + "M 0, VPP off, VCC off"));
  model.SetPowerGood(false);
  Run(OpLock);  // no power check
  EXPECT_TRACE(Trace(), Sequence("VCC 5000, S, A 0, Bus 15, M 15, H29 H30, VPP on, L30, 3 x W100us, H30, VPP off, "
                                 "VCC off"));
}

// Pin 30 held low for 1001 steps of 1 ms, each sent, the bar moving by lastAddress / 1000.
TEST_F(Sm89516Test, EraseMovesTheBarInThousandths) {
  // The watch has to exist before Run so that it sees the bar's first value.
  moduletest::ProgressWatch progress;
  Run(OpErase);
  std::string steps;
  // The bound is inclusive, which gives 1001 steps, and the flush after each one sends it before
  // the bar moves on.
  for (int i = 0; i <= 1000; ++i) steps += "W1ms, F, ";
  EXPECT_TRACE(Trace(), Sequence("VCC 5000, S, Bus 15, M 30, H29 H31 H29 H30, VPP on, PWR, L30, " + steps +
                                 "H30, VPP off, VCC off"));
  std::vector<int> want;
  // The step is 0x0FFF / 1000 = 4 after truncation, so the bar ends at 4000 rather than 4095, and
  // no reset to 0 follows.
  for (int i = 0; i <= 1000; ++i) want.push_back(4 * i);
  EXPECT_EQ(progress.Values(), want);
}

}  // namespace
