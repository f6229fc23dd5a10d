#pragma once
// The programmer's self-test. Its window `SelfWin` (a form of the shell that is
// never shown) holds it; every report goes to the main window's log through the
// shell hook.
//
// With an empty socket the test loads its own design and then checks, in order:
// the socket reads empty (1), the programmer reports a good state (2), VPP
// reaches its test pin (3), every ground-capable pin grounds and releases (4),
// the pull-ups pull up and let go (5), VCC reaches every VCC-capable pin (6),
// VPP reaches every VPP-capable pin and leaves it again (7), and the stored
// manufacturing data begins with "20" (8). The first step that fails records
// its code and the later steps do not run.
#include <cstdint>

#include "link/protocol/programmer_state.h"

// Failure codes of the self-test (0: none).
enum SelfTestFailure : int32_t {
  SelfTestPassed = 0,
  SelfTestVccPin = 2,          // a VCC-capable pin stays low with VCC routed to it
  SelfTestVppPin = 3,          // a VPP-capable pin does not follow VPP routing
  SelfTestPullUp = 5,          // a pin does not follow the pull-ups
  SelfTestGndIdle = 6,         // a ground-capable pin reads low with nothing routed
  SelfTestGndSwitch = 7,       // a ground-capable pin does not ground or release
  SelfTestSocketNotEmpty = 8,  // a pin reads high with the socket empty
  SelfTestStoredData = 9,      // the stored data does not begin with "20"
  SelfTestVppLevel = 10,       // the VPP test pin does not read high
  SelfTestState = 11,          // the programmer's state is not good
};

class ProgrammerSelfTest {
 public:
  // The whole test; reports go to the log.
  void RunSelfTest();
  // The programmer-state step alone (also used at start-up): 0 good, 11 bad.
  int32_t CheckProgrammerState();

  // Result of the last run: failure code and failing pin (0 when none).
  int32_t failureCode = 0;
  int32_t failurePin = 0;

 private:
  void ClearStepResult();
  void RecordFailure(int32_t code, int32_t pin);
  void CheckSocketEmpty();
  void CheckVppLevel();
  void CheckGroundPins();
  void CheckPullUps();
  void CheckVccPins();
  void CheckVppPins();
  void CheckStoredData();
};

// Socket pins of the self-test: the model's socket.
int32_t SelfTestPinCount(ModelCode model);

// The socket pins VCC, VPP or ground can be routed to on the connected model,
// each list ended by 0; element i of a list by the *At functions (0 past the end).
const uint8_t* GetVccPinList();
const uint8_t* GetVppPinList();
const uint8_t* GetGndPinList();
int32_t VccPinAt(int32_t index);
int32_t VppPinAt(int32_t index);
int32_t GndPinAt(int32_t index);

// Asks for one byte of the programmer's stored memory; it joins the next reply.
void RequestProgrammerMemoryByte(int32_t address);
