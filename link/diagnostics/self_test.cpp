/*
 * Proves the programmer's hardware by routing a supply to socket pins and reading their levels
 * back. RunSelfTest loads the test design and then runs the steps in a fixed order, a later one
 * only while failureCode is still 0. The steps share failureCode, failurePin and the shell's error
 * flag, which each step clears on entry, so the result is that of the last step run. The pin lists
 * come from the connected model's row and end at a 0 entry.
 */
#include "link/diagnostics/self_test.h"

#include "link/fpga/bitstream.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_models.h"
#include "link/protocol/supplies.h"
#include "link/shell_hook.h"
#include "platform/beep.h"

namespace {

constexpr int32_t kMaxListedPins = 48;

// Stored manufacturing data: it begins with the year it was written.
constexpr int32_t kStoredDataBytes = 64;

ModelCode Model() { return modelCode.load(std::memory_order_relaxed); }

// Walks from the start instead of indexing directly, so an index past the 0 entry does not read
// beyond the list. With {10, 20, 0}, index 1 gives 20, while index 5 meets the 0 at position 2 and
// gives 0.
int32_t PinAt(const uint8_t* list, int32_t index) {
  if (index < 0) return 0;
  for (int32_t i = 0; i < index; ++i) {
    if (list[i] == 0) return 0;
  }
  return list[index];
}

bool ReadsHigh(int32_t pin) { return ReadPinLevel(pin) != 0; }

}  // namespace

// ---------------------------------------------------------------- pin lists

int32_t SelfTestPinCount(ModelCode model) { return ModelRow(model).socketPins; }

const uint8_t* GetVccPinList() { return ConnectedModel().vccPins; }
const uint8_t* GetVppPinList() { return ConnectedModel().vppPins; }
const uint8_t* GetGndPinList() { return ConnectedModel().gndPins; }

int32_t VccPinAt(int32_t index) { return PinAt(GetVccPinList(), index); }
int32_t VppPinAt(int32_t index) { return PinAt(GetVppPinList(), index); }
int32_t GndPinAt(int32_t index) { return PinAt(GetGndPinList(), index); }

// Only queues the request, so the caller must flush. The address goes out high byte first, 0x1234
// as 0x12 and 0x34, and bits above the lower sixteen are lost.
void RequestProgrammerMemoryByte(int32_t address) {
  PutCommandTriple(CmdReadMemoryByte, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address & 0xFF));
}

// ---------------------------------------------------------------- the test

void ProgrammerSelfTest::ClearStepResult() {
  Shell().ErrorFlag() = 0;
  failureCode = 0;
  failurePin = 0;
}

// Adds to the error flag but overwrites code and pin, so a step that goes on after a failure ends
// with its last failing pin.
void ProgrammerSelfTest::RecordFailure(int32_t code, int32_t pin) {
  ++Shell().ErrorFlag();
  failureCode = code;
  failurePin = pin;
}

void ProgrammerSelfTest::RunSelfTest() {
  if (Model() <= ModelQel417) {
    Shell().ShowTextMessage("This modal not suport back-check!*这个型号的编程器没有自检功能！");
    return;
  }
  Shell().LogLine("Check-up programmer... *正在自检...");
  Shell().LogLine("Note:Remove any thing on programmer! *提醒:   要保持空的插座!");

  // The newer load path skips a file whose path equals loadedBitstreamPath; resetting it first
  // forces the test design to be sent.
  loadedBitstreamPath = "no_part";
  LoadFpgaBitstream("testpin.bit");
  SetPinDriversEnabled(true);
  ClearStepResult();

  SetVppVoltage(12000);
  RouteVppToPin(0);
  RouteVccToPin(0);
  SetVppVoltage(0);
  RouteGndToPin(0);
  SetVccVoltage(4400);
  PutCommandByte(CmdWaitLong);

  CheckSocketEmpty();
  Shell().ShowProgressWindow(0);
  // Each step clears failureCode on entry, so without these guards a later passing step would
  // erase an earlier failure and the run would report success.
  if (failureCode == 0) CheckProgrammerState();
  if (failureCode == 0) CheckVppLevel();
  if (failureCode == 0) CheckGroundPins();
  if (failureCode == 0) CheckPullUps();
  if (failureCode == 0) CheckVccPins();
  if (failureCode == 0) CheckVppPins();
  if (failureCode == 0) CheckStoredData();

  Shell().HideProgressWindow();
  SetPullUps(true);
  // The FPGA now holds the test design, not a chip's.
  loadedBitstreamPath = "no_part";

  if (failureCode != 0) {
    platform::MessageBeep(platform::kBeepHand);
    Shell().LogLine("The programmer has a problem! *编程器有故障！");
    Shell().LogLine("Note:Remove any thing on programmer! *提醒:   要保持空的插座!");
  } else {
    platform::MessageBeep(platform::kBeepDefault);
    Shell().LogLine("The programmer all right *自检完成,编程器硬件正常");
  }
}

// Step 1: with the socket empty only pin 20, which is fed, may read high.
void ProgrammerSelfTest::CheckSocketEmpty() {
  ClearStepResult();
  Shell().TraceText("1. Testting Place...");
  const ModelCode model = Model();
  SetPinDriversEnabled(true);
  SetPullUps(false);
  FlushCommands();
  RouteGndToPin(0);
  SetVppVoltage(5000);
  // Pin 20 gets its feed from VPP on models below ModelQel7710 and from VCC from there up; the
  // loop below leaves it out for that reason.
  if (model < ModelQel7710) {
    SetVppVoltage(5000);
    RouteVppToPin(20);
  } else {
    SetVccVoltage(3300);
    RouteVccToPin(20);
  }
  const int32_t pinCount = SelfTestPinCount(model);
  const bool skipPin40 = FirmwareCharacter() == '5';
  // Goes through the whole socket without stopping, so the log names every tested pin that reads
  // high. If pins 3 and 7 do, both are logged and failurePin ends as 7.
  for (int32_t pin = 1; pin <= pinCount; ++pin) {
    if (pin == 20 || (pin == 40 && skipPin40)) continue;
    if (ReadsHigh(pin)) {
      RecordFailure(SelfTestSocketNotEmpty, pin);
      Shell().LogBadPin(pin);
    }
  }
  RouteVppToPin(0);
  RouteVccToPin(0);
  SetPullUps(true);
  SetPinDriversEnabled(false);
}

// Step 2, also run alone at start-up.
int32_t ProgrammerSelfTest::CheckProgrammerState() {
  ClearStepResult();
  const ModelCode model = Model();
  const char firmware = FirmwareCharacter();
  if (model <= ModelQel417) return SelfTestPassed;
  if (ModelRow(model).stateCheckBelowFirmware5Only && firmware >= '5') return SelfTestPassed;

  SendSetting(SettingProgrammerState, 0);
  FlushCommands();
  const uint8_t state = ReadReply64(replyBuffer);
  bool good;
  // The accepted answer depends on the firmware: from '3' up only '4' is good, while below that
  // 'l' is good and, from ModelQel7710 on, '3' as well.
  if (firmware >= '3') {
    good = state == '4';
  } else {
    good = state == 'l' || (model >= ModelQel7710 && state == '3');
  }
  if (good) return SelfTestPassed;
  RecordFailure(SelfTestState, 0);
  return SelfTestState;
}

// Step 3: 12 V on the VPP test pin 40 (the newer models have no such pin).
void ProgrammerSelfTest::CheckVppLevel() {
  ClearStepResult();
  // Leaving after the clear counts as a pass, so the run goes on to step 4.
  if (Model() >= ModelQel7710) return;
  Shell().TraceText("3. Testting Vpp val...");
  SetVppVoltage(10000);
  SetPullUps(false);
  SetVppTestPin(40);
  if (!ReadsHigh(40)) RecordFailure(SelfTestVppLevel, 0);
  SetVppTestPin(0);
}

// Step 4: every ground-capable pin idles high with the pull-ups, goes low when
// grounded and comes back when released.
void ProgrammerSelfTest::CheckGroundPins() {
  ClearStepResult();
  Shell().TraceText("4. Testting GND...");
  SetPinDriversEnabled(true);
  SetPullUps(true);
  FlushCommands();
  RouteGndToPin(0);
  // This pass logs every low pin before giving up. The grounding pass below needs pins that idle
  // high, or a low reading would prove nothing about the ground switch.
  for (int32_t i = 0; i < kMaxListedPins && GndPinAt(i) != 0; ++i) {
    const int32_t pin = GndPinAt(i);
    if (!ReadsHigh(pin)) {
      RecordFailure(SelfTestGndIdle, pin);
      Shell().LogBadPin(pin);
    }
  }
  if (Shell().ErrorFlag() != 0) return;

  const int32_t pinCount = SelfTestPinCount(Model());
  for (int32_t i = 0; i < pinCount && GndPinAt(i) != 0; ++i) {
    const int32_t pin = GndPinAt(i);
    RouteGndToPin(pin);
    if (ReadsHigh(pin)) {
      RecordFailure(SelfTestGndSwitch, pin);
      Shell().LogBadPin(pin);
      return;
    }
    RouteGndToPin(0);
    if (!ReadsHigh(pin)) {
      RecordFailure(SelfTestGndSwitch, pin);
      Shell().LogBadPin(pin);
      return;
    }
  }
}

// Step 5: the pull-ups lift every pin and let every pin fall (firmware up to '4').
void ProgrammerSelfTest::CheckPullUps() {
  ClearStepResult();
  if (FirmwareCharacter() > '4') return;
  Shell().TraceText("5. Testting RP10k...");
  SetVccVoltage(0);
  RouteGndToPin(0);
  RouteVccToPin(0);
  RouteVppToPin(0);
  SetPinDriversEnabled(true);
  SetPullUps(true);
  const int32_t pinCount = SelfTestPinCount(Model());
  for (int32_t pin = 1; pin <= pinCount; ++pin) {
    if (!ReadsHigh(pin)) {
      RecordFailure(SelfTestPullUp, pin);
      Shell().LogBadPin(pin);
      return;
    }
  }
  SetPullUps(false);
  for (int32_t pin = 1; pin <= pinCount; ++pin) {
    if (ReadsHigh(pin)) {
      RecordFailure(SelfTestPullUp, pin);
      Shell().LogBadPin(pin);
      return;
    }
  }
}

// Step 6: VCC reaches every VCC-capable pin.
void ProgrammerSelfTest::CheckVccPins() {
  ClearStepResult();
  Shell().TraceText("6. Testting VCC...");
  RouteGndToPin(0);
  SetVccVoltage(3300);
  SetPinDriversEnabled(true);
  SetPullUps(false);
  FlushCommands();
  for (int32_t i = 0; i < kMaxListedPins && VccPinAt(i) != 0; ++i) {
    const int32_t pin = VccPinAt(i);
    RouteVccToPin(pin);
    // With the pull-ups off, a high level cannot come from them; the wait queued next gives the
    // pin 1 ms before it is read.
    SetPullUps(false);
    PutCommandByte(CmdWait1ms);
    FlushCommands();
    if (!ReadsHigh(pin)) {
      RecordFailure(SelfTestVccPin, pin);
      Shell().LogBadPin(pin);
      return;
    }
    RouteVccToPin(0);
  }
}

// Step 7: VPP reaches every VPP-capable pin and leaves it again.
void ProgrammerSelfTest::CheckVppPins() {
  ClearStepResult();
  Shell().TraceText("7. Testting VPP...");
  RouteGndToPin(0);
  SetPinDriversEnabled(true);
  SetPullUps(false);
  FlushCommands();
  // Sets no VPP level of its own: the last one set is 10000 from step 3 below ModelQel7710 and
  // 5000 from step 1 on the other models. Unlike the VCC step it goes on after a failure, so every
  // failing pin is logged.
  for (int32_t i = 0; i < kMaxListedPins && VppPinAt(i) != 0; ++i) {
    const int32_t pin = VppPinAt(i);
    RouteVppToPin(pin);
    PutCommandByte(CmdWait1ms);
    FlushCommands();
    if (!ReadsHigh(pin)) {
      RecordFailure(SelfTestVppPin, pin);
      Shell().LogBadPin(pin);
    }
    RouteVppToPin(0);
    PutCommandByte(CmdWait1ms);
    FlushCommands();
    if (ReadsHigh(pin)) {
      RecordFailure(SelfTestVppPin, pin);
      Shell().LogBadPin(pin);
    }
  }
  RouteVppToPin(0);
}

// Step 8: the stored manufacturing data (firmware up to '2').
void ProgrammerSelfTest::CheckStoredData() {
  ClearStepResult();
  if (FirmwareCharacter() > '2') return;
  Shell().TraceText("8. Testting date...");
  const int32_t base = ConnectedModel().storedDataAddress;
  // Each request adds one byte, so the 64 of them fill the single 64-byte reply read after the
  // loop.
  for (int32_t i = 0; i < kStoredDataBytes; ++i) {
    RequestProgrammerMemoryByte(base + i);
    FlushCommands();
  }
  FlushCommands();
  ReadReply64(replyBuffer);
  if (replyBuffer[0] != '2' || replyBuffer[1] != '0') RecordFailure(SelfTestStoredData, 0);
}
