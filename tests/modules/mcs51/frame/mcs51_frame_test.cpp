/*
 * Checks the helpers that find the socket package from the device name, queue address and pin
 * commands, and do the comparing, paging, lock count and identification check. The queueing
 * helpers append to the global commandBuffer, which the fixture decodes into text lines without
 * sending it. The package and identification helpers read globals, so each test sets deviceName,
 * or chipId and expectedId, before the call.
 */
#include "modules/mcs51/frame/mcs51_frame.h"

#include <gtest/gtest.h>

#include "app/shell_globals.h"
#include "link/protocol/command_stream.h"
#include "support/fixture.h"
#include "support/mcs51_design_opcodes.h"

namespace {

using namespace mcs51;

using Lines = std::vector<std::string>;

class Mcs51FrameTest : public qeltest::ProgramFixture {
 protected:
  Lines Queued() const {
    return qeltest::DecodeWrite(std::vector<uint8_t>(commandBuffer, commandBuffer + commandLength),
                                qeltest::WithCore(qeltest::Mcs51ParallelOpcodes()));
  }
};

TEST_F(Mcs51FrameTest, ThePackageComesFromTheDeviceNamesMarker) {
  struct Case {
    const char* name;
    const char* bitFile;
    int32_t vcc;
    int32_t vpp;
    uint64_t mask;
  };
  // Mask bit n - 1 stands for pin n, so 0x7FEFFDFF leaves out pins 10, 21 and 32. The marker needs
  // its asterisk: "AT89C51P44" gets the 40-pin package.
  const Case cases[] = {
      {"AT89C51", "qel6620.bit", 40, 31, 0xFFull << 32 | 0xFFFFFFFFu},
      {"AT89C51*P44", "qel6620at51plcc44.bit", 42, 33, 0xFFull << 32 | 0x7FEFFDFFu},
      {"AT89C51*Q44", "qel6620at51plcc44.bit", 42, 33, 0xFFull << 32 | 0x7FEFFDFFu},
      {"AT89C51P44", "qel6620.bit", 40, 31, 0xFFull << 32 | 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    deviceName = c.name;
    const SocketPackage package = StandardSocketPackage();
    EXPECT_STREQ(package.bitFile, c.bitFile) << c.name;
    EXPECT_EQ(package.gndPin, 20);
    EXPECT_EQ(package.vccPin, c.vcc);
    EXPECT_EQ(package.vppPin, c.vpp);
    EXPECT_EQ(package.contactMask, c.mask);
  }
}

TEST_F(Mcs51FrameTest, AddressBitsGoToPort0AndPinsFrom21) {
  EXPECT_EQ(PutAddressBits(0x2A5C, 6), 0x5C);
  PutAddressBit(0x4000, 14, 10);
  PutAddressBit(0x4000, 15, 0);  // no pin: nothing
  // 0x2A: bits 9, 11 and 13.
  EXPECT_EQ(Queued(), (Lines{"CmdPort0 0x5C", "CmdPinLow 21", "CmdPinHigh 22", "CmdPinLow 23", "CmdPinHigh 24",
                             "CmdPinLow 25", "CmdPinHigh 26", "CmdPinHigh 10"}));
  // Resetting the length empties the queue, so the next check sees only the two steps.
  commandLength = 0;
  // The low byte wraps within 8 bits; the higher pins are not touched.
  EXPECT_EQ(StepAddressLow(0xFF), 0x00);
  EXPECT_EQ(StepAddressLow(0x12), 0x13);
  EXPECT_EQ(Queued(), (Lines{"CmdPort0 0x00", "CmdPort0 0x13"}));
}

TEST_F(Mcs51FrameTest, LevelStringsSetPinsInOrder) {
  // Letters match pins by position, and a dot skips one: pin 13 gets no command.
  const int32_t pins[] = {27, 28, 13, 16, 17};
  SetPinLevels(pins, "LH.HL");
  SetPinLevels(pins, "HH");  // a short string sets only its pins
  EXPECT_EQ(Queued(), (Lines{"CmdPinLow 27", "CmdPinHigh 28", "CmdPinHigh 16", "CmdPinLow 17", "CmdPinHigh 27",
                             "CmdPinHigh 28"}));
}

TEST(Mcs51Frame, CompareAndPages) {
  const uint8_t got[] = {0xFF, 0xFF, 0x7F, 0xFF};
  // A null reference means a comparison with 0xFF, so the 0x7F at index 2 is the first difference.
  EXPECT_EQ(FirstMismatch(got, nullptr, 2), -1);
  EXPECT_EQ(FirstMismatch(got, nullptr, 4), 2);
  const uint8_t want[] = {0xFF, 0xFF, 0x7F, 0xFE};
  EXPECT_EQ(FirstMismatch(got, want, 3), -1);
  EXPECT_EQ(FirstMismatch(got, want, 4), 3);
  EXPECT_EQ(PageBytes(0, 0x0FFF, 256), 256);
  EXPECT_EQ(PageBytes(0x0F00, 0x0FFF, 256), 256);
  // The last address is included, so a start equal to it leaves 1 byte, and a start beyond it
  // leaves 0.
  EXPECT_EQ(PageBytes(0x100, 0x100, 256), 1);
  EXPECT_EQ(PageBytes(0x200, 0x100, 256), 0);
  EXPECT_EQ(PageBytes(0, -1, 64), 0);
}

TEST(Mcs51Frame, LockChoicesStayInsideTheirList) {
  // The count is the choice plus one, held between 1 and 3, even at the int32_t limits.
  const std::pair<int32_t, int32_t> locks[] = {{0, 1}, {1, 2}, {2, 3}, {3, 3}, {-1, 1}, {INT32_MAX, 3}, {INT32_MIN, 1}};
  for (const auto& [choice, bits] : locks) EXPECT_EQ(LockBitCount(choice), bits) << choice;
}

TEST_F(Mcs51FrameTest, IdentificationCheck) {
  chipId[0] = 0x1E;
  chipId[1] = 0x51;
  // A first expected byte of 0 turns the check off, so the 0x99 after it is ignored.
  expectedId[0] = 0;
  expectedId[1] = 0x99;
  EXPECT_TRUE(IdentificationMatches());  // no identification expected
  expectedId[0] = 0x1E;
  expectedId[1] = 0x51;
  expectedId[2] = 0x77;  // only two bytes are compared
  EXPECT_TRUE(IdentificationMatches());
  expectedId[1] = 0x52;
  EXPECT_FALSE(IdentificationMatches());
}

}  // namespace
