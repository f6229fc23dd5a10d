#pragma once
// Hexadecimal numbers typed into dialog fields.
#include <cstdint>
#include <string>

// The value of a hexadecimal digit in either case; -1 for any other character.
constexpr int HexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a field the way the dialogs take a hexadecimal number: blanks before it,
// an optional "0x", then hexadecimal digits up to the first other character.
// False when no digit is found. Values too big for 64 bits stay at the largest.
bool ParseHexField(const std::string& text, uint64_t& value);
