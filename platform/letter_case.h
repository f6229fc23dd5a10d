#pragma once
// Letter case and character classes of ASCII alone, whatever the locale.
//
// The names the program compares in any letter case (design files and their
// pin maps, file names and extensions, paths, language names, the device
// dialogs' search keys and sorted lists, keywords) fold 'A'..'Z' with 'a'..'z'
// and nothing else. The C library's case and class functions follow the locale,
// which the Qt renderer takes from the environment: in a Turkish session 'I' and
// 'i' are no pair there ("lp76xpIsp" is not "lp76xpisp"), and in a single-byte
// locale they change the bytes of GBK text. No byte outside ASCII is changed
// here, and no locale is read.
#include <string>
#include <string_view>

namespace platform {

constexpr bool IsAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsAsciiLetter(char c) { return IsAsciiUpper(c) || IsAsciiLower(c); }
constexpr bool IsAsciiHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
// The blanks of the "C" locale: space, tab, line feed, vertical tab, form feed
// and carriage return.
constexpr bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr char AsciiUpper(char c) { return IsAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char AsciiLower(char c) { return IsAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiUpperCase(std::string text);
std::string AsciiLowerCase(std::string text);

// The same name in any letter case.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// The order of the sorted lists: by the texts upper-cased, texts equal so by
// their bytes.
bool SortsBeforeIgnoringCase(std::string_view a, std::string_view b);

}  // namespace platform
