#pragma once
// The kernel driver the program installs: the driver's requests carried out with
// libusb-1.0. The device file is there whenever libusb is (also on a host
// without a USB bus, which then simply shows no device); the version request
// answers libusb's version as major * 1000 + minor * 100 + micro (1000 or more);
// plug-in and unplug events come from libusb's hotplug notices; pipe transfers
// are bulk transfers on the endpoint whose address is the pipe number, after the
// device's active interface was claimed.
#include <memory>

#include "link/usb/kernel_driver.h"

class LibusbKernelDriver : public KernelDriver {
 public:
  LibusbKernelDriver();
  ~LibusbKernelDriver() override;
  LibusbKernelDriver(const LibusbKernelDriver&) = delete;
  LibusbKernelDriver& operator=(const LibusbKernelDriver&) = delete;

  DriverHandle OpenDeviceFile(const std::string& path) override;
  void ControlRequest(DriverHandle handle, uint32_t code, std::span<uint8_t> record,
                      uint32_t* status, std::span<uint8_t> data) override;
  void CloseDeviceFile(DriverHandle handle) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
