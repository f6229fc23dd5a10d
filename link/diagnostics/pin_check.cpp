/*
 * Decides whether a chip operation may start, testing socket contacts first where the model, shell
 * settings and pin mask call for it. The entry check rejects a missing chip or programmer, then
 * loops over a contact test that puts a supply on the ground pin and reads six contact bytes into
 * the shared reply buffer. Those bytes become one word, compared with the caller's mask to fill
 * the bad-pin list. The result is 0 to stop, 1 to go on, or 2 when the user's answer to the
 * bad-pin question was 2.
 */
#include "link/diagnostics/pin_check.h"

#include <algorithm>

#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_models.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "link/shell_hook.h"
#include "platform/beep.h"
#include "platform/exit.h"
#include "platform/state_reset.h"

// Pin numbers in ascending order, ended by a 0; entries past that 0 may be left from an earlier
// test. With all 48 pins bad the list needs 49 entries.
int32_t badPinList[kBadPinListSize];
int32_t badPinCount = 0;
int32_t noChipPlaced = 0;
// Set by PreparePinTest and read back by FinishPinTest, so the two must run as a pair.
int32_t savedVppLevel = 0;

namespace {

const bool registered = platform::RegisterStateReset("pin check", [] {
  std::fill_n(badPinList, kBadPinListSize, 0);
  badPinCount = 0;
  noChipPlaced = 0;
  savedVppLevel = 0;
});

// Ground codes: pins 11 and 30 together, and pin 13 alone with its own routing.
constexpr int32_t kGroundCode100 = 100;
constexpr int32_t kGroundCode101 = 101;
constexpr int kContactPins = 48;
constexpr const char* kNoChipSelected = "No chip selected! *还没有选择器件！";

ModelCode Model() { return modelCode.load(); }

void ReadContactBytes() {
  std::fill_n(replyBuffer, 9, uint8_t{0});
  for (uint8_t reg = RegContactBits; reg < RegContactBits + 6; ++reg) PutCommandPair(CmdReadRegister, reg);
  ReadReply64(replyBuffer);
}

// Byte 0 holds pins 1 to 8, lowest bit first, so pin n is bit n - 1: pin 11 is bit 10, which is
// bit 2 of byte 1.
uint64_t ContactWord() {
  uint64_t word = 0;
  for (int k = 0; k < 6; ++k) word |= static_cast<uint64_t>(replyBuffer[k]) << (8 * k);
  return word;
}

void WarningBeep() { platform::MessageBeep(platform::kBeepHand); }

// One contact test: fills badPinList, badPinCount and noChipPlaced.
void TestContacts(int32_t groundPin, uint64_t mask) {
  if (Model() >= ModelQel7720) {
    RunPinTestNew(groundPin);
  } else {
    RunPinTestClassic(groundPin);
  }
  // Runs whatever the contacts showed, so a passed test leaves ground on its pin; a repeated test
  // first takes it off again.
  RouteGndToPin(groundPin);
  PutCommandByte(CmdWait10ms);
  FlushCommands();

  const uint64_t contact = ContactWord();
  badPinCount = 0;
  for (int pin = 1; pin <= kContactPins; ++pin) {
    const uint64_t bit = uint64_t{1} << (pin - 1);
    if ((mask & bit) && !(contact & bit)) badPinList[badPinCount++] = pin;
  }
  badPinList[badPinCount] = 0;
  // The range test keeps codes 100 and 101 out of the shift, which would be undefined for them;
  // they exclude no pin.
  const uint64_t groundBit = (groundPin >= 1 && groundPin <= 63) ? uint64_t{1} << (groundPin - 1) : 0;
  // Contact at the ground pin alone does not count as a chip. With mask 0b111, ground pin 1 and
  // contact 0b001, pins 2 and 3 are bad and this becomes 1.
  noChipPlaced = (mask & contact & ~groundBit) == 0 ? 1 : 0;
}

}  // namespace

int32_t CheckBeforeOperation(int32_t groundPin, uint64_t mask) {
  ShellHook& shell = Shell();
  // A chip is selected when a module is bound.
  if (!shell.ChipSelected()) {
    shell.ShowTextMessage(kNoChipSelected);
    return 0;
  }
  const ModelCode model = Model();
  if (model <= ModelNone) {
    WarningBeep();
    shell.ShowTextMessage("Can't running without programmer model! *脱机不能运行!");
    if (model == ModelDetached) platform::ExitProgram(1);
    return 0;
  }
  if (loadedBitstreamPath == "no_part" && FirmwareCharacter() < '5' && model > ModelQel417) {
    WarningBeep();
    shell.ShowTextMessage(kNoChipSelected);
    return 0;
  }
  if (model <= ModelQel417) return 1;
  // Auto mode tests even when the pin check is switched off.
  if (!shell.AutoMode() && !shell.PinCheckEnabled()) return 1;
  if (mask == 0) return 1;

  for (;;) {
    TestContacts(groundPin, mask);
    if (badPinCount == 0) {
      shell.ErrorFlag() = 0;
      return 1;
    }
    // Auto mode fails without a beep or a question, leaving the error flag to tell the caller.
    if (shell.AutoMode()) {
      shell.ErrorFlag() = 1;
      return 0;
    }
    WarningBeep();
    if (noChipPlaced) {
      shell.ShowTextMessage("No any chip placed! *没有安放器件！\n");
      shell.ShowPlacementTab();
      shell.ErrorFlag() = 1;
      return 0;
    }
    const int32_t answer = shell.AskAboutBadPins(badPinList);
    // Answer 3 measures again from the start; answer 2 leaves the error flag as it was.
    if (answer == 3) continue;
    if (answer == 2) return 2;
    shell.ErrorFlag() = 1;
    return 0;
  }
}

void RunPinTestClassic(int32_t groundPin) {
  RouteGndToPin(0);
  RouteVppToPin(0);
  RouteVccToPin(0);
  PutCommandByte(CmdWait10ms);
  PreparePinTest();
  switch (groundPin) {
    case kGroundCode100:
      RouteVppToPin(30);
      RouteVccToPin(11);
      break;
    case kGroundCode101:
      RouteVccToPin(13);
      break;
    case 1:
    case 10:
    case 14:
    case 15:
    case 20:
    case 31:
      RouteVppToPin(groundPin);
      break;
    default:
      RouteVccToPin(groundPin);
      break;
  }
  PutCommandByte(CmdWait10ms);
  PutCommandByte(CmdWait10ms);
  // Must come before the supplies are routed away, since the contacts are read while the ground
  // pin is driven.
  ReadContactBytes();
  RouteVppToPin(0);
  RouteVccToPin(0);
  FinishPinTest();
}

void RunPinTestNew(int32_t groundPin) {
  RouteGndToPin(0);
  RouteVppToPin(0);
  RouteVccToPin(0);
  PutCommandByte(CmdWait10ms);
  SetPinDriversEnabled(true);
  FlushCommands();
  SetPullUps(false);
  switch (groundPin) {
    case kGroundCode100:
      RouteVccToPin(30);
      RouteVccToPin(0x80 | 11);
      break;
    case kGroundCode101:
      RouteVccToPin(13);
      break;
    default:
      RouteVccToPin(groundPin);
      break;
  }
  FlushCommands();
  PutCommandByte(CmdWait10ms);
  ReadContactBytes();
  RouteVccToPin(0);
  SendSetting(SettingPullUps, 1);
  FlushCommands();
  SetPinDriversEnabled(false);
  FlushCommands();
}

void PreparePinTest() {
  // Taken before the 5000 setting below, so that the earlier level can be put back.
  savedVppLevel = vppLevel;
  SetPinDriversEnabled(true);
  FlushCommands();
  const ModelCode model = Model();
  if (ModelRow(model).pullUpsByRegister) {
    WriteBoardRegister(RegPullUpControl, 12);
    FlushCommands();
    return;
  }
  SetPullUps(false);
  if (model < ModelQel7720) {
    SetVppVoltage(5000);
    // Twenty waits of 10 ms give the new voltage 200 ms.
    for (int i = 0; i < 20; ++i) PutCommandByte(CmdWait10ms);
  } else {
    FlushCommands();
  }
}

void FinishPinTest() {
  const ModelCode model = Model();
  if (ModelRow(model).pullUpsByRegister) {
    WriteBoardRegister(RegPullUpControl, 0);
    FlushCommands();
    SetPinDriversEnabled(false);
    return;
  }
  SendSetting(SettingPullUps, 1);
  FlushCommands();
  SetPinDriversEnabled(false);
  if (model < ModelQel7720) {
    SetVppVoltage(savedVppLevel);
  } else {
    FlushCommands();
  }
}
