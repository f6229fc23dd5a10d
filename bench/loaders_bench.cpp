// Loading a 16 MiB Intel HEX file into the code buffer, beside srec_cat's
// conversion of the same file to binary in the same run, and scrolling the hex
// view across the 16 MiB. The program fails when our load is slower than
// srec_cat or a scroll step takes a millisecond or more.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/buffer_view.h"
#include "app/data_file_loading.h"
#include "app/file_format.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/shell_globals.h"
#include "platform/process.h"

namespace {

constexpr int64_t kImageSize = 16 * 1024 * 1024;
constexpr int kRecordBytes = 32;

std::string folder;
std::string hexPath;
double oursSeconds = -1;
double srecCatSeconds = -1;
double scrollSeconds = -1;

void AppendByte(std::string& text, unsigned value, unsigned& sum) {
  static const char digits[] = "0123456789ABCDEF";
  text += digits[(value >> 4) & 0xF];
  text += digits[value & 0xF];
  sum += value;
}

// 16 MiB of pseudo-random data in records of 32 bytes, a type-04 record at
// every 64 KiB, and the end record.
void WriteSixteenMebibyteHex() {
  char pattern[] = "/tmp/qel-loaders-bench-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  folder = pattern;
  hexPath = folder + "/image.hex";
  std::FILE* file = std::fopen(hexPath.c_str(), "wb");
  if (!file) std::abort();
  uint32_t seed = 12345;
  std::string line;
  for (int64_t address = 0; address < kImageSize; address += kRecordBytes) {
    line.clear();
    unsigned sum = 0;
    if ((address & 0xFFFF) == 0) {
      line += ":02000004";
      sum = 2 + 4;
      AppendByte(line, static_cast<unsigned>(address >> 24), sum);
      AppendByte(line, static_cast<unsigned>(address >> 16), sum);
      unsigned ignored = 0;
      AppendByte(line, (0x100 - (sum & 0xFF)) & 0xFF, ignored);
      line += "\r\n";
      sum = 0;
    }
    line += ':';
    AppendByte(line, kRecordBytes, sum);
    AppendByte(line, static_cast<unsigned>(address >> 8), sum);
    AppendByte(line, static_cast<unsigned>(address), sum);
    AppendByte(line, 0, sum);
    for (int i = 0; i < kRecordBytes; ++i) {
      seed = seed * 1103515245u + 12345u;
      AppendByte(line, seed >> 16, sum);
    }
    unsigned ignored = 0;
    AppendByte(line, (0x100 - (sum & 0xFF)) & 0xFF, ignored);
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), file);
  }
  std::fputs(":00000001FF\r\n", file);
  std::fclose(file);
}

// The window of a 16 MiB chip: the loader's pre-fill, the sum and the view
// cover the whole buffer.
void PrepareWindow() {
  CreateForm(MainForm);
  CreateForm(FileFormat);
  codeLastAddress = static_cast<int32_t>(kImageSize - 1);
  viewLastAddress = static_cast<int32_t>(kImageSize - 1);
  MainForm->ScrollBar1->SetMax(viewLastAddress / 16);
  FileFormat->RadioGroup3->SetItemIndex(PreFillOnes);
}

void BM_LoadIntelHex16MiB(benchmark::State& state) {
  MainForm->dataFilePath = hexPath;
  MainForm->loadOffset = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!LoadIntelHexFile(*MainForm)) state.SkipWithError("cannot open the file");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (MainForm->lastLoadedIndex != kImageSize - 1) state.SkipWithError("the image did not load whole");
  }
  oursSeconds = seconds / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * kImageSize);
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(hexPath)) / 1e6;
}
BENCHMARK(BM_LoadIntelHex16MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SrecCatToBinary16MiB(benchmark::State& state) {
  const std::string binPath = folder + "/image.bin";
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const platform::ProcessResult result =
        platform::RunProcess("srec_cat", {hexPath, "-Intel", "-o", binPath, "-Binary"}, folder, 600000);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result.started) {
      state.SkipWithError("srec_cat is not installed");
      return;
    }
    if (!result.finished || result.exitCode != 0) state.SkipWithError("srec_cat failed");
  }
  srecCatSeconds = seconds / static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * kImageSize);
}
BENCHMARK(BM_SrecCatToBinary16MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One step of the scroll bar to a page anywhere in the 16 MiB: the view start
// moves and the pane is redrawn.
void BM_ScrollHexView16MiB(benchmark::State& state) {
  ui::ScrollBar* bar = MainForm->ScrollBar1;
  const int maximum = bar->Max();
  int position = 0;
  double seconds = 0;
  for (auto _ : state) {
    position = (position + 40503) % (maximum + 1);
    const auto start = std::chrono::steady_clock::now();
    bar->SetPosition(position);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  scrollSeconds = seconds / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScrollHexView16MiB)->Unit(benchmark::kMicrosecond);

// Page Down through the hex pane, as the keyboard scrolls it.
void BM_PageDownHexView16MiB(benchmark::State& state) {
  MainForm->ScrollBar1->SetPosition(0);
  for (auto _ : state) {
    int key = ui::VkNext;
    MainForm->RichEdit1->KeyDown(key);
    if (MainForm->ScrollBar1->Position() == MainForm->ScrollBar1->Max()) MainForm->ScrollBar1->SetPosition(0);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PageDownHexView16MiB)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  WriteSixteenMebibyteHex();
  PrepareWindow();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  DestroyAllForms();
  std::error_code error;
  std::filesystem::remove_all(folder, error);

  int status = 0;
  if (oursSeconds >= 0 && srecCatSeconds >= 0) {
    std::printf("16 MiB Intel HEX: our load %.0f ms, srec_cat to binary %.0f ms (ours must not be slower)\n",
                oursSeconds * 1e3, srecCatSeconds * 1e3);
    if (oursSeconds > srecCatSeconds) status = 1;
  } else if (oursSeconds >= 0) {
    std::printf("16 MiB Intel HEX: our load %.0f ms (srec_cat not measured)\n", oursSeconds * 1e3);
  }
  if (scrollSeconds >= 0) {
    std::printf("hex view scroll step over 16 MiB: %.1f us (must stay below 1 ms)\n", scrollSeconds * 1e6);
    if (scrollSeconds >= 1e-3) status = 1;
  }
  return status;
}
