/*
 * Builds the USB layer's events, mutexes and worker threads on the C++ standard library and
 * reports failed creation as a status code. An event is a flag guarded by a mutex: signalling sets
 * it and a wait clears it, so a signal sent before the wait starts is kept, and several signals
 * before one wait count as one. Objects live on the heap from their create or start call until the
 * matching close or join.
 */
#include "link/usb/os_wrappers.h"

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "link/usb/usb_status.h"

struct OsEvent {
  std::mutex lock;
  std::condition_variable changed;
  bool signalled = false;
};

struct OsMutex {
  std::mutex mutex;
};

struct WorkerThread {
  std::thread thread;
};

uint32_t OsEventCreate(OsEvent** event) {
  *event = new (std::nothrow) OsEvent;
  return *event ? kStatusSuccess : kStatusInsufficientResources;
}

void OsEventClose(OsEvent* event) { delete event; }

uint32_t WaitEventSeconds(OsEvent* event, int seconds) {
  if (event == nullptr) return kStatusInternalError;
  std::unique_lock<std::mutex> hold(event->lock);
  if (seconds < 0) {
    // The condition is tested before sleeping and after each wake-up, so an earlier signal returns
    // at once and a spurious wake-up does not.
    event->changed.wait(hold, [event] { return event->signalled; });
  } else if (!event->changed.wait_for(hold, std::chrono::seconds(seconds),
                                      [event] { return event->signalled; })) {
    return kStatusTimeout;
  }
  // Cleared while the lock is still held, so one signal lets just one waiter through.
  event->signalled = false;
  return kStatusSuccess;
}

uint32_t SignalEvent(OsEvent* event) {
  if (event == nullptr) return kStatusInternalError;
  {
    std::lock_guard<std::mutex> hold(event->lock);
    event->signalled = true;
  }
  event->changed.notify_one();
  return kStatusSuccess;
}

uint32_t DrainEvent(OsEvent* event) {
  // Zero seconds only tests the flag; a time-out then means nothing was pending, which counts as
  // success.
  const uint32_t status = WaitEventSeconds(event, 0);
  return status == kStatusTimeout ? kStatusSuccess : status;
}

uint32_t OsMutexCreate(OsMutex** mutex) {
  *mutex = new (std::nothrow) OsMutex;
  return *mutex ? kStatusSuccess : kStatusInsufficientResources;
}

void OsMutexClose(OsMutex* mutex) { delete mutex; }

uint32_t LockMutex(OsMutex* mutex) {
  if (mutex == nullptr) return kStatusInternalError;
  mutex->mutex.lock();
  return kStatusSuccess;
}

uint32_t UnlockMutex(OsMutex* mutex) {
  if (mutex == nullptr) return kStatusInternalError;
  mutex->mutex.unlock();
  return kStatusSuccess;
}

uint32_t StartWorkerThread(WorkerThread** thread, std::function<void()> body) {
  *thread = new (std::nothrow) WorkerThread;
  if (*thread == nullptr) return kStatusInsufficientResources;
  try {
    (*thread)->thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
    delete *thread;
    *thread = nullptr;
    return kStatusInsufficientResources;
  }
  return kStatusSuccess;
}

uint32_t JoinWorkerThread(WorkerThread* thread) {
  if (thread == nullptr) return kStatusInvalidHandle;
  // Destroying a std::thread that is still joinable ends the program, so the join must precede the
  // delete.
  if (thread->thread.joinable()) thread->thread.join();
  delete thread;
  return kStatusSuccess;
}

void UsbDiagnostic(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vprintf(format, arguments);
  va_end(arguments);
  std::fflush(stdout);
}
