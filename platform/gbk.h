#pragma once
// Text in code page 936 (GBK), the encoding of Chinese text written by Windows
// programs, to and from the program's UTF-8.
#include <string>
#include <string_view>

namespace platform {

// A sequence that is invalid or has no counterpart becomes '?' and the
// conversion goes on with the next character.
std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);

}  // namespace platform
