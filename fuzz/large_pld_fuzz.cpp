// libFuzzer target for the JEDEC text of the JTAG CPLDs: a text put into the
// JEDEC pane is packed into a row image, the same from the file's bytes as from
// the text a ".jed" load puts into the pane (every byte kept, in UTF-8); and a
// row image from the input is written as text and read back to the same bits.
//
// Input: byte 0 picks the step (bit 0: read a text; else write and read an
// image); bytes 1-2 the row count, bytes 3-4 the bits per row; the rest is the
// pane's text (lines split at line feeds) or the image. Every image byte the
// reader writes must be inside the 65535 bytes it owns (the sanitizers watch the
// image's end).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/forms.h"
#include "app/large_pld_file.h"
#include "app/main_form.h"
#include "fuzz/fuzz_support.h"
#include "platform/gbk.h"

namespace {

using fuzzsupport::Check;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Session::Get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Session::Get().NextInput();
  fuzzsupport::Input input(data, size);
  const bool readText = (input.Byte() & 1) != 0;
  const int32_t rows = static_cast<int32_t>(input.Bytes(2));
  const int32_t bits = static_cast<int32_t>(input.Bytes(2));
  ui::RichEdit* pane = MainForm->RichEdit4;
  // Exactly the bytes the reader owns, so that one more is a heap overflow.
  auto image = std::make_unique<uint8_t[]>(kLargePldImageSize);

  if (readText) {
    const std::string text = input.Rest();
    pane->SetLines(Lines(text));
    const int32_t lines = largePldFile.ReadLargeJedecFile(pane, image.get(), static_cast<int16_t>(rows));
    Check(lines >= 0 && lines <= pane->LineCount());
    const int32_t first = largePldFile.firstFuseLine;
    const int32_t blanks = largePldFile.blankCount;
    auto converted = std::make_unique<uint8_t[]>(kLargePldImageSize);
    pane->SetLines(Lines(platform::GbkToUtf8KeepingBytes(text)));
    Check(largePldFile.ReadLargeJedecFile(pane, converted.get(), static_cast<int16_t>(rows)) == lines);
    Check(lines == 0 || (largePldFile.firstFuseLine == first && largePldFile.blankCount == blanks));
    Check(std::memcmp(image.get(), converted.get(), kLargePldImageSize) == 0);
    return 0;
  }

  // A chip's image: rows of whole bytes inside the image and the staging area.
  const int32_t rowCount = 1 + rows % 64;
  const int32_t bitCount = 1 + bits % 512;
  const int32_t rowBytes = (bitCount + 7) / 8;
  std::vector<uint8_t> chip(static_cast<size_t>(rowCount * rowBytes), 0);
  const std::string bytes = input.Rest();
  std::memcpy(chip.data(), bytes.data(), std::min(bytes.size(), chip.size()));
  largePldFile.WriteLargeJedecFile(pane, chip.data(), bitCount, rowCount);
  Check(pane->LineCount() == bitCount + 2);
  Check(largePldFile.ReadLargeJedecFile(pane, image.get(), rowCount) == bitCount);
  for (int32_t r = 0; r < rowCount; ++r) {
    for (int32_t b = 0; b < bitCount; ++b) {
      const int expected = chip[r * rowBytes + b / 8] >> (b % 8) & 1;
      Check((image[r * rowBytes + b / 8] >> (b % 8) & 1) == expected);
    }
  }
  return 0;
}
