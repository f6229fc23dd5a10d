/*
 * Checks the queue that collects programmer commands as bytes, and the transfers that empty it, by
 * running them against a fake programmer that records what it receives. Put calls append to
 * commandBuffer and advance commandLength. A flush, a setting, a reply read or an upload then
 * turns the queue into writes, which the tests compare either as raw bytes or as decoded text. The
 * queue, firmware text, model code, language flag and reply buffer are globals, so each test sets
 * what it depends on before making the call. Where the code under test ends the program, the exit
 * arrives as an exception, and the state left behind can still be examined.
 */
#include "link/protocol/command_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "app/shell_globals.h"
#include "link/protocol/programmer_state.h"
#include "link/usb/bulk_transport.h"
#include "platform/clock.h"
#include "platform/exit.h"
#include "support/fake_programmer.h"
#include "support/fixture.h"
#include "support/stream_decoder.h"

namespace {

using qeltest::DecodeExchanges;
using qeltest::DecodeWrites;
using qeltest::FakeProgrammer;
using qeltest::JoinTrace;
using Bytes = std::vector<uint8_t>;

// Base for the suites below. It starts every test with an attached model and firmware 3.10, which
// is new enough for UploadDataBlock to send; tests that need another version call SetFirmware
// again.
class CommandStreamTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    // The base set-up runs first, so the model and firmware chosen here are the values that
    // remain.
    ProgramFixture::SetUp();
    modelCode = ModelQel7720;
    SetFirmware("3.10");
  }

  static void SetFirmware(const char* text) {
    // Clearing the whole array and copying at most its size minus one keeps a terminating zero
    // after the text, and no tail of a longer earlier version survives.
    std::memset(firmwareText, 0, sizeof firmwareText);
    std::memcpy(firmwareText, text, strnlen(text, sizeof firmwareText - 1));
  }
  // Queues `count` marker bytes that no command uses.
  static void QueueMarkers(int32_t count) {
    // Single-byte puts add no fillers, so commandLength grows by exactly `count` and a test can
    // start a put at whichever packet offset it wants.
    for (int32_t i = 0; i < count; ++i) PutCommandByte(0xAA);
  }
  // Decodes every write recorded so far in the test, not just the latest; "--- flush" in the text
  // marks the boundary between two writes.
  std::string Trace() const { return JoinTrace(DecodeWrites(programmer.Writes())); }
  // Runs `action`, which must end the program, and returns the exit code.
  template <typename Action>
  static int ExitCodeOf(Action action) {
    // Only ProgramExit is caught; another exception type passes through and fails the test. If the
    // action returns normally, the failure is recorded and -1 is returned, which cannot match the
    // exit code 1 that callers expect.
    try {
      action();
    } catch (const platform::ProgramExit& exit) {
      return exit.code;
    }
    ADD_FAILURE() << "the program did not end";
    return -1;
  }
};

// ---------------------------------------------------------------- packet rule

enum class Put { Pair, Triple, Quad };

struct PacketCase {
  Put put;
  int32_t queued;   // bytes queued before the put
  int32_t fillers;  // CmdNop bytes the put adds in front of the command
};

void PrintTo(const PacketCase& c, std::ostream* out) {
  // Indexed by the numeric value of Put, so the names must stay in the order of the enumerators.
  static const char* const kNames[] = {"pair", "triple", "quad"};
  *out << kNames[static_cast<int>(c.put)] << " after " << c.queued << " bytes";
}

class PacketRuleTest : public CommandStreamTest, public ::testing::WithParamInterface<PacketCase> {};

// A command of two to four bytes must not straddle a 64-byte packet boundary. When it would, the
// put first fills the rest of the packet with CmdNop, so the expected bytes are markers, then
// fillers, then the command.
TEST_P(PacketRuleTest, FillersKeepTheCommandInsideOnePacket) {
  const PacketCase& c = GetParam();
  QueueMarkers(c.queued);
  Bytes command;
  switch (c.put) {
    case Put::Pair:
      PutCommandPair(CmdPinHigh, 21);
      command = {CmdPinHigh, 21};
      break;
    case Put::Triple:
      PutCommandTriple(CmdWriteRegister, 18, 3);
      command = {CmdWriteRegister, 18, 3};
      break;
    case Put::Quad:
      PutCommandQuad(CmdSetting, SettingBusMode, 7, 0);
      command = {CmdSetting, SettingBusMode, 7, 0};
      break;
  }
  Bytes expected(static_cast<size_t>(c.queued), 0xAA);
  expected.insert(expected.end(), static_cast<size_t>(c.fillers), CmdNop);
  expected.insert(expected.end(), command.begin(), command.end());
  // The length has to be checked before the flush, which sets it back to 0.
  EXPECT_EQ(commandLength, static_cast<int32_t>(expected.size()));

  FlushCommands();
  // This stops the test when nothing was written, because indexing Writes() below would then read
  // outside the vector.
  ASSERT_EQ(programmer.WriteCount(), 1u);
  EXPECT_EQ(programmer.Writes()[0], expected);
  EXPECT_EQ(commandLength, 0);
}

// The packet offset is the queued count modulo 64, and the fillers are 64 minus that offset if the
// command does not fit. A triple after 126 bytes starts at offset 62 with two places left, so two
// fillers move it to 128. A quad after 60 bytes ends exactly on the boundary and needs none. The
// counts above 64 show that the rule holds in later packets too.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, PacketRuleTest,
    ::testing::Values(PacketCase{Put::Pair, 0, 0}, PacketCase{Put::Pair, 62, 0},
                      PacketCase{Put::Pair, 63, 1}, PacketCase{Put::Pair, 127, 1},
                      PacketCase{Put::Triple, 61, 0}, PacketCase{Put::Triple, 62, 2},
                      PacketCase{Put::Triple, 63, 1}, PacketCase{Put::Triple, 126, 2},
                      PacketCase{Put::Quad, 60, 0}, PacketCase{Put::Quad, 61, 3},
                      PacketCase{Put::Quad, 62, 2}, PacketCase{Put::Quad, 63, 1},
                      PacketCase{Put::Quad, 64, 0}, PacketCase{Put::Quad, 125, 3}));

// The two bytes land at offsets 63 and 64, on either side of a packet boundary. A one-byte command
// cannot be split, so no filler goes between them.
TEST_F(CommandStreamTest, SingleBytesAreNeverPadded) {
  QueueMarkers(63);
  PutCommandByte(CmdWait10ms);
  PutCommandByte(CmdWaitPulse);
  EXPECT_EQ(commandLength, 65);
  EXPECT_EQ(commandBuffer[63], CmdWait10ms);
  EXPECT_EQ(commandBuffer[64], CmdWaitPulse);
}

// ---------------------------------------------------------------- flush and settings

TEST_F(CommandStreamTest, FlushOfAnEmptyBufferSendsNothing) {
  EXPECT_EQ(FlushCommands(), 0);
  EXPECT_EQ(programmer.WriteCount(), 0u);

  PutCommandPair(CmdPinLow, 9);
  FlushCommands();
  // The first flush emptied the queue, so this second one must not repeat the pair or add an empty
  // write.
  FlushCommands();
  EXPECT_EQ(Trace(), "CmdPinLow 9\n");
}

TEST_F(CommandStreamTest, SendSettingSendsWhatWasQueuedFirstThenTheSettingAlone) {
  PutCommandPair(CmdPinHigh, 21);
  PutCommandPair(CmdPinLow, 22);
  PutCommandByte(CmdWait10ms);
  SendSetting(SettingVppLevel, 120);

  EXPECT_EQ(Trace(),
            "CmdPinHigh 21\n"
            "CmdPinLow 22\n"
            "CmdWait10ms\n"
            "--- flush\n"
            "CmdSetting SettingVppLevel 120\n");
  ASSERT_EQ(programmer.WriteCount(), 2u);
  // Two pairs and one single byte make 5 bytes. The setting is not appended to them but travels in
  // a write of its own.
  EXPECT_EQ(programmer.Writes()[0].size(), 5u);
  // The raw bytes are compared as well because the decoded text does not show the fourth byte, a
  // zero.
  EXPECT_EQ(programmer.Writes()[1], (Bytes{CmdSetting, SettingVppLevel, 120, 0}));
  EXPECT_EQ(commandLength, 0);
}

// With nothing queued there is no leading write, so the trace holds no flush marker.
TEST_F(CommandStreamTest, SendSettingOnAnEmptyBufferIsOneWrite) {
  SendSetting(SettingGndPin, 20);
  EXPECT_EQ(Trace(), "CmdSetting SettingGndPin 20\n");
}

TEST_F(CommandStreamTest, PortHelpersQueuePortPairsAndStrobes) {
  PutPortCommand(0, 0x34);
  PutPortCommand(5, 0x01);
  PutPort2PairStrobed(0x12, 0xEF);
  // The strobe byte 0x2B gets its name from this extra table, which is combined with the core
  // opcodes so that one decode can read both the port pairs and the strobes between them.
  qeltest::OpcodeTable design;
  design.Add(0x2B, {"Strobe"});
  FlushCommands();
  EXPECT_EQ(JoinTrace(DecodeWrites(programmer.Writes(), qeltest::WithCore(design))),
            "CmdPort0 0x34\n"
            "CmdPort5 0x01\n"
            "CmdPort2 0x12\n"
            "Strobe\n"
            "CmdPort2 0xEF\n"
            "Strobe\n");
}

TEST_F(CommandStreamTest, EmptyHelpersSendNothing) {
  DoNothing();
  DoNothing(0x80);
  for (int32_t count : {1, 10, 100, 500, 1000}) DelayStub(count);
  EXPECT_TRUE(ReturnTrue());
  // Flushing turns anything a helper might have queued into a visible write, so a write count of 0
  // covers the queue as well as direct transfers.
  FlushCommands();
  EXPECT_EQ(commandLength, 0);
  EXPECT_EQ(programmer.WriteCount(), 0u);
}

// ---------------------------------------------------------------- replies

TEST_F(CommandStreamTest, ReplyReadsSendTheQueueWithTheReplyOpcodeThenReadExactly) {
  // Replies are handed out in the order they are queued, so the 64-byte one must come first to
  // match the order of the reads below.
  programmer.QueueReply(FakeProgrammer::Reply(64, {0x5A, 0x01}));
  programmer.QueueReply(FakeProgrammer::Reply(256, {0xC3}));
  uint8_t record[64] = {};

  PutCommandPair(CmdReadPin, 12);
  // The read returns the first reply byte and stores the reply in the caller's array. The pin
  // command queued before it leaves in the same write as CmdReply64, which is why the trace has no
  // flush marker between them.
  EXPECT_EQ(ReadReply64(record), 0x5A);
  EXPECT_EQ(record[1], 0x01);
  EXPECT_EQ(ReadReply256(replyBuffer), 0xC3);

  EXPECT_EQ(JoinTrace(DecodeExchanges(programmer.Exchanges())),
            "CmdReadPin 12\n"
            "CmdReply64\n"
            "--- read 64\n"
            "CmdReply256\n"
            "--- read 256\n");
}

TEST_F(CommandStreamTest, SendByteReadReplyReadsIntoTheReplyBuffer) {
  programmer.QueueReply(FakeProgrammer::Reply(64, {0x81, 0x42}));
  // One call queues the opcode, sends it together with CmdReply64 and reads 64 bytes into the
  // global replyBuffer, so the rest of the reply is found there.
  EXPECT_EQ(SendByteReadReply(CmdSamplePins), 0x81);
  EXPECT_EQ(replyBuffer[1], 0x42);
  EXPECT_EQ(JoinTrace(DecodeExchanges(programmer.Exchanges())),
            "CmdSamplePins\n"
            "CmdReply64\n"
            "--- read 64\n");
}

struct ShortReplyCase {
  const char* name;
  bool wide;           // ReadReply256 instead of ReadReply64
  int32_t replySize;   // bytes the programmer hands back
  // Copied into languageFlag: 0 selects the English message and 1 the Chinese one.
  int32_t language;
  const char* message;  // the box shown before the program ends
};

void PrintTo(const ShortReplyCase& c, std::ostream* out) { *out << c.name; }

class ShortReplyTest : public CommandStreamTest,
                       public ::testing::WithParamInterface<ShortReplyCase> {};

// A reply even one byte short is fatal: a message box is shown, then the program exits with code
// 1. The trace shows that the reply opcode had already gone out, since the shortage is known only
// after the read.
TEST_P(ShortReplyTest, EndsTheProgramAfterTheMessage) {
  const ShortReplyCase& c = GetParam();
  languageFlag = c.language;
  programmer.QueueReply(Bytes(static_cast<size_t>(c.replySize), 0x11));
  EXPECT_EQ(ExitCodeOf([&] { c.wide ? ReadReply256(replyBuffer) : ReadReply64(replyBuffer); }), 1);
  // The box is recorded, so it came before the exit.
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.message});
  EXPECT_EQ(Trace(), c.wide ? "CmdReply256\n" : "CmdReply64\n");
}

// Each width is tried at one byte under its size. Reply256Of64 also shows that a reply long enough
// for the narrow read does not satisfy the wide one. The texts differ by width and are compared
// exactly, trailing space included.
INSTANTIATE_TEST_SUITE_P(
    Reads, ShortReplyTest,
    ::testing::Values(ShortReplyCase{"Reply64Of63", false, 63, 0, "Read USB bad! "},
                      ShortReplyCase{"Reply64Of0", false, 0, 0, "Read USB bad! "},
                      ShortReplyCase{"Reply64Of63Chinese", false, 63, 1, "读USB出错"},
                      ShortReplyCase{"Reply256Of255", true, 255, 0, "Read bad "},
                      ShortReplyCase{"Reply256Of64", true, 64, 0, "Read bad "},
                      ShortReplyCase{"Reply256Of255Chinese", true, 255, 1, "读出错"}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike the reply reads, a raw read accepts a short transfer and returns its size: 100 bytes
// arrive for a request of 1024, and the rest of the block stays as it was. It does not flush
// either, so the queued pair is still waiting afterwards.
TEST_F(CommandStreamTest, RawBlockReadsQueueNothingAndNeverCheckTheCount) {
  PutCommandPair(CmdPinHigh, 3);
  programmer.QueueReply(Bytes(100, 0x77));
  uint8_t block[1024] = {};
  EXPECT_EQ(ReadUsbBlock(block, 1024), 100);
  EXPECT_EQ(block[99], 0x77);
  EXPECT_EQ(block[100], 0);
  EXPECT_EQ(programmer.WriteCount(), 0u);
  EXPECT_EQ(commandLength, 2);
}

// ---------------------------------------------------------------- unplugged programmer

TEST_F(CommandStreamTest, AfterUnplugWritesAreDroppedAndTheNextReplyReadEndsTheProgram) {
  // Queued while still attached, so the flush after the unplug has something to discard. It resets
  // commandLength to 0 although no write reaches the programmer.
  PutCommandPair(CmdPinHigh, 21);
  programmer.Unplug();
  EXPECT_EQ(modelCode.load(), ModelDetached);
  FlushCommands();
  EXPECT_EQ(commandLength, 0);
  const uint8_t raw[2] = {CmdPinLow, 21};
  EXPECT_EQ(WriteUsbBlock(raw, 2), 0);

  programmer.QueueReply(FakeProgrammer::Reply(64));  // never reached
  uint8_t block[64];
  EXPECT_EQ(ReadUsbBlock(block, 64), 0);
  // The read gets 0 bytes instead of 64 and so takes the same fatal path as a short reply. Its
  // opcode is dropped as well, leaving the write count at 0 and the prepared reply still pending.
  EXPECT_EQ(ExitCodeOf([] { ReadReply64(replyBuffer); }), 1);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Read USB bad! "});
  EXPECT_EQ(programmer.WriteCount(), 0u);
  EXPECT_EQ(programmer.PendingReplies(), 1u);
}

TEST_F(CommandStreamTest, WithoutATransportEveryTransferReturnsZero) {
  SetBulkTransport(nullptr);
  const uint8_t raw[1] = {CmdNop};
  uint8_t block[8];
  EXPECT_EQ(WriteUsbBlock(raw, 1), 0);
  EXPECT_EQ(ReadUsbBlock(block, 8), 0);
  // The checks above are EXPECT rather than ASSERT, so a failed one does not skip putting the
  // transport back.
  SetBulkTransport(&programmer);
}

// ---------------------------------------------------------------- full buffer

struct FullCase {
  const char* name;
  int putSize;  // 1 byte, pair, triple or quad
  // The buffer size of 65536 is a multiple of 64, so these counts also fix the packet offset:
  // 65533 queued bytes put the next command at offset 61.
  int32_t before;
  bool fits;
};

void PrintTo(const FullCase& c, std::ostream* out) { *out << c.name; }

class FullBufferTest : public CommandStreamTest, public ::testing::WithParamInterface<FullCase> {};

TEST_P(FullBufferTest, APutThatDoesNotFitEndsTheProgramAndQueuesNothing) {
  const FullCase& c = GetParam();
  QueueMarkers(c.before);
  // Wrapped in a lambda so the same put can run directly when it fits, or inside ExitCodeOf when
  // it must end the program.
  auto put = [&] {
    switch (c.putSize) {
      case 1: PutCommandByte(CmdWait1ms); break;
      case 2: PutCommandPair(CmdPinLow, 5); break;
      case 3: PutCommandTriple(CmdWriteRegister, 3, 4); break;
      case 4: PutCommandQuad(CmdSetting, SettingBusMode, 15, 0); break;
    }
  };
  if (c.fits) {
    put();
    EXPECT_EQ(commandLength, kCommandBufferSize);
    EXPECT_TRUE(LogLines().empty());
  } else {
    // This failure is reported through the log, not through a message box as short replies are.
    EXPECT_EQ(ExitCodeOf(put), 1);
    // The line is in the log, so it was written before the exit.
    EXPECT_EQ(LogLines(), std::vector<std::string>{"usb buffer fill! "});
    // The room check must count fillers and command together before storing anything; otherwise
    // fillers could remain in the queue after a refused put.
    EXPECT_EQ(commandLength, c.before);
    for (int32_t i = 0; i < c.before; ++i) {
      if (commandBuffer[i] != 0xAA) {
        ADD_FAILURE() << "byte " << i << " changed";
        break;
      }
    }
    // The tail the put would have used stays untouched.
    for (int32_t i = c.before; i < kCommandBufferSize; ++i) EXPECT_EQ(commandBuffer[i], 0) << i;
  }
  EXPECT_EQ(programmer.WriteCount(), 0u);
}

// Fillers count against the capacity. A pair after 65535 bytes needs one filler and two command
// bytes, 65538 in total, and is refused. A quad after 65532 bytes ends at exactly 65536 and is
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Capacity, FullBufferTest,
    ::testing::Values(FullCase{"ByteIntoLastPlace", 1, 65535, true},
                      FullCase{"ByteIntoFullBuffer", 1, 65536, false},
                      FullCase{"PairAtLastPacketOffset62", 2, 65534, true},
                      FullCase{"PairNeedingAFiller", 2, 65535, false},
                      FullCase{"TripleAtOffset61", 3, 65533, true},
                      FullCase{"TripleNeedingFillers", 3, 65534, false},
                      FullCase{"QuadAtOffset60", 4, 65532, true},
                      FullCase{"QuadNeedingThreeFillers", 4, 65533, false},
                      FullCase{"QuadIntoFullBuffer", 4, 65536, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The full length, 65536, is one more than 16 bits can hold, so a length narrowed to 16 bits on
// its way to the transport would become 0. Checking the size and the last command's bytes catches
// a truncated write.
TEST_F(CommandStreamTest, FlushOfAnExactlyFullBufferSendsEveryByteInOneWrite) {
  QueueMarkers(kCommandBufferSize - 4);
  PutCommandQuad(CmdSetting, SettingFpgaData, 0, 0);
  ASSERT_EQ(commandLength, kCommandBufferSize);
  FlushCommands();
  ASSERT_EQ(programmer.WriteCount(), 1u);
  ASSERT_EQ(programmer.Writes()[0].size(), static_cast<size_t>(kCommandBufferSize));
  EXPECT_EQ(programmer.Writes()[0].back(), 0);
  EXPECT_EQ(programmer.Writes()[0][kCommandBufferSize - 3], SettingFpgaData);
  EXPECT_EQ(commandLength, 0);
}

// ---------------------------------------------------------------- data-block upload

Bytes Pattern(size_t size) {
  Bytes area(size);
  // Values step by 7 modulo 256, giving 1, 8, 15 and so on, so swapped or shifted blocks show up
  // in a comparison. At index 60 the value is 421 - 256 = 165, which differs from the 1 at the
  // start of the first block.
  for (size_t i = 0; i < size; ++i) area[i] = static_cast<uint8_t>(i * 7 + 1);
  return area;
}

TEST_F(CommandStreamTest, UploadBelowFirmware3SendsNothingAndKeepsTheQueue) {
  const Bytes area = Pattern(120);
  for (const char* firmware : {"2.00", "", "1.5"}) {
    SCOPED_TRACE(firmware);
    SetFirmware(firmware);
    PutCommandByte(CmdWait1ms);
    // Taken anew in each round, because nothing is flushed and the queue grows by one byte per
    // firmware version.
    const int32_t queued = commandLength;
    EXPECT_EQ(UploadDataBlock(area.data(), 120), 0);
    EXPECT_EQ(commandLength, queued);
  }
  EXPECT_EQ(programmer.WriteCount(), 0u);
}

// Each block is a 4-byte header with 60 data bytes, exactly one 64-byte packet. The opening flush
// sends the 3 queued bytes separately; left in front, they would shift every block across a packet
// boundary. Both blocks then share a single write of 128 bytes.
TEST_F(CommandStreamTest, UploadSendsOnePacketPerBlockAfterAnOpeningFlush) {
  const Bytes area = Pattern(120);
  PutCommandPair(CmdPinHigh, 1);
  PutCommandByte(CmdWait10ms);
  EXPECT_EQ(UploadDataBlock(area.data(), 120), 120);

  EXPECT_EQ(Trace(),
            "CmdPinHigh 1\n"
            "CmdWait10ms\n"
            "--- flush\n"
            "CmdExtended 21 0 0 +60 data\n"
            "CmdExtended 21 0 60 +60 data\n");
  ASSERT_EQ(programmer.WriteCount(), 2u);
  Bytes expected = {CmdExtended, 21, 0, 0};
  expected.insert(expected.end(), area.begin(), area.begin() + 60);
  expected.insert(expected.end(), {CmdExtended, 21, 0, 60});
  expected.insert(expected.end(), area.begin() + 60, area.end());
  EXPECT_EQ(programmer.Writes()[1], expected);
}

struct UploadCase {
  int32_t count;
  size_t blocks;
  // The offset counts data bytes, not packet bytes, and is sent high byte first. The sixth block
  // starts at 5 * 60 = 300, which is 1 * 256 + 44.
  uint8_t lastHigh, lastLow;  // offset bytes of the last block
};

void PrintTo(const UploadCase& c, std::ostream* out) { *out << c.count << " bytes"; }

class UploadCountTest : public CommandStreamTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadCountTest, BlocksCoverTheCountAndPadTheLastWithZeros) {
  const UploadCase& c = GetParam();
  SetFirmware("5.02");
  // Exactly `count` bytes: a read past them is an overflow the sanitizer reports.
  const Bytes data = Pattern(static_cast<size_t>(c.count));
  EXPECT_EQ(UploadDataBlock(data.data(), c.count), c.count);
  ASSERT_EQ(programmer.WriteCount(), 1u);
  const Bytes& write = programmer.Writes()[0];
  ASSERT_EQ(write.size(), c.blocks * 64);
  // Position of the last block's header within the write; its offset bytes are at +2 and +3, and
  // its data starts at +4.
  const size_t last = (c.blocks - 1) * 64;
  EXPECT_EQ(write[last + 2], c.lastHigh);
  EXPECT_EQ(write[last + 3], c.lastLow);
  // The bytes left from the last offset on, then zeros up to the 60.
  Bytes lastBlock(data.begin() + static_cast<long>((c.blocks - 1) * 60), data.end());
  lastBlock.resize(60, 0);
  EXPECT_EQ(Bytes(write.begin() + static_cast<long>(last) + 4, write.end()), lastBlock);
}

// The counts surround the 60-byte block size. For 128 bytes there are three blocks: the last
// starts at 120 and carries 8 data bytes followed by 52 zeros. A count of 360 fills six blocks
// exactly and is the one case whose last offset needs the high byte.
INSTANTIATE_TEST_SUITE_P(Counts, UploadCountTest,
                         ::testing::Values(UploadCase{1, 1, 0, 0}, UploadCase{60, 1, 0, 0},
                                           UploadCase{61, 2, 0, 60}, UploadCase{119, 2, 0, 60},
                                           UploadCase{128, 3, 0, 120}, UploadCase{256, 5, 0, 240},
                                           UploadCase{360, 6, 1, 44}));

// A count of 0 makes a null data pointer acceptable. The opening flush still happens, so the
// queued byte goes out even though the call returns 0.
TEST_F(CommandStreamTest, UploadOfNothingSendsOnlyWhatWasQueued) {
  PutCommandByte(CmdWait1ms);
  EXPECT_EQ(UploadDataBlock(nullptr, 0), 0);
  EXPECT_EQ(Trace(), "CmdWait1ms\n");
}

// ---------------------------------------------------------------- operation timer

struct ElapsedCase {
  uint32_t start, end;
  const char* text;
};

void PrintTo(const ElapsedCase& c, std::ostream* out) { *out << c.start << " to " << c.end << " ms"; }

class ElapsedTest : public CommandStreamTest, public ::testing::WithParamInterface<ElapsedCase> {};

TEST_P(ElapsedTest, FormatsSecondsWithOneDecimal) {
  const ElapsedCase& c = GetParam();
  std::deque<uint32_t> readings = {c.start, c.end};
  // The first clock reading gives the start and the next one the end. The last reading is kept and
  // repeated, so further clock calls neither empty the deque nor change the result.
  platform::SetClockSource([&readings] {
    const uint32_t now = readings.front();
    if (readings.size() > 1) readings.pop_front();
    return now;
  });
  StartOperationTimer();
  EXPECT_EQ(FormatElapsedSeconds(), c.text);
  // The clock source refers to the local `readings`, so it must be removed before that variable
  // goes out of scope.
  platform::SetClockSource(nullptr);
}

// In the last two cases the end is below the start, so comparing the two is not enough to tell
// them apart. The unsigned difference is: from 0xFFFFFF00 to 0x100 it is 0x200, or 512 ms, shown
// as 0.5, while from 2000 to 1000 it is 4294966296 ms, for which "?" is expected.
INSTANTIATE_TEST_SUITE_P(Readings, ElapsedTest,
                         ::testing::Values(ElapsedCase{1000, 2234, "1.2"},
                                           ElapsedCase{500, 500, "0.0"},
                                           ElapsedCase{0, 100000, "100.0"},
                                           ElapsedCase{2000, 1000, "?"},
                                           // the tick count wrapped during the run
                                           ElapsedCase{0xFFFFFF00u, 0x100u, "0.5"}));

}  // namespace
