/*
 * Table-driven checks of how a locale name becomes a numeric language id, first from a name passed
 * in directly, then from the process environment. Each row holds input and expected id, and a
 * mismatch does not stop the rows after it.
 */
#include "platform/language.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/platform_test_support.h"

namespace {

struct LocaleCase {
  const char* locale;
  uint32_t id;
};

TEST(LanguageId, FromLocaleName) {
  // Territory counts, codeset and modifier do not: de_DE gives 1031 and de_AT 3079, yet each zh_CN
  // spelling gives 2052. An unknown or missing language falls back to 1033.
  const LocaleCase cases[] = {
      // Only the mainland Chinese locale starts the program in Chinese.
      {"zh_CN", 2052},
      {"zh_CN.UTF-8", 2052},
      {"zh_CN.GBK", 2052},
      {"zh_CN.GB18030", 2052},
      {"zh_CN@variant", 2052},
      {"zh_CN.utf8@variant", 2052},
      {"zh_TW.UTF-8", 1028},
      {"zh_HK.UTF-8", 3076},
      {"zh_SG", 4100},
      {"zh_MO.UTF-8", 5124},
      {"zh", 0x0004},
      // No language at all.
      {"", 1033},
      {"C", 1033},
      {"C.UTF-8", 1033},
      {"POSIX", 1033},
      // Others.
      {"en_US.UTF-8", 1033},
      {"en_GB.UTF-8", 2057},
      {"en", 1033},
      {"de_DE.UTF-8", 1031},
      {"de_AT", 3079},
      {"fr_FR.UTF-8", 1036},
      {"ja_JP.eucJP", 1041},
      {"ko_KR.UTF-8", 1042},
      {"ru_RU.KOI8-R", 1049},
      {"it_IT", 1040},
      {"pt_BR.UTF-8", 1046},
      {"es_ES.UTF-8", 3082},
      {"xx_YY", 1033},
      {"_CN", 1033},
  };
  for (const auto& c : cases) {
    // The quotes keep an empty locale name visible in a failure message.
    EXPECT_EQ(platform::LanguageIdFromLocaleName(c.locale), c.id) << '"' << c.locale << '"';
  }
}

struct EnvironmentCase {
  // nullopt stands for an unset variable, distinct from one set to an empty string.
  std::optional<std::string> lcAll;
  std::optional<std::string> lcMessages;
  std::optional<std::string> lang;
  uint32_t id;
};

TEST(LanguageId, SystemDefaultTakesTheFirstSetLocaleVariable) {
  // An empty value is passed over like an unset one, so row two takes 1031 from LC_MESSAGES. "C"
  // does count as set: it yields 1033 although LANG names zh_CN.
  const EnvironmentCase cases[] = {
      {"zh_CN.UTF-8", "de_DE.UTF-8", "en_GB.UTF-8", 2052},
      {"", "de_DE.UTF-8", "zh_CN.UTF-8", 1031},
      {std::nullopt, std::nullopt, "zh_CN.GBK", 2052},
      {std::nullopt, "", "zh_TW.UTF-8", 1028},
      {"C", std::nullopt, "zh_CN.UTF-8", 1033},
      {std::nullopt, std::nullopt, std::nullopt, 1033},
      {std::nullopt, std::nullopt, "", 1033},
  };
  for (const auto& c : cases) {
    // All three are controlled in every row, so the locale of the machine running the test cannot
    // decide the result.
    platform_test::ScopedEnv lcAll("LC_ALL", c.lcAll);
    platform_test::ScopedEnv lcMessages("LC_MESSAGES", c.lcMessages);
    platform_test::ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(platform::SystemDefaultLanguageId(), c.id)
        << c.lcAll.value_or("(unset)") << " / " << c.lcMessages.value_or("(unset)") << " / "
        << c.lang.value_or("(unset)");
  }
}

}  // namespace
