// libFuzzer target for the modules' reading of what the programmer sends back:
// a chip of the device lists is selected as the device dialog does (its module
// loads its design and binds it), then up to three operations run on it, and
// every read of the binding and the operations (design answers, power status,
// identification, read batches, status polls) is answered from the input.
//
// Input:
//   text     the chip as data/devices.master writes its row, "NAME,DEVICE
//            LINE" ("AT89C51,P89C51 1 #1E 51"), ended by '\n'; a text of no
//            chip selects the one beside it in the texts' byte order
//            (modulefuzz::ChipNamed), so a changed text stays near its chip
//   4 bytes  the identification the chip is expected to give, as expectedId
//            holds it (the line's '#' bytes, "#1E 51" as 1E 51 00 00; byte 0 =
//            0: no check); it stands in for the line's, so that any chip's
//            identification check can be reached, and refused
//   1 byte   the model among those whose lists hold the chip (low four bits)
//            and the firmware (next two bits, modulefuzz::kFirmware)
//   1 byte   the answers to the first eight questions (bit set: Yes)
//   1 byte   the write budget (modulefuzz::WriteBudget)
//   3 bytes  the operation codes (0: none): a code the module handles or
//            OpInit as it stands, any other byte one of the codes it handles
//   rest     the replies (modulefuzz::ChipReplies)
//
// What must hold is checked after every call (modulefuzz::CallModule): the
// error flag 0 or 1, the command buffer within its size, nothing sent for a
// refused chip, no supply left routed by a call that failed; the sanitizers watch
// every store into the code buffer and the option record, both global arrays.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "fuzz/module_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  modulefuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Input input(data, size);
  const modulefuzz::Head head = modulefuzz::ReadHead(input);
  uint8_t codes[3];
  for (uint8_t& code : codes) code = input.Byte();
  modulefuzz::RunChip(head, head.chip->line, codes, input, [](const RegisteredModule&) {});
  return 0;
}
