#pragma once
// The words of the CR80 one-time-programmable chips as the module builds and
// reads them: 14-bit words in two 7-bit halves, the configuration word of the
// three choice lists and the identification and sum words of mode 1.
#include <cstdint>

namespace mcu {

// Option words of the CR80 script.
constexpr int32_t kCr80UserIdWord = 64;      // "User.ID(用户信息)"
constexpr int32_t kCr80OscillatorWord = 128; // RC, LF, XT, HF
constexpr int32_t kCr80WatchdogWord = 129;   // Dis, Sleep dis, Enable
constexpr int32_t kCr80DelayWord = 130;      // 172uS, 22mS, 44mS, 88mS

// The configuration word: the watchdog in bits 0 and 1 (its item 2 as 3), the
// oscillator in bits 2 and 3, the oscillator delay in bits 4 and 5.
constexpr uint32_t Cr80OptionWord(uint32_t oscillator, uint32_t watchdog, uint32_t delay) {
  const uint32_t dog = (watchdog & 3) == 2 ? 3 : watchdog & 3;
  return dog | (oscillator & 3) << 2 | (delay & 3) << 4;
}

struct Cr80Choices {
  uint32_t oscillator;
  uint32_t watchdog;
  uint32_t delay;
};

// The choice-list items of a configuration byte read back (a watchdog field of
// 3 is item 2).
constexpr Cr80Choices Cr80ChoicesOfConfiguration(uint8_t configuration) {
  const uint32_t dog = configuration & 3u;
  return {configuration >> 2 & 3u, dog == 3 ? 2 : dog, configuration >> 4 & 3u};
}

// A word of two read halves as compared: (high << 7) | low.
constexpr uint32_t Cr80JoinHalves(uint8_t low, uint8_t high) { return static_cast<uint32_t>(high) << 7 | low; }

// Two halves read into the buffer made the little-endian word: bit 0 of the
// high half becomes bit 7 of the low byte.
constexpr void Cr80JoinReadHalves(uint8_t& low, uint8_t& high) {
  if (high & 1) low = static_cast<uint8_t>(low | 0x80);
  high = static_cast<uint8_t>(high >> 1 & 0x7F);
}

// What the eight words of mode 1 (their reply bytes 0 to 8) hold.
struct Cr80Identification {
  uint32_t id0;
  uint32_t id1;
  uint32_t sum;
  uint8_t protect;
};

constexpr Cr80Identification Cr80DecodeIdentification(const uint8_t* reply) {
  const uint32_t id0 = static_cast<uint32_t>(reply[1]) << 7 | (reply[0] & 0x7Fu);
  const uint32_t id1 = static_cast<uint32_t>(reply[3]) << 7 | (reply[2] & 0x7Fu);
  const uint32_t high = static_cast<uint32_t>(reply[7]) << 7 | (reply[6] & 0x7Fu);
  const uint32_t sum = (high << 8 | ((reply[5] & 1) != 0 ? 0x80u : 0u) | (reply[4] & 0x7Fu)) & 0xFFFF;
  return {id0, id1, sum, reply[8]};
}

}  // namespace mcu
