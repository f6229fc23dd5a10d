// The program's start-up through the whole USB stack: the fake kernel driver,
// the driver access library, the programmer session with the ids file of the
// working folder, the connect of the main window answered by the programmer
// model; then the programmer is pulled out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/main_form.h"
#include "app/program_start.h"
#include "app/shell_globals.h"
#include "app/wait_form.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "support/programmer_model.h"
#include "support/stream_decoder.h"
#include "usb_fixture.h"

namespace qeltest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Lines = std::vector<std::string>;

class UsbStartUpTest : public UsbFixture {
 protected:
  void SetUp() override {
    UsbFixture::SetUp();
    folder = userFolder + "work";  // one folder per test: ctest runs them side by side
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/usb_ids.txt") << "# the test programmer\n1111:0001\n2222:0002\n";
    start.currentDirectory = folder;
    SetBulkTransport(&session);
  }

  void TearDown() override {
    UsbFixture::TearDown();
    std::filesystem::remove_all(folder);
  }

  Lines TransfersFrom(size_t first) const {
    Lines transfers;
    for (const std::string& line : driver.LogFrom(first)) {
      if (line.rfind("transfer", 0) == 0) transfers.push_back(line);
    }
    return transfers;
  }

  std::string folder;
  ProgramStart start;
  UsbProgrammerSession session;  // ids from the working folder
  ProgrammerModel model{programmer, "qel6640 ver3.10"};
};

TEST_F(UsbStartUpTest, StartUpConnectsThroughTheDriverAndTheUnplugEndsAllTraffic) {
  const uint32_t device = driver.Plug(MakeFakeDevice(0x2222, 0x0002, &model));
  CreateProgramForms(start);

  // The driver check, then pair 1 in vain and pair 2 that finds the programmer.
  EXPECT_EQ(usbDriverVersion, 1100);
  EXPECT_THAT(attachWaits, ElementsAre(2, 2));
  EXPECT_EQ(usbVendorId, 0x2222);
  EXPECT_EQ(modelCode.load(), ModelQel6640);
  EXPECT_EQ(std::string(firmwareText), "3.10");
  EXPECT_EQ(LogLines(), (Lines{"Update Registry", "qel6640 ver3.10", "Connectting OK "}));
  EXPECT_THAT(MessageTexts(), IsEmpty());

  // Every command went over the second vendor's pipes; the identification first.
  const Lines transfers = TransfersFrom(0);
  ASSERT_GE(transfers.size(), 3u);
  EXPECT_EQ(Lines(transfers.begin(), transfers.begin() + 3),
            (Lines{"transfer 1 pipe 0x3 out 4 timeout 2000", "transfer 1 pipe 0x3 out 1 timeout 2000",
                   "transfer 1 pipe 0x81 in 64 timeout 2000"}));
  for (const std::string& line : transfers) {
    EXPECT_TRUE(line.find("pipe 0x3 out") != std::string::npos ||
                line.find("pipe 0x81 in") != std::string::npos)
        << line;
  }
  const Lines stream = DecodeExchanges(programmer.Exchanges());
  ASSERT_GE(stream.size(), 4u);
  EXPECT_EQ(Lines(stream.begin(), stream.begin() + 4),
            (Lines{"CmdSetting SettingIdentify 0", "--- flush", "CmdReply64", "--- read 64"}));

  // Pulled out: the event thread marks the programmer gone, and nothing the
  // program sends afterwards reaches the driver or the programmer.
  std::thread unplug([&] { driver.Unplug(device); });
  unplug.join();
  driver.WaitUntilIdle();
  EXPECT_EQ(modelCode.load(), ModelDetached);
  const size_t mark = driver.LogSize();
  const size_t written = programmer.WriteCount();
  SetVppVoltage(5000);
  FlushCommands();
  EXPECT_THAT(driver.LogFrom(mark), IsEmpty());
  EXPECT_EQ(programmer.WriteCount(), written);
}

TEST_F(UsbStartUpTest, WithoutTheDeviceFileNoPairIsTried) {
  driver.SetDeviceFilePresent(false);
  driver.Plug(MakeFakeDevice(0x1111, 0x0001, &model));
  // Without a driver the installer is offered and the program ends.
  ui.AnswerModal("ChangeUsb1", ui::mrCancel);
  EXPECT_EQ(CreateProgramForms(start), nullptr);
  EXPECT_THAT(attachWaits, IsEmpty());
  EXPECT_EQ(modelCode.load(), ModelNone);
  EXPECT_THAT(TransfersFrom(0), IsEmpty());
  EXPECT_EQ(programmer.WriteCount(), 0u);
}

}  // namespace
}  // namespace qeltest
