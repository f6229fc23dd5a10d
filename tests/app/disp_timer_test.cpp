/*
 * Checks that the progress window starts hidden, that each show brings it up with the bar at 100
 * whatever count is passed, and that show and hide do nothing until the form has been created,
 * which the fixture therefore does first.
 */
#include "app/disp_timer.h"

#include <gtest/gtest.h>

#include "app/forms.h"
#include "support/fixture.h"

namespace {

class DispTimerTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    CreateForm(DispTimer1);
  }
};

TEST_F(DispTimerTest, IsAHiddenToolWindowWithARunningBar) {
  EXPECT_EQ(DispTimer1->Name(), "DispTimer1");
  EXPECT_EQ(DispTimer1->Caption(), "Waitting...");
  EXPECT_TRUE(DispTimer1->toolWindow);
  EXPECT_TRUE(DispTimer1->stayOnTop);
  EXPECT_TRUE(DispTimer1->centred);
  EXPECT_FALSE(DispTimer1->Visible());
  EXPECT_TRUE(DispTimer1->ProgressBar1->marquee);
  EXPECT_EQ(DispTimer1->FindComponent("ProgressBar1"), DispTimer1->ProgressBar1);
}

TEST_F(DispTimerTest, ShowSetsTheBarToAHundredAndHideHides) {
  ShowProgressWindow(0);
  EXPECT_TRUE(DispTimer1->Visible());
  EXPECT_EQ(DispTimer1->ProgressBar1->Position(), 100);
  // The count carries no meaning.
  DispTimer1->ProgressBar1->SetPosition(3);
  // The bar was just moved to 3, so the 100 below shows that a second show sets it anew.
  ShowProgressWindow(512);
  EXPECT_TRUE(DispTimer1->Visible());
  EXPECT_EQ(DispTimer1->ProgressBar1->Position(), 100);
  HideProgressWindow();
  EXPECT_FALSE(DispTimer1->Visible());
  HideProgressWindow();
  EXPECT_FALSE(DispTimer1->Visible());
  TraceText("step 3");
}

TEST_F(DispTimerTest, ServicesDoNothingBeforeTheWindowExists) {
  // Destroying the forms also sets the global pointer to null, the state that show and hide must
  // cope with.
  DestroyAllForms();
  ASSERT_EQ(DispTimer1, nullptr);
  ShowProgressWindow(0);
  HideProgressWindow();
}

}  // namespace
