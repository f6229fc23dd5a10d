/*
 * Checks that the platform's clock, sleep and local time can be replaced by a test and handed back
 * to the system. The replacements capture a test's locals by reference, so a fake sleep can move
 * the fake clock on. They must therefore be gone before those locals are used up; a reset or an
 * empty function removes them.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "platform/state_reset.h"

namespace {

class ClockTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::ResetProgramState(); }
};

TEST_F(ClockTest, FakeClockAndSleepAreUsedUntilReset) {
  // The 1300 ms slept below carry the count past zero to 0x414; unsigned subtraction of the start
  // still gives 1300.
  uint32_t now = 0xFFFFFF00u;  // near the wrap of the 32-bit tick count
  std::vector<uint32_t> sleeps;
  platform::SetClockSource([&] { return now; });
  platform::SetSleepHook([&](uint32_t ms) {
    sleeps.push_back(ms);
    now += ms;
  });

  const uint32_t start = platform::MonotonicMilliseconds();
  platform::SleepMilliseconds(300);
  platform::SleepMilliseconds(1000);
  EXPECT_EQ(start, 0xFFFFFF00u);
  EXPECT_EQ(platform::MonotonicMilliseconds() - start, 1300u);
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{300, 1000}));

  platform::ResetProgramState();
  const uint32_t realStart = platform::MonotonicMilliseconds();
  platform::SleepMilliseconds(20);
  EXPECT_EQ(sleeps.size(), 2u) << "the sleep hook outlived the reset";
  EXPECT_GE(platform::MonotonicMilliseconds() - realStart, 20u);
}

// A clock of CPU time would hardly move while the thread sleeps.
TEST_F(ClockTest, RealClockCountsWallTimeWhileSleeping) {
  platform::SetClockSource([] { return 5u; });
  // An empty function brings the real source back, so the fixed 5 must not show below.
  platform::SetClockSource({});
  platform::SetSleepHook([](uint32_t) {});
  platform::SetSleepHook({});

  const uint32_t start = platform::MonotonicMilliseconds();
  platform::SleepMilliseconds(50);
  const uint32_t elapsed = platform::MonotonicMilliseconds() - start;
  EXPECT_GE(elapsed, 50u);
  EXPECT_LT(elapsed, 5000u);
}

TEST_F(ClockTest, WallClockTextsComeFromTheReplaceableSource) {
  std::tm moment{};
  moment.tm_year = 2024 - 1900;
  // Months count from zero, so 2 is March and prints as 03.
  moment.tm_mon = 2;
  moment.tm_mday = 14;
  moment.tm_hour = 13;
  moment.tm_min = 45;
  moment.tm_sec = 7;
  platform::SetLocalTimeSource([&] { return moment; });
  // The program runs in the "C" locale here: month/day/year and a 24-hour time.
  EXPECT_EQ(platform::DateTimeText(), "03/14/24 13:45:07");
  EXPECT_EQ(platform::TimeOfDayText(), "13:45:07");

  platform::ResetProgramState();
  EXPECT_GE(platform::LocalTimeNow().tm_year, 2024 - 1900);
}

}  // namespace
