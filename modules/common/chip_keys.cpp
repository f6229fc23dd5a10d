/*
 * Looks up a chip's entry key in a small text file. The text is cut into lines and each line into
 * fields, and a line survives only as a keyword followed by hexadecimal bytes; the search then
 * takes the first one that fits both keyword and length. ReadChipKey and LoadChipKey share this
 * path, but the first fails silently while the second tells the user why. The file is read again
 * on each call, so an edited key takes effect at the next one.
 */
#include "modules/common/chip_keys.h"

#include <algorithm>

#include "modules/common/module_services.h"
#include "platform/file_reading.h"
#include "platform/paths.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The fields of a line up to its comment.
std::vector<std::string_view> Fields(std::string_view line) {
  // Without a '#', find gives npos and substr keeps the whole line.
  line = line.substr(0, line.find('#'));
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    const size_t start = at;
    while (at < line.size() && !IsBlank(line[at])) ++at;
    // Trailing blanks end the scan with at equal to start; the test keeps them from adding an
    // empty field.
    if (at > start) fields.push_back(line.substr(start, at - start));
  }
  return fields;
}

// One or two hexadecimal digits.
std::optional<uint8_t> KeyByte(std::string_view field) {
  if (field.empty() || field.size() > 2) return std::nullopt;
  int value = 0;
  for (char c : field) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    // "F6" gives 15 * 16 + 6 = 246. The limit of two digits keeps the value within a byte.
    value = value * 16 + digit;
  }
  return static_cast<uint8_t>(value);
}

std::optional<ChipKeyLine> ParseLine(std::string_view line) {
  // Lines are split at '\n' only. A '\r' left by a Windows line end is no blank, so it would stick
  // to the last byte and make "F6" a field of three characters, which drops the line.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::vector<std::string_view> fields = Fields(line);
  if (fields.size() < 2) return std::nullopt;
  ChipKeyLine parsed{std::string(fields[0]), {}};
  for (size_t i = 1; i < fields.size(); ++i) {
    const std::optional<uint8_t> byte = KeyByte(fields[i]);
    // One bad field discards the line. Skipping just that field would turn a mistyped eight-byte
    // key into a valid-looking one of seven.
    if (!byte) return std::nullopt;
    parsed.key.push_back(*byte);
  }
  return parsed;
}

}  // namespace

std::vector<ChipKeyLine> ParseChipKeys(std::string_view text) {
  std::vector<ChipKeyLine> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    if (std::optional<ChipKeyLine> line = ParseLine(text.substr(at, end - at))) lines.push_back(std::move(*line));
    // For a last line without '\n' this is one past the size, which ends the loop.
    at = end + 1;
  }
  return lines;
}

std::optional<std::vector<uint8_t>> FindChipKey(std::string_view text, std::string_view keyword, size_t length) {
  for (ChipKeyLine& line : ParseChipKeys(text)) {
    // Testing the length here lets one keyword have several lines with keys of different lengths.
    // A length of 0 finds nothing, since a parsed line has at least one byte.
    if (line.keyword == keyword && line.key.size() == length) return std::move(line.key);
  }
  return std::nullopt;
}

namespace {

// The working folder's keys file; false when it is missing or too large.
bool ReadChipKeysFile(std::string& text, bool& tooLarge) {
  // The name is joined to workDir without a separator, so workDir has to end with one.
  const platform::BoundedRead read =
      platform::ReadBoundedFile(platform::MapPath(workDir + kChipKeysFileName), kLargestChipKeysFile, text);
  tooLarge = read == platform::BoundedRead::TooLarge;
  return read == platform::BoundedRead::Read;
}

}  // namespace

std::optional<std::vector<uint8_t>> ReadChipKey(std::string_view keyword, size_t length) {
  std::string text;
  bool tooLarge = false;
  // The reason is dropped here: a caller cannot tell a missing file from an oversized one or from
  // an absent key.
  if (!ReadChipKeysFile(text, tooLarge)) return std::nullopt;
  return FindChipKey(text, keyword, length);
}

std::string MissingChipKeyText(std::string_view keyword, size_t length) {
  const std::string name(keyword);
  const std::string bytes = std::to_string(length);
  return std::string(kChipKeysFileName) + " holds no " + bytes + "-byte key for " + name + "*" +
         kChipKeysFileName + " 中没有 " + name + " 的 " + bytes + " 字节密钥";
}

std::string OversizedChipKeysText() {
  const std::string bound = std::to_string(kLargestChipKeysFile);
  return std::string(kChipKeysFileName) + " is larger than " + bound + " bytes and is not read*" + kChipKeysFileName +
         " 大于 " + bound + " 字节，不读取";
}

bool LoadChipKey(std::string_view keyword, std::span<uint8_t> key) {
  std::string text;
  bool tooLarge = false;
  std::optional<std::vector<uint8_t>> found;
  if (ReadChipKeysFile(text, tooLarge)) found = FindChipKey(text, keyword, key.size());
  if (!found) {
    // tooLarge is still false when the file is missing, so that case gets the same text as a file
    // without the key.
    ShowTextMessage(tooLarge ? OversizedChipKeysText() : MissingChipKeyText(keyword, key.size()));
    return false;
  }
  // The sizes agree because FindChipKey matched key.size(). On failure the caller's bytes stay
  // untouched.
  std::copy(found->begin(), found->end(), key.begin());
  return true;
}
