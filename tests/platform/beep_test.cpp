#include "platform/beep.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/state_reset.h"

namespace {

class BeepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetBeepSink([this](const platform::BeepEvent& event) { events.push_back(event); });
  }
  void TearDown() override { platform::ResetProgramState(); }

  std::vector<platform::BeepEvent> events;
};

TEST_F(BeepTest, SinkReceivesMessageBeepsAndTones) {
  platform::MessageBeep(platform::kBeepHand);
  platform::MessageBeep(platform::kBeepDefault);
  platform::ToneBeep(300, 200);
  const std::vector<platform::BeepEvent> expected = {
      {16, 0, 0},
      {0, 0, 0},
      {0, 300, 200},
  };
  EXPECT_EQ(events, expected);
}

// The default sink rings the terminal bell only on a terminal; the captured
// standard error is a file and must stay clean.
TEST_F(BeepTest, ResetRestoresTheDefaultSinkWhichKeepsRedirectedOutputClean) {
  platform::ResetProgramState();
  ::testing::internal::CaptureStderr();
  platform::MessageBeep(platform::kBeepHand);
  platform::ToneBeep(300, 200);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(events.empty());
}

}  // namespace
