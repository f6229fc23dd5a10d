#include "link/usb/kernel_driver.h"

#include <atomic>

namespace {

// Read by the event threads, replaced by the main thread.
std::atomic<KernelDriver*> installedDriver{nullptr};

}  // namespace

KernelDriver* SetKernelDriver(KernelDriver* driver) { return installedDriver.exchange(driver); }

KernelDriver* CurrentKernelDriver() { return installedDriver.load(); }
