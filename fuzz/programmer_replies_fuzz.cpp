// libFuzzer target for what the programmer sends back over USB: the
// identification block and the information block of the connection, the power
// status, and the read batches of a chip's Read (an AT89C51 on its 40-pin
// design), every reply taken from the input, whole or cut short.
//
// Input: the replies, each a control byte (bit 7 set: a short reply of the low
// six bits' count) and the reply's bytes. A short reply where the program needs
// a whole one ends the program through its exit hook; anything else must keep
// every store inside the program's buffers (the sanitizers watch).
#include <cstdint>
#include <cstring>
#include <string>

#include "app/dispatcher.h"
#include "app/disp_run.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/shell_globals.h"
#include "fuzz/fuzz_support.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/identification.h"
#include "link/protocol/programmer_state.h"
#include "link/protocol/supplies.h"
#include "link/usb/bulk_transport.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Session& session = fuzzsupport::Session::Get();
  // The designs the AT89C51 module loads, in the folder of firmware 3.
  for (const char* name : {"qel6620.bit", "qel6620at51plcc44.bit", "p51dip40.bit", "p51plcc44.bit"}) {
    session.Write(std::string("BLib4/") + name, std::string("head\xFF", 5) + name);
  }
  CreateForm(DispRun1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Session& session = fuzzsupport::Session::Get();
  fuzzsupport::Input input(data, size);
  fuzzsupport::ReplyTransport programmer(input);
  SetBulkTransport(&programmer);
  session.NextInput();
  commandLength = 0;

  // The connection: identification, information, outputs made safe.
  modelCode = ModelNone;
  bool connected = false;
  fuzzsupport::Guarded([&] { connected = ConnectProgrammer(); });
  Check(!connected || modelCode.load() != ModelNone);
  Check(programmerId[sizeof programmerId - 1] == '\0');
  if (connected) fuzzsupport::Guarded([] { CheckPowerGood(); });

  // A chip's Read, its batches answered by the input.
  modelCode = ModelQel7720;
  std::memset(firmwareText, 0, sizeof firmwareText);
  std::memcpy(firmwareText, "3.10", 4);
  loadedBitstreamPath = "no_part";
  deviceName = "AT89C51";
  deviceLine = "P89C51 1";
  fuzzsupport::Guarded([] {
    if (DispatchDevice(deviceLine) == 1 && moduleEntry) moduleEntry(OpRead, codeBuffer, optionRecord, nullptr);
  });

  SetBulkTransport(nullptr);
  commandLength = 0;
  return 0;
}
