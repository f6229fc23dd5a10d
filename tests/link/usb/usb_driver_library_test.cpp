/*
 * Tests the USB driver library below the programmer session: the driver's name, status texts,
 * single requests, opening and closing, the event thread, transfers and the stream list. An open
 * asks the driver for its version, registers for events and enables the wait; a thread then pulls
 * each event, reads the device's description, calls the callbacks and hands the event back. Since
 * this runs beside the test, WaitUntilIdle has to come before a look at the callbacks' records or
 * the end of the log. Closing disables the wait, lets the thread leave it and only then cancels
 * the registration. The log of the fake driver is the main evidence for these orders.
 */
#include "link/usb/usb_driver_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "link/usb/usb_status.h"
#include "support/fake_programmer.h"
#include "usb_fixture.h"

namespace qeltest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr uint16_t kVendor = 0x1234;
constexpr uint16_t kProduct = 0x5678;
// Names only the vendor and product, so a device with another product id is never announced to the
// session.
const MatchTable kTable{kVendor, kProduct, 0, 0, 0, 0, 0, 0};

// What the callbacks saw, filled on the event thread.
struct Callbacks {
  // Guards the vectors below, which the event thread fills while the test thread may be reading
  // them.
  std::mutex lock;
  // These are the library's records, not owned here. A record may be released once its device is
  // dropped, so after that the pointer serves only for comparing and looking up.
  std::vector<DeviceRecord*> attached;
  std::vector<DeviceRecord*> detached;
  std::vector<uint32_t> powerActions;
  std::vector<uint16_t> vendorIds;
  // What Attach returns to the library: 1 keeps the device, 0 makes the library drop it again.
  int answer = 1;

  static int Attach(DeviceRecord* device, const DeviceDescription* description, void* data) {
    // The callbacks are static, so the object comes back through the data pointer that Table
    // stored as its last entry.
    auto* self = static_cast<Callbacks*>(data);
    std::lock_guard<std::mutex> hold(self->lock);
    self->attached.push_back(device);
    self->vendorIds.push_back(description->VendorId());
    return self->answer;
  }
  static int Detach(DeviceRecord* device, void* data) {
    auto* self = static_cast<Callbacks*>(data);
    std::lock_guard<std::mutex> hold(self->lock);
    self->detached.push_back(device);
    return 0;
  }
  static int Power(DeviceRecord*, uint32_t action, void* data) {
    auto* self = static_cast<Callbacks*>(data);
    std::lock_guard<std::mutex> hold(self->lock);
    self->powerActions.push_back(action);
    return 0;
  }
  // The third entry is the power callback. It is left null, so a session opened with this table
  // registers for attach and detach only.
  EventTable Table() { return {Attach, Detach, nullptr, this}; }
  // Returns a copy, so the caller can go through it without holding the lock.
  std::vector<DeviceRecord*> Attached() {
    std::lock_guard<std::mutex> hold(lock);
    return attached;
  }
};

class UsbDriverLibraryTest : public UsbFixture {
 protected:
  void TearDown() override {
    // The session's thread works against the fixture's driver, so it has to end before the base
    // class tears down. Tests that close the session themselves set the pointer to null, so that
    // it is not closed twice.
    CloseUsbSession(session);
    session = nullptr;
    UsbFixture::TearDown();
  }

  // Callers often pass a temporary table that is gone when their statement ends, while the
  // callbacks run later. Nothing may therefore hold on to the address of events after the call.
  uint32_t Open(const EventTable& events) { return WDU_Init(&session, &kTable, 1, &events, 1); }

  Callbacks callbacks;
  UsbSession* session = nullptr;
};

TEST_F(UsbDriverLibraryTest, DriverNameCanBeSetAgainToItselfButNotChanged) {
  // A null name only asks for the current one and does not fix it. Once a name has been set, the
  // same name is accepted again, while another returns null and leaves the first in place.
  EXPECT_STREQ(SetDriverDeviceName(nullptr), "\\\\.\\windrvr6");
  EXPECT_STREQ(SetDriverDeviceName("windrvr6"), "\\\\.\\windrvr6");
  EXPECT_STREQ(SetDriverDeviceName("windrvr6"), "\\\\.\\windrvr6");
  EXPECT_EQ(SetDriverDeviceName("otherdrv"), nullptr);
  EXPECT_STREQ(SetDriverDeviceName(nullptr), "\\\\.\\windrvr6");
}

TEST_F(UsbDriverLibraryTest, FirstNameMayDifferFromTheDefaultAndIsCutAt127Characters) {
  const std::string longName(200, 'x');
  const char* set = SetDriverDeviceName(longName.c_str());
  ASSERT_NE(set, nullptr);
  // The limit of 127 counts the prefix: its 4 characters and 123 of the 200 x's make up the whole
  // name.
  EXPECT_EQ(std::string(set), "\\\\.\\" + std::string(123, 'x'));
  EXPECT_EQ(SetDriverDeviceName("windrvr6"), nullptr);
}

TEST_F(UsbDriverLibraryTest, StatusTexts) {
  const struct {
    uint32_t code;
    const char* text;
  } cases[] = {
      {0, "Success"},
      {0x20000001, "Invalid handle"},
      {0x20000005, "Insufficient resources"},
      {0x20000007, "Internal system error"},
      {0x2000000F, "Device not found"},
      {0x20000015, "Timeout expired"},
      {0x20000020, "Operation failed"},
      {0x12345678, "Unrecognized error code"},
      {0x2000002F, "Unrecognized error code"},
      {0xC000000E, "Unrecognized error code"},
  };
  for (const auto& c : cases) EXPECT_STREQ(UsbStatusText(c.code), c.text) << std::hex << c.code;
  // These two codes have texts of their own. The test requires only that they are known and leaves
  // the wording open.
  EXPECT_STRNE(UsbStatusText(0x2000001C), "Unrecognized error code");
  EXPECT_STRNE(UsbStatusText(0xFFFFFFFF), "Unrecognized error code");
}

TEST_F(UsbDriverLibraryTest, StatusStaysAtItsPresetWhenTheDriverWritesNone) {
  // With no status given, the request fails and the driver writes nothing into the record. The
  // caller then gets the preset 0x20000000, which differs from success, so an unanswered request
  // cannot pass for a good one.
  driver.FailRequest(kRequestVersion, std::nullopt);
  uint8_t record[kVersionRecordSize] = {};
  EXPECT_EQ(SendDriverRequest(kRequestVersion, kInvalidDriverHandle, record, true), 0x20000000u);
  EXPECT_EQ(Open(callbacks.Table()), 0x20000000u);
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(driver.OpenHandles(), 0);
}

TEST_F(UsbDriverLibraryTest, RequestWithoutUsableHandleReturnsMinusOne) {
  uint8_t record[kVersionRecordSize] = {};
  // The last argument tells whether the call may open the device file itself when it is given no
  // usable handle. With false nothing is tried, so the log below holds only the failed open of the
  // second call.
  EXPECT_EQ(SendDriverRequest(kRequestVersion, kInvalidDriverHandle, record, false), 0xFFFFFFFFu);
  driver.SetDeviceFilePresent(false);
  EXPECT_EQ(SendDriverRequest(kRequestVersion, kInvalidDriverHandle, record, true), 0xFFFFFFFFu);
  EXPECT_THAT(driver.Log(), ElementsAre("open \\\\.\\windrvr6 failed"));
}

TEST_F(UsbDriverLibraryTest, OpenRegistersForTheMatchTableAndAttachesAListedDevice) {
  FakeProgrammer programmer;
  const uint32_t id = driver.Plug(MakeFakeDevice(kVendor, kProduct, &programmer));
  driver.Plug(MakeFakeDevice(kVendor, 0x9999));
  ASSERT_EQ(Open(callbacks.Table()), kStatusSuccess);
  driver.WaitUntilIdle();
  // The version is checked before anything is registered. The description is fetched in two steps,
  // first its size and then its 27 bytes, and only after the Attach callback has answered is the
  // event handed back as accepted.
  EXPECT_THAT(driver.Log(),
              ElementsAre("debug qelmar6 USB library V1.00", "version -> 1100",
                          "register 1234:5678 actions 0x3 options 0x1", "enable wait",
                          "wait -> event", "pull insert 1", "info 1 size", "info 1 read 27",
                          "hand back insert 1 accepted"));
  ASSERT_EQ(callbacks.Attached().size(), 1u);
  EXPECT_THAT(callbacks.vendorIds, ElementsAre(kVendor));
  DeviceRecord* device = callbacks.Attached()[0];
  EXPECT_EQ(FindDeviceByCtx(device), kStatusSuccess);
  EXPECT_EQ(device->uniqueId, id);

  uint8_t bytes[3] = {7, 8, 9};
  uint32_t transferred = 0;
  EXPECT_EQ(TransferOnPipe(device, 2, 0, 0, bytes, 3, &transferred, nullptr, 2000), kStatusSuccess);
  EXPECT_EQ(transferred, 3u);
  EXPECT_THAT(programmer.Writes(), ElementsAre(std::vector<uint8_t>{7, 8, 9}));

  const size_t mark = driver.LogSize();
  CloseUsbSession(session);
  session = nullptr;
  // The thread has left its wait before the cancel is sent, so the registration does not go away
  // beneath it.
  EXPECT_THAT(driver.LogFrom(mark), ElementsAre("disable wait", "wait -> disabled", "cancel"));
  EXPECT_EQ(driver.OpenHandles(), 0);
  EXPECT_EQ(driver.Registrations(), 0);
}

// Attach adds 0x1, detach 0x2 and power 0x3ff0, so all three give 0x3ff3. Without an attach
// callback the session opens but registers for nothing, whatever else is given.
TEST_F(UsbDriverLibraryTest, ActionMaskFollowsTheCallbacksGiven) {
  const struct {
    EventTable events;
    const char* registered;  // null: no registration
  } cases[] = {
      {{Callbacks::Attach, nullptr, nullptr, &callbacks}, "register 1234:5678 actions 0x1 options 0x1"},
      {{Callbacks::Attach, Callbacks::Detach, nullptr, &callbacks}, "register 1234:5678 actions 0x3 options 0x1"},
      {{Callbacks::Attach, nullptr, Callbacks::Power, &callbacks}, "register 1234:5678 actions 0x3ff1 options 0x1"},
      {{Callbacks::Attach, Callbacks::Detach, Callbacks::Power, &callbacks}, "register 1234:5678 actions 0x3ff3 options 0x1"},
      {{nullptr, Callbacks::Detach, Callbacks::Power, &callbacks}, nullptr},
  };
  for (const auto& c : cases) {
    const size_t mark = driver.LogSize();
    ASSERT_EQ(Open(c.events), kStatusSuccess);
    const std::vector<std::string> log = driver.LogFrom(mark);
    ASSERT_GE(log.size(), 2u);
    if (c.registered != nullptr) {
      ASSERT_GE(log.size(), 3u);
      EXPECT_EQ(log[2], c.registered);
    } else {
      EXPECT_EQ(log.size(), 2u);
      EXPECT_EQ(session->registration, nullptr);
    }
    CloseUsbSession(session);
    session = nullptr;
  }
  EXPECT_EQ(driver.OpenHandles(), 0);
}

TEST_F(UsbDriverLibraryTest, FailedOpenReturnsItsStatusAndLeavesNothingOpen) {
  // The library's own findings carry 0x2000 codes, while a status from the driver, here
  // 0xC0000011, comes back unchanged.
  const struct {
    const char* what;
    bool filePresent;
    uint32_t version;
    uint32_t failing;  // request that fails with 0xC0000011; 0: none
    uint32_t expected;
  } cases[] = {
      {"device file missing", false, 1100, 0, 0x20000007},
      {"old driver", true, 999, 0, 0x2000001C},
      {"version request fails", true, 1100, kRequestVersion, 0xC0000011},
      {"registration refused", true, 1100, kRequestEventRegister, 0xC0000011},
      {"wait cannot be enabled", true, 1100, kRequestWaitEnable, 0xC0000011},
  };
  for (const auto& c : cases) {
    FakeKernelDriver local;
    SetKernelDriver(&local);
    local.SetDeviceFilePresent(c.filePresent);
    local.SetVersion(c.version);
    if (c.failing != 0) local.FailRequest(c.failing, 0xC0000011u);
    EXPECT_EQ(Open(callbacks.Table()), c.expected) << c.what;
    EXPECT_EQ(session, nullptr) << c.what;
    // The later the step that fails, the more there is to undo: when the wait cannot be enabled,
    // the registration already made has to be given back as well as the handle.
    EXPECT_EQ(local.OpenHandles(), 0) << c.what;
    EXPECT_EQ(local.Registrations(), 0) << c.what;
    SetKernelDriver(&driver);
  }
}

TEST_F(UsbDriverLibraryTest, TransferOnAnUnlistedDeviceIsRefusedWithoutARequest) {
  ASSERT_EQ(Open(callbacks.Table()), kStatusSuccess);
  driver.WaitUntilIdle();
  const size_t mark = driver.LogSize();
  DeviceRecord stranger{};
  uint8_t bytes[4] = {};
  // The preset 99 shows that a refused transfer leaves the count unwritten, so a caller may not
  // read it without checking the status.
  uint32_t transferred = 99;
  EXPECT_EQ(TransferOnPipe(&stranger, 2, 0, 0, bytes, 4, &transferred, nullptr, 2000), 0x2000000Fu);
  EXPECT_EQ(transferred, 99u);
  DeviceDescription* description = nullptr;
  EXPECT_EQ(WDU_GetDeviceInfo(&stranger, &description), 0x2000000Fu);
  EXPECT_EQ(description, nullptr);
  EXPECT_THAT(driver.LogFrom(mark), IsEmpty());
}

TEST_F(UsbDriverLibraryTest, CancellingARegistrationEndsItsThread) {
  ASSERT_EQ(Open(callbacks.Table()), kStatusSuccess);
  driver.WaitUntilIdle();
  // The event thread is sitting in the driver's wait at this point, which is the state the cancel
  // has to break up.
  ASSERT_EQ(driver.BlockedWaits(), 1);
  EventRegistration* registration = session->registration;
  // The registration is taken out of the session because the cancel below uses it up, and
  // TearDown's close must not cancel it again.
  session->registration = nullptr;
  // The cancel joins the thread: it returns only once the thread has ended.
  auto cancelled = std::async(std::launch::async, [registration] {
    return CancelEventRegistration(registration);
  });
  ASSERT_EQ(cancelled.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(cancelled.get(), kStatusSuccess);
  EXPECT_EQ(driver.BlockedWaits(), 0);
  const std::vector<std::string> log = driver.Log();
  EXPECT_THAT(std::vector<std::string>(log.end() - 3, log.end()),
              ElementsAre("disable wait", "wait -> disabled", "cancel"));
  EXPECT_EQ(CancelEventRegistration(nullptr), 0x20000001u);
  EXPECT_EQ(StopInterruptWaitThread(nullptr), 0x20000001u);
}

TEST_F(UsbDriverLibraryTest, AWaitWithNothingToDeliverWaitsAgain) {
  driver.AddEmptyWakeups(2);
  driver.Plug(MakeFakeDevice(kVendor, kProduct));
  ASSERT_EQ(Open(callbacks.Table()), kStatusSuccess);
  driver.WaitUntilIdle();
  const std::vector<std::string> log = driver.Log();
  // The first four lines are debug, version, register and enable wait, so index 4 is the thread's
  // first wait. Two empty wakeups send it back to waiting before the third brings the event.
  EXPECT_THAT(std::vector<std::string>(log.begin() + 4, log.begin() + 7),
              ElementsAre("wait -> nothing", "wait -> nothing", "wait -> event"));
  EXPECT_EQ(callbacks.Attached().size(), 1u);
}

TEST_F(UsbDriverLibraryTest, RefusedAttachRemovesTheDeviceAgain) {
  callbacks.answer = 0;
  driver.Plug(MakeFakeDevice(kVendor, kProduct));
  ASSERT_EQ(Open(callbacks.Table()), kStatusSuccess);
  driver.WaitUntilIdle();
  ASSERT_EQ(callbacks.Attached().size(), 1u);
  // The event is handed back even when the device is refused, but without the word accepted, and
  // the record is no longer listed.
  EXPECT_EQ(driver.Log().back(), "hand back insert 1");
  EXPECT_EQ(FindDeviceByCtx(callbacks.Attached()[0]), 0x2000000Fu);
}

TEST_F(UsbDriverLibraryTest, DescriptionOfAnUnreasonableSizeIsNotTaken) {
  // The fake's usual description has 27 bytes, so 26 is one too few, and 64 * 1024 + 1 is one byte
  // above 64 KiB. The remaining sizes are none at all, far too small and the largest 32-bit value.
  const uint32_t sizes[] = {0, 5, 26, 64 * 1024 + 1, 0xFFFFFFFF};
  for (const uint32_t size : sizes) {
    FakeUsbDevice device = MakeFakeDevice(kVendor, kProduct);
    device.reportedDescriptionSize = size;
    const uint32_t id = driver.Plug(device);
    ASSERT_EQ(Open(callbacks.Table()), kStatusSuccess);
    driver.WaitUntilIdle();
    EXPECT_THAT(callbacks.Attached(), IsEmpty()) << size;
    const std::vector<std::string> log = driver.Log();
    // The hand-back follows the size request directly, so no read was made with the bad size.
    EXPECT_EQ(log[log.size() - 2], "info " + std::to_string(id) + " size") << size;
    EXPECT_EQ(log.back(), "hand back insert " + std::to_string(id)) << size;
    // Both the session and the device go, so the next round's open meets only its own device.
    CloseUsbSession(session);
    session = nullptr;
    driver.Unplug(id);
  }
}

TEST_F(UsbDriverLibraryTest, RemovedDeviceIsDetachedAndDropped) {
  const uint32_t id = driver.Plug(MakeFakeDevice(kVendor, kProduct));
  ASSERT_EQ(Open(callbacks.Table()), kStatusSuccess);
  driver.WaitUntilIdle();
  ASSERT_EQ(callbacks.Attached().size(), 1u);
  DeviceRecord* device = callbacks.Attached()[0];
  // The removal comes from another thread, as it would in real use, and the test checks the result
  // only when the driver is idle again.
  std::thread unplug([&] { driver.Unplug(id); });
  unplug.join();
  driver.WaitUntilIdle();
  std::lock_guard<std::mutex> hold(callbacks.lock);
  // Detach gets the same record pointer that Attach got, so a user of the library can tell which
  // device has gone.
  EXPECT_THAT(callbacks.detached, ElementsAre(device));
  EXPECT_EQ(FindDeviceByCtx(device), 0x2000000Fu);
  EXPECT_EQ(driver.Log().back(), "hand back remove 1");
}

// Transfers keep running while the device comes and goes: a transfer copies what
// it needs of the device while the list is locked and never reads a record that
// the event thread may have released.
TEST_F(UsbDriverLibraryTest, TransfersRaceWithUnplugging) {
  FakeProgrammer programmer;
  ASSERT_EQ(Open(callbacks.Table()), kStatusSuccess);
  std::atomic<DeviceRecord*> target{nullptr};
  std::atomic<bool> stop{false};
  std::thread transfers([&] {
    uint8_t bytes[8] = {};
    while (!stop.load()) {
      DeviceRecord* device = target.load();
      if (device == nullptr) continue;
      uint32_t transferred = 0;
      // The status is ignored on purpose: whether the device is still listed at this moment
      // depends on timing, and both outcomes are fine.
      TransferOnPipe(device, 2, 0, 0, bytes, sizeof bytes, &transferred, nullptr, 2000);
    }
  });
  for (int round = 0; round < 50; ++round) {
    const uint32_t id = driver.Plug(MakeFakeDevice(kVendor, kProduct, &programmer));
    driver.WaitUntilIdle();
    // The pointer is left in target after the unplug below, so the other thread goes on passing a
    // record that has already been dropped. The wait above makes sure that this round's attach is
    // recorded before back is read.
    target.store(callbacks.Attached().back());
    std::this_thread::yield();
    driver.Unplug(id);
    driver.WaitUntilIdle();
  }
  stop.store(true);
  transfers.join();
  EXPECT_EQ(callbacks.Attached().size(), 50u);
}

TEST_F(UsbDriverLibraryTest, StreamListRemovalOfAnUnknownStreamFails) {
  StreamList list{};
  ASSERT_EQ(InitStreamList(&list), kStatusSuccess);
  PipeStream first{}, second{};
  EXPECT_EQ(AddStreamToList(&list, &first), kStatusSuccess);
  EXPECT_EQ(list.count, 1u);
  // The failed removal leaves the list as it was, so the stream that is in it can still be removed
  // and the count falls from 1 to 0.
  EXPECT_EQ(RemoveStreamFromList(&list, &second), 0x20000020u);
  EXPECT_EQ(RemoveStreamFromList(&list, &first), kStatusSuccess);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(UninitStreamList(&list), kStatusSuccess);
}

}  // namespace
}  // namespace qeltest
