/*
 * Exercises the fake programmer directly: recording, the order of reply sources, the two read
 * misuses and detaching. The misuse tests wrap the read in EXPECT_NONFATAL_FAILURE, which
 * intercepts the expected failure so that the test itself still passes.
 */
#include "support/fake_programmer.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <vector>

#include "link/protocol/programmer_state.h"
#include "platform/state_reset.h"

namespace {

using qeltest::FakeProgrammer;
using Bytes = std::vector<uint8_t>;

TEST(FakeProgrammer, RecordsEachWriteSeparately) {
  FakeProgrammer programmer;
  const uint8_t first[] = {1, 2, 3};
  const uint8_t second[] = {4};
  EXPECT_EQ(programmer.WriteBulk(first, 3), 3);
  EXPECT_EQ(programmer.WriteBulk(second, 1), 1);
  EXPECT_EQ(programmer.WriteCount(), 2u);
  EXPECT_EQ(programmer.Writes()[0], (Bytes{1, 2, 3}));
  EXPECT_EQ(programmer.AllWritten(), (Bytes{1, 2, 3, 4}));
  programmer.ClearWrites();
  EXPECT_EQ(programmer.WriteCount(), 0u);
  EXPECT_TRUE(programmer.Exchanges().empty());
}

TEST(FakeProgrammer, AnswersFromTheScriptInOrderThenFromTheAnswerer) {
  FakeProgrammer programmer;
  programmer.QueueReply({7, 8});
  programmer.QueueReply(FakeProgrammer::Reply(4, {9}));
  int asked = 0;
  programmer.SetAnswerer([&asked](int32_t size) {
    asked = size;
    return Bytes(static_cast<size_t>(size), 0xEE);
  });

  uint8_t target[8] = {};
  EXPECT_EQ(programmer.ReadBulk(target, 8), 2);  // a short read
  EXPECT_EQ(target[1], 8);
  // The second reply was not used to fill up the first read; one queued reply serves one read.
  EXPECT_EQ(programmer.ReadBulk(target, 8), 4);
  EXPECT_EQ(target[0], 9);
  EXPECT_EQ(target[3], 0);
  // The script is used up now, so this is the first read to reach the answerer.
  EXPECT_EQ(programmer.ReadBulk(target, 5), 5);
  EXPECT_EQ(asked, 5);
  EXPECT_EQ(target[4], 0xEE);
  EXPECT_EQ(programmer.Exchanges().size(), 3u);
}

TEST(FakeProgrammer, AnUnscriptedReadFailsTheTestAndReadsNothing) {
  FakeProgrammer programmer;
  uint8_t target[4] = {};
  // Starts at -1 so that the 0 expected below can only come from the read.
  int32_t count = -1;
  EXPECT_NONFATAL_FAILURE(count = programmer.ReadBulk(target, 4), "unscripted read of 4 bytes");
  EXPECT_EQ(count, 0);
}

TEST(FakeProgrammer, AReplyLongerThanTheReadFailsTheTest) {
  FakeProgrammer programmer;
  // One byte more than target holds, so the read must cut it before copying.
  programmer.QueueReply(Bytes(65, 1));
  uint8_t target[64] = {};
  int32_t count = -1;
  EXPECT_NONFATAL_FAILURE(count = programmer.ReadBulk(target, 64), "reply of 65 bytes");
  EXPECT_EQ(count, 64);
}

TEST(FakeProgrammer, UnplugDetachesTheProgrammer) {
  // modelCode is program-wide: it is reset on both sides so that no state leaks in from, or out
  // to, other tests.
  platform::ResetProgramState();
  modelCode = ModelQel6690;
  FakeProgrammer programmer;
  programmer.Unplug();
  EXPECT_EQ(modelCode.load(), ModelDetached);
  platform::ResetProgramState();
  EXPECT_EQ(modelCode.load(), ModelNone);
}

}  // namespace
