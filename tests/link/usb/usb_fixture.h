#pragma once
// Tests of the USB layer start from clean program state with the fake kernel
// driver installed and the attach wait made instant: it records the seconds it
// was asked to wait, lets the event threads settle, then takes the signal if
// one is there.
#include <gtest/gtest.h>

#include <vector>

#include "link/usb/kernel_driver.h"
#include "link/usb/programmer_usb.h"
#include "platform/state_reset.h"
#include "support/fake_kernel_driver.h"
#include "support/fixture.h"

namespace qeltest {

class UsbFixture : public BareProgramFixture {
 protected:
  void SetUp() override {
    BareProgramFixture::SetUp();
    SetKernelDriver(&driver);
    SetAttachWaitHook([this](OsEvent* attachEvent, int seconds) {
      attachWaits.push_back(seconds);
      driver.WaitUntilIdle();
      return WaitEventSeconds(attachEvent, 0);
    });
  }

  void TearDown() override {
    // The session still open ends while its driver is there.
    platform::ResetProgramState();
    SetKernelDriver(nullptr);
    BareProgramFixture::TearDown();
  }

  FakeKernelDriver driver;
  std::vector<int> attachWaits;
};

}  // namespace qeltest
