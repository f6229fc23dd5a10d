#pragma once
// The program's clock (platform/clock.h) in a test's hands: it stands still
// but for the program's own sleeps, each of which moves it on by the time slept,
// at once. A wait of seconds takes no time, and every reading is known; a
// start near the top of the 32-bit count makes the clock wrap around during
// the wait.
#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace qeltest {

class FakeClock {
 public:
  explicit FakeClock(uint32_t start) : start_(start), now_(start) {
    platform::SetClockSource([this] { return now_.load(); });
    platform::SetSleepHook([this](uint32_t ms) { now_ += ms; });
  }
  ~FakeClock() {
    platform::SetClockSource({});
    platform::SetSleepHook({});
  }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  // The milliseconds slept since the clock was made.
  uint32_t Passed() const { return now_.load() - start_; }

 private:
  const uint32_t start_;
  std::atomic<uint32_t> now_;
};

}  // namespace qeltest
