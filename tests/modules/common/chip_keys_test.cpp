// The reader of the working folder's chip keys ("chipkeys.txt").
#include "modules/common/chip_keys.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app/shell_globals.h"
#include "platform/platform_test_support.h"
#include "support/fixture.h"

namespace {

using Key = std::vector<uint8_t>;

// One bad token drops its whole line, so "SM59ISP 123 4" yields nothing rather than the byte 4,
// while the lines around it still parse. A '#' ends the key even right after a digit: "01#02"
// gives the single byte 1.
TEST(ChipKeysTest, ParsesKeywordsAndHexadecimalBytesAndSkipsWhatIsNoKeyLine) {
  const struct {
    // A std::string rather than a C string, so that the NUL case can pass its length of 15 and
    // keep the bytes after the NUL.
    std::string text;
    std::vector<ChipKeyLine> lines;
  } cases[] = {
      {"", {}},
      {"# only a comment\n\n  \t \n", {}},
      {"SM59ISP 01 02 03 04 05 06\n", {{"SM59ISP", {1, 2, 3, 4, 5, 6}}}},
      {"  SM59D04\ta B cD Ef 0 ff 10   # the parallel key\r\n", {{"SM59D04", {0x0A, 0x0B, 0xCD, 0xEF, 0, 0xFF, 0x10}}}},
      {"K 1\nL 2 3", {{"K", {1}}, {"L", {2, 3}}}},  // the last line without a line feed
      {"SM59ISP\n", {}},                             // no byte
      {"SM59ISP 123 4\n", {}},                       // three digits
      {"SM59ISP 0x12 34\n", {}},                     // prefixed
      {"SM59ISP 12,34\n", {}},                       // another separator
      {"SM59ISP 1g 34\n", {}},
      {"SM59ISP -1\n", {}},
      {"#SM59ISP 01\n", {}},
      {"SM59ISP 01#02\n", {{"SM59ISP", {1}}}},
      {"SM59ISP 01 \xC3\xA9\n", {}},
      {std::string("SM59ISP 01\0 02\n", 15), {}},  // a NUL inside a byte
      {"bad\nSM59ISP 01 02\n\n", {{"SM59ISP", {1, 2}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseChipKeys(c.text), c.lines) << c.text;
  }
}

TEST(ChipKeysTest, AKeyIsTheFirstLineOfItsKeywordWithItsLength) {
  const std::string text =
      "sm59isp 01 02 03 04 05 06\n"         // another keyword: case matters
      "SM59ISP 11 12 13 14 15\n"            // five bytes
      "SM59ISP 21 22 23 24 25 26 27\n"      // seven
      "SM59ISP 31 32 33 34 35 3G\n"         // not a key line
      "SM59ISP 41 42 43 44 45 46\n"
      "SM59ISP 51 52 53 54 55 56\n"
      "SM59ISPX 61 62 63 64 65 66\n";
  // Two lines hold six bytes for this keyword and the earlier one wins, so the result starts with
  // 0x41 and not 0x51. The 3G line before them has six tokens but does not count.
  EXPECT_EQ(FindChipKey(text, "SM59ISP", 6), (Key{0x41, 0x42, 0x43, 0x44, 0x45, 0x46}));
  EXPECT_EQ(FindChipKey(text, "SM59ISP", 7), (Key{0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27}));
  EXPECT_EQ(FindChipKey(text, "SM59ISP", 5), (Key{0x11, 0x12, 0x13, 0x14, 0x15}));
  // The length must match exactly: the five-byte line is not cut down to four.
  EXPECT_EQ(FindChipKey(text, "SM59ISP", 4), std::nullopt);
  EXPECT_EQ(FindChipKey(text, "SM59D04", 6), std::nullopt);
  // The keyword must match as a whole; a prefix of it finds nothing.
  EXPECT_EQ(FindChipKey(text, "SM59", 6), std::nullopt);
  EXPECT_EQ(FindChipKey("", "SM59ISP", 6), std::nullopt);
}

class ChipKeysFileTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    // The closing backslash lets a file name appended to workDir land inside the folder.
    workDir = folder.path() + "\\";
  }
  // Each test gets its own fixture object and so its own folder, which is why no key file exists
  // until a test writes one.
  platform_test::TempDir folder;
};

TEST_F(ChipKeysFileTest, ReadsTheWorkingFoldersFile) {
  EXPECT_EQ(ReadChipKey("SM59ISP", 6), std::nullopt);  // no file
  platform_test::WriteFile(folder / kChipKeysFileName, "# keys\r\nSM59ISP 0a 0b 0c 0d 0e 0f\r\n");
  EXPECT_EQ(ReadChipKey("SM59ISP", 6), (Key{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}));
  EXPECT_EQ(ReadChipKey("SM59D04", 7), std::nullopt);
}

TEST_F(ChipKeysFileTest, AMissingKeyIsShownWithTheKeywordTheLengthAndTheFile) {
  std::array<uint8_t, 7> key{};
  // Six bytes against an array of seven: the array's size sets the length asked for.
  platform_test::WriteFile(folder / kChipKeysFileName, "SM59D04 01 02 03 04 05 06\n");
  EXPECT_FALSE(LoadChipKey("SM59D04", key));
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"chipkeys.txt holds no 7-byte key for SM59D04"});
  // The key was zeroed before the call, so this shows that a failed load leaves no partial key in
  // it.
  EXPECT_EQ(key, (std::array<uint8_t, 7>{}));

  // Without this the message of the failed load would still be listed when the successful one is
  // checked for silence.
  ui.ClearMessages();
  platform_test::WriteFile(folder / kChipKeysFileName, "SM59D04 01 02 03 04 05 06 07\n");
  EXPECT_TRUE(LoadChipKey("SM59D04", key));
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(key, (std::array<uint8_t, 7>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(ChipKeysFileTest, AFileLargerThanTheBoundIsNotRead) {
  std::string text = "SM59ISP 0a 0b 0c 0d 0e 0f\n";
  // The filler forms one long comment line after the key, bringing the file to exactly the bound,
  // which is still accepted.
  text.resize(kLargestChipKeysFile, '#');
  platform_test::WriteFile(folder / kChipKeysFileName, text);
  EXPECT_EQ(ReadChipKey("SM59ISP", 6), (Key{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}));
  // One byte more and the file is refused whole, although the key stands in its first line.
  platform_test::WriteFile(folder / kChipKeysFileName, text + "#");
  EXPECT_EQ(ReadChipKey("SM59ISP", 6), std::nullopt);
  std::array<uint8_t, 6> key{};
  EXPECT_FALSE(LoadChipKey("SM59ISP", key));
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"chipkeys.txt is larger than 65536 bytes and is not read"});
}

}  // namespace
