#include "link/protocol/supplies.h"

#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_models.h"
#include "link/protocol/programmer_state.h"
#include "link/shell_hook.h"
#include "platform/state_reset.h"

int32_t vppLevel = 0;
int32_t vpp2Pin = 0;
int32_t vppTestPin = 0;

namespace {

const bool registered = platform::RegisterStateReset("supplies", [] {
  vppLevel = 0;
  vpp2Pin = 0;
  vppTestPin = 0;
});

constexpr uint8_t kLineHigh = 0x80;
constexpr uint8_t kSecondPin = 0x80;
// Ground code: pins 11 and 30 together on the models that can ground two pins.
constexpr int32_t kGroundPins11And30 = 100;
// Auxiliary line 6: low puts the ground on pin 24 on the models that route it so.
constexpr uint8_t kAuxGroundLine = 6;

// Supply levels travel in units of 0.1 V, truncated to one byte.
uint8_t LevelByte(int32_t millivolts) { return static_cast<uint8_t>(millivolts / 100); }

}  // namespace

// ---------------------------------------------------------------- voltages

void SetVppVoltage(int32_t millivolts) {
  // VPP always passes through 0 V before it takes a new level.
  SendSetting(SettingVppLevel, 0);
  PutCommandByte(CmdWait10ms);
  vppLevel = millivolts;
  SendSetting(SettingVppLevel, LevelByte(millivolts));
  PutCommandByte(CmdWait10ms);
}

void SetVccVoltage(int32_t millivolts) {
  SendSetting(SettingVccLevel, LevelByte(millivolts));
  PutCommandByte(CmdWait10ms);
  FlushCommands();
}

// ---------------------------------------------------------------- routing

bool RouteVppToPin(int32_t pin) {
  const bool secondPinAllowed = FirmwareCharacter() == '2' && ConnectedModel().secondVppPin;
  if (!secondPinAllowed) pin &= ~static_cast<int32_t>(kSecondPin);
  SendSetting(SettingVppPin, static_cast<uint8_t>(pin));
  return true;
}

bool RouteVppToPinAlias(int32_t pin) { return RouteVppToPin(pin); }

bool RouteVccToPin(int32_t pin) {
  SendSetting(SettingVccPin, static_cast<uint8_t>(pin));
  PutCommandByte(CmdWait10ms);
  return true;
}

void RouteVpp2ToPin(int32_t pin) {
  vpp2Pin = pin;
  SendSetting(SettingVpp2Pin, static_cast<uint8_t>(pin));
}

// Only the sources that are on get a setting, so that an operation that never
// set the second source or the test pin sends what it always sent.
void RouteSuppliesOff() {
  if (vpp2Pin != 0) RouteVpp2ToPin(0);
  if (vppTestPin != 0) {
    vppTestPin = 0;
    SendSetting(SettingVppTestPin, 0);
    PutCommandByte(CmdWait10ms);
  }
  RouteVppToPin(0);
  RouteVccToPin(0);
}

void RouteGndToPin(int32_t pin) {
  const ProgrammerModel& model = ConnectedModel();
  if (pin == kGroundPins11And30 && model.groundPair) {
    SendSetting(SettingGndPin, 11);
    SendSetting(SettingGndPin, kSecondPin | 30);
    return;
  }
  if (model.groundPin24ByAuxLine && pin == 24) {
    WriteBoardRegister(RegAuxLines, kAuxGroundLine);
    return;
  }
  if (pin == 0) WriteBoardRegister(RegAuxLines, kLineHigh | kAuxGroundLine);
  // Every other code, 100 and 101 included, goes to the programmer unchanged.
  SendSetting(SettingGndPin, static_cast<uint8_t>(pin));
}

void RouteClockToPin(int32_t pin) { SendSetting(SettingClockPin, static_cast<uint8_t>(pin)); }

void SetVppTestPin(int32_t pin) {
  if (ConnectedModel().vppTestPinSetsLevel) SetVppVoltage(12000);
  SetPinHigh(pin);
  vppTestPin = pin;
  SendSetting(SettingVppTestPin, static_cast<uint8_t>(pin));
  PutCommandByte(CmdWait10ms);
  FlushCommands();
}

// ---------------------------------------------------------------- pins

void SetPinHigh(int32_t pin) {
  if (pin == 0) return;
  PutCommandPair(CmdPinHigh, static_cast<uint8_t>(pin));
}

void SetPinLow(int32_t pin) {
  if (pin == 0) return;
  PutCommandPair(CmdPinLow, static_cast<uint8_t>(pin));
}

void SetPinLevel(int32_t flag, int32_t pin) {
  if (flag != 0) {
    SetPinHigh(pin);
  } else {
    SetPinLow(pin);
  }
}

void SetAllPins(int32_t flag) {
  for (int32_t pin = 1; pin <= 40; ++pin) SetPinLevel(flag, pin);
  FlushCommands();
}

uint8_t ReadPinLevel(int32_t pin) {
  PutCommandPair(CmdReadPin, static_cast<uint8_t>(pin));
  return ReadReply64(replyBuffer);
}

void ReleasePin(int32_t pin, int32_t flag) {
  SendSetting(flag != 0 ? SettingPinRelease : SettingPinDrive, static_cast<uint8_t>(pin));
}

void SetBusMode(uint8_t mode) { PutCommandQuad(CmdSetting, SettingBusMode, mode, 0); }

// ---------------------------------------------------------------- registers and lines

void WriteBoardRegister(uint8_t reg, uint8_t value) { PutCommandTriple(CmdWriteRegister, reg, value); }

int32_t RequestBoardRegister(uint8_t reg) {
  PutCommandPair(CmdReadRegister, reg);
  return 0;
}

void SetControlLineLow(uint8_t line) { WriteBoardRegister(RegControlLines, line); }

void SetControlLineHigh(uint8_t line) {
  WriteBoardRegister(RegControlLines, static_cast<uint8_t>(line + kLineHigh));
}

void SetAuxLineLow(uint8_t line) { WriteBoardRegister(RegAuxLines, line); }

void SetAuxLineHigh(uint8_t line) {
  WriteBoardRegister(RegAuxLines, static_cast<uint8_t>(line + kLineHigh));
}

void SetPullUps(bool on) {
  if (ConnectedModel().pullUpsByRegister) {
    WriteBoardRegister(RegPullUpControl, on ? 0 : 4);
  } else {
    SendSetting(SettingPullUps, on ? 1 : 0);
  }
  FlushCommands();
}

void SetPinDriversEnabled(bool on) {
  if (FirmwareCharacter() < '5') {
    WriteBoardRegister(RegPinDrivers, on ? 0xFF : 0);
  } else {
    SendSetting(SettingPinDrivers, on ? 1 : 0);
  }
  FlushCommands();
}

void DisablePinDrivers() { SetPinDriversEnabled(false); }

void ShiftOutBits(uint8_t value, uint8_t bits) { PutCommandTriple(0x35, value, bits); }

void ShiftInBits(uint8_t bits) { PutCommandPair(0x36, bits); }

// ---------------------------------------------------------------- power

bool ReadPowerStatus() {
  if (ConnectedModel().powerStatus == PowerStatusForm::TwoBits) {
    for (int i = 0; i < 10; ++i) PutCommandByte(CmdWait10ms);
    FlushCommands();
    SendSetting(SettingPowerStatus, 0);
    ReadReply64(replyBuffer);
    return (replyBuffer[0] & 1) != 0 && (replyBuffer[1] & 1) != 0;
  }
  PutCommandByte(CmdWait1ms);
  SendSetting(SettingPowerStatus, 0);
  ReadReply64(replyBuffer);
  if ((replyBuffer[0] & 1) != 0) return true;
  RouteSuppliesOff();
  return false;
}

// A weak supply leaves nothing routed on the chip, whatever the model: the status
// read of the one-bit models has routed VPP and VCC off already; on the two-bit
// models VPP, then VCC, go off here, before the operation that asked stops.
bool CheckPowerGood() {
  if (ReadPowerStatus()) return true;
  if (ConnectedModel().powerStatus == PowerStatusForm::TwoBits) RouteSuppliesOff();
  Shell().LogLine("Power weakly! *电源供电不足！");
  Shell().ErrorFlag() = 1;
  return false;
}

void PowerDown() {
  SetVppVoltage(0);
  RouteVppToPin(0);
  SetVccVoltage(0);
  RouteVccToPin(0);
}

void ResetProgrammerOutputs() {
  RouteVccToPin(0);
  RouteClockToPin(0);
  RouteGndToPin(0);
  SetVppVoltage(0);
  SetBusMode(15);
}
