#include "platform/gbk.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace platform {
namespace {

// A GBK character of two bytes: a lead byte and a trail byte.
bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool IsTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// Bytes to skip for one bad GBK character: a lead byte with a fitting trail
// byte is one (unmapped) character; anything else is a stray byte.
size_t GbkCharacterLength(const unsigned char* text, size_t left) {
  return left >= 2 && IsLeadByte(text[0]) && IsTrailByte(text[1]) ? 2 : 1;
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

// The bytes below 0x80 from text[at] on: the whole of most texts, copied at
// once. Eight bytes are looked at a time: texts of many megabytes pass here.
size_t AsciiRunLength(std::string_view text, size_t at) {
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  size_t end = at;
  for (uint64_t word; end + sizeof word <= text.size(); end += sizeof word) {
    std::memcpy(&word, text.data() + end, sizeof word);
    if (word & kHighBits) break;
  }
  while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
  return end - at;
}

bool IsAscii(std::string_view text) { return AsciiRunLength(text, 0) == text.size(); }

// Appends text to out: its ASCII as it is, each other character through
// `other`(its offset), which appends what it stands for and gives its length.
template <typename Other>
void AppendConverted(std::string& out, std::string_view text, Other other) {
  for (size_t i = 0; i < text.size();) {
    const size_t ascii = AsciiRunLength(text, i);
    out.append(text.substr(i, ascii));
    i += ascii;
    if (i < text.size()) i += other(i);
  }
}

std::string Convert(std::string_view input, const char* to, const char* from,
                    BadLength badLength) {
  std::string output;
  // Plain ASCII is the same text in both: most texts are, and they need no
  // converter.
  if (IsAscii(input)) return std::string(input);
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

// ---------------------------------------------------------------- bytes kept

constexpr size_t kTrailBytes = 0xFE - 0x40 + 1;
size_t PairIndex(unsigned char lead, unsigned char trail) {
  return static_cast<size_t>(lead - 0x81) * kTrailBytes + (trail - 0x40);
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The characters of GBK that come back as the same bytes, read once from the
// converter: of each lead and trail byte pair and of each byte 0x80..0xFF on its
// own, the character (0: none), and of each character below U+10000 its bytes
// (a pair as lead * 256 + trail, a byte as itself; 0: none).
struct GbkTables {
  std::array<char16_t, (0xFE - 0x81 + 1) * kTrailBytes> pairs{};
  std::array<char16_t, 0x80> singles{};
  std::array<uint16_t, 0x10000> bytesOf{};
};

// The one character `bytes` decode to, when it is below U+10000 and not ASCII,
// and GBK writes it with the very same bytes; else 0.
char16_t CharacterKept(iconv_t toUtf8, iconv_t toGbk, std::string_view bytes) {
  auto convert = [](iconv_t descriptor, std::string_view input, char* buffer, size_t size) -> size_t {
    iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char* out = buffer;
    size_t outLeft = size;
    if (iconv(descriptor, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return 0;
    return static_cast<size_t>(out - buffer);
  };
  char utf8[16];
  const size_t length = convert(toUtf8, bytes, utf8, sizeof utf8);
  char32_t c = 0;
  if (length == 0 || Utf8SequenceAt(std::string_view(utf8, length), 0, &c) != length || c < 0x80 || c > 0xFFFF) {
    return 0;
  }
  char back[16];
  const size_t backLength = convert(toGbk, std::string_view(utf8, length), back, sizeof back);
  return std::string_view(back, backLength) == bytes ? static_cast<char16_t>(c) : 0;
}

const GbkTables& Tables() {
  static const std::unique_ptr<const GbkTables> tables = [] {
    auto made = std::make_unique<GbkTables>();
    const iconv_t toUtf8 = iconv_open("UTF-8", "GBK");
    const iconv_t toGbk = iconv_open("GBK", "UTF-8");
    const iconv_t none = reinterpret_cast<iconv_t>(-1);
    // Without the converter every byte past ASCII is kept as a byte.
    if (toUtf8 != none && toGbk != none) {
      for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
          if (!IsTrailByte(static_cast<unsigned char>(trail))) continue;
          const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
          const char16_t c = CharacterKept(toUtf8, toGbk, std::string_view(bytes, 2));
          made->pairs[PairIndex(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail))] = c;
          if (c != 0) made->bytesOf[c] = static_cast<uint16_t>(lead << 8 | trail);
        }
      }
      for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
        const char one = static_cast<char>(byte);
        const char16_t c = CharacterKept(toUtf8, toGbk, std::string_view(&one, 1));
        made->singles[byte - 0x80] = c;
        if (c != 0) made->bytesOf[c] = static_cast<uint16_t>(byte);
      }
    }
    if (toUtf8 != none) iconv_close(toUtf8);
    if (toGbk != none) iconv_close(toGbk);
    return std::unique_ptr<const GbkTables>(std::move(made));
  }();
  return *tables;
}

}  // namespace

size_t Utf8SequenceAt(std::string_view text, size_t i, char32_t* codePoint) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  size_t length;
  char32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (length > text.size() - i) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  if (length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) return 0;
  if (length == 4 && (value < 0x10000 || value > 0x10FFFF)) return 0;
  *codePoint = value;
  return length;
}

std::string GbkToUtf8KeepingBytes(std::string gbk) {
  if (IsAscii(gbk)) return gbk;
  const GbkTables& tables = Tables();
  std::string out;
  out.reserve(gbk.size() + gbk.size() / 2);
  AppendConverted(out, gbk, [&](size_t i) -> size_t {
    const unsigned char c = static_cast<unsigned char>(gbk[i]);
    const unsigned char trail = i + 1 < gbk.size() ? static_cast<unsigned char>(gbk[i + 1]) : 0;
    if (IsLeadByte(c) && IsTrailByte(trail)) {
      // A pair is one character to a GBK reader, one it has or not: the text
      // after it is read as the reader reads it.
      const char16_t pair = tables.pairs[PairIndex(c, trail)];
      if (pair != 0) {
        AppendUtf8(out, pair);
      } else {
        AppendUtf8(out, kKeptByteBase + c);
        AppendUtf8(out, kKeptByteBase + trail);
      }
      return 2;
    }
    const char16_t single = tables.singles[c - 0x80];
    AppendUtf8(out, single != 0 ? single : kKeptByteBase + c);
    return 1;
  });
  return out;
}

void AppendUtf8AsGbkKeepingBytes(std::string& out, std::string_view utf8) {
  if (IsAscii(utf8)) {
    out.append(utf8);
    return;
  }
  const GbkTables& tables = Tables();
  AppendConverted(out, utf8, [&](size_t i) -> size_t {
    char32_t c = 0;
    const size_t length = Utf8SequenceAt(utf8, i, &c);
    if (length == 0) {
      out.push_back('?');  // a byte of no UTF-8 character
      return 1;
    }
    if (c >= kFirstKeptByte && c <= kLastKeptByte) {
      out.push_back(static_cast<char>(c - kKeptByteBase));
    } else if (c <= 0xFFFF && tables.bytesOf[c] != 0) {
      const uint16_t bytes = tables.bytesOf[c];
      if (bytes > 0xFF) out.push_back(static_cast<char>(bytes >> 8));
      out.push_back(static_cast<char>(bytes & 0xFF));
    } else {
      out.push_back('?');  // a character GBK has none for
    }
    return length;
  });
}

std::string Utf8ToGbkKeepingBytes(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  AppendUtf8AsGbkKeepingBytes(out, utf8);
  return out;
}

std::string GbkToUtf8(std::string_view gbk) {
  return Convert(gbk, "UTF-8", "GBK", GbkCharacterLength);
}

std::string Utf8ToGbk(std::string_view utf8) {
  return Convert(utf8, "GBK", "UTF-8", Utf8CharacterLength);
}

}  // namespace platform
