#pragma once
// Text in code page 936 (GBK), the encoding of Chinese text written by Windows
// programs, to and from the program's UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The well-formed UTF-8 sequence at text[i]: its length, its code point in
// *codePoint; 0 when the byte at i begins none (a stray or cut-off byte, an
// overlong form, a surrogate, past U+10FFFF).
size_t Utf8SequenceAt(std::string_view text, size_t i, char32_t* codePoint);

// A sequence that is invalid or has no counterpart becomes '?' and the
// conversion goes on with the next character.
std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);

// A file's text whose every byte comes back: each character of GBK that is
// written again with the very same bytes becomes that character, and every
// other byte (a byte GBK has no character for, both bytes of a pair it has none
// for, a lead byte without its trail byte: Latin-1 or UTF-8 text, or bytes of
// no text at all) becomes the code point kKeptByteBase + byte, of a range GBK
// never decodes to (code page 936 puts its user-defined characters at
// U+E000..U+E765 of this private-use area). Utf8ToGbkKeepingBytes writes them
// back as their bytes, so that Utf8ToGbkKeepingBytes(GbkToUtf8KeepingBytes(b))
// == b for any bytes b; any other character GBK has none for, or byte of no
// UTF-8 character, it writes as '?'. ASCII outside a pair stays as it is both
// ways, every control character included.
inline constexpr char32_t kKeptByteBase = 0xF700;
inline constexpr char32_t kFirstKeptByte = kKeptByteBase + 0x40;  // the lowest trail byte
inline constexpr char32_t kLastKeptByte = kKeptByteBase + 0xFF;
// (An ASCII text comes back as it was given, not copied.)
std::string GbkToUtf8KeepingBytes(std::string gbk);
std::string Utf8ToGbkKeepingBytes(std::string_view utf8);
// Appends the bytes of Utf8ToGbkKeepingBytes(utf8) to `out`.
void AppendUtf8AsGbkKeepingBytes(std::string& out, std::string_view utf8);

}  // namespace platform
