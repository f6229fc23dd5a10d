#include "platform/clock.h"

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

const bool registered = RegisterStateReset("clock", [] {
  ClockSource() = nullptr;
  SleepHook() = nullptr;
});

}  // namespace

uint32_t MonotonicMilliseconds() {
  if (ClockSource()) return ClockSource()();
  const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count();
  return static_cast<uint32_t>(ms);
}

void SleepMilliseconds(uint32_t ms) {
  if (SleepHook()) {
    SleepHook()(ms);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SetClockSource(std::function<uint32_t()> source) { ClockSource() = std::move(source); }

void SetSleepHook(std::function<void(uint32_t ms)> hook) { SleepHook() = std::move(hook); }

}  // namespace platform
