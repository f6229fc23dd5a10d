// A save in place of a large file beside `cp` and `sync` of the same bytes, in
// the same run.
//
// A save in place keeps the file's old content in a copy in the user folder
// before it overwrites the file, then writes and syncs the file, then removes
// the copy; the peer copies the file with cp and syncs the copy with sync. The
// file has a second name, so that the save writes it in place. Both write the
// file system's disk, so both are timed as whole operations on the wall clock,
// alternately, three times each; the summary gives the fastest of each, their
// ratio (ours / theirs) and the most memory the save took above what the
// process held before it (its peak resident size, which the kernel is asked to
// reset first). The program fails when the saved file is not the new content,
// a copy is left in the user folder, cp cannot be run, or the ratio is above
// 3.0.
//
// The size is 1 GiB, or the number of MiB that QEL_SAVE_BENCH_MIB gives.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/file_replacement.h"

namespace {

std::string folder;
std::string content;
size_t size = 0;
double fastestSave = 1e30;
double fastestPeer = 1e30;
long peakKiB = 0;
bool failed = false;

std::string PathOf(const char* name) { return folder + "/" + name; }

// A size of this process's memory in KiB, as /proc/self/status gives it:
// "VmHWM" (the peak resident size) or "VmRSS" (the resident size now).
long StatusKiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return 0;
}
// Resets the peak resident size to the size now.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The bytes of a file, compared with `expected` in blocks.
bool FileHolds(const std::string& path, const std::string& expected) {
  std::ifstream in(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  size_t at = 0;
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const size_t got = static_cast<size_t>(in.gcount());
    if (got == 0) break;
    if (at + got > expected.size() || expected.compare(at, got, block, 0, got) != 0) return false;
    at += got;
  }
  return at == expected.size();
}

void Fail(benchmark::State& state, const char* why) {
  failed = true;
  state.SkipWithError(why);
}

// The file before each save: the old content, under two names.
void PrepareOldFile() {
  const std::string path = PathOf("image.bin");
  std::filesystem::remove(path);
  std::filesystem::remove(PathOf("second.bin"));
  {
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (size_t at = 0; at < size; at += block.size()) {
      for (size_t i = 0; i < block.size(); i += 64) block[i] = static_cast<char>((at + i) / 64);
      out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - at)));
    }
  }
  std::filesystem::create_hard_link(path, PathOf("second.bin"));
  ::sync();
}

void BM_SaveInPlace(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    PrepareOldFile();
    const long before = StatusKiB("VmRSS");
    ResetPeak();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const platform::SaveResult result = platform::ReplaceFileContent(PathOf("image.bin"), content);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    peakKiB = std::max(peakKiB, StatusKiB("VmHWM") - before);
    fastestSave = std::min(fastestSave, seconds);
    if (!result.saved) Fail(state, "the save failed");
    if (!FileHolds(PathOf("second.bin"), content)) Fail(state, "the saved file is not the new content");
    if (!std::filesystem::is_empty(PathOf("user"))) Fail(state, "a copy was left in the user folder");
    state.ResumeTiming();
  }
}

void BM_CpAndSync(benchmark::State& state) {
  const std::string command = "cp " + PathOf("image.bin") + " " + PathOf("copy.bin") + " && sync " + PathOf("copy.bin");
  for (auto _ : state) {
    state.PauseTiming();
    PrepareOldFile();
    std::filesystem::remove(PathOf("copy.bin"));
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    fastestPeer = std::min(fastestPeer, seconds);
    if (status != 0) Fail(state, "cp or sync could not be run");
    state.ResumeTiming();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* mib = std::getenv("QEL_SAVE_BENCH_MIB");
  size = (mib != nullptr && std::atol(mib) > 0 ? static_cast<size_t>(std::atol(mib)) : 1024) << 20;
  // Beside the build, on the disk the program's files are on (not a memory
  // file system a temporary folder may be).
  char pattern[] = "in-place-save-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  folder = std::filesystem::absolute(pattern).string();
  std::filesystem::create_directory(PathOf("user"));
  ::chmod(PathOf("user").c_str(), 0700);
  ::setenv("QELMAR6_HOME", PathOf("user").c_str(), 1);
  content.resize(size);
  std::mt19937_64 random(7);
  for (size_t at = 0; at + 8 <= size; at += 4096) {
    const uint64_t value = random();
    std::copy_n(reinterpret_cast<const char*>(&value), 8, content.data() + at);
  }

  benchmark::Initialize(&argc, argv);
  for (int round = 0; round < 3; ++round) {
    benchmark::RegisterBenchmark("save in place", BM_SaveInPlace)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("cp and sync", BM_CpAndSync)->Iterations(1)->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder);

  const double ratio = fastestSave / fastestPeer;
  std::printf("%zu MiB: save in place %.3f s, cp and sync %.3f s, ratio %.2f (at most 3.00); the save's peak memory "
              "above the process's %.1f MiB\n",
              size >> 20, fastestSave, fastestPeer, ratio, static_cast<double>(peakKiB) / 1024);
  return failed || ratio > 3.0 ? 1 : 0;
}
