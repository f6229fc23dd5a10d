#pragma once
// Hexadecimal numbers typed into dialog fields.
#include <cstdint>
#include <string>

// Reads a field the way the dialogs take a hexadecimal number: blanks before it,
// an optional "0x", then hexadecimal digits up to the first other character.
// False when no digit is found. Values too big for 64 bits stay at the largest.
bool ParseHexField(const std::string& text, uint64_t& value);
