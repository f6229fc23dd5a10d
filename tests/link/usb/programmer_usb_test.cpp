/*
 * Drives the opening, use and loss of the programmer's USB connection against a fake kernel
 * driver, and checks the result in the driver's request log, the recorded attach waits and the
 * link's global state. A test usually plugs in a fake device, lets OpenProgrammerDevice try the
 * session's id pairs in order, then moves bytes through the bulk calls. Those calls go to the
 * session last given to SetBulkTransport, so a test that installs a local session puts the
 * fixture's back before the local one is destroyed. Attach and detach are handled on the driver
 * library's event thread, so a test waits for the driver to be idle before it checks their
 * effects.
 */
#include "link/usb/programmer_usb.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/shell_globals.h"
#include "link/protocol/programmer_state.h"
#include "platform/exit.h"
#include "support/fake_programmer.h"
#include "usb_fixture.h"

namespace qeltest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Pairs 1 and 3 share the first vendor id, pair 2 has another.
const std::vector<UsbIdPair> kIds = {{0x1111, 0x0001}, {0x2222, 0x0002}, {0x1111, 0x0003}};

// Keeps log order, so a test can check the sequence of one kind of request without listing the
// others that lie between.
std::vector<std::string> Matching(const std::vector<std::string>& log, const std::string& part) {
  std::vector<std::string> lines;
  std::copy_if(log.begin(), log.end(), std::back_inserter(lines),
               [&](const std::string& line) { return line.find(part) != std::string::npos; });
  return lines;
}

class ProgrammerUsbTest : public UsbFixture {
 protected:
  void SetUp() override {
    UsbFixture::SetUp();
    SetBulkTransport(&session);
  }

  // Returns the driver's id for the device, which Unplug needs later. Whichever pair is used, the
  // bytes end at the one fake programmer of the fixture.
  uint32_t PlugProgrammer(const UsbIdPair& pair) {
    return driver.Plug(MakeFakeDevice(pair.vendorId, pair.productId, &programmer));
  }

  // One write and one read through the seam the command stream uses.
  void ExchangeBytes() {
    const uint8_t bytes[4] = {0x0E, 0x11, 0x00, 0x07};
    EXPECT_EQ(WriteProgrammerBulk(bytes, 4), 4);
    // The reply is queued before the read asks for it. It is a full 64-byte packet that starts
    // with 'q', so both the count and the first byte can be checked.
    programmer.QueueReply(FakeProgrammer::Reply(64, {'q'}));
    uint8_t reply[64] = {};
    EXPECT_EQ(ReadProgrammerBulk(reply, 64), 64);
    EXPECT_EQ(reply[0], 'q');
  }

  // The pairs are tried in list order, so a pair's index in kIds decides how many waits an open
  // takes.
  UsbProgrammerSession session{kIds};
  FakeProgrammer programmer;
};

TEST_F(ProgrammerUsbTest, ProgrammerAnsweringOnlyToPairThreeIsFoundAfterTwoWaits) {
  PlugProgrammer(kIds[2]);
  ASSERT_TRUE(OpenProgrammerDevice());
  // Each pair tried costs one attach wait. The waits for the first two pairs time out and the
  // third ends with the attach, so a successful open still records three.
  EXPECT_THAT(attachWaits, ElementsAre(2, 2, 2));
  EXPECT_EQ(usbVendorId, 0x1111);
  EXPECT_EQ(usbProductId, 0x0003);
  const std::vector<std::string> log = driver.Log();
  EXPECT_THAT(Matching(log, "register"),
              ElementsAre("register 1111:0001 actions 0x3 options 0x1",
                          "register 2222:0002 actions 0x3 options 0x1",
                          "register 1111:0003 actions 0x3 options 0x1"));
  // The two failed opens were closed before the next began.
  EXPECT_THAT(Matching(log, "cancel"), ElementsAre("cancel", "cancel"));
  // Three registrations less two cancels leave the one of the open connection.
  EXPECT_EQ(driver.Registrations(), 1);

  const size_t mark = driver.LogSize();
  ExchangeBytes();
  // Bit 0x80 of a USB endpoint address marks the direction towards the host, hence 0x82 for the
  // read and 0x2 for the write.
  EXPECT_THAT(driver.LogFrom(mark), ElementsAre("transfer 1 pipe 0x2 out 4 timeout 2000",
                                                "transfer 1 pipe 0x82 in 64 timeout 2000"));
  EXPECT_THAT(programmer.Writes(), ElementsAre(std::vector<uint8_t>{0x0E, 0x11, 0x00, 0x07}));
}

// The vendor id picks the pipes, not the position in the list: the first and third pairs share
// 0x1111 and use 0x2 and 0x82, while 0x2222 uses 0x3 and 0x81.
TEST_F(ProgrammerUsbTest, PipesFollowTheVendorIdOfThePairThatFoundTheProgrammer) {
  const struct {
    size_t pair;
    const char* out;
    const char* in;
  } cases[] = {
      {0, "pipe 0x2 out", "pipe 0x82 in"},
      {1, "pipe 0x3 out", "pipe 0x81 in"},
      {2, "pipe 0x2 out", "pipe 0x82 in"},
  };
  for (const auto& c : cases) {
    const uint32_t id = PlugProgrammer(kIds[c.pair]);
    ASSERT_TRUE(OpenProgrammerDevice()) << c.pair;
    EXPECT_EQ(attachWaits.size(), c.pair + 1);
    const size_t mark = driver.LogSize();
    ExchangeBytes();
    const std::vector<std::string> log = driver.LogFrom(mark);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_THAT(log[0], HasSubstr(c.out)) << c.pair;
    EXPECT_THAT(log[1], HasSubstr(c.in)) << c.pair;
    // The device has to be gone before the next round, or the open would find this earlier pair
    // first. Closing before unplugging means that no open connection is left to take the removal
    // as a detach.
    CloseProgrammerUsb();
    driver.Unplug(id);
    attachWaits.clear();
  }
}

TEST_F(ProgrammerUsbTest, AfterTheDetachNoTransferReachesTheDriver) {
  const uint32_t id = PlugProgrammer(kIds[0]);
  ASSERT_TRUE(OpenProgrammerDevice());
  // A model other than ModelDetached is set first, so the value read below can only come from the
  // detach.
  modelCode.store(ModelQel6650);
  std::thread unplug([&] { driver.Unplug(id); });
  unplug.join();
  // The detach is handled on the event thread, so modelCode may be read only after that thread has
  // finished with the event.
  driver.WaitUntilIdle();
  EXPECT_EQ(modelCode.load(), ModelDetached);

  const size_t mark = driver.LogSize();
  uint8_t bytes[64] = {};
  EXPECT_EQ(WriteProgrammerBulk(bytes, 64), 0);
  EXPECT_EQ(ReadProgrammerBulk(bytes, 64), 0);
  EXPECT_THAT(driver.LogFrom(mark), IsEmpty());
  EXPECT_THAT(programmer.Writes(), IsEmpty());

  // Plugging it in again changes nothing in this run.
  PlugProgrammer(kIds[0]);
  driver.WaitUntilIdle();
  // ModelDetached outlasts the second attach, and the write is still turned away although a device
  // is plugged in.
  EXPECT_EQ(modelCode.load(), ModelDetached);
  EXPECT_EQ(WriteProgrammerBulk(bytes, 64), 0);
}

TEST_F(ProgrammerUsbTest, DriverVersion) {
  const struct {
    const char* what;
    bool filePresent;
    bool requestFails;
    int32_t expected;
  } cases[] = {
      {"usable driver", true, false, 1100},
      {"device file missing", false, false, 1},
      {"version request fails", true, true, 0},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh driver, so handles and injected failures do not carry over. The
    // fixture's driver is put back before the local one is destroyed.
    FakeKernelDriver local;
    SetKernelDriver(&local);
    local.SetDeviceFilePresent(c.filePresent);
    if (c.requestFails) local.FailRequest(kRequestVersion, 0xC0000011u);
    // No case returns 77, so finding it afterwards shows that the global was not written. That
    // happens only with the missing device file: the call returns 1 and the global stays 77, while
    // a failed request stores its 0.
    usbDriverVersion = 77;
    EXPECT_EQ(GetUsbDriverVersion(), c.expected) << c.what;
    EXPECT_EQ(usbDriverVersion, c.filePresent ? c.expected : 77) << c.what;
    EXPECT_EQ(local.OpenHandles(), 0) << c.what;
    SetKernelDriver(&driver);
  }
}

TEST_F(ProgrammerUsbTest, WithoutIdsNoPairIsTried) {
  UsbProgrammerSession withoutIds{std::vector<UsbIdPair>{}};
  SetBulkTransport(&withoutIds);
  PlugProgrammer(kIds[0]);
  EXPECT_FALSE(OpenProgrammerDevice());
  // An empty log means that not even the driver's device file was opened.
  EXPECT_THAT(driver.Log(), IsEmpty());
  EXPECT_THAT(attachWaits, IsEmpty());
  uint8_t bytes[4] = {};
  EXPECT_EQ(WriteProgrammerBulk(bytes, 4), 0);
  SetBulkTransport(&session);
}

TEST_F(ProgrammerUsbTest, IdsComeFromTheWorkingFolder) {
  const std::string folder = userFolder + "usb_ids_folder";
  std::filesystem::create_directories(folder);
  {
    std::ofstream file(folder + "/usb_ids.txt");
    // The line with # is skipped, and the pair is read as hexadecimal, vendor id first: 2222:0002
    // becomes {0x2222, 0x0002}.
    file << "# test ids\n2222:0002\n";
  }
  workDir = folder + "\\";
  UsbProgrammerSession fromFile;
  SetBulkTransport(&fromFile);
  PlugProgrammer(kIds[1]);
  EXPECT_TRUE(OpenProgrammerDevice());
  EXPECT_THAT(programmerUsbIds, ElementsAre(UsbIdPair{0x2222, 0x0002}));
  // The only pair is pair 1, so its vendor id takes the first pipes.
  uint8_t bytes[4] = {};
  EXPECT_EQ(WriteProgrammerBulk(bytes, 4), 4);
  EXPECT_THAT(driver.Log().back(), HasSubstr("pipe 0x2 out"));
  std::filesystem::remove_all(folder);
  SetBulkTransport(&session);
}

TEST_F(ProgrammerUsbTest, NoProgrammerReleasesEverythingAfterThreeWaits) {
  EXPECT_FALSE(OpenProgrammerDevice());
  EXPECT_THAT(attachWaits, ElementsAre(2, 2, 2));
  // After a failure these globals still hold the last pair tried, so they do not tell whether a
  // programmer was found.
  EXPECT_EQ(usbVendorId, 0x1111);
  EXPECT_EQ(usbProductId, 0x0003);
  EXPECT_EQ(usbSession, nullptr);
  EXPECT_EQ(driverContext.attachEvent, nullptr);
  EXPECT_EQ(driverContext.mutex, nullptr);
  EXPECT_EQ(driverContext.deviceFreeEvent, nullptr);
  EXPECT_EQ(driver.OpenHandles(), 0);
  EXPECT_EQ(driver.Registrations(), 0);
  EXPECT_EQ(driver.BlockedWaits(), 0);
}

// A programmer that attaches just after the wait gave up: the event thread is
// still writing the context while the failed open releases it, so the
// connection (and its thread) ends first.
TEST_F(ProgrammerUsbTest, LateAttachDuringAFailedOpenIsReleasedSafely) {
  // settled: the attach is complete before the release; otherwise the release
  // meets the event thread wherever it is.
  for (const bool settled : {true, false, false, false, false}) {
    uint32_t late = 0;
    // Stands in for the real wait: the device arrives during it, yet a timeout is reported, so the
    // open fails while an attach is under way.
    SetAttachWaitHook([&](OsEvent*, int) {
      late = PlugProgrammer(kIds[0]);
      if (settled) driver.WaitUntilIdle();
      return kStatusTimeout;
    });
    EXPECT_FALSE(OpenProgrammerUsb(kIds[0].vendorId, kIds[0].productId));
    EXPECT_EQ(usbSession, nullptr);
    EXPECT_EQ(driverContext.head, nullptr);
    EXPECT_EQ(driverContext.deviceCount, 0u);
    EXPECT_EQ(driver.Registrations(), 0);
    EXPECT_EQ(driver.BlockedWaits(), 0);
    driver.Unplug(late);
  }
  // Only the settled round has a predictable log, and its device has id 1. In the other rounds the
  // release may come before or after the event is handed back.
  EXPECT_THAT(Matching(driver.Log(), "hand back insert 1"), ElementsAre("hand back insert 1 accepted"));
}

TEST_F(ProgrammerUsbTest, RefusedDriverNameEndsTheOpenBeforeAnyRequest) {
  // The first name set is kept for good, so the open's own request for windrvr6 is refused.
  ASSERT_NE(SetDriverDeviceName("otherdrv"), nullptr);
  PlugProgrammer(kIds[0]);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(OpenProgrammerUsb(kIds[0].vendorId, kIds[0].productId));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Error: Could not set driver name to windrvr6, exiting\n");
  EXPECT_THAT(driver.Log(), IsEmpty());
  EXPECT_THAT(attachWaits, IsEmpty());
}

TEST_F(ProgrammerUsbTest, FailedLibraryOpenWritesItsStatusToStandardOutput) {
  // The library turns down a driver of version 999 with status 0x2000001C, before any attach wait.
  driver.SetVersion(999);
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(OpenProgrammerUsb(kIds[0].vendorId, kIds[0].productId));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "DriverInit: failed to initialize USB driver: error 0x2000001c (\"" +
                std::string(UsbStatusText(0x2000001C)) + "\")\n");
  EXPECT_THAT(attachWaits, IsEmpty());
}

TEST_F(ProgrammerUsbTest, AttachIsReportedOnStandardOutput) {
  FakeUsbDevice device = MakeFakeDevice(0x1111, 0x0001, &programmer);
  // Values other than zero show that these fields were really copied from the device's description
  // and not left blank.
  device.interfaceNumber = 2;
  device.alternateSetting = 1;
  driver.Plug(device);
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(OpenProgrammerUsb(0x1111, 0x0001));
  const std::string output = ::testing::internal::GetCapturedStdout();
  // Ids are printed without leading zeros, so 0x0001 appears as 0x1. The match stops at the
  // handle's 0x because its value is not fixed here.
  EXPECT_THAT(output, HasSubstr("\nDeviceAttach: received and accepted attach for vendor id 0x1111, "
                                "product id 0x1, interface 2, device handle 0x"));
  ASSERT_NE(driverContext.head, nullptr);
  EXPECT_EQ(driverContext.head->interfaceNumber, 2u);
  EXPECT_EQ(driverContext.head->alternateSetting, 1u);
  EXPECT_EQ(driverContext.active, driverContext.head);
  EXPECT_EQ(usbDeviceHandle, driverContext.head->deviceHandle);
}

TEST_F(ProgrammerUsbTest, TransferErrorCountsAsNothingTransferred) {
  driver.Plug(MakeFakeDevice(kIds[0].vendorId, kIds[0].productId));  // nothing behind the pipes
  ASSERT_TRUE(OpenProgrammerDevice());
  uint8_t bytes[8] = {};
  // The bulk calls report only a byte count, so a stalled pipe gives the same 0 as a missing
  // connection.
  EXPECT_EQ(WriteProgrammerBulk(bytes, 8), 0);
  EXPECT_EQ(ReadProgrammerBulk(bytes, 8), 0);
  EXPECT_THAT(driver.Log().back(), HasSubstr("stall"));
}

TEST_F(ProgrammerUsbTest, SelectingWithoutAnAttachedDeviceEndsTheProgram) {
  DriverContext empty{};
  // The context gets a working mutex and event, which leaves the empty device list as the only
  // reason to end the program.
  ASSERT_EQ(OsMutexCreate(&empty.mutex), kStatusSuccess);
  ASSERT_EQ(OsEventCreate(&empty.deviceFreeEvent), kStatusSuccess);
  try {
    SelectAttachedProgrammer(&empty);
    ADD_FAILURE() << "the program went on";
  } catch (const platform::ProgramExit& exit) {
    EXPECT_EQ(exit.code, 1);
  }
  OsMutexClose(empty.mutex);
  OsEventClose(empty.deviceFreeEvent);
}

}  // namespace
}  // namespace qeltest
