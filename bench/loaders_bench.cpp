// Loading and saving a 16 MiB image, beside srec_cat's and objcopy's conversion
// of the same files in the same run, what keeping a buffer for a refusal costs,
// and scrolling the hex view across the 16 MiB.
//
// Loads (pre-fill, parse, store and the buffer display) of Intel HEX, S3
// records and binary, and saves of Intel HEX and binary, are timed in this
// process; the peers run as whole processes on the same files, and a peer's save
// is timed until its file is on the disk, as ours is. Every loaded
// buffer is compared with the image, every saved file is read back. Each line of
// the summary gives our time, the peers' and the ratios (ours / theirs, fastest
// run of each). The program fails when bytes are wrong, a peer cannot be run, a
// ratio is above 1.0 after one more run of every task, or a scroll step takes a
// millisecond or more. Two more loads, with no peer, show what a refusal costs:
// the Intel HEX file loaded over an earlier image (each page written is kept
// first), and the same file refused at its last record (every page put back).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/buffer_view.h"
#include "app/data_file_loading.h"
#include "app/data_file_saving.h"
#include "app/file_format.h"
#include "app/forms.h"
#include "app/main_form.h"
#include "app/shell_globals.h"
#include "platform/process.h"

namespace {

constexpr int64_t kImageSize = 16 * 1024 * 1024;
constexpr int kRecordBytes = 32;

std::string folder;
std::vector<uint8_t> image;

// Fastest run of each timed task, by name.
std::map<std::string, double> fastest;
// Peers that could not be run, by name.
std::map<std::string, std::string> missing;
// A load, save or peer whose bytes were wrong.
bool bytesWrong = false;

void Fail(benchmark::State& state, const char* why) {
  bytesWrong = true;
  state.SkipWithError(why);
}

void Record(const std::string& name, double seconds) {
  auto [entry, added] = fastest.emplace(name, seconds);
  if (!added) entry->second = std::min(entry->second, seconds);
}

std::string PathOf(const char* name) { return folder + "/" + name; }

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void AppendByte(std::string& text, unsigned value, unsigned& sum) {
  static const char digits[] = "0123456789ABCDEF";
  text += digits[(value >> 4) & 0xF];
  text += digits[value & 0xF];
  sum += value;
}

// 16 MiB of pseudo-random data as a binary file, as Intel HEX records of 32
// bytes with a type-04 record at every 64 KiB, and as S3 records of 32 bytes.
void WriteImageFiles() {
  char pattern[] = "/tmp/qel-loaders-bench-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  folder = pattern;
  image.resize(kImageSize);
  uint32_t seed = 12345;
  for (uint8_t& byte : image) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 16);
  }
  std::ofstream(PathOf("image.bin"), std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

  std::string hex;
  std::string s3;
  for (int64_t address = 0; address < kImageSize; address += kRecordBytes) {
    unsigned sum = 0;
    unsigned ignored = 0;
    if ((address & 0xFFFF) == 0) {
      hex += ":02000004";
      sum = 2 + 4;
      AppendByte(hex, static_cast<unsigned>(address >> 24), sum);
      AppendByte(hex, static_cast<unsigned>(address >> 16), sum);
      AppendByte(hex, (0x100 - (sum & 0xFF)) & 0xFF, ignored);
      hex += "\r\n";
    }
    sum = 0;
    hex += ':';
    AppendByte(hex, kRecordBytes, sum);
    AppendByte(hex, static_cast<unsigned>(address >> 8), sum);
    AppendByte(hex, static_cast<unsigned>(address), sum);
    AppendByte(hex, 0, sum);
    unsigned s3Sum = 0;
    s3 += "S3";
    AppendByte(s3, kRecordBytes + 5, s3Sum);
    for (int shift = 24; shift >= 0; shift -= 8) AppendByte(s3, static_cast<unsigned>(address >> shift), s3Sum);
    for (int i = 0; i < kRecordBytes; ++i) {
      AppendByte(hex, image[address + i], sum);
      AppendByte(s3, image[address + i], s3Sum);
    }
    AppendByte(hex, (0x100 - (sum & 0xFF)) & 0xFF, ignored);
    AppendByte(s3, ~s3Sum & 0xFF, ignored);
    hex += "\r\n";
    s3 += "\r\n";
  }
  // The same records with a bad one before the end record.
  const std::string refused = hex + ":0100000000FE\r\n:00000001FF\r\n";
  std::ofstream(PathOf("refused.hex"), std::ios::binary)
      .write(refused.data(), static_cast<std::streamsize>(refused.size()));
  hex += ":00000001FF\r\n";
  s3 += "S70500000000FA\r\n";
  std::ofstream(PathOf("image.hex"), std::ios::binary).write(hex.data(), static_cast<std::streamsize>(hex.size()));
  std::ofstream(PathOf("image.s3"), std::ios::binary).write(s3.data(), static_cast<std::streamsize>(s3.size()));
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

template <typename Task>
double Timed(Task task) {
  const auto start = std::chrono::steady_clock::now();
  task();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---------------------------------------------------------------- our loads and saves

bool (*const kLoaders[])(TMainForm&) = {
    LoadIntelHexFile, LoadSRecordFile, [](TMainForm& form) { return LoadBinaryFile(form, 0, 0); }};
const char* const kLoadFiles[] = {"image.hex", "image.s3", "image.bin"};
const char* const kLoadNames[] = {"load HEX", "load S3", "load binary"};

void BM_Load(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  MainForm->dataFilePath = PathOf(kLoadFiles[kind]);
  MainForm->loadOffset = 0;
  for (auto _ : state) {
    std::memset(codeBuffer, 0, kCodeBufferSize);
    bool loaded = false;
    const double seconds = Timed([&] { loaded = kLoaders[kind](*MainForm); });
    state.SetIterationTime(seconds);
    Record(kLoadNames[kind], seconds);
    if (!loaded || MainForm->lastLoadedIndex != kImageSize - 1 ||
        std::memcmp(codeBuffer, image.data(), image.size()) != 0) {
      Fail(state, "the loaded bytes differ from the image");
      break;
    }
  }
  state.SetLabel(kLoadNames[kind]);
  state.SetBytesProcessed(state.iterations() * kImageSize);
}
BENCHMARK(BM_Load)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

const char* const kKeptNames[] = {"load HEX over an earlier image", "HEX refused at its last record"};

// The Intel HEX file over a buffer that holds an earlier image (every byte of
// the image inverted): loaded whole, or refused at its last record, after which
// the earlier image must be back byte for byte.
void BM_LoadOverAnImage(benchmark::State& state) {
  const bool refused = state.range(0) == 1;
  MainForm->dataFilePath = PathOf(refused ? "refused.hex" : "image.hex");
  MainForm->loadOffset = 0;
  std::vector<uint8_t> earlier(image.size());
  for (size_t i = 0; i < image.size(); ++i) earlier[i] = static_cast<uint8_t>(~image[i]);
  for (auto _ : state) {
    std::memcpy(codeBuffer, earlier.data(), earlier.size());
    MainForm->lastLoadedIndex = 7;
    bool loaded = false;
    const double seconds = Timed([&] { loaded = LoadIntelHexFile(*MainForm); });
    state.SetIterationTime(seconds);
    Record(kKeptNames[state.range(0)], seconds);
    const std::vector<uint8_t>& expected = refused ? earlier : image;
    if (loaded == refused || MainForm->lastLoadedIndex != (refused ? 7 : kImageSize - 1) ||
        std::memcmp(codeBuffer, expected.data(), expected.size()) != 0) {
      Fail(state, refused ? "the refused load changed the buffer" : "the loaded bytes differ from the image");
      break;
    }
  }
  state.SetLabel(kKeptNames[state.range(0)]);
  state.SetBytesProcessed(state.iterations() * kImageSize);
}
BENCHMARK(BM_LoadOverAnImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_Save(benchmark::State& state) {
  const bool hex = state.range(0) == 0;
  const char* name = hex ? "save HEX" : "save binary";
  std::memcpy(codeBuffer, image.data(), image.size());
  MainForm->dataFilePath = PathOf(hex ? "saved.hex" : "saved.bin");
  for (auto _ : state) {
    bool written = false;
    const double seconds =
        Timed([&] { written = (hex ? SaveIntelHexFile(*MainForm) : SaveBinaryFile(*MainForm)).saved; });
    state.SetIterationTime(seconds);
    Record(name, seconds);
    if (!written) {
      Fail(state, "the file was not written");
      break;
    }
  }
  // The saved file loads back to the image (not timed).
  std::memset(codeBuffer, 0, kCodeBufferSize);
  if (!(hex ? LoadIntelHexFile(*MainForm) : LoadBinaryFile(*MainForm, 0, 0)) ||
      std::memcmp(codeBuffer, image.data(), image.size()) != 0) {
    Fail(state, "the saved file does not load back to the image");
  }
  state.SetLabel(name);
  state.SetBytesProcessed(state.iterations() * kImageSize);
}
BENCHMARK(BM_Save)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// ---------------------------------------------------------------- the peers

struct PeerRun {
  const char* task;  // our task it is compared with
  const char* tool;
  std::vector<std::string> args;  // "@x" stands for the file x of the folder
  const char* output;             // the binary file it writes, checked against the image; null: not checked
  const char* saved = nullptr;    // a save's file: flushed to the disk inside the timing, as our save's is
};

const PeerRun kPeerRuns[] = {
    {"load HEX", "objcopy", {"-I", "ihex", "-O", "binary", "@image.hex", "@objcopy.bin"}, "objcopy.bin"},
    {"load HEX", "srec_cat", {"@image.hex", "-Intel", "-o", "@srec.bin", "-Binary"}, "srec.bin"},
    {"load S3", "objcopy", {"-I", "srec", "-O", "binary", "@image.s3", "@objcopy.bin"}, "objcopy.bin"},
    {"load S3", "srec_cat", {"@image.s3", "-Motorola", "-o", "@srec.bin", "-Binary"}, "srec.bin"},
    {"load binary", "objcopy", {"-I", "binary", "-O", "binary", "@image.bin", "@objcopy.bin"}, "objcopy.bin"},
    {"load binary", "srec_cat", {"@image.bin", "-Binary", "-o", "@srec.bin", "-Binary"}, "srec.bin"},
    {"save HEX", "objcopy", {"-I", "binary", "-O", "ihex", "@image.bin", "@objcopy.hex"}, nullptr, "objcopy.hex"},
    {"save HEX", "srec_cat", {"@image.bin", "-Binary", "-o", "@srec.hex", "-Intel"}, nullptr, "srec.hex"},
    {"save binary", "objcopy", {"-I", "binary", "-O", "binary", "@image.bin", "@objcopy.bin"}, "objcopy.bin",
     "objcopy.bin"},
    {"save binary", "srec_cat", {"@image.bin", "-Binary", "-o", "@srec.bin", "-Binary"}, "srec.bin", "srec.bin"},
};

// A save is done when its file is on the disk: our save flushes the file before
// it takes the file's name, so a peer's save is timed to the same point.
bool FlushToDisk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = ::fsync(fd) == 0;
  ::close(fd);
  return flushed;
}

std::string PeerName(const PeerRun& run) { return std::string(run.task) + " / " + run.tool; }

void BM_Peer(benchmark::State& state) {
  const PeerRun& run = kPeerRuns[state.range(0)];
  std::vector<std::string> args;
  for (const std::string& arg : run.args) args.push_back(arg[0] == '@' ? PathOf(arg.c_str() + 1) : arg);
  state.SetLabel(PeerName(run));
  for (auto _ : state) {
    platform::ProcessResult result;
    bool flushed = true;
    const double seconds = Timed([&] {
      result = platform::RunProcess(run.tool, args, folder, 600000);
      if (run.saved && result.started) flushed = FlushToDisk(PathOf(run.saved));
    });
    state.SetIterationTime(seconds);
    if (!result.started) {
      missing[PeerName(run)] = std::string(run.tool) + " is not installed";
      state.SkipWithError("not installed");
      return;
    }
    if (!result.finished || result.exitCode != 0 || !flushed) {
      Fail(state, "the peer failed");
      return;
    }
    Record(PeerName(run), seconds);
  }
  if (run.output && ReadAll(PathOf(run.output)) != image) Fail(state, "the peer's bytes differ from the image");
}
BENCHMARK(BM_Peer)->DenseRange(0, static_cast<int>(std::size(kPeerRuns)) - 1)->Unit(benchmark::kMillisecond)
    ->UseManualTime()->Iterations(3);

// ---------------------------------------------------------------- the hex view

double scrollSeconds = -1;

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

// One line per task: our fastest run, each peer's and the ratio. False when a
// ratio is above 1.0.
bool PrintRatios() {
  bool good = true;
  std::printf("\n16 MiB image, fastest runs (ratio = ours / peer, at most 1.0; a save, ours or a peer's, "
              "is timed until its file is on the disk):\n");
  for (const char* task : {"load HEX", "load S3", "load binary", "save HEX", "save binary"}) {
    const auto ours = fastest.find(task);
    if (ours == fastest.end()) {
      std::printf("  %-12s not measured\n", task);
      good = false;
      continue;
    }
    std::printf("  %-12s ours %7.1f ms", task, ours->second * 1e3);
    for (const char* tool : {"objcopy", "srec_cat"}) {
      const std::string name = std::string(task) + " / " + tool;
      const auto peer = fastest.find(name);
      if (peer == fastest.end()) {
        std::printf("   %s not measured%s", tool, missing.count(name) ? " (not installed)" : "");
        good = false;
        continue;
      }
      const double ratio = ours->second / peer->second;
      std::printf("   %s %7.1f ms  ratio %.2f", tool, peer->second * 1e3, ratio);
      if (ratio > 1.0) good = false;
    }
    std::printf("\n");
  }
  for (const char* task : kKeptNames) {
    const auto ours = fastest.find(task);
    if (ours != fastest.end()) std::printf("  %-30s ours %7.1f ms\n", task, ours->second * 1e3);
  }
  return good;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  WriteImageFiles();
  PrepareWindow();
  // Each run has a reporter of its own: the library's default one does not
  // outlive the run that made it, so a second run may not use it.
  const auto run = [] {
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_None);
    benchmark::RunSpecifiedBenchmarks(&reporter);
  };
  run();
  bool ratiosGood = PrintRatios();
  // A busy machine can slow one side of a pair: every task runs once more and
  // each keeps its fastest run. Wrong bytes or a missing peer are not retried.
  if (!ratiosGood && !bytesWrong && missing.empty()) {
    std::printf("\nA ratio above 1.0: every task runs once more, each keeping its fastest run.\n");
    run();
    ratiosGood = PrintRatios();
  }
  benchmark::Shutdown();
  DestroyAllForms();
  std::error_code error;
  std::filesystem::remove_all(folder, error);

  int status = ratiosGood && !bytesWrong ? 0 : 1;
  if (scrollSeconds >= 0) {
    std::printf("hex view scroll step over 16 MiB: %.1f us (must stay below 1 ms)\n", scrollSeconds * 1e6);
    if (scrollSeconds >= 1e-3) status = 1;
  }
  return status;
}
