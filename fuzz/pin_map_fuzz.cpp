// libFuzzer target for the pin-map scripts of firmware '5' and up: a script
// parsed into the pin map and uploaded, a design name looked up in the script
// table, and the script's value and pin-number readers on their own.
//
// Input: byte 0 picks the firmware character; byte 1 the step (0: a script,
// 1: a design name, 2: a value and a pin number after a key of byte 2's
// length); the rest is the text. No list may run past the pin map (the
// sanitizers watch the record's end).
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "link/fpga/pin_map_scripts.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"

using fuzzsupport::Check;

namespace {

fuzzsupport::SteadyProgrammer programmer;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Session::Get();
  modelCode = ModelQel7720;
  SetBulkTransport(&programmer);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Session::Get().NextInput();
  fuzzsupport::Input input(data, size);
  std::memset(firmwareText, 0, sizeof firmwareText);
  firmwareText[0] = static_cast<char>('0' + input.Byte() % 8);
  const int step = input.Byte() % 3;
  const size_t keyLength = input.Byte() & 0x0F;
  commandLength = 0;
  switch (step) {
    case 0: {
      const std::string script = input.Rest();
      fuzzsupport::Guarded([&] { ApplyFpgaPinScript(script.c_str()); });
      break;
    }
    case 1: {
      const std::string name = input.Rest();
      fuzzsupport::Guarded([&] { LoadFpgaString(name); });
      break;
    }
    default: {
      const std::string key = input.Text(keyLength);
      const std::string script = input.Rest();
      const char* value = FindScriptValue(script.c_str(), key.c_str());
      if (value) {
        Check(value >= script.c_str() && value <= script.c_str() + script.size());
        const int32_t pin = ParsePinNumber(value);
        Check(pin >= -1 && pin <= 999);
      }
      break;
    }
  }
  commandLength = 0;
  return 0;
}
