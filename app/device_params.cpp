#include "app/device_params.h"

#include <cstdio>
#include <string_view>

#include "app/hex_field.h"
#include "app/messages.h"
#include "app/shell_globals.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a number the way the line's values are written: leading blanks skipped,
// then digits up to the first other character; 0 when no digit is read. Values
// wider than 32 bits wrap. Never reads past the end of `text`.
int32_t ReadHexValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  uint32_t value = 0;
  for (; i < text.size() && HexDigitValue(text[i]) >= 0; ++i) {
    value = value * 16u + static_cast<uint32_t>(HexDigitValue(text[i]));
  }
  return static_cast<int32_t>(value);
}

int32_t ReadDecimalValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

}  // namespace

int32_t GetDeviceParam(const char* key) {
  if (key == nullptr) return 0;
  // The line is a text: it ends at its first NUL byte.
  const std::string_view line(deviceLine.c_str());
  const size_t found = line.find(key);
  if (found == std::string_view::npos) return 0;
  // For every key but "bot" the next '=' is the key's own.
  const size_t equals = line.find('=', found);
  if (equals == std::string_view::npos) return 0;
  const std::string_view value = line.substr(equals + 1);
  if (value.size() >= 2 && value[1] == 'x') return ReadHexValue(value.substr(2));
  return ReadDecimalValue(value);
}

int32_t FindDeviceNameMarker(const char* marker) {
  if (marker == nullptr || *marker == '\0') return 0;
  const size_t found = deviceName.find(marker);
  return found == std::string::npos ? 0 : static_cast<int32_t>(found) + 1;
}

uint32_t ReadChipId16() {
  // A 32-pin DIP chip sits on socket pins 5..36 of the 40-pin socket.
  RouteGndToPin(20);
  SetVppVoltage(12500);
  PutCommandByte(CmdWait10ms);
  SetAllPins(0);
  SetPinHigh(5);
  SetPinHigh(7);
  SetPinHigh(36);
  RouteVccToPin(36);
  SetBusMode(12);
  PutPortCommand(2, 0xFF);
  RouteVppToPin(30);
  SetPinLow(16);
  PutCommandByte(CmdSamplePins);
  SetPinHigh(16);
  PutCommandByte(CmdSamplePins);
  // A third sample is queued as well; its byte is never used.
  SetPinLow(16);
  SetPinHigh(15);
  PutCommandByte(CmdSamplePins);
  ReadReply64(replyBuffer);
  const uint8_t first = replyBuffer[0];
  const uint8_t second = replyBuffer[1];
  RouteVppToPin(0);
  RouteVccToPin(0);
  char text[16];
  std::snprintf(text, sizeof text, "%02x,%02x", first, second);
  LogLine(text);
  return static_cast<uint32_t>(first) | static_cast<uint32_t>(second) << 8;
}
