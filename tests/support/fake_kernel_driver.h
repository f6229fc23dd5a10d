#pragma once
// A kernel USB driver for tests: it answers the driver access library's
// requests from a set of pretend devices, logs every request as one readable
// line, can lose its device file, fail chosen requests, and have devices plugged
// in and pulled out from any thread.
//
//   FakeKernelDriver driver;
//   SetKernelDriver(&driver);
//   driver.Plug(MakeFakeDevice(0x1111, 0x2222, &programmer));
//   ... code under test ...
//   driver.WaitUntilIdle();
//   EXPECT_THAT(driver.Log(), ...);
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/usb/bulk_transport.h"
#include "link/usb/kernel_driver.h"

namespace qeltest {

struct FakeUsbDevice {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint8_t interfaceNumber = 0;
  uint8_t alternateSetting = 0;
  // The programmer behind the bulk pipes; without one every transfer stalls.
  BulkTransport* far = nullptr;
  // The size the device-information request reports instead of the real one.
  std::optional<uint32_t> reportedDescriptionSize;
};

inline FakeUsbDevice MakeFakeDevice(uint16_t vendorId, uint16_t productId, BulkTransport* far = nullptr) {
  FakeUsbDevice device;
  device.vendorId = vendorId;
  device.productId = productId;
  device.far = far;
  return device;
}

// The description bytes a device hands out (device descriptor, then interface).
std::vector<uint8_t> DescriptionOf(const FakeUsbDevice& device);

class FakeKernelDriver : public KernelDriver {
 public:
  static constexpr char kDeviceFile[] = "\\\\.\\windrvr6";

  FakeKernelDriver() = default;
  ~FakeKernelDriver() override;

  DriverHandle OpenDeviceFile(const std::string& path) override;
  void ControlRequest(DriverHandle handle, uint32_t code, std::span<uint8_t> record,
                      uint32_t* status, std::span<uint8_t> data) override;
  void CloseDeviceFile(DriverHandle handle) override;

  void SetDeviceFilePresent(bool present);
  void SetVersion(uint32_t version);
  // The next `times` requests with this code (every one while times < 0) fail:
  // the driver writes `status`, or leaves the status unwritten when it is nullopt.
  void FailRequest(uint32_t code, std::optional<uint32_t> status, int times = -1);
  // The next `count` waits report that there is nothing to deliver.
  void AddEmptyWakeups(int count);

  // From any thread. Plug returns the device's unique id.
  uint32_t Plug(const FakeUsbDevice& device);
  void Unplug(uint32_t uniqueId);

  // Blocks until every event registration's thread waits with nothing pending,
  // so nothing more happens until the test acts (fails the test after 10 s).
  void WaitUntilIdle();
  int BlockedWaits() const;
  int OpenHandles() const;
  int Registrations() const;  // not cancelled

  std::vector<std::string> Log() const;
  size_t LogSize() const;
  std::vector<std::string> LogFrom(size_t first) const;

 private:
  struct Event {
    uint32_t action;
    uint32_t uniqueId;
  };
  struct Registration {
    std::vector<std::pair<uint16_t, uint16_t>> tables;
    uint32_t actions = 0;
    uint32_t options = 0;
    bool enabled = false;
    bool disabled = false;
    bool cancelled = false;
    bool waiting = false;
    std::deque<Event> pending;
  };
  struct Device {
    FakeUsbDevice description;
    bool plugged = true;
  };
  struct Failure {
    std::optional<uint32_t> status;
    int times;
  };

  static bool Matches(const Registration& registration, const FakeUsbDevice& device);
  bool IdleLocked() const;
  Registration* FindRegistration(uint32_t handle);
  void Transfer(std::unique_lock<std::mutex>& hold, std::span<uint8_t> record, uint32_t* status,
                std::span<uint8_t> data);
  void DeviceInfo(std::span<uint8_t> record, uint32_t* status, std::span<uint8_t> data);

  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool filePresent_ = true;
  uint32_t version_ = 1100;
  int emptyWakeups_ = 0;
  std::map<uint32_t, Failure> failures_;
  std::map<DriverHandle, bool> handles_;  // handle -> open
  DriverHandle nextHandle_ = 0x10;
  std::map<uint32_t, Registration> registrations_;
  uint32_t nextEventHandle_ = 0x100;
  uint32_t nextEventId_ = 1;
  std::map<uint32_t, Device> devices_;
  uint32_t nextUniqueId_ = 1;
  int blockedWaits_ = 0;
  std::vector<std::string> log_;
};

}  // namespace qeltest
