// libFuzzer target for the chip keys file ("chipkeys.txt"): its text parsed, a
// key looked up by keyword and length, and the key read from the working folder.
//
// Input: the key length asked for (low 4 bits of byte 0), the keyword's length
// (low 4 bits of byte 1), the keyword, then the file. Every line parsed has a
// keyword without blanks and at least one key byte; the key found is the first
// line of that keyword with that many bytes; reading the file gives the same key,
// and the file grown past its size bound gives none.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "modules/common/chip_keys.h"
#include "modules/common/module_services.h"

using fuzzsupport::Check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Session::Get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Session& session = fuzzsupport::Session::Get();
  fuzzsupport::Input input(data, size);
  const size_t length = input.Byte() & 15;
  const std::string keyword = input.Text(input.Byte() & 15);
  const std::string text = input.Rest();

  const ChipKeyLine* first = nullptr;
  const std::vector<ChipKeyLine> lines = ParseChipKeys(text);
  for (const ChipKeyLine& line : lines) {
    Check(!line.keyword.empty() && !line.key.empty());
    Check(line.keyword.find_first_of(" \t\n#") == std::string::npos);
    if (first == nullptr && line.keyword == keyword && line.key.size() == length) first = &line;
  }
  const std::optional<std::vector<uint8_t>> key = FindChipKey(text, keyword, length);
  Check(key.has_value() == (first != nullptr));
  if (key) Check(*key == first->key);
  session.Write(kChipKeysFileName, text);
  Check(ReadChipKey(keyword, length) == key);
  // The same file grown past the bound holds no key, and a module is told why.
  if (text.size() <= kLargestChipKeysFile) {
    session.Write(kChipKeysFileName, text + std::string(kLargestChipKeysFile + 1 - text.size(), '\n'));
    Check(!ReadChipKey(keyword, length).has_value());
    session.NextInput();
    std::vector<uint8_t> found(length);
    Check(!LoadChipKey(keyword, found));
    Check(session.ui.Messages().size() == 1 && session.ui.Messages()[0].request.text == PickLanguageText(OversizedChipKeysText()));
  }
  return 0;
}
