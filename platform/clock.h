#pragma once
// Wall-clock time for operation timers and waits. Both are replaceable so tests
// run waits instantly and drive the time themselves.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace platform {

// Milliseconds of a monotonic clock (not CPU time); wraps around like a 32-bit tick count.
uint32_t MonotonicMilliseconds();

// Blocks the calling thread for the given time.
void SleepMilliseconds(uint32_t ms);

// Replaces the clock; an empty function restores the real one.
void SetClockSource(std::function<uint32_t()> source);

// Replaces the sleep; an empty function restores the real one.
void SetSleepHook(std::function<void(uint32_t ms)> hook);

// The wall clock: the local date and time now.
std::tm LocalTimeNow();

// Replaces the wall clock; an empty function restores the real one.
void SetLocalTimeSource(std::function<std::tm()> source);

// The local date and time now as the desktop writes it: the short date, a blank
// and the long time of the user's locale (strftime "%x %X").
std::string DateTimeText();
// The time of day alone ("%X").
std::string TimeOfDayText();

}  // namespace platform
