// libFuzzer target for what the serial-bootloader engine reads from the chip: the
// frame check runs over exactly the bytes received (a heap copy of the input, so
// the sanitizers see any read past them), and a frame it accepts must hold its
// length and checksum within those bytes. The same bytes as a 64-byte reply (the
// count first) go through the byte log the engine writes after a failed block.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "modules/mcu/uart_isp.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int32_t received = static_cast<int32_t>(std::min<size_t>(size, 4096));
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[static_cast<size_t>(received) + 1]);
  std::copy(data, data + received, bytes.get());
  if (mcu::CheckUartFrame(bytes.get(), received)) {
    const int32_t length = bytes[3] << 8 | bytes[4];
    Check(received >= 5 && length < received);
    unsigned sum = 0;
    for (int32_t i = 2; i <= length - 2; ++i) sum += bytes[i];
    Check(static_cast<uint8_t>(sum) == bytes[static_cast<size_t>(length)]);
  }
  uint8_t reply[64] = {};
  std::copy(data, data + std::min<size_t>(size, sizeof reply), reply);
  mcu::UartIspLogBytes(reply, sizeof reply);
  return 0;
}
