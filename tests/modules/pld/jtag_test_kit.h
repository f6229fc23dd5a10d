#pragma once
// Trace pieces of the JTAG designs' scans, as DataTrace() shows them.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pld_module_test.h"

namespace pldtest {

inline std::string DataBytes(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  std::string text;
  char hex[4];
  for (size_t i = from; i < from + count; ++i) {
    std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
    text += hex;
  }
  return text;
}

// One scan of `bits` bits from `bytes`: begin, the full bytes (a batch of at most
// 50 a reply or a drop when there are more than 50), the last byte with its bit
// count, the end with its parameter, then the reply of a capturing scan or the
// drop. Each scan begins a write of its own; compare through Tidy().
inline Lines ScanLines(bool instruction, int bits, const std::vector<uint8_t>& bytes, bool capture, int endParameter) {
  int full = bits / 8;
  int last = bits % 8;
  if (last == 0) {
    --full;
    last = 8;
  }
  const Lines answer = capture ? Lines{"CmdReply64", "--- read 64"} : Lines{"ScanDrop"};
  Lines lines = {"--- flush", instruction ? "CmdExtended ScanIr" : "CmdExtended ScanDr"};
  auto batch = [&](int from, int count) {
    lines.push_back("CmdExtended ScanBytes " + std::to_string(count) + " +" + std::to_string(count) +
                    " data:" + DataBytes(bytes, static_cast<size_t>(from), static_cast<size_t>(count)));
  };
  if (full >= 1 && full <= 50) batch(0, full);
  if (full > 50) {
    for (int sent = 0; sent < full; sent += 50) {
      batch(sent, std::min(50, full - sent));
      lines.push_back("--- flush");
      Append(lines, answer);
    }
    lines.push_back("--- flush");
  }
  lines.push_back("CmdExtended ScanLast " + std::to_string(last) + " +1 data:" + DataBytes(bytes, static_cast<size_t>(full), 1));
  lines.push_back("CmdExtended ScanEnd " + std::to_string(endParameter));
  Append(lines, answer);
  lines.push_back("--- flush");
  return lines;
}

// The control lines taken and the test logic reset (three times five clocks with
// line 3 high, one with it low).
inline Lines JtagReset() {
  auto pulses = [](int n) {
    Lines lines;
    for (int i = 0; i < n; ++i) Append(lines, {LineHigh(1), LineLow(1), "CmdWait50us"});
    lines.push_back("--- flush");
    return lines;
  };
  return Join({{LineHigh(2), LineLow(1), LineHigh(2), LineLow(3), LineLow(1), "ScanDrop", LineLow(1), LineLow(2), LineHigh(3)},
               pulses(5), WaitMs(15), {"--- flush"}, pulses(5), WaitMs(10), {"--- flush"}, pulses(5), {LineLow(3)}, pulses(1)});
}

}  // namespace pldtest
