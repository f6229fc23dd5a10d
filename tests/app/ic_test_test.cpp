// The logic IC tester: libraries written here in the tester's record format, a
// chip in the socket simulated by the programmer model (its outputs computed from
// the levels the tester drives), the command stream of a test, and the search.
#include "app/ic_test.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/disp_timer.h"
#include "app/forms.h"
#include "app/shell_globals.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "platform/beep.h"
#include "support/fixture.h"
#include "support/programmer_model.h"
#include "support/stream_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// ---------------------------------------------------------------- writing libraries

// The file bytes that the loader re-packs into (first, second): the inverse of
// the tester's port layout (first below 0x80; bit 3 of the file's second byte is
// the one the loader drops).
std::array<uint8_t, 2> Unpack(uint8_t first, uint8_t second) {
  // Traced with numbers: Unpack(0x01, 0x75) gives 0x02, 0xE5. The top bit of `second` travels in
  // bit 0 of the first byte, bits 0..2 stay, and bits 3..6 move up by one, leaving bit 3 clear. A
  // `first` of 0x80 or more would lose its top bit in the shift.
  return {static_cast<uint8_t>((first << 1) | (second >> 7)),
          static_cast<uint8_t>((second & 0x07) | ((second & 0x78) << 1))};
}

// One vector as the tester sees it after loading: drive (port 3, port 2, port 1)
// and the expected read-back (sample 0, 1, 2).
struct Vec {
  // Two bits are used by these tests: 0x80 drives the vector without sampling it, 0x40 marks a
  // repeat vector. With 0 the vector is driven, sampled and compared.
  uint8_t flags = 0;
  uint8_t port3 = 0, port2 = 0, port1 = 0;
  uint8_t expect0 = 0, expect1 = 0, expect2 = 0;
};

// Gives the nine bytes of an ordinary vector. Only the pairs (port 3, port 2) and (expect 0,
// expect 1) go through Unpack; port 1 and expect 2 are stored as they are.
Bytes VectorBytes(const Vec& v, uint8_t package1, uint8_t package2) {
  const auto drive = Unpack(v.port3, v.port2);
  const auto expect = Unpack(v.expect0, v.expect1);
  return {v.flags, package1, package2, drive[0], drive[1], v.port1, expect[0], expect[1], v.expect2};
}

// A repeat vector: replays the two vectors before it `count` times.
Vec Repeat(int count) {
  Vec v;
  // This flag also makes Record take its raw branch, so the count is not put through Unpack.
  v.flags = 0x40;
  v.port2 = static_cast<uint8_t>(count >> 8);  // stored as they are: repeat vectors are not re-packed
  v.port1 = static_cast<uint8_t>(count);
  return v;
}

// Two bytes carried by the first vector of a record, from which the loader derives the socket pin
// that gets VCC.
struct Package {
  uint8_t byte1, byte2;
};
constexpr Package kDip14{0x20, 0x40};
constexpr Package kDip16{0x20, 0x80};
constexpr Package kDip20{0x22, 0x00};
constexpr Package kDip24{0x00, 0x24};

// Builds a seven-byte header (number padded with blanks to five characters, vector count, a zero)
// followed by nine bytes for each vector. A number longer than five characters is cut.
Bytes Record(const std::string& number, const std::vector<Vec>& vectors, Package package = kDip14) {
  Bytes bytes(7, ' ');
  std::memcpy(bytes.data(), number.data(), std::min<size_t>(number.size(), 5));
  // The count is a single byte, so a record built here can hold at most 255 vectors; 256 would be
  // written as 0.
  bytes[5] = static_cast<uint8_t>(vectors.size());
  bytes[6] = 0;
  for (size_t i = 0; i < vectors.size(); ++i) {
    // A repeat vector has its count in bytes 4 and 5, high byte first: Repeat(3) stores 0, 3. It
    // gets no package bytes even when it comes first, so such a record names no package. Of the
    // ordinary vectors only the one at index 0 carries them.
    Bytes v = vectors[i].flags & 0x40 ? Bytes{vectors[i].flags, 0, 0, 0, vectors[i].port2, vectors[i].port1, 0, 0, 0}
                                      : VectorBytes(vectors[i], i == 0 ? package.byte1 : 0, i == 0 ? package.byte2 : 0);
    bytes.insert(bytes.end(), v.begin(), v.end());
  }
  return bytes;
}

// As long as a record header, with a vector count of 0.
Bytes EndRecord() { return Bytes{'E', 'N', 'D', 0, 0, 0, 0}; }

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// ---------------------------------------------------------------- chips in the socket

// A gate chip: four two-input gates whose inputs are bit pairs (2k, 2k+1) of the
// level on port 1 and whose outputs show in the low nibble of sample 1.
using Gate = std::function<bool(bool, bool)>;
// For NAND and inputs 0x33, gates 0 and 2 see (1, 1) and give 0 while gates 1 and 3 see (0, 0) and
// give 1, so the result is 0x0A.
uint8_t GateOutputs(const Gate& gate, uint8_t inputs) {
  uint8_t outputs = 0;
  for (int k = 0; k < 4; ++k) {
    if (gate((inputs >> (2 * k)) & 1, (inputs >> (2 * k + 1)) & 1)) outputs |= static_cast<uint8_t>(1 << k);
  }
  return outputs;
}
const Gate kNand = [](bool a, bool b) { return !(a && b); };
const Gate kAnd = [](bool a, bool b) { return a && b; };
const Gate kNor = [](bool a, bool b) { return !(a || b); };

// The library record of a gate chip: every input pattern, each compared.
std::vector<Vec> GateVectors(const Gate& gate) {
  std::vector<Vec> vectors;
  // Steps of 17 put the same nibble in both halves (0x00, 0x11 .. 0xFF). That makes 16 vectors,
  // enough to show each gate all four input pairs. Tests that count samples rely on the 16.
  for (int inputs = 0; inputs < 256; inputs += 17) {
    Vec v;
    v.port1 = static_cast<uint8_t>(inputs);
    v.expect1 = GateOutputs(gate, static_cast<uint8_t>(inputs));
    vectors.push_back(v);
  }
  return vectors;
}

// Runs the tester window against the programmer model. A test sets `chip`, loads a library and
// clicks; the tester's sample command evaluates `chip` on the port levels driven so far and keeps
// the three results in `latch`, from which the replies are taken. Stream() then shows the commands
// that were sent.
class IcTesterTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    model.Install();
    qeltest::OpcodeTable design;
    design.Add(kIcSampleCommand, {"IcSample"});
    model.AddDesign(design);
    table = qeltest::WithCore(design);
    // The chip answers the three samples: sample 0 from the tester's sample
    // command, 1 and 2 from the pin and line samples.
    model.OnCommand(kIcSampleCommand, [this](qeltest::ProgrammerModel& m, const Bytes&) {
      // The chip is evaluated once per sample command, and the pin and line samples read the same
      // latch, so all three belong to one drive state. A port not yet driven counts as 0, and
      // without a chip every sample is 0, which matches a default Vec.
      latch = chip ? chip(m.Port(1).value_or(0), m.Port(2).value_or(0), m.Port(3).value_or(0))
                   : std::array<uint8_t, 3>{0, 0, 0};
      // Counts the sampled vectors, so a test can tell a verdict reached by comparing from one
      // reached without touching the chip.
      ++samples;
      m.AppendReply({latch[0]});
    });
    model.OnCommand(CmdSamplePins, [this](qeltest::ProgrammerModel& m, const Bytes&) { m.AppendReply({latch[1]}); });
    model.OnCommand(CmdSampleLines, [this](qeltest::ProgrammerModel& m, const Bytes&) { m.AppendReply({latch[2]}); });
    CreateForm(ICTestx);
    CreateForm(DispTimer1);
    // The last character of userFolder is replaced by a backslash, because the program's paths are
    // compared in that form (see the design path in the preparation test). The tests themselves
    // write files through userFolder.
    workDir = userFolder.substr(0, userFolder.size() - 1) + "\\";
    modelCode = ModelQel6640;
    std::strcpy(firmwareText, "1.05");
    model.SetIdentification("qel6640 ver1.05");
  }

  void WriteLibrary(const std::string& name, const Bytes& bytes) {
    // The stream is a temporary, so the file is closed when the statement ends and a load on the
    // next line sees all of it. An existing library of that name is replaced.
    std::ofstream(userFolder + name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            static_cast<std::streamsize>(bytes.size()));
  }
  // The gates answer on sample 1 only. Samples 0 and 2 stay 0, as the vectors of GateVectors
  // expect.
  void ChipOfGates(const Gate& gate) {
    chip = [gate](uint8_t port1, uint8_t, uint8_t) {
      return std::array<uint8_t, 3>{0, GateOutputs(gate, port1), 0};
    };
  }
  // The TTL library chosen in the window.
  void LoadTtl(const Bytes& bytes) {
    // The file must be written first: choosing the group loads it at once.
    WriteLibrary("TTL74.LIB", bytes);
    ICTestx->RadioGroup1->Choose(0);
  }
  // Decodes the recorded exchanges with the core commands and the tester's own. Tests call
  // programmer.ClearWrites() just before the click they study, to leave out earlier traffic.
  Lines Stream() const { return qeltest::DecodeExchanges(programmer.Exchanges(), table); }

  qeltest::ProgrammerModel model{programmer, "qel6640 ver1.05"};
  qeltest::OpcodeTable table;
  std::function<std::array<uint8_t, 3>(uint8_t, uint8_t, uint8_t)> chip;
  std::array<uint8_t, 3> latch{};
  int samples = 0;
};

// ---------------------------------------------------------------- libraries

TEST_F(IcTesterTest, LibraryGroupLoadsItsFileAndListsTheParts) {
  WriteLibrary("TTL74.LIB", Join({Record("00", GateVectors(kNand)), Record("138", {Vec{}}, kDip16), EndRecord()}));
  WriteLibrary("CMOS40.LIB", Join({Record("11", GateVectors(kNand)), Record("1", {Vec{}}), EndRecord()}));
  WriteLibrary("CMOS45.LIB", Join({Record("20", {Vec{}}, kDip16), EndRecord()}));
  ICTestx->RadioGroup1->Choose(0);
  EXPECT_EQ(ICTestx->ListBox1->Items(), (Lines{"74xx00", "74xx138"}));
  ICTestx->RadioGroup1->Choose(1);
  // Numbers are shown with at least two digits, so the record "1" is listed as 4001. The records
  // keep the bare number, as partNumber 20 for 4520 shows below.
  EXPECT_EQ(ICTestx->ListBox1->Items(), (Lines{"4011", "4001"}));
  ICTestx->RadioGroup1->Choose(2);
  EXPECT_EQ(ICTestx->ListBox1->Items(), (Lines{"4520"}));
  ASSERT_EQ(ICTestx->records.size(), 1u);
  EXPECT_EQ(ICTestx->records[0].partNumber, 20);
  EXPECT_EQ(ICTestx->records[0].packageCode, 28);
}

TEST_F(IcTesterTest, PackageCodeIsTheVccPinOfTheSocket) {
  LoadTtl(Join({Record("1", {Vec{}}, kDip14), Record("2", {Vec{}}, kDip16), Record("3", {Vec{}}, kDip20),
                Record("4", {Vec{}}, kDip24), Record("5", {Vec{}}, Package{0x20, 0x00}), EndRecord()}));
  std::vector<int> codes;
  for (const IcRecord& r : ICTestx->records) codes.push_back(r.packageCode);
  // With ground on socket pin 20, a package of n pins has its VCC pin at 20 + n / 2: 14 pins give
  // 27, 16 give 28, 20 give 30 and 24 give 32. The fifth pair names no known package and gives 0.
  EXPECT_EQ(codes, (std::vector<int>{27, 28, 30, 32, 0}));
}

TEST_F(IcTesterTest, MissingLibraryKeepsTheList) {
  LoadTtl(Join({Record("00", {Vec{}}), EndRecord()}));
  // This test never writes CMOS40.LIB, so the load fails; the parts of the TTL library must stay
  // listed.
  ICTestx->RadioGroup1->Choose(1);
  EXPECT_EQ(ICTestx->Message->Text(), "No librrary file! ");
  EXPECT_EQ(ICTestx->ListBox1->Items(), Lines{"74xx00"});
  languageFlag = 1;
  ICTestx->RadioGroup1->Choose(2);
  EXPECT_EQ(ICTestx->Message->Text(), "缺库文件!");
}

TEST_F(IcTesterTest, SwitchingTheGroupReloadsTheFileAndClearsTheList) {
  LoadTtl(Join({Record("00", {Vec{}}), Record("02", {Vec{}}), EndRecord()}));
  // The group is already 0 when it is chosen again, so this also checks that choosing the same
  // item reads the file anew.
  WriteLibrary("TTL74.LIB", Join({Record("04", {Vec{}}), EndRecord()}));
  ICTestx->RadioGroup1->Choose(0);
  EXPECT_EQ(ICTestx->ListBox1->Items(), Lines{"74xx04"});
}

TEST_F(IcTesterTest, RecordWithoutVectorsTakesTheNextRecordsPackageAndFails) {
  // The first record has a header and nothing else. Its vector position falls on the vectors of
  // the record after it, which is where its package code 28 comes from.
  LoadTtl(Join({Record("01", {}), Record("00", {Vec{}, Vec{}, Vec{}}, kDip16), EndRecord()}));
  EXPECT_EQ(ICTestx->ListBox1->Items(), (Lines{"74xx01", "74xx00"}));
  ASSERT_EQ(ICTestx->records.size(), 2u);
  EXPECT_EQ(ICTestx->records[0].packageCode, 28);
  EXPECT_EQ(ICTestx->records[0].vectorCount, 0);
  EXPECT_EQ(ICTestx->records[0].vectorPosition, ICTestx->records[1].vectorPosition);
  chip = [](uint8_t, uint8_t, uint8_t) { return std::array<uint8_t, 3>{0, 0, 0}; };
  ICTestx->ListBox1->Choose(0);
  ICTestx->Test1->Click();
  EXPECT_EQ(ICTestx->Message->Text(), "Bad!!!");
  // With a count of 0 the part is declared bad without a single sample, although this chip would
  // match the vectors at that position.
  EXPECT_EQ(samples, 0);
  ICTestx->ListBox1->Choose(1);
  ICTestx->Test1->Click();
  EXPECT_EQ(ICTestx->Message->Text(), "OK!");
}

TEST_F(IcTesterTest, LibrariesOfAnySizeAreRead) {
  // Far beyond 30000 bytes and 1000 records.
  Bytes all;
  // Each record takes 7 + 16 x 9 = 151 bytes, so 1500 of them make 226500, above the 210000
  // asserted below. The numbers repeat every 100 records, and duplicates must all be listed.
  for (int i = 0; i < 1500; ++i) {
    const Bytes record = Record(std::to_string(i % 100), GateVectors(kNand));
    all.insert(all.end(), record.begin(), record.end());
  }
  const Bytes last = Record("99", {Vec{}}, kDip20);
  all.insert(all.end(), last.begin(), last.end());
  const Bytes end = EndRecord();
  all.insert(all.end(), end.begin(), end.end());
  ASSERT_GT(all.size(), 30000u * 7);
  LoadTtl(all);
  ASSERT_EQ(ICTestx->records.size(), 1501u);
  EXPECT_EQ(ICTestx->ListBox1->ItemCount(), 1501);
  // Only the last record has the 20-pin package, so code 30 shows that reading kept its place to
  // the end.
  EXPECT_EQ(ICTestx->records[1500].packageCode, 30);
  ChipOfGates(kNand);
  ICTestx->ListBox1->Choose(1499);
  ICTestx->Test1->Click();
  EXPECT_EQ(ICTestx->Message->Text(), "OK!");
}

TEST_F(IcTesterTest, ALibraryLargerThanTheBoundIsNotReadAndTheListKept) {
  LoadTtl(Join({Record("00", {Vec{}}), EndRecord()}));
  Bytes huge = Join({Record("04", {Vec{}}), EndRecord()});
  // One byte over the bound. The file still begins with a valid record, so its size alone can be
  // the cause of the refusal. At the bound, the zeros after the end record must not be taken for
  // parts.
  huge.resize(kLargestIcLibrary + 1, 0);
  WriteLibrary("CMOS40.LIB", huge);
  ICTestx->RadioGroup1->Choose(1);
  EXPECT_EQ(ICTestx->Message->Text(), "Library file too big! ");
  EXPECT_EQ(ICTestx->ListBox1->Items(), Lines{"74xx00"});
  languageFlag = 1;
  ICTestx->RadioGroup1->Choose(1);
  EXPECT_EQ(ICTestx->Message->Text(), "库文件太大!");
  // At the bound it is read.
  huge.resize(kLargestIcLibrary);
  WriteLibrary("CMOS40.LIB", huge);
  ICTestx->RadioGroup1->Choose(1);
  EXPECT_EQ(ICTestx->ListBox1->Items(), Lines{"4004"});
}

TEST_F(IcTesterTest, RecordCutShortIsDropped) {
  const Bytes good = Record("00", GateVectors(kNand));
  // This record is 151 bytes long. The first case keeps 56 of them: the header, five whole vectors
  // and four bytes of the sixth, while the header still announces 16. A file that merely has no
  // end record loses nothing.
  const Bytes cut = Record("08", GateVectors(kAnd));
  struct Case {
    const char* what;
    Bytes file;
    Lines parts;
  } cases[] = {
      {"vectors cut", Join({good, Bytes(cut.begin(), cut.begin() + 7 + 9 * 5 + 4)}), {"74xx00"}},
      {"header cut", Join({good, Bytes{'0', '8', ' '}}), {"74xx00"}},
      {"no end record", Join({good, cut}), {"74xx00", "74xx08"}},
      {"empty file", Bytes{}, {}},
  };
  // Every case overwrites the same library. The empty file leaves an empty list, unlike an absent
  // file, which keeps the old one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadTtl(c.file);
    EXPECT_EQ(ICTestx->ListBox1->Items(), c.parts);
  }
}

TEST_F(IcTesterTest, LoadingRepacksEachVectorOnce) {
  // bit 0 of byte 3 becomes bit 7 of byte 4, bit 3 of byte 4 is dropped, its
  // bits 4..7 move down by one; the same for bytes 6 and 7.
  Bytes record = {'0', '0', ' ', ' ', ' ', 2, 0};
  // Bytes 3 and 4: 0x02 becomes 0x01, and 0xE5 becomes 0x70 | 0x05 = 0x75. Bytes 6 and 7: 0x81
  // becomes 0x40 and hands its bit 0 on, so 0x18 becomes 0x80 | 0x08 = 0x88.
  const Bytes v1 = {0x00, 0x20, 0x40, 0x02, 0xE5, 0x5A, 0x81, 0x18, 0x77};
  const Bytes v2 = {0x40, 0x00, 0x00, 0x03, 0xFF, 0x5A, 0x81, 0x18, 0x77};  // a repeat vector stays
  record.insert(record.end(), v1.begin(), v1.end());
  record.insert(record.end(), v2.begin(), v2.end());
  // The empty record points at the same vectors, which must not be re-packed on its account too: a
  // second pass would turn 0x01, 0x75 into 0x00, 0xBD.
  LoadTtl(Join({Record("01", {}), record, EndRecord()}));  // a record sharing the vectors
  // Skips two headers, the empty record's and this record's, to reach the two nine-byte vectors.
  const uint8_t* loaded = ICTestx->library.data() + 7 + 7;
  EXPECT_EQ(Bytes(loaded, loaded + 18), (Bytes{0x00, 0x20, 0x40, 0x01, 0x75, 0x5A, 0x40, 0x88, 0x77,  //
                                               0x40, 0x00, 0x00, 0x03, 0xFF, 0x5A, 0x81, 0x18, 0x77}));
}

// ---------------------------------------------------------------- testing a part

TEST_F(IcTesterTest, GoodPartIsOkAndBadPartIsBad) {
  LoadTtl(Join({Record("00", GateVectors(kNand)), Record("08", GateVectors(kAnd)), EndRecord()}));
  ChipOfGates(kNand);
  ICTestx->ListBox1->Choose(0);
  EXPECT_EQ(ICTestx->Number->Text(), "74xx00");
  ICTestx->Test1->Click();
  EXPECT_EQ(ICTestx->Message->Text(), "OK!");
  EXPECT_EQ(beeps, (std::vector<platform::BeepEvent>{{platform::kBeepDefault, 0, 0}}));
  EXPECT_EQ(samples, 16);

  // A 7400 with one gate whose output stays low.
  chip = [](uint8_t port1, uint8_t, uint8_t) {
    // Clears the output of gate 2. The first vector, with all inputs low, already reads 0x0B where
    // 0x0F is expected.
    return std::array<uint8_t, 3>{0, static_cast<uint8_t>(GateOutputs(kNand, port1) & ~0x04), 0};
  };
  // Drops the beep of the good part, so that the empty list below proves a bad part is silent.
  beeps.clear();
  ICTestx->Test1->Click();
  EXPECT_EQ(ICTestx->Message->Text(), "Bad!!!");
  EXPECT_TRUE(beeps.empty());

  // The right chip for the wrong part.
  ChipOfGates(kNand);
  ICTestx->ListBox1->Choose(1);
  ICTestx->Test1->Click();
  EXPECT_EQ(ICTestx->Message->Text(), "Bad!!!");
  // The socket is left with VCC off and every pin high.
  EXPECT_TRUE(model.VccPins().empty());
}

TEST_F(IcTesterTest, TestCommandStream) {
  Vec driveOnly;
  driveOnly.flags = 0x80;
  driveOnly.port3 = 0x01;
  // Bit 7 is set on purpose: together with port 3 = 0x01 the pair is stored as 0x03, 0x02, and the
  // stream below must show 0x82 and 0x01 again.
  driveOnly.port2 = 0x82;
  driveOnly.port1 = 0x03;
  Vec compared;
  compared.port1 = 0x05;
  compared.expect1 = 0x0F;
  LoadTtl(Join({Record("00", {driveOnly, compared}), EndRecord()}));
  // Sample 0 is compared with its two top bits set.
  chip = [](uint8_t, uint8_t, uint8_t) { return std::array<uint8_t, 3>{0x80, 0x0F, 0x00}; };
  ICTestx->ComboBox1->Choose(2);  // 3.3 V
  ICTestx->ListBox1->Choose(0);
  programmer.ClearWrites();

  ICTestx->Test1->Click();

  EXPECT_EQ(ICTestx->Message->Text(), "OK!");
  Lines pinsHigh;
  // All 40 socket pins are raised both before the first vector and after VCC is taken away, so the
  // same lines appear twice in the expected stream.
  for (int pin = 1; pin <= 40; ++pin) pinsHigh.push_back("CmdPinHigh " + std::to_string(pin));
  Lines expected = {"CmdSetting SettingVccLevel 33", "CmdWait10ms"};
  expected.insert(expected.end(), pinsHigh.begin(), pinsHigh.end());
  // The order matters here: VCC is off before it is routed to pin 27, the ports are cleared before
  // VCC is routed again, and each vector goes out as port 2, port 1, port 3. The drive-only vector
  // ends with the register write; the compared one goes on to the three samples and the read.
  const Lines middle = {
      "CmdSetting SettingGndPin 20",
      "CmdSetting SettingVppPin 0",
      "CmdSetting SettingVccPin 0",
      "CmdSetting SettingVccPin 27",
      "CmdPort1 0x00",
      "CmdPort2 0x00",
      "CmdPort3 0x00",
      "CmdSetting SettingVccPin 27",
      "CmdWait10ms",
      // the drive-only vector
      "CmdPort2 0x82",
      "CmdPort1 0x03",
      "CmdPort3 0x01",
      "CmdWriteRegister 21 255",
      // the compared vector: drive, then sample
      "CmdPort2 0x00",
      "CmdPort1 0x05",
      "CmdPort3 0x00",
      "CmdWriteRegister 21 255",
      "IcSample",
      "CmdSamplePins",
      "CmdSampleLines",
      "CmdReply64",
      "--- read 64",
      "CmdSetting SettingVccPin 0",
  };
  expected.insert(expected.end(), middle.begin(), middle.end());
  expected.insert(expected.end(), pinsHigh.begin(), pinsHigh.end());
  // Flush boundaries are not what this test is about.
  Lines stream;
  for (const std::string& line : Stream()) {
    if (line != "--- flush") stream.push_back(line);
  }
  EXPECT_EQ(qeltest::JoinTrace(stream), qeltest::JoinTrace(expected));
}

struct VccCase {
  int item;
  int level;  // 0.1 V; -1: no level set by the search
  // The level the search sets, in the same unit, or -1 when it sets none.
  int searchLevel;
};

TEST_F(IcTesterTest, SupplyLevelByTheList) {
  LoadTtl(Join({Record("00", {Vec{}}), EndRecord()}));
  // Item 4 is where the two buttons differ: a test sets 5.0 V, the search leaves the level alone.
  // With nothing selected (-1) both use 5.0 V.
  const VccCase cases[] = {{0, 50, 50}, {1, 44, 44}, {2, 33, 33}, {3, 25, 25}, {4, 50, -1}, {-1, 50, 50}};
  for (const VccCase& c : cases) {
    SCOPED_TRACE(c.item);
    ICTestx->ComboBox1->SetItemIndex(c.item);
    // Collects every level setting sent since the model was installed, so the checks compare
    // counts before and after a click rather than the whole list.
    auto levels = [&] {
      std::vector<int> values;
      for (const auto& [id, value] : model.Settings()) {
        if (id == SettingVccLevel) values.push_back(value);
      }
      return values;
    };
    const size_t before = levels().size();
    ICTestx->Test1->Click();
    ASSERT_EQ(levels().size(), before + 1);
    EXPECT_EQ(levels().back(), c.level);
    ICTestx->ButtonSearch1->Click();
    EXPECT_EQ(levels().size(), before + (c.searchLevel < 0 ? 1 : 2));
    if (c.searchLevel >= 0) {
      EXPECT_EQ(levels().back(), c.searchLevel);
    }
  }
}

TEST_F(IcTesterTest, RepeatVectorReplaysTheTwoVectorsBeforeIt) {
  Vec a;
  a.port1 = 0x01;
  Vec b;
  b.port1 = 0x02;
  b.flags = 0x80;
  LoadTtl(Join({Record("00", {a, b, Repeat(3)}), Record("01", {a, b, Repeat(0)}), EndRecord()}));
  chip = [](uint8_t, uint8_t, uint8_t) { return std::array<uint8_t, 3>{0, 0, 0}; };
  auto port1Values = [&] {
    std::vector<int> values;
    for (const std::string& line : Stream()) {
      // Zero writes are left out because the preparation clears port 1 before the vectors. The
      // vectors here drive 1 and 2, so none of theirs is lost.
      if (line.rfind("CmdPort1 ", 0) == 0 && line != "CmdPort1 0x00") values.push_back(std::stoi(line.substr(9), nullptr, 16));
    }
    return values;
  };
  ICTestx->ListBox1->Choose(0);
  programmer.ClearWrites();
  ICTestx->Test1->Click();
  EXPECT_EQ(ICTestx->Message->Text(), "OK!");
  // The pair runs once as ordinary vectors and three more times for the count, which makes eight
  // writes.
  EXPECT_EQ(port1Values(), (std::vector<int>{1, 2, 1, 2, 1, 2, 1, 2}));
  // Replayed results are not compared: the chip may answer anything then.
  ICTestx->ListBox1->Choose(1);
  programmer.ClearWrites();
  ICTestx->Test1->Click();
  EXPECT_EQ(port1Values(), (std::vector<int>{1, 2}));  // count 0 applies nothing
}

TEST_F(IcTesterTest, RepeatVectorReplaysOnlyVectorsOfItsOwnRecord) {
  Vec a;
  // This value is driven by the first record alone, so seeing it in the stream would mean that the
  // replay reached back across the record's start.
  a.port1 = 0x11;
  // A record that begins with its repeat vector, after a record whose vectors must not run.
  LoadTtl(Join({Record("00", {a, a}), Record("01", {Repeat(2), Vec{0, 0, 0, 0x22}}), EndRecord()}));
  chip = [](uint8_t, uint8_t, uint8_t) { return std::array<uint8_t, 3>{0, 0, 0}; };
  ICTestx->ListBox1->Choose(1);
  programmer.ClearWrites();
  ICTestx->Test1->Click();
  EXPECT_EQ(ICTestx->Message->Text(), "OK!");
  for (const std::string& line : Stream()) EXPECT_NE(line, "CmdPort1 0x11");
}

TEST_F(IcTesterTest, ProgressEverySixteenVectorsAndTheCountAtTheEnd) {
  std::vector<Vec> vectors(40);
  LoadTtl(Join({Record("00", vectors), EndRecord()}));
  chip = [](uint8_t, uint8_t, uint8_t) { return std::array<uint8_t, 3>{0, 0, 0}; };
  std::vector<std::string> shown;
  // Hooked after the library is loaded, so just the texts of the test itself are collected, in
  // order.
  ICTestx->Message->OnChange = [&] { shown.push_back(ICTestx->Message->Text()); };
  ICTestx->ListBox1->Choose(0);
  ICTestx->Test1->Click();
  // 40 is no multiple of 16; the final count is shown all the same, before the verdict.
  EXPECT_EQ(shown, (Lines{"16", "32", "40", "OK!"}));
}

// ---------------------------------------------------------------- search

TEST_F(IcTesterTest, SearchListsEveryPartWithTheSameLogic) {
  LoadTtl(Join({Record("08", GateVectors(kAnd)), Record("00", GateVectors(kNand)), Record("02", GateVectors(kNor)),
                Record("37", GateVectors(kNand)), Record("26", GateVectors(kNand)),  // the last two are never tested
                Record("38", GateVectors(kNand)), EndRecord()}));
  ChipOfGates(kNand);
  ICTestx->ButtonSearch1->Click();
  EXPECT_EQ(ICTestx->ListBox2->Items(), (Lines{"74xx00", "74xx37"}));
  EXPECT_EQ(ICTestx->Number->Text(), "74xx00");
  // The number shown is that of the first match, while the list selection stands on record 3
  // (74xx37), the last match and also the last record searched.
  EXPECT_EQ(ICTestx->ListBox1->ItemIndex(), 3);
  EXPECT_EQ(ICTestx->selectedRecord, 3);
  EXPECT_EQ(ICTestx->Message->Text(), "Find 2 device with same logic.");
  // One beep for the whole search, not one for each match.
  EXPECT_EQ(beeps.size(), 1u);

  ChipOfGates(kAnd);
  languageFlag = 1;
  ICTestx->ButtonSearch1->Click();
  EXPECT_EQ(ICTestx->ListBox2->Items(), Lines{"74xx08"});
  EXPECT_EQ(ICTestx->Message->Text(), "查找到了一个型号!");

  // Outputs stuck high match none of the gates: each kind has a vector in which some output must
  // be low, such as 0x0A for NAND at inputs 0x33.
  chip = [](uint8_t, uint8_t, uint8_t) { return std::array<uint8_t, 3>{0, 0x0F, 0}; };
  languageFlag = 0;
  ICTestx->ButtonSearch1->Click();
  EXPECT_TRUE(ICTestx->ListBox2->Items().empty());
  EXPECT_EQ(ICTestx->Number->Text(), " ");
  EXPECT_EQ(ICTestx->Message->Text(), "Not find!");
}

TEST_F(IcTesterTest, SearchSwitchesVccOnlyWhenThePackageChanges) {
  LoadTtl(Join({Record("00", {Vec{}}, kDip14), Record("01", {Vec{}}, kDip14), Record("02", {Vec{}}, kDip16),
                Record("03", {Vec{}}, kDip16), Record("04", {Vec{}}, kDip20), Record("05", {Vec{}}, kDip20),
                EndRecord()}));
  chip = [](uint8_t, uint8_t, uint8_t) { return std::array<uint8_t, 3>{0, 0, 0}; };
  ICTestx->ButtonSearch1->Click();
  std::vector<int> vccPins;
  for (const auto& [id, value] : model.Settings()) {
    if (id == SettingVccPin) vccPins.push_back(value);
  }
  // Six records, of which the last two are not searched, so the 20-pin code 30 never appears. Each
  // package is powered once for its two records, and VCC is taken off before it moves to another
  // pin.
  EXPECT_EQ(vccPins, (std::vector<int>{27, 0, 28, 0}));
  EXPECT_EQ(ICTestx->Message->Text(), "Find 4 device with same logic.");
}

TEST_F(IcTesterTest, SearchWithASelectionBeyondTheRecordsStartsFromTheFirst) {
  LoadTtl(Join({Record("00", {Vec{}}), EndRecord()}));
  ICTestx->selectedRecord = 7;
  ICTestx->ButtonSearch1->Click();
  EXPECT_EQ(ICTestx->selectedRecord, 0);
  // The only record would match an empty socket's zeros, but the search leaves out the last two
  // records and so has nothing to test.
  EXPECT_EQ(ICTestx->Message->Text(), "Not find!");
}

// ---------------------------------------------------------------- window

// The captions the preparation sets: exit, test, search, result and select.
Lines Captions() {
  return {ICTestx->CancelBtn->Caption(), ICTestx->Test1->Caption(), ICTestx->ButtonSearch1->Caption(),
          ICTestx->Label1->Caption(), ICTestx->Label2->Caption()};
}

TEST_F(IcTesterTest, PrepareCaptionsTheWindowAndLoadsTheTesterDesign) {
  std::filesystem::create_directories(userFolder + "BLib");
  std::ofstream(userFolder + "BLib/ictest.bit", std::ios::binary) << "hdr" << '\xFF' << std::string(70, '\x33');
  ICTestx->PrepareIcTester();
  EXPECT_EQ(Captions(), (Lines{"Exit", "Test", "Search", "Result", "Select"}));
  EXPECT_EQ(model.FpgaBegins(), 1);
  // More than the 74 bytes the file holds, so the amount sent is not simply the file's size.
  EXPECT_EQ(model.FpgaData().size(), 120u);
  EXPECT_EQ(loadedBitstreamPath, workDir + "BLib\\ictest.bit");
  EXPECT_EQ(model.VppLevel(), 0);
  EXPECT_EQ(model.VccLevel(), 50);
  // Preparation sets the level to 5.0 V but connects it to no pin; power reaches the socket only
  // when a test or search routes it.
  EXPECT_TRUE(model.VccPins().empty());
  languageFlag = 1;
  ICTestx->PrepareIcTester();
  EXPECT_EQ(Captions(), (Lines{"退出", "测试", "自动探测型号", "搜索结果", "选择型号"}));
}

TEST_F(IcTesterTest, ClosingPowersTheSocketDown) {
  LoadTtl(Join({Record("00", {Vec{}}), EndRecord()}));
  // The handler must be registered before ShowModal, which runs it. It powers pin 27 first, so
  // that the checks afterwards prove closing removed the supply.
  ui.ExpectModal("ICTestx", [](ui::Form&) {
    SetVccVoltage(5000);
    RouteVccToPin(27);
    ICTestx->CancelBtn->Click();
  });
  ICTestx->ShowModal();
  EXPECT_EQ(model.VccLevel(), 0);
  EXPECT_TRUE(model.VccPins().empty());
  EXPECT_TRUE(model.VppPins().empty());
}

TEST_F(IcTesterTest, NoGroupChosenAtCreationAndNothingLoaded) {
  EXPECT_EQ(ICTestx->RadioGroup1->ItemIndex(), -1);
  EXPECT_TRUE(ICTestx->records.empty());
  ICTestx->Test1->Click();  // nothing to test: the socket is left alone
  // The count covers the whole test so far, so creating the windows must not have sent anything
  // either.
  EXPECT_EQ(programmer.WriteCount(), 0u);
}

}  // namespace
