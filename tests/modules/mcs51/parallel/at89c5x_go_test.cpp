// An AT89C51 chosen from its device line and programmed with "Go": the dispatcher,
// the binding, the run control and the At89C5x module together, against a chip
// on the programmer model.
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "app/run_control.h"
#include "modules/mcs51/mcs51_module_test.h"
#include "modules/mcs51/mcs51_entries.h"

namespace {

using mcs51test::Lines;
using qeltest::ChipMode;
using qeltest::ParallelChip40;

class At89C5xGoTest : public mcs51test::Mcs51ModuleTest {
 protected:
  void SetUp() override {
    Mcs51ModuleTest::SetUp();
    pinCheckEnabled = 0;
    chip.signature = {{0x30, 0x1E}, {0x31, 0x51}, {0x32, 0xFF}};
    // Not blank at first: Erase has to clear it.
    std::fill(chip.memory.begin(), chip.memory.end(), 0x00);
    mcs51test::FillBuffer(codeBuffer, 0x1000);
    Select("P89C51 1 #1E 51", "AT89C51");
    ASSERT_EQ(moduleEntry, &At89C5xCommand);
    // Erase, Blank, Write and Verify; not Security.
    ASSERT_EQ(MainForm->CheckListBox1->ItemCount(), 5);
    MainForm->CheckListBox1->SetChecked(4, false);
    MainForm->RichEdit2->Clear();
  }

  // The operations the chip saw, in order, each once.
  std::vector<ChipMode> StrobeModes() const {
    std::vector<ChipMode> modes;
    for (const auto& strobe : chip.strobes) {
      if (modes.empty() || modes.back() != strobe.mode) modes.push_back(strobe.mode);
    }
    return modes;
  }

  ParallelChip40 chip{model, ParallelChip40::At89C5xLayout(), 0x1000};
};

TEST_F(At89C5xGoTest, EraseBlankWriteVerifyComplete) {
  MainForm->ButtonGo->Click();
  const Lines log = LogLines();
  ASSERT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[0], "Start go...");
  EXPECT_EQ(log[1].rfind("Complete,  the work expend ", 0), 0u) << log[1];
  EXPECT_EQ(errorFlag, 0);
  EXPECT_EQ(completedCount, 1);
  EXPECT_EQ(StrobeModes(), (std::vector<ChipMode>{ChipMode::Erase, ChipMode::Write}));
  EXPECT_EQ(chip.memory, std::vector<uint8_t>(codeBuffer, codeBuffer + 0x1000));
  // Blank and Verify read every page: 16 each, after the identification reads of
  // Blank and Write.
  EXPECT_EQ(mcs51test::Count(Trace(), "--- read 256"), 2 + 16 + 16);
}

TEST_F(At89C5xGoTest, AByteThatDoesNotVerifyEndsTheRunWithItsAddress) {
  chip.programmed = [](int32_t address, uint8_t value) {
    return static_cast<uint8_t>(address == 0x123 ? value ^ 0x01 : value);
  };
  MainForm->ButtonGo->Click();
  char expected[64];
  std::snprintf(expected, sizeof expected, "Verify...Error at:00123:(%02X)", codeBuffer[0x123] ^ 0x01);
  EXPECT_EQ(LogLines(), (Lines{"Start go...", expected}));
  EXPECT_EQ(errorFlag, 1);
  EXPECT_EQ(errorAddress, 0x123);
  EXPECT_EQ(completedCount, 0);
}

TEST_F(At89C5xGoTest, AnotherChipInTheSocketStopsBeforeWriting) {
  chip.signature = {{0x30, 0x1E}, {0x31, 0x52}};
  MainForm->ButtonGo->Click();
  EXPECT_EQ(LogLines(), (Lines{"Start go...", "Type error!", "Write...Error at:00000:(00)"}));
  EXPECT_EQ(StrobeModes(), (std::vector<ChipMode>{ChipMode::Erase}));
}

}  // namespace
