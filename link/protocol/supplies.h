#pragma once
// Supplies, pins and board registers: the services that put the socket into the
// state a chip operation needs. Each only queues commands unless it says it
// flushes; settings go out at once through SendSetting.
#include <cstdint>

enum RegisterId : uint8_t {
  RegPullUpControl = 4,
  RegControlLines = 18,
  RegContactBits = 22,  // first of the six read-only contact bytes 22..27
  RegPinDrivers = 27,
  RegAuxLines = 29,
};

// Last VPP level set, in millivolts.
extern int32_t vppLevel;
// The pins the second VPP source and the VPP test pin were last set to (0: off),
// so that the supplies-off routes them off too while they are on.
extern int32_t vpp2Pin;
extern int32_t vppTestPin;

void SetVppVoltage(int32_t millivolts);
void SetVccVoltage(int32_t millivolts);
bool RouteVppToPin(int32_t pin);
bool RouteVppToPinAlias(int32_t pin);
bool RouteVccToPin(int32_t pin);
// The second VPP source (the edit level of the one logic module with two
// programming levels) routed to a pin; 0 = off.
void RouteVpp2ToPin(int32_t pin);
// The VPP sources, then VCC, routed off: the chip is left with no supply. The
// second VPP source and the VPP test pin go off first, each only while it is on;
// then VPP and VCC.
void RouteSuppliesOff();
void RouteGndToPin(int32_t pin);
void RouteClockToPin(int32_t pin);
void SetVppTestPin(int32_t pin);

void SetPinHigh(int32_t pin);
void SetPinLow(int32_t pin);
void SetPinLevel(int32_t flag, int32_t pin);
void SetAllPins(int32_t flag);
uint8_t ReadPinLevel(int32_t pin);
void ReleasePin(int32_t pin, int32_t flag);
void SetBusMode(uint8_t mode);

void WriteBoardRegister(uint8_t reg, uint8_t value);
int32_t RequestBoardRegister(uint8_t reg);
void SetControlLineLow(uint8_t line);
void SetControlLineHigh(uint8_t line);
void SetAuxLineLow(uint8_t line);
void SetAuxLineHigh(uint8_t line);
void SetPullUps(bool on);
void SetPinDriversEnabled(bool on);
void DisablePinDrivers();
void ShiftOutBits(uint8_t value, uint8_t bits);
void ShiftInBits(uint8_t bits);

bool ReadPowerStatus();
bool CheckPowerGood();
void PowerDown();
void ResetProgrammerOutputs();
