/*
 * Keeps reset callbacks in one process-wide list and replays it on request.
 */
#include "platform/state_reset.h"

#include <string>
#include <utility>
#include <vector>

namespace platform {
namespace {

struct Entry {
  std::string owner;
  std::function<void()> reset;
};

// Built on first call, so initialisers of other units can register in whatever order they run.
std::vector<Entry>& Registry() {
  static std::vector<Entry> entries;
  return entries;
}

}  // namespace

bool RegisterStateReset(const char* owner, std::function<void()> reset) {
  Registry().push_back({owner, std::move(reset)});
  return true;
}

// A reset must not register another: growing the vector would invalidate this loop.
void ResetProgramState() {
  for (auto& entry : Registry()) entry.reset();
}

}  // namespace platform
