/*
 * The log lines and the reply compare shared by the AVR engines; the compare works on the global
 * reply buffer, so it must run before another reply overwrites it.
 */
#include "modules/avr/avr_family.h"

#include <string>

#include "link/protocol/command_stream.h"
#include "modules/common/module_services.h"

namespace avr {

void LogCalibrationBytes(const uint8_t* bytes, int32_t count) {
  std::string line = "Read calibration: ";
  for (int32_t i = 0; i < count; ++i) line += FormatText("%02X,", bytes[i]);
  LogLine(line);
}

void LogFuseBytes(int32_t fuseCount, const std::array<uint8_t, 4>& bytes) {
  const auto [low, high, extended, lock] = bytes;
  switch (fuseCount) {
    case 1:
      LogLine(FormatText("Fuse =%02X,Lock=%02X", low, lock));
      break;
    case 2:
      LogLine(FormatText("Fuse low=%02X,Fuse Hi=%02X,Lock=%02X", low, high, lock));
      break;
    default:  // three fuse bytes, also when "fus=" says nothing of them
      LogLine(FormatText("Fuse low=%02X,Fuse Hi=%02X,Fuse Ext=%02X,Lock=%02X", low, high, extended, lock));
      break;
  }
}

// A match leaves errorFlag as it was, so a caller that reports success clears it itself. A
// difference at index 5 of a block starting at 64 gives errorAddress 69.
bool ReplyMatches(const uint8_t* expected, int32_t count, int32_t address) {
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t want = expected != nullptr ? expected[i] : 0xFF;
    if (replyBuffer[i] == want) continue;
    errorFlag = 1;
    errorAddress = address + i;
    errorData = replyBuffer[i];
    return false;
  }
  return true;
}

}  // namespace avr
