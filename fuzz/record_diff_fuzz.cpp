// Differential libFuzzer target for the Intel HEX and S-record readers: what
// they store in the whole code buffer, what they say, lastLoadedIndex and their
// result must equal what the reference reader of the test tree makes of the
// same text (a refused text leaves the whole buffer as it was); and the stored
// bytes saved as Intel HEX must load back to the same bytes.
//
// Input: byte 0 picks the reader (bit 0) and the pre-fill (bits 1-2); byte 1
// the end of the chip's code area; bytes 2-4 the load offset; the rest is the
// text. A mirror of the buffer follows every load the reference describes, and
// the two are compared whole after each input.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app/data_file_loading.h"
#include "app/data_file_saving.h"
#include "app/file_format.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/shell_globals.h"
#include "fuzz/fuzz_support.h"
#include "support/reference_records.h"

namespace {

using fuzzsupport::Check;

constexpr int32_t kCodeEnds[4] = {0xFF, 0xFFFF, 0x3FFFF, 0xFFFFFF};
// The stored bytes saved and loaded back at most.
constexpr int64_t kRoundTripBytes = 192 * 1024;

std::vector<uint8_t>& Mirror() {
  static std::vector<uint8_t> mirror(kCodeBufferSize, 0);
  return mirror;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File StreamOf(const std::string& text) {
  File file(std::tmpfile());
  Check(file != nullptr);
  if (!text.empty()) Check(std::fwrite(text.data(), 1, text.size(), file.get()) == text.size());
  std::rewind(file.get());
  return file;
}

// Saves buffer bytes first..last as Intel HEX, clears them and loads the text
// back from the same buffer start: the bytes must come back, without a word.
void RoundTrip(int64_t first, int64_t last) {
  std::vector<uint8_t> saved(codeBuffer + first, codeBuffer + last + 1);
  File stream(std::tmpfile());
  Check(stream != nullptr);
  Check(WriteIntelHexStream(*MainForm, stream.get(), saved.data(), static_cast<int32_t>(saved.size() - 1)));
  std::rewind(stream.get());
  std::memset(codeBuffer + first, static_cast<uint8_t>(~saved[0]), saved.size());
  FileFormat->RadioGroup3->SetItemIndex(PreFillKeep);
  MainForm->loadOffset = static_cast<int32_t>(first);
  fuzzsupport::Session::Get().ui.ClearMessages();
  bool stored = false;
  Check(ReadIntelHexStream(*MainForm, stream.get(), &stored) == last);
  Check(stored && MainForm->lastLoadedIndex == last);
  Check(fuzzsupport::Session::Get().ui.MessageTexts().empty());
  Check(std::memcmp(codeBuffer + first, saved.data(), saved.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Session::Get();
  CreateForm(FileFormat);
  std::memset(codeBuffer, 0, kCodeBufferSize);
  Mirror();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Session& session = fuzzsupport::Session::Get();
  fuzzsupport::Input input(data, size);
  const uint8_t choices = input.Byte();
  codeLastAddress = kCodeEnds[input.Byte() & 3];
  const int32_t offset = static_cast<int32_t>(input.Bytes(3));
  const std::string text = input.Rest();
  const bool intel = (choices & 1) == 0;
  const int fill = std::min((choices >> 1) & 3, 2);

  FileFormat->RadioGroup3->SetItemIndex(fill);
  deviceOut[DeviceOutDataStart] = 0;
  deviceOut[DeviceOutDataLength] = 0;
  MainForm->loadOffset = offset;
  const int32_t before = MainForm->lastLoadedIndex;
  session.NextInput();

  const reference::RecordLoad expected =
      intel ? reference::ReadIntelHex(text, offset) : reference::ReadSRecords(text, offset);
  std::vector<uint8_t>& mirror = Mirror();
  if (expected.stored && fill != PreFillKeep && codeLastAddress >= offset) {
    std::memset(mirror.data() + offset, fill == PreFillZero ? 0x00 : 0xFF,
                static_cast<size_t>(codeLastAddress - offset + 1));
  }
  for (const auto& [index, value] : expected.bytes) mirror[static_cast<size_t>(index)] = value;

  File stream = StreamOf(text);
  bool stored = !expected.stored;
  const int32_t result =
      intel ? ReadIntelHexStream(*MainForm, stream.get(), &stored) : ReadSRecordStream(*MainForm, stream.get(), &stored);
  const int32_t last = expected.stored ? static_cast<int32_t>(expected.highest) : before;
  Check(stored == expected.stored);
  Check(MainForm->lastLoadedIndex == last);
  Check(result == (expected.tooBig ? 0 : last));
  Check(session.ui.MessageTexts() == expected.messages);
  Check(std::memcmp(codeBuffer, mirror.data(), mirror.size()) == 0);

  if (expected.stored) {
    const int64_t first = expected.bytes.begin()->first;
    RoundTrip(first, std::min<int64_t>(expected.highest, first + kRoundTripBytes - 1));
  }
  return 0;
}
