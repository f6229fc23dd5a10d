// libFuzzer target for the programmer's USB ids file ("usb_ids.txt"): its text
// parsed, and the file read from the working folder.
//
// Input: the file. At most three pairs come out, none with an id of 0, and
// reading the file gives what parsing its text gives; the file grown past its
// size bound gives none.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "link/usb/usb_ids.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Session::Get();
  // The parser's diagnostic lines go to standard output.
  Check(std::freopen("/dev/null", "w", stdout) != nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Session& session = fuzzsupport::Session::Get();
  session.NextInput();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<UsbIdPair> pairs = ParseProgrammerUsbIds(text);
  Check(pairs.size() <= kMaxProgrammerUsbIds);
  for (const UsbIdPair& pair : pairs) Check(pair.vendorId != 0 && pair.productId != 0);
  session.Write(kUsbIdsFileName, text);
  Check(ReadProgrammerUsbIds(session.Path(kUsbIdsFileName)) == pairs);
  // The same text grown past the bound gives no pair.
  if (text.size() <= kLargestUsbIdsFile) {
    session.Write(kUsbIdsFileName, text + std::string(kLargestUsbIdsFile + 1 - text.size(), '\n'));
    Check(ReadProgrammerUsbIds(session.Path(kUsbIdsFileName)).empty());
  }
  return 0;
}
