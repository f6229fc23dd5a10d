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

// ---------------------------------------------------------------- bytes kept

// The code points of a UTF-8 text (which must be well-formed).
std::u32string CodePoints(const std::string& utf8) {
  std::u32string points;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t value = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (size_t k = 1; k < length; ++k) value = value << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    points.push_back(value);
    i += length;
  }
  return points;
}

std::string Utf8Of(const std::u32string& points) {
  std::string utf8;
  for (const char32_t c : points) {
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      utf8 += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
               static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      utf8 += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
               static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
  }
  return utf8;
}

bool KeptByte(char32_t c) { return c >= platform::kFirstKeptByte && c <= platform::kLastKeptByte; }

// Every byte and every pair of bytes comes back as it was, through text the
// program holds as well-formed UTF-8: a character GBK writes with the same bytes
// is that character, every other byte past ASCII one code point of the kept
// range, and ASCII, control characters included, is itself.
TEST(Gbk, KeepingBytesEveryByteAndPairComesBack) {
  for (int first = 0; first < 0x100; ++first) {
    const std::string one(1, static_cast<char>(first));
    const std::string shown = platform::GbkToUtf8KeepingBytes(one);
    ASSERT_EQ(platform::Utf8ToGbkKeepingBytes(shown), one) << first;
    for (int second = 0; second < 0x100; ++second) {
      const std::string two = one + static_cast<char>(second);
      const std::string text = platform::GbkToUtf8KeepingBytes(two);
      ASSERT_EQ(platform::Utf8ToGbkKeepingBytes(text), two) << first << ' ' << second;
      const std::u32string points = CodePoints(text);
      ASSERT_EQ(Utf8Of(points), text) << first << ' ' << second;  // well-formed UTF-8
      for (const char32_t c : points) {
        ASSERT_TRUE(c < 0x80 || KeptByte(c) || c >= 0xA0) << first << ' ' << second;
      }
    }
  }
  // ASCII: the same text both ways, whatever bytes follow it.
  EXPECT_EQ(platform::GbkToUtf8KeepingBytes("\x02QF100*\t\r\x03" "1A2B"), "\x02QF100*\t\r\x03" "1A2B");
  // A pair GBK has no character for keeps both bytes; a lead byte without its
  // trail byte keeps itself.
  EXPECT_EQ(platform::GbkToUtf8KeepingBytes("\xA1\x40" "0"), "\xEF\x9E\xA1\xEF\x9D\x80" "0");  // U+F7A1 U+F740
  EXPECT_EQ(platform::GbkToUtf8KeepingBytes("\x81" "0"), "\xEF\x9E\x81" "0");
}

// The characters GBK has are read as the converter reads them, and none of
// them lies in the kept range: over every lead and trail byte pair, read one
// after the other, a pair is its converter's character or, where the converter
// gives '?', kept as bytes.
TEST(Gbk, KeepingBytesReadsEveryCharacterAsTheConverter) {
  std::string pairs;
  std::string expected;
  std::string eachAlone;
  int characters = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const std::string pair = {static_cast<char>(lead), static_cast<char>(trail)};
      pairs += pair;
      const std::string text = platform::GbkToUtf8KeepingBytes(pair);
      eachAlone += text;
      const std::u32string points = CodePoints(text);
      if (points.size() == 1 && !KeptByte(points[0])) {
        expected += text;
        ++characters;
      } else {
        expected += '?';
        ASSERT_EQ(points, (std::u32string{platform::kKeptByteBase + lead, platform::kKeptByteBase + trail}));
      }
    }
  }
  const std::string read = platform::GbkToUtf8(pairs);
  EXPECT_EQ(read, expected);
  for (const char32_t c : CodePoints(read)) ASSERT_FALSE(KeptByte(c));
  EXPECT_GT(characters, 21000);  // GBK's 21,886 code points, less those of no character here
  // All the pairs at once are read as each alone, and come back whole.
  EXPECT_EQ(platform::GbkToUtf8KeepingBytes(pairs), eachAlone);
  EXPECT_EQ(platform::Utf8ToGbkKeepingBytes(eachAlone), pairs);
  EXPECT_EQ(platform::GbkToUtf8KeepingBytes("\x80"), "€");
}

struct KeptCase {
  const char* name;
  std::string bytes;
  std::string text;
};

TEST(Gbk, KeepingBytesShowsGbkAsItsCharactersAndKeepsTheRest) {
  const KeptCase cases[] = {
      {"GBK", "N \xB2\xE2\xCA\xD4 GBK comment*", "N 测试 GBK comment*"},
      {"Latin-1", "N latin1 \xFC*", "N latin1 \xEF\x9F\xBC*"},  // U+F7FC
      {"UTF-8, read as GBK", "N \xE4\xB8\xAD\xE6\x96\x87*", "N 涓\xEF\x9E\xAD\xEF\x9F\xA6枃*"},  // "中文"
      {"a lead byte at the end", "N \xB2", "N \xEF\x9E\xB2"},
      {"a pair of no character", "N \xA1\x40*", "N \xEF\x9E\xA1\xEF\x9D\x80*"},
      {"no such byte", "\xFF", "\xEF\x9F\xBF"},
      {"control characters", std::string("\x02\x00\x1F\x7F", 4), std::string("\x02\x00\x1F\x7F", 4)},
  };
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::GbkToUtf8KeepingBytes(c.bytes), c.text);
    EXPECT_EQ(platform::Utf8ToGbkKeepingBytes(c.text), c.bytes);
  }
  // Text the program made itself is written as GBK writes it.
  EXPECT_EQ(platform::Utf8ToGbkKeepingBytes("中\xF0\x9F\x98\x80\xFF"), "\xD6\xD0??");
}

}  // namespace
