/*
 * Checks the socket picture that DrawBadPins paints from modelCode and a list of pin numbers. The
 * fixture creates the form, and At reads back one pixel for comparison with coordinates worked out
 * from the pin layout. modelCode is set before the call, since it decides socket size and
 * orientation.
 */
#include "app/show_bad_pin.h"

#include <gtest/gtest.h>

#include "app/forms.h"
#include "app/shell_globals.h"
#include "link/protocol/programmer_state.h"
#include "support/fixture.h"
#include "ui/component.h"

namespace {

class BadPinPictureTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    CreateForm(ShowBadPin);
  }
  uint32_t At(int x, int y) const { return ShowBadPin->Image1->Picture().Pixel(x, y); }
};

TEST_F(BadPinPictureTest, PinsGreenBadPinsRed) {
  modelCode = ModelQel7720;  // 48 pins
  // Zero ends the list, so the 2 behind it must not be marked.
  const int32_t bad[] = {1, 21, 45, 0, 2};
  DrawBadPins(*ShowBadPin, bad);
  const ui::Bitmap& picture = ShowBadPin->Image1->Picture();
  EXPECT_EQ(picture.Width(), 121);
  EXPECT_EQ(picture.Height(), 233);
  EXPECT_EQ(At(0, 232), 0xE1FFFFu);  // tool-tip background
  // Pin 1 at (40, 58), pin 2 below it; pin 21 at (90, 210); pin 40 at (90, 58); pin 45 at (40, 26), above pin 1.
  EXPECT_EQ(At(40, 58), ui::kClGreen);
  // One pixel in from the pin's corner: a bad pin is filled red inside an edge that stays green.
  EXPECT_EQ(At(41, 59), ui::kClRed);
  EXPECT_EQ(At(41, 67), ui::kClGreen);  // pin 2: after the list's end
  EXPECT_EQ(At(91, 211), ui::kClRed);
  EXPECT_EQ(At(91, 59), ui::kClGreen);
  EXPECT_EQ(At(41, 27), ui::kClRed);
  EXPECT_EQ(At(41, 51), ui::kClGreen);  // pin 48
}

TEST_F(BadPinPictureTest, FortyPinSocketAndRotatedModels) {
  const int32_t none[] = {0};
  modelCode = ModelQel6630;
  DrawBadPins(*ShowBadPin, none);
  EXPECT_EQ(At(41, 27), 0xE1FFFFu);  // no pin 45
  EXPECT_EQ(At(41, 59), ui::kClGreen);

  modelCode = ModelQel6640;  // turned by 180 degrees: pin 1 at (121 - 40, 233 - 58)
  const int32_t bad[] = {1, 0};
  DrawBadPins(*ShowBadPin, bad);
  EXPECT_EQ(At(82, 176), ui::kClRed);
  // The drawing before left a green pin here; finding background shows that the new call does not
  // paint over the old picture.
  EXPECT_EQ(At(41, 59), 0xE1FFFFu);
}

TEST_F(BadPinPictureTest, ChineseTexts) {
  languageFlag = 1;
  const int32_t none[] = {0};
  DrawBadPins(*ShowBadPin, none);
  EXPECT_EQ(ShowBadPin->Label1->Caption(), "有如下引脚接触不良(红色)");
  EXPECT_EQ(ShowBadPin->Button3->Caption(), "再探测");
  EXPECT_EQ(ShowBadPin->Button2->Caption(), "忽略");
  EXPECT_EQ(ShowBadPin->Button1->Caption(), "取消");
}

}  // namespace
