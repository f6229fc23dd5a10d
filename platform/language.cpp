#include "platform/language.h"

#include <cstdlib>

#include "platform/letter_case.h"

namespace platform {
namespace {

// A language whose territory is not listed below gets its primary language
// with the default sub-language (primary | 0x400).
struct PrimaryLanguage {
  const char* language;
  uint32_t primary;
};

constexpr PrimaryLanguage kPrimaryLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D},
    {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13},
    {"nb", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19},
    {"hr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C}, {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F},
    {"ur", 0x20}, {"id", 0x21}, {"uk", 0x22}, {"be", 0x23}, {"sl", 0x24}, {"et", 0x25},
    {"lv", 0x26}, {"lt", 0x27}, {"fa", 0x29}, {"vi", 0x2A}, {"hi", 0x39}, {"ms", 0x3E},
};

// Language and territory pairs whose identifier is not the default sub-language.
struct TerritoryLanguage {
  const char* language;
  const char* territory;
  uint32_t id;
};

constexpr TerritoryLanguage kTerritoryLanguages[] = {
    {"zh", "CN", 2052}, {"zh", "TW", 1028}, {"zh", "HK", 3076}, {"zh", "SG", 4100},
    {"zh", "MO", 5124}, {"en", "GB", 2057}, {"en", "AU", 3081}, {"en", "CA", 4105},
    {"en", "NZ", 5129}, {"en", "IE", 6153}, {"en", "ZA", 7177}, {"en", "IN", 16393},
    {"de", "CH", 2055}, {"de", "AT", 3079}, {"de", "LU", 4103}, {"fr", "BE", 2060},
    {"fr", "CA", 3084}, {"fr", "CH", 4108}, {"fr", "LU", 5132}, {"it", "CH", 2064},
    {"nl", "BE", 2067}, {"pt", "PT", 2070}, {"es", "ES", 3082}, {"es", "MX", 2058},
    {"es", "AR", 11274}, {"sv", "FI", 2077}, {"nn", "NO", 2068}, {"ar", "EG", 3073},
};

}  // namespace

uint32_t LanguageIdFromLocaleName(std::string_view localeName) {
  // Drop the code set and the modifier: "zh_CN.GBK", "zh_CN@variant".
  const size_t end = localeName.find_first_of(".@");
  std::string_view name = localeName.substr(0, end);
  const size_t separator = name.find_first_of("_-");
  const std::string_view language = name.substr(0, separator);
  const std::string_view territory =
      separator == std::string_view::npos ? std::string_view() : name.substr(separator + 1);

  for (const auto& entry : kTerritoryLanguages) {
    if (EqualIgnoringCase(language, entry.language) && EqualIgnoringCase(territory, entry.territory))
      return entry.id;
  }
  // Chinese without a listed territory is not taken for the mainland variant.
  if (EqualIgnoringCase(language, "zh")) return 0x0004;
  if (EqualIgnoringCase(language, "nn")) return 2068;
  if (EqualIgnoringCase(language, "es")) return 3082;
  for (const auto& entry : kPrimaryLanguages) {
    if (EqualIgnoringCase(language, entry.language)) return 0x400 | entry.primary;
  }
  return kLanguageEnglishUs;  // "C", "POSIX", empty, unknown
}

uint32_t SystemDefaultLanguageId() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return LanguageIdFromLocaleName(value);
  }
  return kLanguageEnglishUs;
}

}  // namespace platform
