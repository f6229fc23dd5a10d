/*
 * Drives LoadFpgaBitstream against a fake programmer and compares the packets written, the path
 * kept in loadedBitstreamPath, the messages and log lines, and the showing of the progress window.
 * A test writes bit files under a temporary work folder, sets modelCode and the firmware text,
 * queues the FPGA's reply and then calls the load; the reply must be queued first because the load
 * reads it on the way. These globals pick the route: one large write, chunk-by-chunk writes, a
 * pin-map script, or no load at all. Helpers rebuild the expected bytes, so contents are checked
 * as well as command order.
 */
#include "link/fpga/bitstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "app/disp_timer.h"
#include "app/forms.h"
#include "app/shell_globals.h"
#include "link/fpga/pin_map_scripts.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "platform/exit.h"
#include "platform/platform_test_support.h"
#include "support/fake_programmer.h"
#include "support/fixture.h"
#include "support/stream_decoder.h"

namespace {

using qeltest::DecodeExchanges;
using qeltest::DecodeWrites;
using qeltest::FakeProgrammer;
using qeltest::JoinTrace;
using Bytes = std::vector<uint8_t>;

// One chunk on the wire: 4 command bytes and 60 bytes of bitstream. It divides both commandLength
// and the size of a write to give a number of chunks.
constexpr int kChunkPacket = 64;

// Records each showing and hiding of the progress window with the chunks queued
// and the writes made at that moment.
class ProgressRecorder : public ui::ScriptedBackend {
 public:
  // Holds a reference, so the programmer must outlive the recorder.
  explicit ProgressRecorder(const FakeProgrammer& programmer) : programmer_(programmer) {}
  struct Change {
    bool visible;
    int32_t chunksQueued;
    size_t writes;
    // Lets a test compare the whole list of changes in one EXPECT_EQ, which also fixes their order
    // and number.
    friend bool operator==(const Change&, const Change&) = default;
    // GoogleTest prints a failed comparison through this operator; without it the changes would
    // appear as raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const Change& c) {
      return out << (c.visible ? "shown" : "hidden") << " with " << c.chunksQueued << " chunks queued after "
                 << c.writes << " writes";
    }
  };
  std::vector<Change> changes;
  void FormVisibilityChanged(ui::Form& form) override {
    if (&form == DispTimer1) {
      // commandLength counts the bytes still waiting in the queue, so 16384 bytes read as 256
      // chunks. Both numbers are taken during the callback, because the queue is empty again by
      // the time the load returns.
      changes.push_back({form.Visible(), commandLength / kChunkPacket, programmer_.WriteCount()});
    }
  }

 private:
  const FakeProgrammer& programmer_;
};

// A configuration body of `size` bytes: 0xFF first, as every body begins, then
// bytes that tell their position.
Bytes Body(size_t size, uint8_t seed = 1) {
  Bytes body(size);
  // The remainder is at most 250, so 0xFF occurs at index 0 alone and the search for the data
  // start cannot stop later. With seed 1, index 1 gives 8 and index 36 gives 253 % 251 = 2. The
  // pattern repeats after 251 bytes, not after 60, so swapped neighbouring chunks show up.
  for (size_t i = 0; i < size; ++i) body[i] = i == 0 ? 0xFF : static_cast<uint8_t>((i * 7 + seed) % 251);
  return body;
}

// A header without 0xFF, as the design tools write before the body.
Bytes Header(size_t size) {
  Bytes header(size);
  for (size_t i = 0; i < size; ++i) header[i] = static_cast<uint8_t>('a' + i % 26);
  return header;
}

Bytes Join(const Bytes& a, const Bytes& b) {
  Bytes all = a;
  all.insert(all.end(), b.begin(), b.end());
  return all;
}

// What `chunks` chunks carry of `body`: the body, then 0x00 up to the chunks' end.
Bytes Padded(const Bytes& body, size_t chunks) {
  Bytes data(chunks * kBitstreamChunkBytes, 0x00);
  // The smaller size is copied, so a body longer than the chunks is cut: 36000 bytes against 533
  // chunks keep the first 31980.
  std::copy_n(body.begin(), std::min(body.size(), data.size()), data.begin());
  return data;
}

class BitstreamTest : public qeltest::ProgramFixture {
 protected:
  // The defaults lead to the newer path: model 7720 with firmware "2.10" reads from BLib3. A test
  // for another route overrides modelCode or the firmware after this.
  void SetUp() override {
    ProgramFixture::SetUp();
    // The recorder must be the backend before the window is used, or its changes would go
    // unrecorded. Messages are read from the recorder too, through Messages().
    ui::SetBackend(&recorder);
    CreateForm(DispTimer1);
    // The load appends the folder name directly to workDir, so it has to end in a backslash.
    workDir = folder.path() + "\\";
    modelCode = ModelQel7720;
    SetFirmware('2');
  }

  static void SetFirmware(char first) {
    // Clearing first removes the rest of an earlier version and supplies the terminator that the
    // three-byte copy below does not write. '2' gives "2.10"; '\0' leaves the text empty.
    std::memset(firmwareText, 0, sizeof firmwareText);
    firmwareText[0] = first;
    if (first != '\0') std::memcpy(firmwareText + 1, ".10", 3);
  }

  // Writes a bitstream file under the working folder ("BLib3\\" and so on).
  void WriteBit(const std::string& windowsFolder, const std::string& name, const Bytes& content) {
    // Drops the final backslash, so "BLib3\\" becomes "BLib3" and can be joined with a forward
    // slash for the host's file system.
    std::string folderName = windowsFolder.substr(0, windowsFolder.size() - 1);
    platform_test::WriteFile(folder / (folderName + "/" + name), std::string(content.begin(), content.end()));
  }

  // Queues one 64-byte reply whose first byte is the status. 1 lets a load succeed; 0 means no
  // FPGA on the newer path and a bad status on the older one. Each load that asks uses up one
  // reply.
  void FpgaAnswers(uint8_t status = 1) { programmer.QueueReply(FakeProgrammer::Reply(64, {status})); }

  // Covers reads and flushes as well as writes, so a test can check whether the FPGA was asked
  // before or after the data.
  std::string Trace() const { return JoinTrace(DecodeExchanges(programmer.Exchanges())); }

  // The 60-byte bodies of the chunks in `write`, which must hold only chunks.
  static Bytes ChunkData(const Bytes& write) {
    EXPECT_EQ(write.size() % kChunkPacket, 0u);
    Bytes data;
    // A failed size check above does not stop the function, so the loop takes whole packets only
    // and never reads past an incomplete last one.
    for (size_t at = 0; at + kChunkPacket <= write.size(); at += kChunkPacket) {
      EXPECT_EQ(Bytes(write.begin() + at, write.begin() + at + 4), (Bytes{CmdSetting, SettingFpgaData, 0, 0}))
          << "chunk at " << at;
      data.insert(data.end(), write.begin() + at + 4, write.begin() + at + kChunkPacket);
    }
    return data;
  }

  std::vector<std::string> Messages() const { return recorder.MessageTexts(); }

  // In the tests, ending the program arrives as a ProgramExit exception, which is caught here for
  // its code. If the action returns normally, the test is marked failed and -1 comes back;
  // ADD_FAILURE is used because a fatal assertion cannot return a value.
  template <typename Action>
  static int ExitCodeOf(Action action) {
    try {
      action();
    } catch (const platform::ProgramExit& exit) {
      return exit.code;
    }
    ADD_FAILURE() << "the program did not end";
    return -1;
  }

  platform_test::TempDir folder;
  // Can bind to programmer here because inherited members are built before those of this class.
  ProgressRecorder recorder{programmer};
};

// ---------------------------------------------------------------- newer path

TEST_F(BitstreamTest, NewerPathSendsTheBitstreamInOneWriteAfterTheFpgaAnswers) {
  // 120 bytes fill two chunks exactly, and 120 / 60 + 1 gives a third one holding nothing but
  // padding. The five header bytes must not appear in the data.
  const Bytes body = Body(120);
  WriteBit("BLib3\\", "qel6620.bit", Join(Header(5), body));
  FpgaAnswers();
  LoadFpgaBitstream("qel6620.bit");

  EXPECT_EQ(Trace(),
            "CmdWriteRegister 27 0\n"
            "--- flush\n"
            "CmdSetting SettingFpgaBegin 0\n"
            "--- flush\n"
            "CmdReply64\n"
            "--- read 64\n"
            "CmdSetting SettingFpgaData 0 +60 data\n"
            "CmdSetting SettingFpgaData 0 +60 data\n"
            "CmdSetting SettingFpgaData 0 +60 data\n");
  // A body of a multiple of 60 bytes is followed by one chunk of zeros.
  EXPECT_EQ(ChunkData(programmer.Writes().back()), Padded(body, 3));
  EXPECT_EQ(loadedBitstreamPath, workDir + "BLib3\\qel6620.bit");
  // Shown before the first chunk is queued, hidden once the one write went out.
  EXPECT_EQ(recorder.changes, (std::vector<ProgressRecorder::Change>{{true, 0, 3}, {false, 0, 4}}));
  EXPECT_EQ(DispTimer1->ProgressBar1->Position(), 100);
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(LogLines().empty());
}

struct FolderCase {
  ModelCode model;
  // First character of the firmware text; '\0' stands for an empty text.
  char firmware;
  // Must be spelled exactly like an entry of the folder list in the test, which searches that list
  // without an end check.
  const char* folder;
};

// GoogleTest finds this by its name and uses it to describe the parameter. A '\0' is shown as '0',
// so that the output holds no zero byte.
void PrintTo(const FolderCase& c, std::ostream* out) {
  *out << "model " << c.model << " firmware '" << (c.firmware ? c.firmware : '0') << "'";
}

class BitstreamFolderTest : public BitstreamTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(BitstreamFolderTest, FirmwareCharacterChoosesTheFolder) {
  const FolderCase& c = GetParam();
  modelCode = c.model;
  SetFirmware(c.firmware);
  const char* folders[] = {"BLib\\", "BLib2\\", "BLib3\\", "BLib4\\"};
  // The same name goes into all four folders, each with its own seed, so the bytes sent prove
  // which file was read and not just which path was remembered.
  for (uint8_t i = 0; i < 4; ++i) WriteBit(folders[i], "p51dip40.bit", Body(70, i));
  FpgaAnswers();
  LoadFpgaBitstream("p51dip40.bit");

  EXPECT_EQ(loadedBitstreamPath, workDir + c.folder + "p51dip40.bit");
  // The index of the expected folder is also the seed its file was written with: "BLib3\\" is
  // found at 2, so the data must equal Body(70, 2).
  uint8_t seed = 0;
  while (std::string(folders[seed]) != c.folder) ++seed;
  EXPECT_EQ(ChunkData(programmer.Writes().back()), Padded(Body(70, seed), 2));
}

// An empty version and '0' share BLib2 with '1', and '4' shares BLib4 with '3'. No row expects
// plain BLib, which is the folder of the older path.
INSTANTIATE_TEST_SUITE_P(Folders, BitstreamFolderTest,
                         ::testing::Values(FolderCase{ModelQel7720, '1', "BLib2\\"},
                                           FolderCase{ModelQel7720, '2', "BLib3\\"},
                                           FolderCase{ModelQel7720, '3', "BLib4\\"},
                                           FolderCase{ModelQel7720, '4', "BLib4\\"},
                                           FolderCase{ModelQel6650, '\0', "BLib2\\"},
                                           FolderCase{ModelQel6660, '0', "BLib2\\"},
                                           FolderCase{ModelQel6680, '2', "BLib3\\"},
                                           FolderCase{ModelQel6690, '3', "BLib4\\"},
                                           FolderCase{ModelQel7710, '2', "BLib3\\"},
                                           FolderCase{ModelQel7730, '1', "BLib2\\"}));

struct HeaderCase {
  const char* what;
  Bytes file;
  size_t start;  // first file byte sent
};

class BitstreamHeaderTest : public BitstreamTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(BitstreamHeaderTest, DataBeginsAtTheFirstFFWithinTheFirstHundredBytes) {
  const HeaderCase& c = GetParam();
  // The search is checked by itself first, then through a whole load, so a failure tells whether
  // the search or its use went wrong.
  EXPECT_EQ(BitstreamDataStart(c.file.data(), c.file.size()), c.start) << c.what;

  WriteBit("BLib3\\", "x.bit", c.file);
  FpgaAnswers();
  LoadFpgaBitstream("x.bit");
  const Bytes sent(c.file.begin() + static_cast<std::ptrdiff_t>(c.start), c.file.end());
  // A file cut at 37 of 150 leaves 113 bytes, and 113 / 60 + 1 = 2 chunks. The empty file gives 0
  // / 60 + 1 = 1, a single chunk of zeros.
  const size_t chunks = sent.size() / kBitstreamChunkBytes + 1;
  EXPECT_EQ(ChunkData(programmer.Writes().back()), Padded(sent, chunks)) << c.what;
}

// A position at or beyond the size leaves the file without 0xFF, which is how the cases without a
// marker are made.
Bytes WithFFAt(size_t size, size_t at) {
  Bytes file = Header(size);
  if (at < size) file[at] = 0xFF;
  return file;
}

// Without a marker in range, the data starts at the last byte searched: 99 for 150 bytes, 9 for 10
// bytes, and 0 for one byte or none. With 0xFF at 100 the start is therefore 99, one byte before
// the marker.
INSTANTIATE_TEST_SUITE_P(
    Headers, BitstreamHeaderTest,
    ::testing::Values(HeaderCase{"first byte FF", WithFFAt(150, 0), 0},
                      HeaderCase{"FF at 37", WithFFAt(150, 37), 37},
                      HeaderCase{"FF at 99, the last byte searched", WithFFAt(150, 99), 99},
                      HeaderCase{"FF at 100 is not searched", WithFFAt(150, 100), 99},
                      HeaderCase{"no FF at all", WithFFAt(150, 150), 99},
                      HeaderCase{"short file without FF", WithFFAt(10, 10), 9},
                      HeaderCase{"one byte", WithFFAt(1, 1), 0},
                      HeaderCase{"empty file", Bytes{}, 0}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return "case" + std::to_string(info.index); });

struct ChunkCase {
  bool older;
  size_t bodySize;
  // bodySize / 60 + 1, held to 533 on the newer path and 136 on the older one.
  size_t chunks;
};

void PrintTo(const ChunkCase& c, std::ostream* out) {
  *out << (c.older ? "older" : "newer") << " path, body of " << c.bodySize;
}

class BitstreamChunkTest : public BitstreamTest, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(BitstreamChunkTest, ChunksEndAfterTheFileOrAtTheLimit) {
  const ChunkCase& c = GetParam();
  const Bytes body = Body(c.bodySize);
  if (c.older) modelCode = ModelQel6640;
  // Twenty header bytes come before the body, so the expected chunk counts hold only if the header
  // is left out of the count.
  WriteBit(c.older ? "BLib\\" : "BLib3\\", "d.bit", Join(Header(20), body));
  // The newer path asks before the first chunk, the older one after the last.
  FpgaAnswers();
  LoadFpgaBitstream("d.bit");

  Bytes sent;
  size_t chunkWrites = 0;
  for (const Bytes& write : programmer.Writes()) {
    // Passes over the register, begin, status and reply writes. The size test comes first because
    // write[1] needs two bytes.
    if (write.size() < 2 || write[0] != CmdSetting || write[1] != SettingFpgaData) continue;
    ++chunkWrites;
    const Bytes data = ChunkData(write);
    sent.insert(sent.end(), data.begin(), data.end());
  }
  EXPECT_EQ(sent, Padded(body, c.chunks));
  // The newer path sends every chunk in one write; the older path one by one.
  EXPECT_EQ(chunkWrites, c.older ? c.chunks : 1u);
}

// The cases sit on both sides of each limit. 532 * 60 + 59 bytes give 533 chunks by the normal
// count; one byte more would give 534 and is held to 533, so the closing chunk of zeros
// disappears. The older path does the same at 136 * 60, where 137 becomes 136.
INSTANTIATE_TEST_SUITE_P(Chunks, BitstreamChunkTest,
                         ::testing::Values(ChunkCase{false, 1, 1}, ChunkCase{false, 59, 1},
                                           ChunkCase{false, 60, 2}, ChunkCase{false, 100, 2},
                                           ChunkCase{false, 120, 3}, ChunkCase{false, 121, 3},
                                           ChunkCase{false, 532 * 60 + 59, 533},
                                           ChunkCase{false, 533 * 60, 533},
                                           ChunkCase{false, 600 * 60, 533}, ChunkCase{true, 1, 1},
                                           ChunkCase{true, 120, 3}, ChunkCase{true, 121, 3},
                                           ChunkCase{true, 136 * 60, 136},
                                           ChunkCase{true, 200 * 60, 136}));

TEST_F(BitstreamTest, LargestBitstreamIsOneWriteWithTheWindowShownEvery256Chunks) {
  WriteBit("BLib3\\", "big.bit", Join(Header(30), Body(700 * 60)));
  FpgaAnswers();
  LoadFpgaBitstream("big.bit");
  // 533 chunks of 64 bytes, although the 42000-byte body would need 701 chunks.
  EXPECT_EQ(programmer.Writes().back().size(), 34112u);
  // The write count stays at 3 through all showings, so the queue is not sent in parts. The next
  // showing would come at 768 chunks, beyond the limit of 533.
  EXPECT_EQ(recorder.changes, (std::vector<ProgressRecorder::Change>{
                                  {true, 0, 3}, {true, 256, 3}, {true, 512, 3}, {false, 0, 4}}));
  EXPECT_FALSE(DispTimer1->Visible());
}

TEST_F(BitstreamTest, SameDesignAgainSendsOnlyThePinDriversOff) {
  WriteBit("BLib3\\", "qel6620.bit", Body(90));
  FpgaAnswers();
  LoadFpgaBitstream("qel6620.bit");
  // Clears only what was recorded. loadedBitstreamPath keeps the first load's path, which is what
  // the second call has to recognise.
  programmer.ClearWrites();
  recorder.changes.clear();

  LoadFpgaBitstream("qel6620.bit");
  EXPECT_EQ(JoinTrace(DecodeWrites(programmer.Writes())), "CmdWriteRegister 27 0\n");
  EXPECT_TRUE(recorder.changes.empty());
  // The first load used the only reply, and none is queued for the second because it must not ask
  // the FPGA.
  EXPECT_EQ(programmer.PendingReplies(), 0u);
}

// A missing file leaves the FPGA without the design the chip needs: the path is
// forgotten, so the pre-operation check refuses to run the chip and choosing the
// chip again tries the load again.
TEST_F(BitstreamTest, MissingFileOnTheNewerPathForgetsTheLoadedDesign) {
  // A first design is loaded so that there is a remembered path to forget.
  WriteBit("BLib3\\", "first.bit", Body(90));
  FpgaAnswers();
  LoadFpgaBitstream("first.bit");
  programmer.ClearWrites();

  // No reply is queued: the missing file has to stop the load before the begin command and the
  // question to the FPGA.
  LoadFpgaBitstream("second.bit");
  EXPECT_EQ(Messages(), std::vector<std::string>{"Not find bit file! "});
  EXPECT_EQ(loadedBitstreamPath, "no_part");
  EXPECT_EQ(JoinTrace(DecodeWrites(programmer.Writes())), "CmdWriteRegister 27 0\n");

  // The file is there now: choosing the chip again loads it.
  WriteBit("BLib3\\", "second.bit", Body(90, 9));
  programmer.ClearWrites();
  FpgaAnswers();
  LoadFpgaBitstream("second.bit");
  EXPECT_EQ(loadedBitstreamPath, workDir + "BLib3\\second.bit");
  // Seed 9 sets this body apart from that of first.bit, so old data sent again would fail here.
  EXPECT_EQ(ChunkData(programmer.Writes().back()), Padded(Body(90, 9), 2));
}

TEST_F(BitstreamTest, MissingFileMessageFollowsTheLanguage) {
  // The flag selects the Chinese text; the other tests leave it alone and expect the English one.
  languageFlag = 1;
  LoadFpgaBitstream("none.bit");
  EXPECT_EQ(Messages(), std::vector<std::string>{"缺bit文件!"});
}

TEST_F(BitstreamTest, SilentFpgaGetsNoDataAndHoldsNoDesign) {
  WriteBit("BLib3\\", "qel6620.bit", Body(90));
  // The FPGA does send a packet here, but with status 0, which the load treats as no FPGA found.
  FpgaAnswers(0);
  LoadFpgaBitstream("qel6620.bit");
  EXPECT_EQ(Trace(),
            "CmdWriteRegister 27 0\n"
            "--- flush\n"
            "CmdSetting SettingFpgaBegin 0\n"
            "--- flush\n"
            "CmdReply64\n"
            "--- read 64\n");
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Not find FPGA! "});
  EXPECT_EQ(loadedBitstreamPath, "no_part");
  EXPECT_TRUE(recorder.changes.empty());
  // Nothing may stay queued after the refusal, since leftover commands would go out ahead of the
  // next ones.
  EXPECT_EQ(commandLength, 0);

  // Choosing the chip again retries the load.
  programmer.ClearWrites();
  FpgaAnswers();
  LoadFpgaBitstream("qel6620.bit");
  EXPECT_EQ(loadedBitstreamPath, workDir + "BLib3\\qel6620.bit");
  EXPECT_EQ(ChunkData(programmer.Writes().back()), Padded(Body(90), 2));
}

// ---------------------------------------------------------------- older path

TEST_F(BitstreamTest, OlderPathSendsChunkByChunkAndChecksTheStatus) {
  modelCode = ModelQel6640;
  const Bytes body = Body(100);
  WriteBit("BLib\\", "qel6620.bit", Join(Header(12), body));
  FpgaAnswers();
  LoadFpgaBitstream("qel6620.bit");

  // Each chunk is flushed by itself and the status is asked after the last one, whereas the newer
  // path asks before any data. The VPP pin command closes the sequence.
  EXPECT_EQ(Trace(),
            "CmdWriteRegister 27 0\n"
            "--- flush\n"
            "CmdSetting SettingFpgaBegin 0\n"
            "--- flush\n"
            "CmdSetting SettingFpgaData 0 +60 data\n"
            "--- flush\n"
            "CmdSetting SettingFpgaData 0 +60 data\n"
            "--- flush\n"
            "CmdSetting SettingFpgaStatus 0\n"
            "--- flush\n"
            "CmdReply64\n"
            "--- read 64\n"
            "CmdSetting SettingVppPin 0\n");
  // Writes 0 and 1 are the pin-driver register and the begin command, so the two data chunks are
  // at 2 and 3. The 100 bytes fill one chunk and 40 bytes of the next; 20 zeros follow.
  EXPECT_EQ(Join(ChunkData(programmer.Writes()[2]), ChunkData(programmer.Writes()[3])), Padded(body, 2));
  EXPECT_EQ(loadedBitstreamPath, workDir + "BLib\\qel6620.bit");
  EXPECT_TRUE(LogLines().empty());
  EXPECT_TRUE(recorder.changes.empty());

  // No same-design shortcut on this path.
  programmer.ClearWrites();
  FpgaAnswers();
  LoadFpgaBitstream("qel6620.bit");
  // The same seven writes as in the trace above: register, begin, two chunks, status, reply
  // request and VPP pin.
  EXPECT_EQ(programmer.WriteCount(), 7u);
}

TEST_F(BitstreamTest, OlderPathReportsABadStatus) {
  modelCode = ModelQel6685;
  WriteBit("BLib\\", "qel6620.bit", Body(30));
  FpgaAnswers(0);
  LoadFpgaBitstream("qel6620.bit");
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Load bit status error!(FPGA bit status error!)"});
  // Unlike the newer path, a bad status is logged but the path is still remembered.
  EXPECT_EQ(loadedBitstreamPath, workDir + "BLib\\qel6620.bit");
}

// The newer path shows the same message and returns; here the program ends with code 1. The file
// lies in BLib3, which shows that the older path does not fall back on another folder.
TEST_F(BitstreamTest, OlderPathEndsTheProgramWithoutItsFile) {
  for (ModelCode model : {ModelQel6630, ModelQel6640, ModelQel6670, ModelQel6685}) {
    modelCode = model;
    // One test body runs all four models, so the writes and messages of the previous model must be
    // removed before each round.
    programmer.ClearWrites();
    recorder.ClearMessages();
    // The file is in the newer folders only.
    WriteBit("BLib3\\", "qel6620.bit", Body(30));
    EXPECT_EQ(ExitCodeOf([] { LoadFpgaBitstream("qel6620.bit"); }), 1) << model;
    EXPECT_EQ(Messages(), std::vector<std::string>{"Not find bit file! "});
    EXPECT_EQ(JoinTrace(DecodeWrites(programmer.Writes())), "CmdWriteRegister 27 0\n");
  }
}

// ---------------------------------------------------------------- which way, by model and firmware

struct RouteCase {
  ModelCode model;
  char firmware;
  // Compared as a prefix, so a row checks the opening commands and not what follows them.
  const char* firstLines;  // the start of the stream
};

void PrintTo(const RouteCase& c, std::ostream* out) {
  *out << "model " << c.model << " firmware '" << (c.firmware ? c.firmware : '0') << "'";
}

class BitstreamRouteTest : public BitstreamTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(BitstreamRouteTest, ModelAndFirmwareChooseTheWay) {
  const RouteCase& c = GetParam();
  modelCode = c.model;
  SetFirmware(c.firmware);
  // With the file in all four folders, no row can fail over a missing file, and the result depends
  // on the route alone.
  for (const char* f : {"BLib\\", "BLib2\\", "BLib3\\", "BLib4\\"}) WriteBit(f, "pic16dip18.bit", Body(30));
  // Answers a read of whatever size with status 1, so the rows need not know whether or when their
  // route asks.
  programmer.SetAnswerer([](int32_t size) { return FakeProgrammer::Reply(size, {1}); });
  // A marker value: a path that differs afterwards shows that the load reached the step which sets
  // it.
  loadedBitstreamPath = "earlier";

  LoadFpgaBitstream("pic16dip18.bit");
  const std::string trace = Trace();
  EXPECT_EQ(trace.substr(0, std::strlen(c.firstLines)), c.firstLines) << trace;
  // Relies on two orders: version characters compare as '5' and up, and the models without an FPGA
  // come no later than ModelQel417 in the enumeration. A new model placed in between would need
  // this condition changed.
  if (c.firmware >= '5' || c.model <= ModelQel417) {
    // No file is loaded on these ways.
    EXPECT_EQ(loadedBitstreamPath, "earlier");
  } else {
    EXPECT_NE(loadedBitstreamPath, "earlier");
  }
}

// The blocks carry 59 + 56 + 36 = 151 bytes of the pin record, and no pin-driver write comes
// before them.
const char* const kPinMapStart = "CmdSetting SettingPinMapBlock 1 +59 data\n--- flush\n"
                                 "CmdSetting SettingPinMapBlock 2 +56 data\n--- flush\n"
                                 "CmdSetting SettingPinMapBlock 3 +36 data\n";
// The reply is read before the first data chunk, which tells this route from the older one.
const char* const kNewerStart = "CmdWriteRegister 27 0\n--- flush\nCmdSetting SettingFpgaBegin 0\n--- flush\n"
                                "CmdReply64\n--- read 64\nCmdSetting SettingFpgaData 0 +60 data\n";
// The status request follows the first chunk directly, which fits only bodies under 60 bytes; the
// route test uses 30.
const char* const kOlderStart = "CmdWriteRegister 27 0\n--- flush\nCmdSetting SettingFpgaBegin 0\n--- flush\n"
                                "CmdSetting SettingFpgaData 0 +60 data\n--- flush\nCmdSetting SettingFpgaStatus 0\n";

INSTANTIATE_TEST_SUITE_P(
    Routes, BitstreamRouteTest,
    ::testing::Values(
        // Firmware '5' and up: the pin-map script, whatever the model, and no pin-driver write.
        RouteCase{ModelQel7730, '5', kPinMapStart}, RouteCase{ModelQel7720, '6', kPinMapStart},
        RouteCase{ModelQel6650, '5', kPinMapStart}, RouteCase{ModelQel6640, '9', kPinMapStart},
        RouteCase{ModelQel0093, '5', kPinMapStart},
        // No FPGA.
        RouteCase{ModelNone, '2', ""}, RouteCase{ModelDetached, '2', ""}, RouteCase{ModelQel0093, '2', ""},
        RouteCase{ModelQel417, '2', "CmdWriteRegister 27 0\n"},
        // The two bitstream paths.
        RouteCase{ModelQel6630, '2', kOlderStart}, RouteCase{ModelQel6640, '4', kOlderStart},
        RouteCase{ModelQel6670, '1', kOlderStart}, RouteCase{ModelQel6685, '3', kOlderStart},
        RouteCase{ModelQel6650, '4', kNewerStart}, RouteCase{ModelQel6660, '2', kNewerStart},
        RouteCase{ModelQel6680, '1', kNewerStart}, RouteCase{ModelQel6690, '3', kNewerStart},
        RouteCase{ModelQel7710, '2', kNewerStart}, RouteCase{ModelQel7720, '4', kNewerStart},
        RouteCase{ModelQel7730, '1', kNewerStart}));

TEST_F(BitstreamTest, ModelsWithoutFpgaSendNothingElse) {
  for (ModelCode model : {ModelNone, ModelDetached, ModelQel0093}) {
    modelCode = model;
    LoadFpgaBitstream("qel6620.bit");
  }
  // The writes of all three loads add up in the fake, so one check after the loop covers each
  // model.
  EXPECT_EQ(programmer.WriteCount(), 0u);
  modelCode = ModelQel417;
  LoadFpgaBitstream("qel6620.bit");
  // This trace still includes the three earlier loads, so the single line belongs to ModelQel417
  // alone.
  EXPECT_EQ(Trace(), "CmdWriteRegister 27 0\n");
  EXPECT_EQ(loadedBitstreamPath, "no_part");
  EXPECT_TRUE(Messages().empty());
}

// No bit file is written for this test: the pin-map route needs just the name, whose base part
// selects the row "f=8,sck=27,...".
TEST_F(BitstreamTest, PinMapPathSendsTheRowOfTheFileName) {
  modelCode = ModelQel7730;
  SetFirmware('5');
  std::string fileName = "mdt10p73.bit";
  LoadFpgaBitstream(fileName);
  // The name is passed from a variable so that the test can see that cutting off ".bit" did not
  // change the caller's string.
  EXPECT_EQ(fileName, "mdt10p73.bit");
  EXPECT_EQ(fpgaPinMap.f, 8);
  EXPECT_EQ(fpgaPinMap.sck, 27);
  EXPECT_EQ(loadedBitstreamPath, "no_part");
  // One write for each of the three blocks; this row has no gpio key, so no flash command set
  // follows.
  EXPECT_EQ(programmer.WriteCount(), 3u);
  EXPECT_TRUE(recorder.changes.empty());
}

TEST_F(BitstreamTest, ProgressWindowIsOptional) {
  // Before the windows exist, the load runs without them.
  DestroyAllForms();
  // Stops the test if the window still exists, because the load would then not meet the null
  // pointer this case is about.
  ASSERT_EQ(DispTimer1, nullptr);
  WriteBit("BLib3\\", "qel6620.bit", Body(30));
  FpgaAnswers();
  LoadFpgaBitstream("qel6620.bit");
  EXPECT_EQ(loadedBitstreamPath, workDir + "BLib3\\qel6620.bit");
}

}  // namespace
