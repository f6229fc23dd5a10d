/*
 * Supplies a millisecond counter, a sleep and the local date and time, each from the system unless
 * a replacement function is set. The replacements live in function-local statics, built on first
 * use, so code running during static initialization can already reach them. The date texts go
 * through the replaceable wall clock too.
 */
#include "platform/clock.h"

#include <time.h>

#include <chrono>
#include <thread>
#include <utility>

#include "platform/state_reset.h"

namespace platform {
namespace {

std::function<uint32_t()>& ClockSource() {
  static std::function<uint32_t()> source;
  return source;
}

std::function<void(uint32_t)>& SleepHook() {
  static std::function<void(uint32_t)> hook;
  return hook;
}

std::function<std::tm()>& LocalTimeSource() {
  static std::function<std::tm()> source;
  return source;
}

// A state reset drops all three replacements together, which brings the system clock and sleep
// back.
const bool registered = RegisterStateReset("clock", [] {
  ClockSource() = nullptr;
  SleepHook() = nullptr;
  LocalTimeSource() = nullptr;
});

std::string FormatLocalTime(const char* pattern) {
  const std::tm moment = LocalTimeNow();
  char text[128];
  // strftime returns 0 when the result does not fit, leaving the array unspecified; building from
  // the length then gives an empty string.
  const size_t length = std::strftime(text, sizeof text, pattern, &moment);
  return std::string(text, length);
}

}  // namespace

uint32_t MonotonicMilliseconds() {
  if (ClockSource()) return ClockSource()();
  const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count();
  // The cast keeps the low 32 bits, so the count wraps after about 49.7 days. Unsigned subtraction
  // still works across the wrap: from 4294967290 to 4 is 10 ms.
  return static_cast<uint32_t>(ms);
}

void SleepMilliseconds(uint32_t ms) {
  // A hook replaces the wait entirely, so time passes only as far as the hook makes it.
  if (SleepHook()) {
    SleepHook()(ms);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SetClockSource(std::function<uint32_t()> source) { ClockSource() = std::move(source); }

void SetSleepHook(std::function<void(uint32_t ms)> hook) { SleepHook() = std::move(hook); }

std::tm LocalTimeNow() {
  if (LocalTimeSource()) return LocalTimeSource()();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r need not look at TZ again by itself.
  ::tzset();
  ::localtime_r(&now, &local);
  return local;
}

void SetLocalTimeSource(std::function<std::tm()> source) { LocalTimeSource() = std::move(source); }

std::string DateTimeText() { return FormatLocalTime("%x %X"); }

std::string TimeOfDayText() { return FormatLocalTime("%X"); }

}  // namespace platform
