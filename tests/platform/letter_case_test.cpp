#include "platform/letter_case.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every byte: the ASCII letters change case, nothing else does (the bytes of
// GBK and UTF-8 text, the Latin-1 and Turkish letters included).
TEST(LetterCase, OnlyAsciiLettersChangeCase) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool upper = b >= 'A' && b <= 'Z';
    const bool lower = b >= 'a' && b <= 'z';
    EXPECT_EQ(platform::AsciiUpper(c), lower ? static_cast<char>(b - 32) : c) << b;
    EXPECT_EQ(platform::AsciiLower(c), upper ? static_cast<char>(b + 32) : c) << b;
    EXPECT_EQ(platform::IsAsciiLetter(c), upper || lower) << b;
    EXPECT_EQ(platform::IsAsciiHexDigit(c), (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f'))
        << b;
    EXPECT_EQ(platform::IsAsciiSpace(c), b == ' ' || (b >= '\t' && b <= '\r')) << b;
  }
}

TEST(LetterCase, NamesCompareAndSortInAnyLetterCase) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
    bool before;  // a sorts before b
  } cases[] = {
      {"lp76xpIsp", "lp76xpisp", true, true},
      {"lp76xpisp", "lp76xpIsp", true, false},
      {"ISP", "isp", true, true},
      {"isp", "isp", true, false},
      {"isp", "ispx", false, true},
      {"ISPX", "isp", false, false},
      {"Ia", "ib", false, true},
      {"ib", "IC", false, true},
      // '_' stands between the upper and the lower letters: the upper-case forms order it.
      {"a_", "AB", false, false},
      {"AB", "a_", false, true},
      // Bytes past ASCII stay as they are and sort after it.
      {"\xC4\xB0SP", "isp", false, false},  // "İSP"
      {"\xC4\xB1sp", "Isp", false, false},  // "ısp"
      {"isp", "\xC4\xB1sp", false, true},
      {"\xB2\xE2", "\xB2\xE2", true, false},
      {"\xE7", "\xC7", false, false},  // Latin-1 "ç", "Ç"
      {"", "", true, false},
      {"", "a", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(platform::EqualIgnoringCase(c.a, c.b), c.equal);
    EXPECT_EQ(platform::SortsBeforeIgnoringCase(c.a, c.b), c.before);
  }
  EXPECT_EQ(platform::AsciiUpperCase("lp76xpIsp \xC4\xB1\xB2\xE2"), "LP76XPISP \xC4\xB1\xB2\xE2");
  EXPECT_EQ(platform::AsciiLowerCase("LP76XPISP \xC4\xB0\xB2\xE2"), "lp76xpisp \xC4\xB0\xB2\xE2");
}

}  // namespace
