/*
 * Turns a small text file into an ordered list of vendor and product id pairs. The path, the
 * size-limited read and the parsing are separate steps, and the parser reports a bad line and goes
 * on with the next.
 */
#include "link/usb/usb_ids.h"

#include <sstream>

#include "link/shell_hook.h"
#include "link/usb/os_wrappers.h"
#include "platform/file_reading.h"
#include "platform/letter_case.h"
#include "platform/paths.h"

namespace {

// 1 to 4 hexadecimal digits, not 0; advances `at`.
bool ParseId(const std::string& line, size_t& at, uint16_t& id) {
  size_t digits = 0;
  uint32_t value = 0;
  while (at < line.size() && platform::IsAsciiHexDigit(line[at])) {
    // At most four digits keep the value within 16 bits: "12ab" gives 0x12AB, while "012ab" is
    // refused at its fifth digit.
    if (++digits > 4) return false;
    const char c = platform::AsciiLower(line[at]);
    value = value * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    ++at;
  }
  id = static_cast<uint16_t>(value);
  return digits > 0 && value != 0;
}

bool ParseLine(const std::string& line, UsbIdPair& pair) {
  size_t at = 0;
  if (!ParseId(line, at, pair.vendorId)) return false;
  if (at >= line.size() || line[at] != ':') return false;
  ++at;
  if (!ParseId(line, at, pair.productId)) return false;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return at == line.size() || line[at] == '#';
}

}  // namespace

std::vector<UsbIdPair> ParseProgrammerUsbIds(const std::string& text) {
  std::vector<UsbIdPair> pairs;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Blank and comment lines count too, so diagnostics give the line's real place in the file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    line.erase(0, first);
    UsbIdPair pair{};
    if (!ParseLine(line, pair)) {
      UsbDiagnostic("%s line %d: not a vvvv:pppp pair, skipped\n", kUsbIdsFileName, number);
      continue;
    }
    // Checked after parsing, so a malformed line is reported as malformed even when the list is
    // full.
    if (pairs.size() == kMaxProgrammerUsbIds) {
      UsbDiagnostic("%s line %d: more than %zu pairs, ignored\n", kUsbIdsFileName, number,
                    kMaxProgrammerUsbIds);
      continue;
    }
    pairs.push_back(pair);
  }
  return pairs;
}

std::vector<UsbIdPair> ReadProgrammerUsbIds(const std::string& path) {
  std::string text;
  switch (platform::ReadBoundedFile(path, kLargestUsbIdsFile, text)) {
    case platform::BoundedRead::Missing:
      // A missing file is an ordinary case and gives no diagnostic.
      return {};
    case platform::BoundedRead::TooLarge:
      UsbDiagnostic("%s: larger than %zu bytes, not read\n", kUsbIdsFileName, kLargestUsbIdsFile);
      return {};
    case platform::BoundedRead::Read:
      break;
  }
  return ParseProgrammerUsbIds(text);
}

std::string ProgrammerUsbIdsPath() {
  const std::string folder = Shell().WorkDir();
  if (folder.empty()) return platform::CurrentDirectory() + "/" + kUsbIdsFileName;
  // Joined without a separator, so the folder has to end with its own.
  return platform::MapPath(folder + kUsbIdsFileName);
}
