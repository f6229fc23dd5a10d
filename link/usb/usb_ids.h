#pragma once
// The programmer's USB identifiers are hardware data that come with the
// programmer, not with the program: the working folder's "usb_ids.txt" holds up
// to three pairs, one per line, tried in that order:
//
//   # comment; blank lines are skipped
//   vvvv:pppp        vendor id and product id, 1 to 4 hexadecimal digits each
//
// Text after the pair that starts with '#' is a comment. A line that holds
// anything else, or an id of 0 (which would match every device), is skipped with
// a diagnostic line; pairs after the third are ignored.
#include <cstdint>
#include <string>
#include <vector>

struct UsbIdPair {
  uint16_t vendorId;
  uint16_t productId;
  bool operator==(const UsbIdPair&) const = default;
};

constexpr size_t kMaxProgrammerUsbIds = 3;
constexpr char kUsbIdsFileName[] = "usb_ids.txt";
// A file larger than this (three pairs and their comments take a few hundred
// bytes) is not read: no pairs, and a diagnostic line says why.
constexpr size_t kLargestUsbIdsFile = 64 * 1024;

std::vector<UsbIdPair> ParseProgrammerUsbIds(const std::string& text);
// No file, or one larger than kLargestUsbIdsFile: no pairs.
std::vector<UsbIdPair> ReadProgrammerUsbIds(const std::string& path);
// The ids file of the working folder (the current folder while none is set).
std::string ProgrammerUsbIdsPath();
