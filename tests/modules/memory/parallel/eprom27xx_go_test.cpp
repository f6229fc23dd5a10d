// A 27C256 chosen from its device line and programmed with "Go": the dispatcher,
// the binding, the run control and the Eprom27xx module together, against a chip
// on the programmer model.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "app/run_control.h"
#include "modules/memory/memory_module_test.h"
#include "modules/memory/memory_entries.h"

namespace {

using namespace memorytest;
using qeltest::ParallelMemoryChip;

class Eprom27xxGoTest : public MemoryModuleTest {
 protected:
  void SetUp() override {
    MemoryModuleTest::SetUp();
    pinCheckEnabled = 0;
    chip.program = {.pin = 26, .activeHigh = false, .vppPin = 7};
    FillBuffer(codeBuffer, 0x8000);
    Select("P27 13", "27C256");
    ASSERT_EQ(moduleEntry, &Eprom27xxCommand);
    // Blank, Write and Verify.
    ASSERT_EQ(MainForm->CheckListBox1->ItemCount(), 3);
    MainForm->RichEdit2->Clear();
  }

  ParallelMemoryChip chip{model, 0x8000, ParallelMemoryChip::EpromAddressPins()};
};

TEST_F(Eprom27xxGoTest, BlankWriteVerifyComplete) {
  MainForm->ButtonGo->Click();
  const Lines log = LogLines();
  ASSERT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[0], "Start go...");
  EXPECT_EQ(log[1].rfind("Complete,  the work expend ", 0), 0u) << log[1];
  EXPECT_EQ(errorFlag, 0);
  EXPECT_EQ(completedCount, 1);
  EXPECT_EQ(chip.memory, std::vector<uint8_t>(codeBuffer, codeBuffer + 0x8000));
  // Every byte once, with one pulse.
  EXPECT_EQ(chip.writes.size(), 0x8000u);
  // Blank, the write's read-back and Verify each read the 32 blocks.
  EXPECT_EQ(Count(Trace(), "--- read 1024"), 3 * 32);
}

TEST_F(Eprom27xxGoTest, AByteThatDoesNotTakeEndsTheRunWithItsAddress) {
  chip.programmed = [](int32_t address, uint8_t value) {
    return static_cast<uint8_t>(address == 0x123 ? value & 0xFE : value);
  };
  codeBuffer[0x123] = 0x37;
  MainForm->ButtonGo->Click();
  EXPECT_EQ(LogLines(), (Lines{"Start go...", "Write...Error at:00123:(36)"}));
  EXPECT_EQ(errorFlag, 1);
  EXPECT_EQ(errorAddress, 0x123);
  EXPECT_EQ(completedCount, 0);
}

TEST_F(Eprom27xxGoTest, AWrongByteFoundByVerifyIsLoggedWithItsAddress) {
  MainForm->ButtonGo->Click();
  ASSERT_EQ(completedCount, 1);
  chip.memory[0x4567] = static_cast<uint8_t>(codeBuffer[0x4567] ^ 0x10);
  MainForm->RichEdit2->Clear();
  MainForm->ToolVerify->Execute();
  char expected[64];
  std::snprintf(expected, sizeof expected, "Verify...Error at:04567:(%02X)", chip.memory[0x4567]);
  EXPECT_EQ(LogLines(), Lines{expected});
  EXPECT_EQ(errorFlag, 1);
}

}  // namespace
