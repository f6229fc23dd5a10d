// libFuzzer target for the 9500-type JTAG engine's reader of JEDEC pane lines:
// a line of any bytes into the 256-byte row buffer, and the line the engine would
// write for the bytes it gave.
//
// Input: byte 0 picks the row's data bits (8 to 2024, a multiple of 8, or any
// count below 2048); the rest is the line. Every store must stay inside the
// buffer (the sanitizers watch); the result is a group count or -1.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "modules/pld/xc95xx_rows.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t dataBits = data[0] & 0x80 ? (data[0] & 0x7F) * 16 + 8 : 8 * (1 + data[0] % 253);
  const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<uint8_t> bytes(pld::kRowBufferBytes + 3);
  const int32_t groups = pld::Xc95xxJtagParseRow(line, dataBits, bytes.data());
  Check(groups >= -1 && groups < pld::kRowBufferBytes);
  Check(bytes[pld::kRowBufferBytes] == 0 && bytes[pld::kRowBufferBytes + 1] == 0);
  if (groups > 0 && pld::Xc95xxRowScanFits(dataBits)) {
    for (int32_t row : {0, 14}) {
      const std::string text = pld::Xc95xxJtagFormatRow(bytes.data(), pld::Xc95xxRowFormatOf(row, dataBits), 0);
      Check(text.size() >= 9);
    }
  }
  return 0;
}
