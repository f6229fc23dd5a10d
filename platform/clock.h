#pragma once
// Wall-clock time for operation timers and waits. Both are replaceable so tests
// run waits instantly and drive the time themselves.
#include <cstdint>
#include <functional>

namespace platform {

// Milliseconds of a monotonic clock (not CPU time); wraps around like a 32-bit tick count.
uint32_t MonotonicMilliseconds();

// Blocks the calling thread for the given time.
void SleepMilliseconds(uint32_t ms);

// Replaces the clock; an empty function restores the real one.
void SetClockSource(std::function<uint32_t()> source);

// Replaces the sleep; an empty function restores the real one.
void SetSleepHook(std::function<void(uint32_t ms)> hook);

}  // namespace platform
