// libFuzzer target for the device line's parameters and the option words as the
// modules read them: a chip of the device lists is selected with its sub-type
// and keys ("len=", "fla=", "ee=", "pkg=", "vcc=" ...) taken from the input,
// mostly at their extremes, then option words (the choice words 128 to 131, the
// address window 64 to 66, the grid's words) are set as a project file can set
// them, and up to three operations run, their reads answered from the input.
//
// Input:
//   text     the chip, ended by '\n', as module_replies_fuzz reads it
//   4 bytes  the identification the chip is expected to give, as
//            module_replies_fuzz reads it
//   1 byte   the model and firmware (modulefuzz::ConnectModel)
//   1 byte   the answers to the first eight questions (bit set: Yes)
//   1 byte   the write budget (modulefuzz::WriteBudget)
//   1 byte   the sub-type: the line's own, or one at an extreme
//   1 byte   the count of keys (low three bits), then per key: its name (a
//            byte: one of the "xxx=" names the modules' sources hold, sorted;
//            bit 7 of the value's byte: written in hexadecimal) and its value
//            (Extreme)
//   1 byte   the count of option words (low three bits), then per word: its
//            index (a byte, modulo the record's size) and its value (Extreme)
//   3 bytes  the operation codes, as module_replies_fuzz reads them
//   rest     the replies (modulefuzz::ChipReplies)
//
// Beyond what every call checks (modulefuzz::CallModule): a chip whose module
// binds it shows a code area (and data area) inside the 16 MiB code buffer, as
// the buffer view and the file loaders take it from DeviceOut; a size key the
// buffer cannot hold refuses the chip instead.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/module_fuzz.h"
#include "modules/common/module_kit.h"

namespace {

using fuzzsupport::Check;

// A value at an extreme, picked by one byte: the edges of the 32-bit range and of
// the 16 MiB buffer, small values, or raw bytes of the input.
uint32_t Extreme(uint8_t choice, fuzzsupport::Input& input) {
  switch ((choice & 0x7F) % 13) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 3: return 0xFFFFFFFFu;
    case 4: return 0x7FFFFFFFu;
    case 5: return 0x80000000u;
    case 6: return 0x00FFFFFFu;
    case 7: return 0x01000000u;
    case 8: return 0x01000001u;
    case 9: return 0x10000u;
    case 10: return input.Byte();
    case 11: return input.Bytes(2);
    default: return input.Bytes(4);
  }
}

// The sub-type as the line writes it: its own most of the time, else an edge.
std::string SubType(const std::string& own, uint8_t choice) {
  switch (choice % 8) {
    case 4: return "0";
    case 5: return own.size() < 9 ? std::to_string(std::stol("0" + own) + 1) : own;
    case 6: return "4095";
    case 7: return "2147483647";
    default: return own;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  modulefuzz::Prepare();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::string> keys = modulefuzz::ModuleLiterals("=", 4);
  fuzzsupport::Input input(data, size);
  const modulefuzz::Head head = modulefuzz::ReadHead(input);
  const modulefuzz::Chip& chip = *head.chip;

  // keyword, sub-type, the input's keys, then the rest of the chip's line: the
  // input's keys come first, so they are the ones a module finds.
  const size_t blank = chip.line.find(' ');
  const size_t restAt = chip.line.find_first_not_of("0123456789", blank + 1);
  const std::string ownSubType = chip.line.substr(blank + 1, restAt - blank - 1);
  std::string line = chip.line.substr(0, blank) + " " + SubType(ownSubType, input.Byte());
  const int keyCount = input.Byte() % 8;
  for (int i = 0; i < keyCount; ++i) {
    const std::string& key = keys[input.Byte() % keys.size()];
    const uint8_t form = input.Byte();
    const uint32_t value = Extreme(form, input);
    char text[24];
    if (form & 0x80) {
      std::snprintf(text, sizeof text, "0x%X", value);
    } else {
      std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(value));
    }
    line += " " + key + text;
  }
  if (restAt != std::string::npos) line += chip.line.substr(restAt);
  struct Word {
    int index;
    uint32_t value;
  };
  std::vector<Word> words(input.Byte() % 8);
  for (Word& word : words) {
    word.index = input.Byte() % kOptionRecordWords;
    word.value = Extreme(input.Byte(), input);
  }
  uint8_t codes[3];
  for (uint8_t& code : codes) code = input.Byte();

  modulefuzz::RunChip(head, line, codes, input, [&](const RegisteredModule& module) {
    if (module.bound() && deviceOut[DeviceOutBufferMode] == BufferBytes) {
      const uint32_t lastCode = deviceOut[DeviceOutLastCodeIndex];  // 0xFFFFFFFF (-1): no code area
      Check(lastCode < static_cast<uint32_t>(kCodeBufferSize) || lastCode == 0xFFFFFFFFu);
      Check(BufferWindowFits(deviceOut[DeviceOutDataStart], deviceOut[DeviceOutDataLength]));
    }
    for (const Word& word : words) optionRecord[word.index] = word.value;
  });
  return 0;
}
