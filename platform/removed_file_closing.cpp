// The closing of removed files, by one thread of the process.
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>

#include "platform/kept_copy.h"

namespace platform {
namespace {

// The removed files being closed, by one thread of the process that closes
// them in turn. Once started it touches no memory of the heap (the files wait
// in a ring of fixed size), so that a child forked meanwhile never finds a
// lock of the allocator taken by it.
struct Closing {
  std::mutex mutex;
  std::condition_variable queued;  // a file waits to be closed
  std::condition_variable done;    // the closer started, or a file was closed
  std::array<int, 64> files{};
  size_t first = 0;
  size_t waiting = 0;
  size_t count = 0;  // files waiting or being closed
  bool running = false;
  std::function<void()> pause;  // SetRemovedFileClosingPause
};
Closing* const closingState = new Closing;  // outlives the closer

// A child forked while the closer held the lock would find its copy of the
// lock taken for ever, and has no closer nor its files to wait for: it starts
// with a state of its own.
const bool closingForked = [] {
  return ::pthread_atfork(nullptr, nullptr, [] { new (closingState) Closing; }) == 0;
}();

void* CloseInTurn(void*) {
  Closing& closing = *closingState;
  std::unique_lock lock(closing.mutex);
  closing.running = true;
  closing.done.notify_all();
  for (;;) {
    closing.queued.wait(lock, [&closing] { return closing.waiting != 0; });
    const int fd = closing.files[closing.first];
    closing.first = (closing.first + 1) % closing.files.size();
    --closing.waiting;
    lock.unlock();
    ::close(fd);
    lock.lock();
    if (closing.pause) closing.pause();
    --closing.count;
    closing.done.notify_all();
  }
}

// Starts the closer, and waits until it runs; false where no thread can be
// made. The lock is held.
bool StartCloser(Closing& closing, std::unique_lock<std::mutex>& lock) {
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  pthread_t thread;
  const bool made = ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                    ::pthread_create(&thread, &attributes, CloseInTurn, nullptr) == 0;
  ::pthread_attr_destroy(&attributes);
  if (made) closing.done.wait(lock, [&closing] { return closing.running; });
  return made;
}

}  // namespace

void CloseRemovedFile(int fd) {
  if (fd < 0) return;
  Closing& closing = *closingState;
  std::unique_lock lock(closing.mutex);
  if ((!closing.running && !StartCloser(closing, lock)) || closing.waiting == closing.files.size()) {
    lock.unlock();
    ::close(fd);
    return;
  }
  closing.files[(closing.first + closing.waiting) % closing.files.size()] = fd;
  ++closing.waiting;
  ++closing.count;
  closing.queued.notify_one();
}

void WaitForRemovedFiles() {
  Closing& closing = *closingState;
  std::unique_lock lock(closing.mutex);
  closing.done.wait(lock, [&closing] { return closing.count == 0; });
}

void SetRemovedFileClosingPause(std::function<void()> pause) {
  const std::lock_guard lock(closingState->mutex);
  closingState->pause = std::move(pause);
}

}  // namespace platform
