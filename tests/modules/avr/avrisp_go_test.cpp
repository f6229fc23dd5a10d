// An ATmega48 chosen from its in-system line and programmed with "Go": the
// dispatcher, the binding, the run control and AvrIsp together, against an AVR
// serial chip on the programmer model.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/main_form.h"
#include "app/run_control.h"
#include "avr_isp_traces.h"
#include "modules/avr/avr_entries.h"

namespace {

using namespace avrtest;
using qeltest::AvrSerialChip;

class AvrIspGoTest : public AvrModuleTest {
 protected:
  void SetUp() override {
    AvrModuleTest::SetUp();
    pinCheckEnabled = 0;
    Select("ATMEGA48ISP 1 len=512 fps=64 ee=64 eps=4 vcc=5000 fus=3 cal=1 osc=1 cfg=0", "ATmega48");
    ASSERT_EQ(moduleEntry, &AvrIspCommand);
    chip = &SeatSerialChip(512, 64, 32, 4);
    std::fill(chip->flash.begin(), chip->flash.end(), 0x00);  // not blank: Erase has to clear it
    FillBuffer(codeBuffer, 512 + 64);
    MainForm->RichEdit2->Clear();
  }

  AvrSerialChip* chip = nullptr;
};

TEST_F(AvrIspGoTest, EveryCheckedOperationCompletes) {
  // Erase, Blank, Write, Verify, WrData, WrFuse, Security.
  ASSERT_EQ(MainForm->CheckListBox1->ItemCount(), 7);
  MainForm->ButtonGo->Click();
  const Lines log = LogLines();
  // Write reads the calibration byte first ("cal=" 1; its row keeps the address
  // "not used", so nothing is copied).
  ASSERT_EQ(log.size(), 3u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[0], "Start go...");
  EXPECT_EQ(log[1], "Read calibration: A1,");
  EXPECT_EQ(log[2].rfind("Complete,  the work expend ", 0), 0u) << log[2];
  EXPECT_EQ(errorFlag, 0);
  EXPECT_EQ(completedCount, 1);
  EXPECT_EQ(chip->erases, 1);
  EXPECT_TRUE(std::equal(codeBuffer, codeBuffer + 512, chip->flash.begin()));
  EXPECT_TRUE(std::equal(codeBuffer + 512, codeBuffer + 576, chip->eeprom.begin()));
  // The grid's fuse and lock words reached the chip.
  EXPECT_EQ(chip->fuseLow, static_cast<uint8_t>(optionRecord[0]));
  EXPECT_EQ(chip->lockByte, static_cast<uint8_t>(optionRecord[3]));
}

TEST_F(AvrIspGoTest, AWordThatDoesNotVerifyEndsTheRunWithItsAddress) {
  chip->programmed = [](char memory, int32_t address, uint8_t value) {
    return static_cast<uint8_t>(memory == 'F' && address == 0x123 ? value ^ 0x01 : value);
  };
  MainForm->ButtonGo->Click();
  char expected[64];
  std::snprintf(expected, sizeof expected, "Verify...Error at:00123:(%02X)", codeBuffer[0x123] ^ 0x01);
  EXPECT_EQ(LogLines(), (Lines{"Start go...", "Read calibration: A1,", expected}));
  EXPECT_EQ(errorFlag, 1);
  EXPECT_EQ(completedCount, 0);
}

}  // namespace
