#pragma once
// A module entry for tests whose behaviour is scripted: what it describes on
// OpDescribe (DeviceOut words and script lines) and what each operation code does
// to errorFlag, errorAddress and errorData. It records every call.
//
//   FakeModule module;
//   module.script = {"$Fonc:", "21 Erase", "$end"};
//   module.Fail(OpBlank, 0x123, 0x5A);
//   module.Bind();                          // binds and applies it like a dispatch
//   ... code under test ...
//   EXPECT_EQ(module.OperationCodes(), (std::vector<int32_t>{21, 22}));
//
// A code neither made to succeed nor to fail leaves errorFlag as it finds it, as
// many real module operations do on their good path.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/shell_types.h"

namespace qeltest {

class FakeModule {
 public:
  FakeModule();  // becomes the fake that Entry serves
  ~FakeModule();
  FakeModule(const FakeModule&) = delete;
  FakeModule& operator=(const FakeModule&) = delete;

  static int32_t Entry(int32_t code, uint8_t* buffer, uint32_t* record, ScriptLines* script);

  // moduleEntry = Entry, selectedSubType = 1, then the main window's binding.
  void Bind();

  // ---- what it describes on OpInit and OpDescribe
  uint32_t deviceOutWords[kDeviceOutWords] = {0xFFFF, 0, 0, BufferBytes, 0, 0, 0, 0};
  ScriptLines script = {"$Fonc:", "$end"};

  // ---- what operations do
  struct Outcome {
    int32_t flag;
    int32_t address;
    int32_t data;
  };
  void Succeed(int32_t code);  // errorFlag = 0
  void Fail(int32_t code, int32_t address = 0, int32_t data = 0);
  std::map<int32_t, Outcome> outcomes;
  // Runs after the outcome of every call (set-up codes included).
  std::function<void(int32_t code)> onCall;

  // ---- what it received
  struct Call {
    int32_t code;
    int32_t errorFlagOnEntry;
    const uint32_t* record;
    bool withScript;
  };
  std::vector<Call> calls;
  // Codes of all calls, or of the operations only (20 and up).
  std::vector<int32_t> Codes() const;
  std::vector<int32_t> OperationCodes() const;
  void ClearCalls() { calls.clear(); }
};

}  // namespace qeltest
