#pragma once
// What a save that waited for another holder of its file's locks did, read
// from the order of its events (never their times), one character each:
//   'T'  a try of the locks (platform::SetLockTryObserver);
//   'L'  the wait told (the begins hook, or the line it puts in the log);
//   'P'  a painting (the waiting hook, or a painting of the windows).
#include <string_view>

namespace qeltest {

struct SaveWaitOrder {
  int tries = 0;
  int told = 0;
  // Right after the first try the wait was told, before any painting or other
  // try, and a painting followed the telling.
  bool toldAtOnce = false;
  // Between every two successive tries, a painting.
  bool paintedBetweenTries = true;
};

inline SaveWaitOrder ReadSaveWaitOrder(std::string_view events) {
  SaveWaitOrder order;
  const size_t firstTry = events.find('T');
  order.toldAtOnce = firstTry != std::string_view::npos && events.substr(firstTry + 1, 2) == "LP";
  bool painted = false;
  for (const char event : events) {
    if (event == 'T') {
      if (order.tries > 0 && !painted) order.paintedBetweenTries = false;
      ++order.tries;
      painted = false;
    } else if (event == 'P') {
      painted = true;
    } else if (event == 'L') {
      ++order.told;
    }
  }
  return order;
}

}  // namespace qeltest
