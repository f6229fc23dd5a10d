#pragma once
// The system's default language identifier (Windows numbering: 1033 US
// English, 2052 Chinese as used in mainland China), taken from the locale.
#include <cstdint>
#include <string_view>

namespace platform {

inline constexpr uint32_t kLanguageEnglishUs = 1033;
inline constexpr uint32_t kLanguageChineseSimplified = 2052;

// From LC_ALL, else LC_MESSAGES, else LANG (the first that is set and not empty).
uint32_t SystemDefaultLanguageId();

// "ll_TT[.codeset][@modifier]" to the language identifier; "C", "POSIX", empty
// and unknown languages give 1033.
uint32_t LanguageIdFromLocaleName(std::string_view localeName);

}  // namespace platform
