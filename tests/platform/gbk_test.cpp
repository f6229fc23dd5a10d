#include "platform/gbk.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Gbk, RoundTripOfChineseMessage) {
  const std::string utf8 = "没有发现编程器!";
  const std::string gbk = platform::Utf8ToGbk(utf8);
  EXPECT_EQ(gbk, "\xC3\xBB\xD3\xD0\xB7\xA2\xCF\xD6\xB1\xE0\xB3\xCC\xC6\xF7!");
  EXPECT_EQ(platform::GbkToUtf8(gbk), utf8);
  EXPECT_EQ(platform::Utf8ToGbk("中"), "\xD6\xD0");
  EXPECT_EQ(platform::GbkToUtf8("\xD6\xD0"), "中");
  EXPECT_EQ(platform::GbkToUtf8("\x80"), "€");  // code page 936's single-byte euro
}

TEST(Gbk, LongTextIsConvertedWhole) {
  std::string utf8;
  for (int i = 0; i < 3000; ++i) utf8 += i % 2 ? "中" : "a";
  const std::string gbk = platform::Utf8ToGbk(utf8);
  EXPECT_EQ(gbk.size(), 4500u);
  EXPECT_EQ(platform::GbkToUtf8(gbk), utf8);
}

TEST(Gbk, AsciiIsTheSameTextBothWaysEveryByteKept) {
  std::string ascii;
  for (int c = 0; c < 0x80; ++c) ascii.push_back(static_cast<char>(c));
  ascii += ascii;  // a NUL inside the text, not only at its start
  EXPECT_EQ(platform::Utf8ToGbk(ascii), ascii);
  EXPECT_EQ(platform::GbkToUtf8(ascii), ascii);
  // One byte past ASCII anywhere is converted.
  EXPECT_EQ(platform::GbkToUtf8(ascii + "\x80"), ascii + "€");
  EXPECT_EQ(platform::Utf8ToGbk("\xFF" + ascii), "?" + ascii);
}

struct BadCase {
  std::string input;
  std::string output;
};

TEST(Gbk, BadGbkBecomesQuestionMarkAndConversionGoesOn) {
  const BadCase cases[] = {
      {"", ""},
      {"A\xFF" "B", "A?B"},                // no such lead byte
      {"A\x81\x30" "B", "A?0B"},           // lead byte without trail: the next byte is text
      {"\xA1\x40Z", "?Z"},                 // a well-formed pair without a character
      {"\xD6\xD0\xD6", "中?"},             // cut off after a lead byte
      {"\xD7\xFA\xD6\xD0", "?中"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::GbkToUtf8(c.input), c.output) << ::testing::PrintToString(c.input);
  }
}

TEST(Gbk, BadOrUnmappedUtf8BecomesQuestionMark) {
  const BadCase cases[] = {
      {"a\xF0\x9F\x98\x80" "b", "a?b"},    // an emoji: no GBK counterpart, one mark
      {"\xED\x95\x9C" "x", "?x"},          // Hangul: no GBK counterpart
      {"x\xC3(", "x?("},                   // lead byte with a non-continuation byte
      {"\x80\x80" "A", "??A"},             // stray continuation bytes
      {"\xE4\xB8", "?"},                   // cut off inside a character
      {"中\xFF中", "\xD6\xD0?\xD6\xD0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::Utf8ToGbk(c.input), c.output) << ::testing::PrintToString(c.input);
  }
}

}  // namespace
