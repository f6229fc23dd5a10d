// The libusb driver against USB devices that umockdev emulates: a made-up
// device (ids 1234:5678, one interface with bulk endpoints 0x02 and 0x82) whose
// bulk traffic is scripted. Runs under umockdev-wrapper, without sanitizers.
#include "link/usb/libusb_kernel_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <umockdev.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include "link/protocol/programmer_state.h"
#include "link/usb/programmer_usb.h"
#include "platform/state_reset.h"
#include "support/fixture.h"

namespace qeltest {
namespace {

// The P: line of the description with /sys in front; the two must agree, because the "remove"
// event names the device by this path.
constexpr char kSysPath[] = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1";
// Same node as DEVNAME in the description and the @DEV line of the bulk script, so the scripted
// transfers are answered on the device the testbed added.
constexpr char kDeviceNode[] = "/dev/bus/usb/001/002";

// Device descriptor (USB 1.1, vendor class, ids 1234:5678), then configuration 1
// with interface 0 and its bulk OUT endpoint 0x02 and bulk IN endpoint 0x82.
constexpr char kDeviceDescription[] =
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-1\n"
    "N: bus/usb/001/002\n"
    "E: DEVNAME=/dev/bus/usb/001/002\n"
    "E: DEVTYPE=usb_device\n"
    "E: DRIVER=usb\n"
    "E: PRODUCT=1234/5678/100\n"
    "E: BUSNUM=001\n"
    "E: DEVNUM=002\n"
    "E: MAJOR=189\n"
    "E: MINOR=1\n"
    "E: SUBSYSTEM=usb\n"
    "A: busnum=1\n"
    "A: devnum=2\n"
    "A: idVendor=1234\n"
    "A: idProduct=5678\n"
    "A: speed=12\n"
    "A: bConfigurationValue=1\n"
    "H: descriptors=12011001FF00004034127856000101020301"
    "09022000010100803209040000" "02FF0000000705020240000007058202400000\n";

// The programmer's side of one write of 4 bytes and one read that answers 3.
constexpr char kBulkScript[] =
    "@DEV /dev/bus/usb/001/002 (usbdevfs)\n"
    "USBDEVFS_REAPURBNDELAY 0 3 2 0 0 4 4 0 0E110007\n"
    "USBDEVFS_REAPURBNDELAY 0 3 130 0 0 64 3 0 716568\n";

// Tests that need the device call AddProgrammer before StartSession, so it is already plugged in
// when the driver is created.
class LibusbKernelDriverTest : public BareProgramFixture {
 protected:
  void SetUp() override {
    BareProgramFixture::SetUp();
    testbed = umockdev_testbed_new();
    ASSERT_NE(testbed, nullptr);
  }

  // Order matters: program state is reset while the transport and driver are still registered, and
  // both global pointers are cleared before the driver is destroyed, so neither is left dangling.
  // The testbed is released after its last user.
  void TearDown() override {
    platform::ResetProgramState();
    SetBulkTransport(nullptr);
    SetKernelDriver(nullptr);
    kernelDriver.reset();
    g_object_unref(testbed);
    BareProgramFixture::TearDown();
  }

  void AddProgrammer() {
    GError* error = nullptr;
    ASSERT_TRUE(umockdev_testbed_add_from_string(testbed, kDeviceDescription, &error))
        << (error ? error->message : "");
    const std::string script = userFolder + "qel_bulk.ioctl";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the testbed reads it.
    std::ofstream(script) << kBulkScript;
    ASSERT_TRUE(umockdev_testbed_load_ioctl(testbed, kDeviceNode, script.c_str(), &error))
        << (error ? error->message : "");
    std::remove(script.c_str());
  }

  // The globals get plain pointers; the fixture keeps ownership of both objects, which is why
  // TearDown has to unregister them.
  void StartSession() {
    kernelDriver = std::make_unique<LibusbKernelDriver>();
    SetKernelDriver(kernelDriver.get());
    SetBulkTransport(&session);
  }

  UMockdevTestbed* testbed = nullptr;
  std::unique_ptr<LibusbKernelDriver> kernelDriver;
  UsbProgrammerSession session{std::vector<UsbIdPair>{{0x1234, 0x5678}}};
};

TEST_F(LibusbKernelDriverTest, HostWithoutDevicesHasAUsableDriverButNoProgrammer) {
  StartSession();
  EXPECT_GE(GetUsbDriverVersion(), 1000);
  EXPECT_EQ(usbDriverVersion, GetUsbDriverVersion());
  EXPECT_FALSE(OpenProgrammerDevice());
  EXPECT_EQ(usbSession, nullptr);
}

TEST_F(LibusbKernelDriverTest, ProgrammerIsOpenedAndTalkedToOnItsPipesUntilUnplugged) {
  AddProgrammer();
  StartSession();
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(OpenProgrammerDevice());
  EXPECT_THAT(::testing::internal::GetCapturedStdout(),
              ::testing::HasSubstr("DeviceAttach: received and accepted attach for vendor id 0x1234, "
                                   "product id 0x5678, interface 0, device handle 0x"));
  ASSERT_NE(driverContext.head, nullptr);
  EXPECT_EQ(driverContext.head->vendorId, 0x1234u);
  EXPECT_EQ(driverContext.head->productId, 0x5678u);

  const uint8_t command[4] = {0x0E, 0x11, 0x00, 0x07};
  // These bytes are the script's 0E110007, sent to endpoint 2 with length 4; other data would not
  // match the scripted transfer.
  EXPECT_EQ(WriteProgrammerBulk(command, 4), 4);
  uint8_t reply[64] = {};
  // Endpoint 130 in the script is 0x82, the bulk IN pipe. Its 64 is the buffer size asked for here
  // and its 3 the bytes that arrive: 71 65 68, which is "qeh".
  ASSERT_EQ(ReadProgrammerBulk(reply, 64), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), 3), "qeh");

  umockdev_testbed_uevent(testbed, kSysPath, "remove");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The unplug is noticed asynchronously, so the test polls every 10 ms. The 10-second limit turns
  // a missed event into a failed expectation below instead of a hang.
  while (modelCode.load() != ModelDetached && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(modelCode.load(), ModelDetached);
  EXPECT_EQ(WriteProgrammerBulk(command, 4), 0);
}

TEST_F(LibusbKernelDriverTest, OtherDevicesAreNotTaken) {
  AddProgrammer();
  // Only the product id differs, by one, so a match on the vendor id alone would wrongly open the
  // device. The session is replaced before StartSession registers its address.
  session = UsbProgrammerSession(std::vector<UsbIdPair>{{0x1234, 0x5679}});
  StartSession();
  EXPECT_FALSE(OpenProgrammerDevice());
}

}  // namespace
}  // namespace qeltest
