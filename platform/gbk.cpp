#include "platform/gbk.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

namespace platform {
namespace {

// Bytes to skip for one bad GBK character: a lead byte with a fitting trail
// byte is one (unmapped) character; anything else is a stray byte.
size_t GbkCharacterLength(const unsigned char* text, size_t left) {
  if (left >= 2 && text[0] >= 0x81 && text[0] <= 0xFE && text[1] >= 0x40 && text[1] <= 0xFE &&
      text[1] != 0x7F)
    return 2;
  return 1;
}

// Bytes to skip for one bad UTF-8 character: a complete well-formed sequence
// (which had no GBK counterpart) or else the single offending byte.
size_t Utf8CharacterLength(const unsigned char* text, size_t left) {
  size_t length = 1;
  if (text[0] >= 0xC2 && text[0] <= 0xDF) {
    length = 2;
  } else if (text[0] >= 0xE0 && text[0] <= 0xEF) {
    length = 3;
  } else if (text[0] >= 0xF0 && text[0] <= 0xF4) {
    length = 4;
  }
  if (length > left) return 1;
  for (size_t i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 1;
  }
  return length;
}

using BadLength = size_t (*)(const unsigned char*, size_t);

std::string Convert(std::string_view input, const char* to, const char* from,
                    BadLength badLength) {
  std::string output;
  // Plain ASCII is the same text in both: most texts are, and they need no
  // converter.
  if (std::all_of(input.begin(), input.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(input);
  }
  iconv_t descriptor = iconv_open(to, from);
  if (descriptor == reinterpret_cast<iconv_t>(-1)) {
    // Without the converter keep the ASCII and mark the rest.
    for (const char c : input) output.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '?');
    return output;
  }

  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char buffer[1024];
  while (inLeft > 0) {
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    const size_t result = iconv(descriptor, &in, &inLeft, &out, &outLeft);
    output.append(buffer, static_cast<size_t>(out - buffer));
    if (result != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ: invalid or unconvertible; EINVAL: cut off at the end.
    const size_t skip =
        errno == EINVAL ? inLeft : badLength(reinterpret_cast<const unsigned char*>(in), inLeft);
    output.push_back('?');
    in += skip;
    inLeft -= skip;
  }
  iconv_close(descriptor);
  return output;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  return Convert(gbk, "UTF-8", "GBK", GbkCharacterLength);
}

std::string Utf8ToGbk(std::string_view utf8) {
  return Convert(utf8, "GBK", "UTF-8", Utf8CharacterLength);
}

}  // namespace platform
