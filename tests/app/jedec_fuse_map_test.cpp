// The fuse map of the simple PLDs: the pane, its caret and edits, the checksum,
// the JEDEC reader (also on malformed files) and writer, and their round trip.
#include "app/jedec_fuse_map.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/buffer_view.h"
#include "app/data_file_loading.h"
#include "app/dispatcher.h"
#include "app/main_form.h"
#include "app/messages.h"
#include "app/shell_globals.h"
#include "support/fixture.h"

namespace {

class FuseMapTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    char pattern[] = "/tmp/qel-jedec-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    deviceOut[DeviceOutBufferMode] = BufferFuseMap;
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    ProgramFixture::TearDown();
  }

  // The geometry of a 16V8-type map: 64 rows of 32 fuses, 2194 fuses.
  static void Geometry(int32_t fuseCount = 2194, int32_t rowLength = 32, int32_t rowCount = 64) {
    fuseMapInfo.fuseCount = fuseCount;
    fuseMapInfo.rowLength = rowLength;
    fuseMapInfo.rowCount = rowCount;
  }
  // A pattern of fuses that is not symmetric in any way.
  static void FillPattern(int64_t count) {
    for (int64_t i = 0; i < count; ++i) codeBuffer[i] = ((i * 7 + i / 5) % 3 == 0) ? '1' : '0';
  }
  std::string WriteFile(const std::string& name, const std::string& content) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  ui::RichEdit& Pane() { return *MainForm->RichEdit3; }
  static std::string Fuses(int64_t first, int64_t count) {
    return std::string(reinterpret_cast<const char*>(codeBuffer + first), static_cast<size_t>(count));
  }
  // The checksum computed the slow way: fuse n adds 1 << (n mod 8) when the
  // pane shows it as '1'.
  static int32_t SlowChecksum() {
    uint32_t sum = 0;
    for (int64_t i = 0; i < fuseMapInfo.fuseCount; ++i) sum += (codeBuffer[i] & 1) ? (1u << (i % 8)) : 0;
    return static_cast<int32_t>(sum & 0xFFFF);
  }

  std::string folder;
};

// ---------------------------------------------------------------- pane

TEST_F(FuseMapTest, PaneShowsRowsNumberedLikeLFields) {
  Geometry();
  FillPattern(2194);
  codeBuffer[5] = 0x33;  // odd: shown as '1'
  codeBuffer[6] = 0x32;  // even: shown as '0'
  RefreshBufferDisplay(*MainForm);
  EXPECT_TRUE(Pane().Visible());
  EXPECT_FALSE(MainForm->RichEdit1->Visible());
  EXPECT_TRUE(Pane().readOnly);
  ASSERT_EQ(Pane().LineCount(), 69);
  EXPECT_EQ(Pane().LineText(0).substr(0, 6), "L0000 ");
  EXPECT_EQ(Pane().LineText(1).substr(0, 6), "L0032 ");
  EXPECT_EQ(Pane().LineText(68).substr(0, 6), "L2176 ");
  EXPECT_EQ(Pane().LineText(68).size(), 6u + 18u);
  EXPECT_EQ(Pane().LineText(0).size(), 6u + 32u);
  EXPECT_EQ(Pane().LineText(0)[6 + 5], '1');
  EXPECT_EQ(Pane().LineText(0)[6 + 6], '0');
  EXPECT_EQ(Pane().LineText(3).substr(6), Fuses(96, 32));
  EXPECT_EQ(Pane().ColorAt(0, 6), ui::kClBlack);
  // The caret stands on the first fuse and the checksum is computed.
  EXPECT_EQ(Pane().Caret().line, 0);
  EXPECT_EQ(Pane().Caret().column, 6);
  EXPECT_EQ(fuseMapInfo.cursorFuse, 0);
  EXPECT_EQ(fuseMapInfo.checksum, SlowChecksum());
}

TEST_F(FuseMapTest, PaneGeometries) {
  struct Case {
    int32_t fuseCount, rowLength, rowCount;
    int lines;
    size_t lastLineLength;
  } cases[] = {
      {2194, 32, 64, 69, 6 + 18},   // the 16V8 map
      {64, 32, 10, 2, 6 + 32},      // a map ending with a whole row has no empty row
      {5828, 44, 132, 133, 6 + 20},  // the 22V10 map
      {1000, 32, 2, 7, 6 + 32},      // rows stop after rowCount + 5
      {0, 0, 0, 0, 0},               // a chip that gave no geometry
      {100, -4, 10, 0, 0},           // nor a row length
      {400, 200, 1, 2, 6 + 200},     // rows longer than the 173 fuses of the original pane
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fuseCount);
    Geometry(c.fuseCount, c.rowLength, c.rowCount);
    std::memset(codeBuffer, '1', 8192);
    DrawFuseMap(fuseMapInfo, Pane());
    ASSERT_EQ(Pane().LineCount(), c.lines);
    if (c.lines > 0) {
      EXPECT_EQ(Pane().LineText(c.lines - 1).size(), c.lastLineLength);
    }
  }
}

// The checksum of a JEDEC file: all fuses 0 .. fuseCount - 1 in order, fuse n
// as bit n mod 8 of byte n / 8, the last byte padded with zeros, and the bytes
// summed to 16 bits. The values below are worked out from that by hand.
TEST_F(FuseMapTest, ChecksumSumsTheBytesOfAllFuses) {
  struct Case {
    const char* what;
    int32_t fuseCount, rowLength, rowCount;
    std::vector<int> ones;  // fuses set; -1: every fuse
    int32_t checksum;
  } cases[] = {
      // 2194 fuses: 274 whole bytes and fuses 2192, 2193 in bits 0, 1 of byte 274.
      // 274 x 0xFF + 0x03 = 69873 = 0x110F1.
      {"GAL16V8, all fuses", 2194, 32, 64, {-1}, 0x10F1},
      // Fuse 0: 0x01; 2175, bit 7 of byte 271: 0x80; 2176, bit 0 of byte 272:
      // 0x01; 2193, bit 1 of the padded byte 274: 0x02.
      {"GAL16V8, the last fuses count", 2194, 32, 64, {0, 2175, 2176, 2193}, 0x84},
      // Fuses 8..15 are byte 1 (0xFF), fuse 17 bit 1 of byte 2, fuse 100 bit 4
      // of byte 12: 0xFF + 0x02 + 0x10.
      {"GAL16V8, a few bytes", 2194, 32, 64, {8, 9, 10, 11, 12, 13, 14, 15, 17, 100}, 0x111},
      // 5892 fuses: 736 whole bytes and fuses 5888..5891 in bits 0..3 of byte
      // 736. 736 x 0xFF + 0x0F = 187695 = 0x2DD2F.
      {"GAL22V10, all fuses", 5892, 44, 132, {-1}, 0xDD2F},
      // 5891: bit 3 of the padded byte 736; 5880, bit 0 of byte 735; 44, bit 4
      // of byte 5.
      {"GAL22V10, the last fuse", 5892, 44, 132, {44, 5880, 5891}, 0x08 + 0x01 + 0x10},
      // Short maps: every fuse is in the sum.
      {"one fuse", 1, 32, 64, {-1}, 0x01},
      {"twenty fuses", 20, 32, 64, {-1}, 0xFF + 0xFF + 0x0F},
      {"no fuses", 0, 32, 64, {-1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Geometry(c.fuseCount, c.rowLength, c.rowCount);
    const bool all = c.ones.size() == 1 && c.ones[0] == -1;
    std::memset(codeBuffer, all ? '1' : '0', 8192);
    if (!all) {
      for (int one : c.ones) codeBuffer[one] = '1';
    }
    // Fuses past the map are no part of the sum.
    std::memset(codeBuffer + c.fuseCount, '1', 64);
    EXPECT_EQ(ComputeFuseChecksum(fuseMapInfo), c.checksum);
    EXPECT_EQ(fuseMapInfo.checksum, c.checksum);
  }
  // A fuse counts as the pane shows it: an odd byte is a '1'.
  Geometry();
  std::memset(codeBuffer, '0', 4096);
  codeBuffer[3] = 0x33;
  codeBuffer[4] = 0x32;
  EXPECT_EQ(ComputeFuseChecksum(fuseMapInfo), 0x08);
}

// ---------------------------------------------------------------- caret and edits

TEST_F(FuseMapTest, CaretFollowsTheFuse) {
  Geometry();
  std::memset(codeBuffer, '0', 4096);
  DrawFuseMap(fuseMapInfo, Pane());
  struct Case {
    int line, column, fuse;
  } cases[] = {{0, 6, 0}, {0, 37, 31}, {2, 10, 68}, {3, 5, 96}, {3, 0, 96}, {68, 23, 2193}};
  for (const Case& c : cases) {
    Pane().ClickAt(c.line, c.column);
    EXPECT_EQ(fuseMapInfo.cursorLine, c.line);
    EXPECT_EQ(fuseMapInfo.cursorColumn, c.column);
    EXPECT_EQ(fuseMapInfo.cursorFuse, c.fuse) << c.line << "," << c.column;
  }
}

TEST_F(FuseMapTest, TypingZeroOrOneEditsTheFuseUnderTheCaret) {
  Geometry();
  std::memset(codeBuffer, '0', 4096);
  DrawFuseMap(fuseMapInfo, Pane());
  const int32_t before = fuseMapInfo.checksum;
  Pane().ClickAt(1, 6 + 3);  // fuse 35
  Pane().KeyPress('1');
  EXPECT_EQ(codeBuffer[35], '1');
  EXPECT_EQ(Pane().LineText(1)[9], '1');
  EXPECT_EQ(Pane().ColorAt(1, 9), ui::kClRed);
  EXPECT_EQ(Pane().ColorAt(1, 10), ui::kClBlack);
  EXPECT_EQ(Pane().SelColor(), ui::kClBlack);
  EXPECT_EQ(fuseMapInfo.checksum, before + 8);
  // The caret moved on to the next fuse, with an empty selection.
  EXPECT_EQ(Pane().Caret().column, 10);
  EXPECT_FALSE(Pane().HasSelection());
  EXPECT_EQ(fuseMapInfo.cursorFuse, 36);
  Pane().KeyPress('1');
  EXPECT_EQ(codeBuffer[36], '1');
  Pane().ClickAt(1, 9);
  Pane().KeyPress('0');
  EXPECT_EQ(codeBuffer[35], '0');
  EXPECT_EQ(Pane().LineText(1).size(), 38u);
}

TEST_F(FuseMapTest, OtherKeysAndPlacesChangeNothing) {
  Geometry();
  std::memset(codeBuffer, '0', 4096);
  DrawFuseMap(fuseMapInfo, Pane());
  struct Case {
    int line, column;
    char key;
  } cases[] = {
      {0, 5, '1'},   // the blank before the fuses
      {0, 0, '1'},   // the row number
      {0, 8, '2'},   // not a fuse digit
      {0, 8, 'x'},
      {68, 24, '1'},  // past the last fuse of the map (end of the short last row)
  };
  const std::vector<std::string> lines = Pane().LineTexts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    Pane().ClickAt(c.line, c.column);
    Pane().KeyPress(c.key);
    EXPECT_EQ(Pane().LineTexts(), lines);
    EXPECT_EQ(Fuses(0, 4096), std::string(4096, '0'));
  }
}

// ---------------------------------------------------------------- reader

// Why the reader refuses a file.
enum class Refused { No, CutShort, OtherDevice, FusesUnnamed };

struct ReadCase {
  const char* name;
  std::string text;
  // Fuses expected '1' and '0'; every other fuse of the map is `unnamed`.
  std::vector<int> ones;
  int32_t stored;
  int32_t outside;
  bool checksumField;
  Refused refused = Refused::No;
  std::vector<int> zeros = {};
  char unnamed = '0';
};

// Only L fields carry fuses, and a file loads only when it is whole: the
// program's own files end with their C field, the usual tools' files (which
// begin with STX) with ETX and the transmission checksum. Fragments with
// neither end were loaded before, the missing fuses '0'; they are refused now.
TEST_F(FuseMapTest, ReaderTakesFusesFromLFieldsOfAWholeFile) {
  Geometry();
  const ReadCase cases[] = {
      {"plain", "*L0000 0101*C1234*", {1, 3}, 4, 0, true},
      {"G field after an L field, no end", "*L0032 1\r\n*G0*", {}, 0, 0, false, Refused::CutShort},
      {"G field after an L field: its digit is no fuse", "*L0032 1\r\n*G0*C0000*", {32}, 1, 0, true},
      {"usual layout: fields before the first L skipped",
       "\x02QP20*QF2194*G1*F0*\r\nL0002 11*C0000*\x03" "0000", {2, 3}, 2, 0, true},
      {"F1: the fuses no L field names are '1'", "*QF2194*F1*L0000 0110*C0000*", {}, 4, 0, true, Refused::No,
       {0, 3}, '1'},
      {"no L field", "QF2194*F0*G1*C0000*", {}, 0, 0, true},
      {"blanks and line ends keep the star", "*L0000 1 1*\r\n  \r\n  C0003*\r\n", {0, 1}, 2, 0, true},
      {"missing star before C: its digits are fuses", "*L0000 01\r\nC1001*C0000*\r\n", {1, 2, 5}, 6, 0, true},
      {"missing star before C and none after: cut short", "*L0000 01\r\nC1001\r\n", {}, 0, 0, false,
       Refused::CutShort},
      {"missing star before C, no other end: cut short", "*L0000 01\r\nC1001*\r\n", {}, 0, 0, false,
       Refused::CutShort},
      {"missing star before L: its digits are fuses", "*L0000 0\r\nL0010 1*C0000*", {3, 5}, 6, 0, true},
      {"bad fuse characters skipped", "*L0000 01x2 1*C0000*", {1, 2}, 3, 0, true},
      {"truncated row: cut short", "*L0064 1111", {}, 0, 0, false, Refused::CutShort},
      {"last row closed, no end: cut short", "*L0064 1111*", {}, 0, 0, false, Refused::CutShort},
      {"file ends inside the number", "*L006", {}, 0, 0, false, Refused::CutShort},
      {"huge L number: no field, no fuses", "*L0000 1*L99999 1*C0000*", {0}, 1, 0, true},
      {"L 65535 ignored, 65534 outside the map", "*L65535 1*L65534 11*C0000*", {}, 0, 2, true},
      {"eleven digits: ten are the number", "*L00000000001 1*C0000*", {0, 1}, 2, 0, true},
      {"L without digits is an ordinary character", "*L 1*L0004 1*C0000*", {4}, 1, 0, true},
      {"star right after the number is dropped", "*L0000*C*L0008 1*C0000*", {8}, 1, 0, true},
      {"star right after the number is dropped, no end", "*L0000*C*L0008 1*", {}, 0, 0, false, Refused::CutShort},
      {"C without digits is no C field", "*L0000 1*C*", {}, 0, 0, false, Refused::CutShort},
      {"C field closed on the next line", "*L0000 1*C0001\r\n*", {0}, 1, 0, true},
      {"a note after the rows: its digits are no fuses", "*L0000 1*N pins 1 0 11*C0000*", {0}, 1, 0, true},
      {"QF after an L names the fuse count too: another count refuses the file", "*L2190 1*QF1*C0000*", {}, 0, 0,
       false, Refused::OtherDevice},
      {"fuses at and past the fuse count are outside the map", "*L2192 1111*C0000*", {2192, 2193}, 2, 2, true},
      {"ETX and its checksum end a file without STX too", "*L0000 11*\x03" "ABCD", {0, 1}, 2, 0, false},
      {"usual layout: its C field is no end", "\x02*L0000 11*C0000*\r\n", {}, 0, 0, true, Refused::CutShort},
      {"usual layout: ETX without the four checksum digits", "\x02*L0000 11*C0000*\x03" "AB", {}, 0, 0, true,
       Refused::CutShort},
      {"usual layout: the transmission checksum is no fuse", "\x02*L0000 11*\x03" "1111", {0, 1}, 2, 0, false},
      {"QF, no F field: every fuse named or refused", "*QF2194*L0000 0101*C0000*", {}, 0, 0, true,
       Refused::FusesUnnamed},
      {"QF and F0: the fuses no L field names are '0'", "*QF2194*F0*L0000 0101*C0000*", {1, 3}, 4, 0, true},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(codeBuffer, 'x', 0x20000);
    const std::string path = WriteFile("case.jed", c.text);
    const JedecReadResult result = ReadJedecFile(fuseMapInfo, path);
    EXPECT_TRUE(result.opened);
    EXPECT_EQ(result.fusesStored, c.stored);
    EXPECT_EQ(result.fusesOutside, c.outside);
    EXPECT_EQ(result.checksumField, c.checksumField);
    EXPECT_EQ(result.cutShort, c.refused == Refused::CutShort);
    EXPECT_EQ(result.otherDevice, c.refused == Refused::OtherDevice);
    EXPECT_EQ(result.fusesUnnamed, c.refused == Refused::FusesUnnamed);
    // The map's storage (70 rows of 32) is preset, fuses named are set, and
    // nothing past the storage changes; a file refused or that gave no fuse of
    // the map leaves the map as it was.
    std::string expected(70 * 32, 'x');
    if (c.stored > 0) {
      expected = std::string(2194, c.unnamed) + std::string(70 * 32 - 2194, '0');
      for (int one : c.ones) expected[one] = '1';
      for (int zero : c.zeros) expected[zero] = '0';
    }
    EXPECT_EQ(Fuses(0, 70 * 32), expected);
    EXPECT_EQ(Fuses(70 * 32, 0x20000 - 70 * 32), std::string(0x20000 - 70 * 32, 'x'));
  }
}

TEST_F(FuseMapTest, ReaderKeepsEveryStoreInsideTheMap) {
  // A file that names far more fuses than the map holds, and a geometry whose
  // preset would pass the end of the buffer.
  Geometry(40, 8, 0);  // 40 fuses, storage 48
  std::memset(codeBuffer, 'x', 4096);
  std::string text = "\x02*QF40*F0*\r\n*L0032 " + std::string(100000, '1') + "*\r\n\x03" "0000";
  JedecReadResult result = ReadJedecFile(fuseMapInfo, WriteFile("long.jed", text));
  EXPECT_EQ(result.fusesStored, 8);
  EXPECT_EQ(result.fusesOutside, 100000 - 8);
  EXPECT_EQ(result.fuseCountField, 40);
  EXPECT_EQ(Fuses(0, 48), std::string(32, '0') + std::string(8, '1') + std::string(8, '0'));
  EXPECT_EQ(codeBuffer[48], 'x');

  Geometry(1 << 30, 1 << 20, 1 << 20);
  EXPECT_EQ(FuseStorageSize(fuseMapInfo), kCodeBufferSize);
  std::memset(codeBuffer + kCodeBufferSize - 4, 'x', 4);
  text = "*L65534 " + std::string(64, '1') + "*C0000*";
  result = ReadJedecFile(fuseMapInfo, WriteFile("big.jed", text));
  EXPECT_EQ(result.fusesStored, 64);
  EXPECT_EQ(codeBuffer[kCodeBufferSize - 1], '0');
}

TEST_F(FuseMapTest, ReaderSkipsAFileThatCannotBeOpened) {
  Geometry();
  std::memset(codeBuffer, '1', 4096);
  const JedecReadResult result = ReadJedecFile(fuseMapInfo, folder + "/missing.jed");
  EXPECT_FALSE(result.opened);
  EXPECT_EQ(Fuses(0, 4096), std::string(4096, '1'));
  EXPECT_TRUE(MessageTexts().empty());
}

// ---------------------------------------------------------------- writer and round trip

TEST_F(FuseMapTest, WriterLayout) {
  Geometry(70, 32, 1);
  std::memset(codeBuffer, '0', 4096);
  codeBuffer[0] = '1';
  codeBuffer[33] = 0x31;
  codeBuffer[69] = '1';
  const std::string path = folder + "/out.jed";
  ASSERT_TRUE(WriteJedecFile(fuseMapInfo, path));
  EXPECT_EQ(ReadFile(path),
            "Generated by Qelmar Ver5*\r\n"
            "GAL16V8*\r\n"
            "L000000 10000000000000000000000000000000*\r\n"
            "L000032 01000000000000000000000000000000*\r\n"
            "L000064 000001*\r\n"
            "C0023*\r\n");
  // Fuse 0: 0x01; fuse 33, bit 1 of byte 4: 0x02; fuse 69, bit 5 of byte 8: 0x20.
  EXPECT_EQ(fuseMapInfo.checksum, 0x23);
}

TEST_F(FuseMapTest, WriterDeviceLineByGeometry) {
  struct Case {
    int32_t rowLength, rowCount;
    const char* second;
  } cases[] = {{32, 64, "GAL16V8*"},   {40, 64, "GAL20V8*"},     {44, 132, "GAL22V10*"},
               {44, 131, "L000000 "},  {36, 75, "L000000 "}};
  for (const Case& c : cases) {
    Geometry(100, c.rowLength, c.rowCount);
    const std::string text = BuildJedecText(fuseMapInfo);
    const size_t from = text.find("\r\n") + 2;
    EXPECT_EQ(text.substr(from, std::strlen(c.second)), c.second) << c.rowLength << "/" << c.rowCount;
  }
}

TEST_F(FuseMapTest, WriterRefusesAPathItCannotCreate) {
  Geometry();
  EXPECT_FALSE(WriteJedecFile(fuseMapInfo, folder + "/no/such/folder/out.jed"));
}

TEST_F(FuseMapTest, ReadEditWriteReadGivesTheSameFusesAndChecksum) {
  for (const int32_t rowLength : {32, 40, 44}) {
    SCOPED_TRACE(rowLength);
    const int32_t fuseCount = rowLength == 32 ? 2194 : rowLength == 40 ? 2706 : 5828;
    Geometry(fuseCount, rowLength, rowLength == 44 ? 132 : 64);
    FillPattern(fuseCount);
    const std::string original = BuildJedecText(fuseMapInfo);
    ASSERT_TRUE(ReadJedecFile(fuseMapInfo, WriteFile("in.jed", original)).opened);
    RefreshBufferDisplay(*MainForm);
    const int32_t checksumRead = fuseMapInfo.checksum;

    // Edit two fuses in the pane.
    const std::string shown = Pane().LineText(2);
    const char flipped = shown[6 + 4] == '1' ? '0' : '1';
    Pane().ClickAt(2, 6 + 4);
    Pane().KeyPress(flipped);
    Pane().ClickAt(0, 6);
    Pane().KeyPress(codeBuffer[0] == '1' ? '0' : '1');
    const std::string edited = Fuses(0, fuseCount);
    const int32_t checksumEdited = fuseMapInfo.checksum;
    EXPECT_NE(checksumEdited, checksumRead);

    const std::string path = folder + "/edited.jed";
    ASSERT_TRUE(WriteJedecFile(fuseMapInfo, path));
    std::memset(codeBuffer, 'x', 0x10000);
    ASSERT_TRUE(ReadJedecFile(fuseMapInfo, path).opened);
    EXPECT_EQ(Fuses(0, fuseCount), edited);
    DrawFuseMap(fuseMapInfo, Pane());
    EXPECT_EQ(fuseMapInfo.checksum, checksumEdited);
    // The file's checksum field is the one computed.
    char field[16];
    std::snprintf(field, sizeof field, "C%04X*\r\n", static_cast<unsigned>(checksumEdited));
    const std::string text = ReadFile(path);
    EXPECT_EQ(text.substr(text.size() - std::strlen(field)), field);
    // And the file read once more writes the same text.
    EXPECT_EQ(BuildJedecText(fuseMapInfo), text);
  }
}

// The C field written is the checksum of all the fuses written, so a file saved
// here loads back quietly; a file whose C field is another sum (as files saved
// with the checksum that left out the last fuses have) loads all the same, and
// the log says both sums.
TEST_F(FuseMapTest, SavedChecksumCoversAllFusesAndADifferentOneIsLogged) {
  Geometry();  // 2194 fuses
  std::memset(codeBuffer, '1', 4096);
  const std::string path = folder + "/all.JED";
  ASSERT_TRUE(WriteJedecFile(fuseMapInfo, path));
  const std::string text = ReadFile(path);
  // 274 x 0xFF + 0x03 = 0x110F1.
  EXPECT_EQ(text.substr(text.size() - 8), "C10F1*\r\n");

  std::memset(codeBuffer, '0', 4096);
  LoadFileByExtension(*MainForm, path, 0);
  EXPECT_EQ(Fuses(0, 2194), std::string(2194, '1'));
  EXPECT_TRUE(LogLines().empty());
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(fuseMapInfo.checksum, 0x10F1);

  // The same fuses under the sum of fuses 0..2175 alone: 272 x 0xFF = 0x10EF0.
  std::string older = text;
  older.replace(older.size() - 8, 5, "C0EF0");
  const std::string olderPath = WriteFile("older.JED", older);
  for (int language : {0, 1}) {
    languageFlag = language;
    ClearLog();
    std::memset(codeBuffer, '0', 4096);
    const JedecReadResult read = ReadJedecFile(fuseMapInfo, olderPath);
    EXPECT_EQ(read.fileChecksum, 0x0EF0);
    EXPECT_TRUE(read.checksumDiffers);
    EXPECT_EQ(read.fusesStored, 2194);
    EXPECT_EQ(Fuses(0, 2194), std::string(2194, '1'));
    EXPECT_EQ(LogLines(), std::vector<std::string>{language
                                                       ? "文件的熔丝校验和0EF0与装载的熔丝(10F1)不符"
                                                       : "The file's fuse checksum 0EF0 differs from the fuses loaded (10F1)"});
  }
  // Through the loader too: loaded, shown, nothing in a message box.
  languageFlag = 0;
  ClearLog();
  std::memset(codeBuffer, '0', 4096);
  LoadFileByExtension(*MainForm, olderPath, 0);
  EXPECT_EQ(Fuses(0, 2194), std::string(2194, '1'));
  EXPECT_EQ(Pane().LineText(0).substr(6, 4), "1111");
  EXPECT_EQ(LogLines().size(), 1u);
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(FuseMapTest, JedFilesLoadThroughTheRouterIntoTheFuseMap) {
  Geometry();
  std::memset(codeBuffer, '1', 4096);
  const std::string path = WriteFile("logic.JED", "QF2194*\r\n*L0000 0101*\r\nC0000*\r\n");
  LoadFileByExtension(*MainForm, path, 0);
  EXPECT_EQ(Fuses(0, 6), "010100");
  EXPECT_EQ(Pane().LineText(0).substr(0, 12), "L0000 010100");
  EXPECT_TRUE(Pane().Visible());
  EXPECT_TRUE(MessageTexts().empty());
}

// A file for another device (its QF field is neither the chip's fuse count nor
// that of the chip's usual file) is refused and the map kept; fuses past the
// chip's count are not stored, and the log says how many.
TEST_F(FuseMapTest, AFileForAnotherDeviceIsRefusedAndFusesOutsideTheMapAreCounted) {
  Geometry(5828, 44, 132);  // a 22V10 map
  std::memset(codeBuffer, '1', 8192);
  const std::string wrong[] = {
      WriteFile("gal16.JED", "\x02QP20*QF2194*F0*\r\n*L0000 0101*\r\nC0000*\r\n\x03" "0000"),
      WriteFile("one-more.JED", "\x02QP24*QF5893*F0*\r\n*L0000 0101*\r\nC0000*\r\n\x03" "0000"),
      WriteFile("one-less.JED", "\x02QP24*QF5827*F0*\r\n*L0000 0101*\r\nC0000*\r\n\x03" "0000"),
  };
  for (const std::string& path : wrong) {
    for (int language : {0, 1}) {
      SCOPED_TRACE(path);
      languageFlag = language;
      ui.ClearMessages();
      const JedecReadResult read = ReadJedecFile(fuseMapInfo, path);
      EXPECT_TRUE(read.otherDevice);
      EXPECT_EQ(read.fusesStored, 0);
      LoadFileByExtension(*MainForm, path, 0);
      EXPECT_EQ(MessageTexts(), std::vector<std::string>{"bad format!"});
      EXPECT_EQ(Fuses(0, 8192), std::string(8192, '1'));
    }
  }

  languageFlag = 0;
  ui.ClearMessages();
  const std::string longer = WriteFile(
      "longer.JED", "\x02QP24*QF5892*F0*\r\n*L5824 " + std::string(10, '1') + "*\r\nC0102*\r\n\x03" "0000");
  LoadFileByExtension(*MainForm, longer, 0);
  EXPECT_TRUE(MessageTexts().empty());
  // The file's checksum covers its 5892 fuses: fuses 5824..5831 make 0xFF,
  // 5832 and 5833 0x03. Past the chip are the QF's 64 fuses, 6 of them named
  // by the L field and the rest by the F field.
  EXPECT_EQ(Fuses(5822, 8), "00111100");
  EXPECT_EQ(LogLines(), std::vector<std::string>{"Fuses beyond the chip's 5828 not loaded: 64"});
  languageFlag = 1;
  ClearLog();
  LoadFileByExtension(*MainForm, longer, 0);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"超出器件熔丝数5828的熔丝未装载: 64"});

  // Without a QF the fuses past the chip are those the L fields name.
  languageFlag = 0;
  ClearLog();
  const std::string noCount =
      WriteFile("no-count.JED", "\x02QP24*F0*\r\n*L5824 " + std::string(10, '1') + "*\r\nC0000*\r\n\x03" "0000");
  LoadFileByExtension(*MainForm, noCount, 0);
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"The file's fuse checksum 0000 differs from the fuses loaded (000F)",
                                                  "Fuses beyond the chip's 5828 not loaded: 6"}));
}

// ---------------------------------------------------------------- the usual tools' files

// A JEDEC file as the usual PLD compilers write it: STX, header lines, the
// QP, QF, G and F fields, the L rows that hold a '1' (F0 gives the others), the
// C field with the checksum of all the file's fuses, ETX and the transmission
// checksum. Two shapes: each field closed by '*' at its line end, or each field
// begun by '*' at its line start.
enum class Shape { ClosedAtLineEnd, BegunAtLineStart };

std::string UsualJedecFile(const std::string& fuses, int32_t chipFuses, int32_t rowLength, int pins, Shape shape) {
  std::vector<std::string> fields = {"QP" + std::to_string(pins), "QF" + std::to_string(fuses.size()), "G0", "F0"};
  auto addRows = [&](int64_t from, int64_t to) {
    for (int64_t first = from; first < to; first += rowLength) {
      const std::string row = fuses.substr(static_cast<size_t>(first), static_cast<size_t>(std::min<int64_t>(rowLength, to - first)));
      if (row.find('1') == std::string::npos) continue;
      char head[32];
      std::snprintf(head, sizeof head, "L%05lld ", static_cast<long long>(first));
      fields.push_back(head + row);
    }
  };
  addRows(0, chipFuses);
  addRows(chipFuses, static_cast<int64_t>(fuses.size()));  // the user signature of the 22V10
  uint32_t sum = 0;
  for (size_t i = 0; i < fuses.size(); i += 8) {
    uint32_t byte = 0;
    for (size_t t = 0; t < 8 && i + t < fuses.size(); ++t) byte |= (fuses[i + t] == '1' ? 1u : 0u) << t;
    sum += byte;
  }
  char checksum[8];
  std::snprintf(checksum, sizeof checksum, "C%04X", sum & 0xFFFF);
  fields.push_back(checksum);
  std::string text = "\x02" "Compiled by a PLD compiler\r\nDesign  logic\r\n";
  for (const std::string& field : fields) text += shape == Shape::ClosedAtLineEnd ? field + "*\r\n" : "*" + field + "\r\n";
  if (shape == Shape::BegunAtLineStart) text += "*";
  text += "\x03";
  uint32_t transmission = 0;
  for (const char c : text) transmission += static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "%04X", transmission & 0xFFFF);
  return text + tail;
}

// Fuses of a file: an uneven pattern with whole rows of '0' that the file leaves out.
std::string FilePattern(int64_t count, int32_t rowLength, int seed) {
  std::string fuses(static_cast<size_t>(count), '0');
  for (int64_t i = 0; i < count; ++i) {
    if ((i / rowLength) % 5 == 2) continue;
    fuses[static_cast<size_t>(i)] = ((i * 7 + i / 5 + seed) % 3 == 0) ? '1' : '0';
  }
  return fuses;
}

class UsualJedecFileTest : public FuseMapTest {
 protected:
  // Binds the chip's module as the device dialog does.
  static void Bind(const std::string& line, const std::string& name) {
    deviceLine = line;
    deviceName = name;
    ASSERT_EQ(DispatchDevice(line), 1) << line;
    ASSERT_EQ(deviceOut[DeviceOutBufferMode], static_cast<uint32_t>(BufferFuseMap));
  }

  // What a refused load must leave as it was.
  struct Window {
    std::string map;
    FuseMapInfo info;
    std::string caption;
    std::vector<std::string> recent;
    int32_t modified;
    std::vector<std::string> pane;
    size_t logLines;
  };
  Window Capture() const {
    return {Fuses(0, 0x4000),
            fuseMapInfo,
            MainForm->Caption(),
            std::vector<std::string>(std::begin(recentList), std::end(recentList)),
            modifiedFlags,
            MainForm->RichEdit3->LineTexts(),
            LogLines().size()};
  }
  static ::testing::AssertionResult Same(const Window& a, const Window& b) {
    if (a.map != b.map) return ::testing::AssertionFailure() << "the fuse map changed";
    if (std::memcmp(&a.info, &b.info, sizeof a.info) != 0) return ::testing::AssertionFailure() << "fuseMapInfo changed";
    if (a.caption != b.caption) return ::testing::AssertionFailure() << "the caption changed";
    if (a.recent != b.recent) return ::testing::AssertionFailure() << "the recent list changed";
    if (a.modified != b.modified) return ::testing::AssertionFailure() << "modifiedFlags changed";
    if (a.pane != b.pane) return ::testing::AssertionFailure() << "the fuse pane changed";
    if (a.logLines != b.logLines) return ::testing::AssertionFailure() << "a log line was added";
    return ::testing::AssertionSuccess();
  }

  // Every prefix of `text` shorter than `whole` characters is refused with
  // "bad format!" and changes nothing; the returned count is of those refused.
  int WalkCutPoints(const std::string& text, size_t whole) {
    const Window before = Capture();
    int refused = 0;
    for (size_t n = 0; n < whole; ++n) {
      // A new file each time: one cut short over the last would be written back
      // to the disk at once.
      std::filesystem::remove(folder + "/cut.JED");
      const std::string path = WriteFile("cut.JED", text.substr(0, n));
      ui.ClearMessages();
      LoadFileByExtension(*MainForm, path, 0);
      const bool ok = MessageTexts() == std::vector<std::string>{"bad format!"} && Same(Capture(), before);
      EXPECT_TRUE(ok) << "cut after " << n << " of " << text.size() << " characters: "
                      << Same(Capture(), before).message();
      if (!ok) return refused;
      ++refused;
    }
    return refused;
  }
};

// The chips of every fuse-map family, their fuse count as their module maps it
// and the fuse count of their usual file; a usual file of each loads in both
// shapes, the chip's fuses equal to the file's, and the fuses past the chip (the
// 22V10 user signature) are said in the log as not loaded.
TEST_F(UsualJedecFileTest, EveryFuseMapFamilyLoadsItsUsualFile) {
  const struct Case {
    const char* line;
    const char* name;
    int32_t chipFuses;
    int64_t fileFuses;
    int pins;
  } cases[] = {
      {"GAL3M 1", "GAL16V8", 2194, 2194, 20},      {"GAL3M 10", "GAL16V8D", 2194, 2194, 20},
      {"PALCE16V8 1", "PALCE16V8", 2194, 2194, 20}, {"GAL3M 4", "GAL20V8", 2706, 2706, 24},
      {"GAL3M 9", "ATF20V8", 2706, 2706, 24},       {"PALCE20V8 1", "PALCE20V8", 2706, 2706, 24},
      {"P22V10 1", "ATF22V10B", 5828, 5892, 24},
      {"PALCE22V10 1", "PALCE22V10", 5828, 5892, 24}, {"PEEL22CV10 1", "PEEL22CV10A", 5828, 5892, 24},
      {"PEEL20GC10 1", "PEEL20CG10A", 4088, 4088, 24}, {"PEEL18CV8 1", "PEEL18CV8", 2696, 2696, 20},
  };
  int seed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Bind(c.line, c.name);
    ASSERT_EQ(fuseMapInfo.fuseCount, c.chipFuses);
    EXPECT_EQ(UsualJedecFuseCount(fuseMapInfo), c.fileFuses);
    for (const Shape shape : {Shape::ClosedAtLineEnd, Shape::BegunAtLineStart}) {
      const std::string fuses = FilePattern(c.fileFuses, fuseMapInfo.rowLength, ++seed);
      const std::string path = WriteFile(std::string(c.name) + ".jed",
                                         UsualJedecFile(fuses, c.chipFuses, fuseMapInfo.rowLength, c.pins, shape));
      std::memset(codeBuffer, 'x', 0x4000);
      ui.ClearMessages();
      ClearLog();
      LoadFileByExtension(*MainForm, path, 0);
      EXPECT_TRUE(MessageTexts().empty());
      EXPECT_EQ(Fuses(0, c.chipFuses), fuses.substr(0, static_cast<size_t>(c.chipFuses)));
      const int64_t past = c.fileFuses - c.chipFuses;
      EXPECT_EQ(LogLines(), past == 0 ? std::vector<std::string>{}
                                      : std::vector<std::string>{"Fuses beyond the chip's 5828 not loaded: 64"});
      EXPECT_EQ(MainForm->Caption(), path);
      EXPECT_EQ(recentList[0], path);
      EXPECT_EQ(modifiedFlags, 1);
      EXPECT_EQ(fuseMapInfo.checksum, SlowChecksum());
      EXPECT_EQ(MainForm->RichEdit3->LineText(1).substr(6), fuses.substr(static_cast<size_t>(fuseMapInfo.rowLength),
                                                                           static_cast<size_t>(fuseMapInfo.rowLength)));
    }
  }
  // The 22V10 file with the chip's own count loads too.
  Bind("P22V10 1", "ATF22V10B");
  const std::string fuses = FilePattern(5828, 44, 3);
  ui.ClearMessages();
  ClearLog();
  LoadFileByExtension(*MainForm, WriteFile("own-count.jed", UsualJedecFile(fuses, 5828, 44, 24, Shape::ClosedAtLineEnd)), 0);
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_TRUE(LogLines().empty());
  EXPECT_EQ(Fuses(0, 5828), fuses);
}

// A file for a chip of another family stays refused: a GAL20V8 file on a
// GAL16V8, a 22V10 file on a GAL20V8, a GAL16V8 file on a 22V10.
TEST_F(UsualJedecFileTest, AFileOfAnotherFamilyIsRefused) {
  const struct Case {
    const char* line;
    const char* name;
    int64_t fileFuses;
    int32_t fileChipFuses, fileRowLength;
  } cases[] = {
      {"GAL3M 1", "GAL16V8", 2706, 2706, 40},
      {"PALCE16V8 1", "PALCE16V8", 2706, 2706, 40},
      {"GAL3M 4", "GAL20V8", 5892, 5828, 44},
      {"P22V10 1", "ATF22V10B", 2194, 2194, 32},
      {"PEEL18CV8 1", "PEEL18CV8", 2194, 2194, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Bind(c.line, c.name);
    // A file of the chip's own loaded first.
    const std::string own = FilePattern(fuseMapInfo.fuseCount, fuseMapInfo.rowLength, 1);
    LoadFileByExtension(*MainForm, WriteFile("own.jed", UsualJedecFile(own, fuseMapInfo.fuseCount, fuseMapInfo.rowLength, 24, Shape::ClosedAtLineEnd)), 0);
    ASSERT_EQ(Fuses(0, fuseMapInfo.fuseCount), own);
    const Window before = Capture();
    ui.ClearMessages();
    const std::string other = UsualJedecFile(FilePattern(c.fileFuses, c.fileRowLength, 2), c.fileChipFuses,
                                             c.fileRowLength, 24, Shape::ClosedAtLineEnd);
    LoadFileByExtension(*MainForm, WriteFile("other.jed", other), 0);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"bad format!"});
    EXPECT_TRUE(Same(Capture(), before));
  }
}

// A file cut anywhere short of its end is refused and changes nothing: the
// fuse map, its record and checksum, the pane, the caption, the recent list.
// Every cut point of a usual GAL16V8 file in both shapes; every cut point of
// the program's own file up to the '*' that closes its C field (a cut after it
// loses only the line end, and loads the same fuses).
TEST_F(UsualJedecFileTest, EveryCutPointOfAFuseFileIsRefused) {
  Bind("GAL3M 1", "GAL16V8");
  // A file loaded first: the state a refused load must keep.
  FillPattern(2194);
  const std::string first = folder + "/first.jed";
  ASSERT_TRUE(WriteJedecFile(fuseMapInfo, first));
  std::memset(codeBuffer, '0', 4096);
  LoadFileByExtension(*MainForm, first, 0);
  ASSERT_EQ(MainForm->Caption(), first);
  ASSERT_TRUE(MessageTexts().empty());

  for (const Shape shape : {Shape::ClosedAtLineEnd, Shape::BegunAtLineStart}) {
    SCOPED_TRACE(shape == Shape::ClosedAtLineEnd ? "closed at the line end" : "begun at the line start");
    const std::string usual = UsualJedecFile(FilePattern(2194, 32, 5), 2194, 32, 20, shape);
    EXPECT_EQ(WalkCutPoints(usual, usual.size()), static_cast<int>(usual.size()));
  }

  // The program's own file, of other fuses.
  const std::string loaded = Fuses(0, 2194);
  for (int64_t i = 0; i < 2194; ++i) codeBuffer[i] = (i % 7 == 3) ? '1' : '0';
  const std::string mine = Fuses(0, 2194);
  const std::string own = BuildJedecText(fuseMapInfo);
  std::memcpy(codeBuffer, loaded.data(), loaded.size());
  ComputeFuseChecksum(fuseMapInfo);
  ASSERT_EQ(own.substr(own.size() - 11, 4), "*\r\nC");  // "...*\r\nCxxxx*\r\n"
  ASSERT_EQ(own.substr(own.size() - 3), "*\r\n");
  const size_t closed = own.size() - 2;                  // up to the C field's '*'
  EXPECT_EQ(WalkCutPoints(own, closed), static_cast<int>(closed));
  for (size_t n = closed; n <= own.size(); ++n) {
    std::memcpy(codeBuffer, loaded.data(), loaded.size());
    ui.ClearMessages();
    LoadFileByExtension(*MainForm, WriteFile("whole.jed", own.substr(0, n)), 0);
    EXPECT_TRUE(MessageTexts().empty()) << n;
    EXPECT_EQ(Fuses(0, 2194), mine) << n;
  }
}

}  // namespace
