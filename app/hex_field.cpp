/*
 * Turns the text of a dialog field into a number and leaves the caller's value alone when there is
 * none.
 */
#include "app/hex_field.h"

#include <cstddef>

bool ParseHexField(const std::string& text, uint64_t& value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // The prefix is skipped only before a digit, so "0xg" reads as 0.
  if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      HexDigitValue(text[i + 2]) >= 0) {
    i += 2;
  }
  uint64_t number = 0;
  bool any = false;
  for (; i < text.size(); ++i) {
    const int digit = HexDigitValue(text[i]);
    if (digit < 0) break;
    any = true;
    number = number > (UINT64_MAX >> 4) ? UINT64_MAX : number * 16 + static_cast<uint64_t>(digit);
  }
  if (any) value = number;
  return any;
}
