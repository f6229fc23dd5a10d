/*
 * Bit-bangs a two-wire bus by queuing single pin commands. START leaves SCL low and every clock
 * returns it to low, so that SDA changes only between clocks until STOP raises it with SCL high.
 */
#include "modules/memory/i2c/pin_i2c.h"

#include "link/protocol/command_stream.h"
#include "link/protocol/supplies.h"

namespace memory {

void PinI2cStart(const PinI2cPins& pins) {
  SetPinLow(pins.sda);
  SetPinHigh(pins.sda);
  SetPinHigh(pins.scl);
  SetPinLow(pins.sda);
  SetPinLow(pins.scl);
}

void PinI2cStop(const PinI2cPins& pins) {
  SetPinLow(pins.sda);
  SetPinHigh(pins.scl);
  SetPinHigh(pins.sda);
}

void PinI2cAckClock(const PinI2cPins& pins) {
  SetPinHigh(pins.sda);
  SetPinHigh(pins.scl);
  SetPinLow(pins.scl);
}

// The top bit goes out and the value then shifts left, so a count below 8 sends only the upper
// bits: 0xA0 with count 3 clocks out 1, 0, 1.
void PinI2cSendBits(uint8_t value, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    SetPinLevel(value & 0x80, kPinI2cSdaPin);
    SetPinHigh(kPinI2cSclPin);
    SetPinLow(kPinI2cSclPin);
    value = static_cast<uint8_t>(value << 1);
  }
}

void PinI2cSampleByte(const PinI2cPins& pins) {
  ReleasePin(kPinI2cSdaPin, true);
  for (int32_t i = 0; i < kPinI2cBitsPerByte; ++i) {
    SetPinHigh(pins.scl);
    PutCommandByte(CmdSamplePins);
    SetPinLow(pins.scl);
  }
}

uint8_t PinI2cFoldSamples(const uint8_t* samples) {
  uint8_t byte = 0;
  for (int32_t i = 0; i < kPinI2cBitsPerByte; ++i) {
    // Samples with bit 3 set only in the first and the last give 0x81.
    byte = static_cast<uint8_t>(byte << 1 | (samples[i] >> kPinI2cSampleBit & 1));
  }
  return byte;
}

bool PinI2cPrepare(const PinI2cPins& pins) {
  RouteVppToPin(0);
  RouteVccToPin(0);
  SetAllPins(0);
  SetAllPins(1);
  SetPinDriversEnabled(false);
  RouteGndToPin(pins.gnd);
  RouteVccToPin(pins.vcc);
  SetPinHigh(pins.vcc);
  SetPinLow(pins.a0);
  SetPinLow(pins.a1);
  SetPinLow(pins.a2);
  SetPinLow(pins.wp);
  return CheckPowerGood();
}

}  // namespace memory
