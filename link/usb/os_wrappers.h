#pragma once
// Events, mutexes and worker threads of the USB layer. Events reset themselves
// when a wait takes their signal (auto-reset). Every call returns a status of
// link/usb/usb_status.h.
#include <cstdint>
#include <functional>

struct OsEvent;
struct OsMutex;
struct WorkerThread;

// A new unsignalled event; 0x20000005 when none can be made.
uint32_t OsEventCreate(OsEvent** event);
void OsEventClose(OsEvent* event);
// Waits up to `seconds` (-1: without limit) for the signal and takes it: 0 when
// signalled, 0x20000015 on time-out, 0x20000007 when the wait cannot be made.
uint32_t WaitEventSeconds(OsEvent* event, int seconds);
uint32_t SignalEvent(OsEvent* event);
// Takes a pending signal, if any; 0 either way.
uint32_t DrainEvent(OsEvent* event);

// A new unowned mutex; 0x20000005 when none can be made.
uint32_t OsMutexCreate(OsMutex** mutex);
void OsMutexClose(OsMutex* mutex);
uint32_t LockMutex(OsMutex* mutex);  // without time limit
uint32_t UnlockMutex(OsMutex* mutex);

// Starts `body` on a new thread; 0x20000005 when it cannot start.
uint32_t StartWorkerThread(WorkerThread** thread, std::function<void()> body);
// Waits without limit for the thread to end, then releases it.
uint32_t JoinWorkerThread(WorkerThread* thread);

// Writes a diagnostic line of the USB layer to standard output (never the window).
void UsbDiagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));
