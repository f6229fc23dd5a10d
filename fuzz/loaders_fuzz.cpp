// libFuzzer target for the data-file readers: Intel HEX, Motorola S-records and
// binary files (with the byte split and the ".CDS" header), each with a load
// offset, a pre-fill and chip bounds taken from the input, followed by a redraw
// and an in-place edit of the hex view somewhere in the buffer.
//
// Input: byte 0 picks the reader and the pre-fill, byte 1 the byte split and the
// chip bounds, bytes 2..4 the load offset, bytes 5..7 the view start; the rest is
// the file. Every store must stay inside the code buffer (the sanitizers watch),
// and the readers' results must name buffer indices.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/buffer_view.h"
#include "app/data_file_loading.h"
#include "app/file_format.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/shell_globals.h"

namespace {

constexpr size_t kHeader = 8;

struct ChipBounds {
  int32_t codeLast;
  uint32_t dataStart;
  uint32_t dataLength;
  int32_t viewLast;
};

// Small and large chips, data areas inside and past the buffer, bogus values.
constexpr ChipBounds kChips[] = {
    {0x3F, 0, 0, 0x3F},
    {0xFFFF, 0, 0, 0xFFFF},
    {0x1FFF, 0x2100, 0x80, 0x217F},
    {0xFFFFFF, 0, 0, 0xFFFFFF},
    {0, 0, 0, 0},
    {0x7FFFFFFF, 0xFFFF00, 0x1000, 0x7FFFFFFF},
    {-5, 0x10000, 1, -5},
    {0x7FF, 0xFFFFFFF0u, 0x100, 0x7FF},
};

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  CreateForm(MainForm);
  CreateForm(FileFormat);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size <= kHeader) return 0;
  const int reader = data[0] & 3;
  FileFormat->RadioGroup3->SetItemIndex((data[0] >> 2) % 3);
  const int split = data[1] & 7;
  const ChipBounds& chip = kChips[(data[1] >> 3) & 7];
  codeLastAddress = chip.codeLast;
  deviceOut[DeviceOutDataStart] = chip.dataStart;
  deviceOut[DeviceOutDataLength] = chip.dataLength;
  viewLastAddress = chip.viewLast;
  MainForm->loadOffset = (data[2] << 16 | data[3] << 8 | data[4]) & 0xFFFFFF;
  const int32_t viewStart = static_cast<int32_t>(static_cast<uint32_t>(data[5]) << 24 | data[6] << 12 | data[7] << 4);

  std::FILE* stream = fmemopen(const_cast<uint8_t*>(data + kHeader), size - kHeader, "rb");
  if (!stream) return 0;
  switch (reader) {
    case 0:
      Check(ReadIntelHexStream(*MainForm, stream) >= 0);
      break;
    case 1:
      Check(ReadSRecordStream(*MainForm, stream) >= 0);
      break;
    case 2: {
      static constexpr int32_t kSplits[8][2] = {{0, 0}, {0, 0}, {1, 0}, {1, 1}, {3, 0}, {3, 1}, {3, 2}, {3, 3}};
      ReadBinaryStream(*MainForm, stream, kSplits[split][0], kSplits[split][1]);
      Check(MainForm->lastLoadedIndex >= MainForm->loadOffset - 1);
      break;
    }
    default:
      ReadBinaryStream(*MainForm, stream, 0, 0);
      DropCdsHeader(*MainForm);
      break;
  }
  std::fclose(stream);
  Check(MainForm->lastLoadedIndex >= -1 && MainForm->lastLoadedIndex < kCodeBufferSize);

  viewStartAddress = viewStart;
  deviceOut[DeviceOutBufferMode] = (data[0] & 0x80) ? BufferWords : BufferBytes;
  RedrawHexView(*MainForm);
  const int lines = MainForm->RichEdit1->LineCount();
  if (lines > 0) {
    MainForm->RichEdit1->SetCaret(data[6] % lines, 9 + data[7] % 60);
    char key = static_cast<char>(data[size - 1]);
    EditBufferDigit(*MainForm, key);
    int scrollKey = 0x21 + data[5] % 8;  // Page Up .. Down
    ScrollBufferView(*MainForm, scrollKey);
  }
  return 0;
}
