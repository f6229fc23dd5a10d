// The JEDEC text of the JTAG CPLDs and the packed rows their module programs:
// the text written, the rows read back, the large CPLD round trip, and texts
// that do not fit.
#include "app/large_pld_file.h"

#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "app/data_file_loading.h"
#include "app/data_file_saving.h"
#include "app/main_form.h"
#include "app/shell_globals.h"
#include "support/fixture.h"

namespace {

// The tests share one picture of the data: the image holds one packed record per row, lowest bit
// first, while the text holds one line per bit position with one character per row. Writing and
// reading therefore transpose the bits.
class LargePldTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    // The 64 extra bytes let a write past the image be seen, and the nonzero fill means a zero
    // found inside the image was put there by the reader.
    image.assign(kLargePldImageSize + 64, 0xA5);
  }
  ui::RichEdit* Pane() { return MainForm->RichEdit4; }
  // The reader is given no buffer length, so it has to keep within kLargePldImageSize by itself.
  // The result is the number of bit positions it accepted, not a count of bytes or rows.
  int32_t Read(int32_t rows) { return largePldFile.ReadLargeJedecFile(Pane(), image.data(), rows); }
  // The sentinel bytes after the image the reader owns.
  bool TailUntouched() const {
    for (size_t i = kLargePldImageSize; i < image.size(); ++i) {
      if (image[i] != 0xA5) return false;
    }
    return true;
  }
  // Rows whose spare high bits are zero, as the reader leaves them, so that a round trip can be
  // compared byte for byte. The fixed seed makes a failure repeatable.
  static std::vector<uint8_t> RandomRows(int rows, int bits, unsigned seed) {
    std::mt19937 random(seed);
    const int bytesPerRow = (bits + 7) / 8;
    std::vector<uint8_t> rowsImage(static_cast<size_t>(rows) * bytesPerRow);
    for (int r = 0; r < rows; ++r) {
      for (int b = 0; b < bytesPerRow; ++b) {
        uint8_t value = static_cast<uint8_t>(random());
        // Bits past the last bit position of a row are not part of the text.
        if (b == bytesPerRow - 1 && bits % 8) value &= static_cast<uint8_t>((1u << (bits % 8)) - 1);
        rowsImage[static_cast<size_t>(r) * bytesPerRow + b] = value;
      }
    }
    return rowsImage;
  }

  std::vector<uint8_t> image;
};

TEST_F(LargePldTest, TwoRowsOfTenBits) {
  // Row 0: bits 0, 3, 9; row 1: bits 1, 8.
  const uint8_t rows[4] = {0x09, 0x02, 0x02, 0x01};
  // Line L000006 is bit 3: row 0 has it and row 1 does not, giving 10. The number after L is the
  // bit position times the row count, here 3 * 2. The checksum is 09 + 02 + 02 + 01 = 0E.
  EXPECT_EQ(largePldFile.WriteLargeJedecFile(Pane(), rows, 10, 2), 0);
  const std::vector<std::string> expected = {
      "N Qelmar Ver 3.xxx", "L000000 10*", "L000002 01*", "L000004 00*", "L000006 10*", "L000008 00*",
      "L000010 00*",        "L000012 00*", "L000014 00*", "L000016 01*", "L000018 10*", "C000E"};
  EXPECT_EQ(Pane()->LineTexts(), expected);

  EXPECT_EQ(Read(2), 10);
  EXPECT_EQ(largePldFile.firstFuseLine, 1);
  EXPECT_EQ(largePldFile.blankCount, 1);
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 4), std::vector<uint8_t>(rows, rows + 4));
  // Everything else of the image is cleared, and nothing past it is touched.
  for (int i = 4; i < kLargePldImageSize; ++i) ASSERT_EQ(image[i], 0) << i;
  EXPECT_TRUE(TailUntouched());
}

TEST_F(LargePldTest, ChecksumLineSumsSignedBytes) {
  const uint8_t rows[2] = {0x80, 0x01};
  largePldFile.WriteLargeJedecFile(Pane(), rows, 8, 2);
  // 0x80 counts as -128, so the sum is -127, which is FF81 in 16 bits; unsigned bytes would give
  // 0081.
  EXPECT_EQ(Pane()->LineText(Pane()->LineCount() - 1), "CFF81");
  // With no bits there are no fuse lines and no bytes to sum, so only the header and a zero
  // checksum remain.
  largePldFile.WriteLargeJedecFile(Pane(), rows, 0, 2);
  EXPECT_EQ(Pane()->LineTexts(), (std::vector<std::string>{"N Qelmar Ver 3.xxx", "C0000"}));
}

TEST_F(LargePldTest, ReaderFindsTheFirstFuseLineAndStopsAtTheEnd) {
  Pane()->SetText(
      "N NOTE header*\n"
      "QF40*\n"
      "L000000 1 0*\n"  // two blanks
      "N NOTE between*\n"
      "L000002 01*\n"
      "\n"
      "L000004 11*\n"
      "C1234\n"
      "L000006 11*\n"
      "E1*");
  // The note and the empty line are skipped without taking a bit position, and the C line ends the
  // reading, so L000006 after it is not counted.
  EXPECT_EQ(Read(2), 3);
  EXPECT_EQ(largePldFile.firstFuseLine, 2);
  EXPECT_EQ(largePldFile.blankCount, 2);
  // Row 0: bits 0, 2; row 1: bits 1, 2.
  EXPECT_EQ(image[0], 0x05);
  EXPECT_EQ(image[1], 0x06);
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(LargePldTest, TextWithoutAnL0000LineIsRefused) {
  for (const char* text : {"N x\nL000010 11*\nC0000", "L00001 11*", "", "QF2*\nl0000 11*"}) {
    ui.ClearMessages();
    // A marker value: a refused text must leave the line found by an earlier read as it was.
    largePldFile.firstFuseLine = 7;
    Pane()->SetText(text);
    EXPECT_EQ(Read(2), 0) << text;
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"JEDEC file format error!"});
    EXPECT_EQ(largePldFile.firstFuseLine, 7);
  }
  languageFlag = 1;
  ui.ClearMessages();
  // The pane still holds the last refused text of the loop, so only the language of the message
  // differs.
  EXPECT_EQ(Read(2), 0);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"错误的文件格式!"});
}

// Texts that do not fit the rows: the count ends before the first bad line, so
// the module (which compares it with its own bit count) refuses; bits no line
// gives are 0, and nothing outside the image is written.
TEST_F(LargePldTest, MalformedTextsGiveAShortCount) {
  // Bit positions follow the order of the accepted lines, not their addresses. In the case without
  // a blank, the line is passed over and L000004 becomes bit 1, which makes row 1 0x03.
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int32_t rows;
    int32_t count;
    std::vector<uint8_t> rowBytes;  // the image's first bytes
  } cases[] = {
      {"row characters missing", {"L000000 111*", "L000003 11*", "L000006 111*"}, 3, 1, {0x01, 0x01, 0x01}},
      {"extra characters", {"L000000 11*", "L000002 111*", "L000004 11*"}, 2, 1, {0x01, 0x01}},
      {"bad characters are not fuses", {"L000000 11*", "L000002 1x*", "L000004 11*"}, 2, 1, {0x01, 0x01}},
      {"fuse line without a blank gives nothing", {"L000000 11*", "L00000211*", "L000004 01*"}, 2, 2, {0x01, 0x03}},
      {"nine lines: high bits of the second byte are 0",
       {"L0000 11*", "L 11*", "L 11*", "L 11*", "L 11*", "L 11*", "L 11*", "L 11*", "L 11*"},
       2,
       9,
       {0xFF, 0x01, 0xFF, 0x01}},
      {"no rows", {"L000000 11*"}, 0, 0, {0x00}},
      {"negative rows", {"L000000 11*"}, -3, 0, {0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Refilled for each case, so that zeros left by the previous read cannot pass for clearing
    // done by this one.
    std::fill(image.begin(), image.end(), 0xA5);
    Pane()->SetLines(c.lines);
    EXPECT_EQ(Read(c.rows), c.count);
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + static_cast<long>(c.rowBytes.size())), c.rowBytes);
    EXPECT_TRUE(TailUntouched());
  }
}

TEST_F(LargePldTest, TextLargerThanTheImageStopsTheCount) {
  // 4096 rows of 128 bits need 65536 bytes: 120 lines (15 bytes a row) fit.
  const int rows = 4096;
  std::vector<std::string> lines;
  for (int m = 0; m < 128; ++m) {
    std::string line = m == 0 ? "L000000 " : "L1 ";
    line.append(rows, '1');
    line += '*';
    lines.push_back(line);
  }
  Pane()->SetLines(lines);
  EXPECT_EQ(Read(rows), 120);
  EXPECT_EQ(image[0], 0xFF);
  EXPECT_EQ(image[rows * 15 - 1], 0xFF);
  // Rows are packed by the accepted count, 15 bytes each. At 16 bytes a row, this index, 61440,
  // would be the first byte of row 3840 and hold 0xFF.
  EXPECT_EQ(image[rows * 15], 0x00);
  EXPECT_TRUE(TailUntouched());
}

TEST_F(LargePldTest, LargeCpldTextRoundTrips) {
  struct Case {
    int rows, bits;
  } cases[] = {{80, 378},   // the M4A5 row image
               {8182, 64},  // lines of 8191 characters
               {3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    const std::vector<uint8_t> rows = RandomRows(c.rows, c.bits, static_cast<unsigned>(c.rows * 31 + c.bits));
    largePldFile.WriteLargeJedecFile(Pane(), rows.data(), c.bits, c.rows);
    const std::vector<std::string> text = Pane()->LineTexts();
    // One line per bit position, plus the header and the checksum.
    ASSERT_EQ(static_cast<int>(text.size()), c.bits + 2);
    // Eight characters come before the fuses (L, six digits and a blank) and the closing asterisk
    // follows them.
    EXPECT_EQ(text[1].size(), 8u + static_cast<size_t>(c.rows) + 1u);

    EXPECT_EQ(Read(c.rows), c.bits);
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), image.begin()));
    EXPECT_TRUE(TailUntouched());
    // Writing the image back checks the reader's packing against the writer's, checksum line
    // included.
    largePldFile.WriteLargeJedecFile(Pane(), image.data(), c.bits, c.rows);
    EXPECT_EQ(Pane()->LineTexts(), text);
  }
}

TEST_F(LargePldTest, JedecPaneSurvivesSaveAndLoad) {
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char pattern[] = "/tmp/qel-cpld-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const std::vector<uint8_t> rows = RandomRows(80, 378, 5);
  largePldFile.WriteLargeJedecFile(Pane(), rows.data(), 378, 80);
  const std::vector<std::string> text = Pane()->LineTexts();

  deviceOut[DeviceOutBufferMode] = BufferJedecText;
  const std::string path = folder + "/cpld.jed";
  ASSERT_TRUE(SaveJedecTextFile(*MainForm, path));
  // Emptied first, so the comparison below can only succeed with text that came from the file.
  Pane()->Clear();
  LoadFileByExtension(*MainForm, path, 0);
  EXPECT_EQ(Pane()->LineTexts(), text);
  EXPECT_EQ(Read(80), 378);
  EXPECT_TRUE(std::equal(rows.begin(), rows.end(), image.begin()));
  std::filesystem::remove_all(folder);
}

TEST_F(LargePldTest, CaretMovesInThePaneChangeNothing) {
  Pane()->SetText("L000000 11*\nC0000");
  // Reading this text would set 0, so a 3 that survives shows that the click started no read.
  largePldFile.firstFuseLine = 3;
  Pane()->ClickAt(1, 2);
  EXPECT_EQ(largePldFile.firstFuseLine, 3);
  EXPECT_EQ(Pane()->LineTexts(), (std::vector<std::string>{"L000000 11*", "C0000"}));
}

}  // namespace
