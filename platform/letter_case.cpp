/*
 * Folds byte by byte, so a text keeps its length and comparisons need no upper-cased copies.
 */
#include "platform/letter_case.h"

#include <algorithm>

namespace platform {

std::string AsciiUpperCase(std::string text) {
  for (char& c : text) c = AsciiUpper(c);
  return text;
}

std::string AsciiLowerCase(std::string text) {
  for (char& c : text) c = AsciiLower(c);
  return text;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  // Sizes are compared first because std::equal gets no end for b and would read past a shorter
  // one.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiUpper(x) == AsciiUpper(y); });
}

bool SortsBeforeIgnoringCase(std::string_view a, std::string_view b) {
  // Bytes compare unsigned, as std::string's order does.
  const auto upper = [](char c) { return static_cast<unsigned char>(AsciiUpper(c)); };
  const auto [ai, bi] = std::mismatch(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return upper(x) == upper(y); });
  if (ai == a.end() || bi == b.end()) {
    // Here one text is a folded prefix of the other: "ab" goes before "ABC", and "AB" before "ab"
    // by bytes, so only identical texts tie.
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
  }
  return upper(*ai) < upper(*bi);
}

}  // namespace platform
