#pragma once
// What the Dallas modules (Ds89C4x0, Ds87C520) share: their rows, state and
// emitter, the mode pins M(a, b, c, d) on pins 27, 28, 16 and 17, the address
// routine (bits 8-13 on pins 21..26, bit 14 on pin 14, bit 15 on pin 15), the lock
// modes, and the identification line with the watchdog byte.
#include <cstdint>

#include "modules/common/module_kit.h"
#include "modules/common/module_runner.h"

namespace mcs51::dallas {

struct DsRow {
  const char* name;
  int32_t lastAddress;
};

struct DsState : ModuleCallState {
  const DsRow* row = nullptr;
  uint8_t addressLow = 0;
  uint8_t watchdog = 0;  // the signature-mode byte at 0xFC
};

// Option word 128: the lock mode (0 no lock .. 3); configuration word 0 bit 0: the watchdog row.
constexpr int32_t kLockModeWord = 128;
inline constexpr const char* kWatchdogGroup[] = {"0: (只有一种类型)", "n=WDT(看门狗),l=1,a=0,b=0", "$end"};

// Pin 27 = a, pin 28 = b, pin 16 = c, pin 17 = d.
void M(int32_t a, int32_t b, int32_t c, int32_t d);
void A(DsState& st, int32_t address);
void NextAddress(DsState& st);

// The lock mode of option word 128 (beyond 0..3: its nearest), then H13 and one
// program step of 0xFF: mode 1 M(1,1,1,1), 2 M(1,1,0,0), 3 M(1,0,1,0); mode 0
// leaves the mode pins as they are.
void LockMode(const DsState& st, void (*programStep)(uint8_t value));

// "ID= %02x,%02x,%02x,  Watchdog=%02x".
void LogIdentification(const DsState& st);
// True when expectedId byte 0 is 0 or chipId bytes 0..2 equal expectedId's.
bool SignatureMatches();

void DsDescribe(DsState& st, uint32_t* words, ScriptLines* lines, ScriptTable general);

}  // namespace mcs51::dallas
