#include "platform/beep.h"

#include <unistd.h>

#include <utility>

#include "platform/state_reset.h"

namespace platform {
namespace {

// The terminal bell, only where a terminal can ring it: a bell byte in a
// redirected log would be noise.
void TerminalBell(const BeepEvent&) {
  if (isatty(STDERR_FILENO) != 1) return;
  const char bell = '\a';
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, &bell, 1);
}

BeepSink& Sink() {
  static BeepSink sink;
  return sink;
}

const bool registered = RegisterStateReset("beep", [] { Sink() = nullptr; });

void Emit(const BeepEvent& event) {
  if (Sink()) {
    Sink()(event);
  } else {
    TerminalBell(event);
  }
}

}  // namespace

void MessageBeep(uint32_t type) { Emit({type, 0, 0}); }

void ToneBeep(uint32_t frequencyHz, uint32_t durationMs) {
  Emit({kBeepDefault, frequencyHz, durationMs});
}

void SetBeepSink(BeepSink sink) { Sink() = std::move(sink); }

}  // namespace platform
