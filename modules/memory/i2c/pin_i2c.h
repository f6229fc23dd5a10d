#pragma once
// The two-wire bus made with single pin commands, for the serial EEPROMs that the
// universal parallel design ("qel6620.bit") serves only with its pin and sampling
// functions (Eeprom24CxxPins, Eeprom24C00): the chip at socket pins 17..24 (chip
// pin k = socket pin 16 + k), SDA on socket pin 21, SCL on 22, every level set
// with SetPinHigh/SetPinLow and SDA read back with CmdSamplePins, whose bit 3 is
// socket pin 21. Nothing here examines an acknowledge.
#include <cstdint>

namespace memory {

// The chip's socket pins; 0 = none (nothing is queued for it).
struct PinI2cPins {
  int32_t sda = 21;
  int32_t scl = 22;
  int32_t vcc = 24;
  int32_t gnd = 20;
  int32_t wp = 23;
  int32_t a0 = 17;
  int32_t a1 = 18;
  int32_t a2 = 19;
};

// Socket pins the bit shifter drives whatever the row says.
constexpr int32_t kPinI2cSdaPin = 21;
constexpr int32_t kPinI2cSclPin = 22;
// The bit of a CmdSamplePins sample that holds socket pin 21.
constexpr int kPinI2cSampleBit = 3;
// Samples of one byte read.
constexpr int32_t kPinI2cBitsPerByte = 8;

// SDA low, SDA high, SCL high, SDA low, SCL low.
void PinI2cStart(const PinI2cPins& pins);
// SDA low, SCL high, SDA high.
void PinI2cStop(const PinI2cPins& pins);
// SDA high, SCL high, SCL low: the ninth clock; the acknowledge is not sampled.
void PinI2cAckClock(const PinI2cPins& pins);
// `count` bits of the value, bit 7 first, on socket pins 21 (data) and 22 (clock).
void PinI2cSendBits(uint8_t value, int32_t count);
// SDA released, then eight clocks each with a sample while SCL is high; the caller
// ends the read and drives SDA again (ReleasePin(21, false)).
void PinI2cSampleByte(const PinI2cPins& pins);
// The byte of eight samples: bit 3 of each, the first sample bit 7.
uint8_t PinI2cFoldSamples(const uint8_t* samples);

// The start of every operation: supplies off, every pin low then high, the pin
// drivers off, ground and VCC routed, VCC driven high, A0..A2 and WP low; then the
// power check. False when the power check failed (errorFlag 1).
bool PinI2cPrepare(const PinI2cPins& pins);

}  // namespace memory
