#pragma once
// Entry keys of chips whose programming mode opens only after the chip maker's
// access code. The keys come with the chips, not with the program: the working
// folder's "chipkeys.txt" holds them, one per line:
//
//   # comment lines and blank lines are skipped
//   SM59ISP  A1 B2 C3 D4 E5 F6    # the dispatcher's keyword, then the key bytes
//
// The keyword is compared exactly, letter case included, as the dispatcher
// compares it. Each key byte is one or two hexadecimal digits; keyword and bytes
// are separated by blanks or tabs; text from a '#' on is a comment. A line that
// holds anything else (a byte of three digits, a character that is no digit) is
// skipped. A module asks for a key of its own length: the first line of its
// keyword with exactly that many bytes is its key.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

constexpr char kChipKeysFileName[] = "chipkeys.txt";
// A file larger than this (a few keys of at most eight bytes each) is not read.
constexpr size_t kLargestChipKeysFile = 64 * 1024;

struct ChipKeyLine {
  std::string keyword;
  std::vector<uint8_t> key;
  bool operator==(const ChipKeyLine&) const = default;
};

// The well-formed lines of the file's text, in order.
std::vector<ChipKeyLine> ParseChipKeys(std::string_view text);

// The key of `keyword` with exactly `length` bytes in the text; none when no line has it.
std::optional<std::vector<uint8_t>> FindChipKey(std::string_view text, std::string_view keyword, size_t length);

// As FindChipKey, from the working folder's file; no file, or one larger than
// kLargestChipKeysFile, no key.
std::optional<std::vector<uint8_t>> ReadChipKey(std::string_view keyword, size_t length);

// What an init shows when the key is missing: the keyword, the length and the file.
std::string MissingChipKeyText(std::string_view keyword, size_t length);
// What an init shows when the file is larger than kLargestChipKeysFile.
std::string OversizedChipKeysText();

// Reads the key of `keyword` into `key` (key.size() bytes). When the working
// folder's file has none, shows MissingChipKeyText (OversizedChipKeysText for a
// file too large to read) and returns false: the init
// then refuses the chip before sending anything (InitResult::RefusedWithOwnMessage).
bool LoadChipKey(std::string_view keyword, std::span<uint8_t> key);
