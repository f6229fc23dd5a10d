#pragma once
// Audible warnings. Every beep goes to one replaceable sink: by default the
// terminal bell, in the desktop program its own sound, in tests a recorder.
#include <cstdint>
#include <functional>

namespace platform {

inline constexpr uint32_t kBeepDefault = 0;  // the plain warning sound
inline constexpr uint32_t kBeepHand = 16;    // the error ("hand") sound

// One beep. A message beep has frequency and duration 0; a tone has type
// kBeepDefault, its frequency in Hz and its length in milliseconds.
struct BeepEvent {
  uint32_t type;
  uint32_t frequency;
  uint32_t duration;

  friend bool operator==(const BeepEvent&, const BeepEvent&) = default;
};

using BeepSink = std::function<void(const BeepEvent&)>;

void MessageBeep(uint32_t type);
void ToneBeep(uint32_t frequencyHz, uint32_t durationMs);

// Replaces the sink; an empty function restores the default one.
void SetBeepSink(BeepSink sink);

}  // namespace platform
