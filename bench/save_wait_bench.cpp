// How promptly a save that meets another program's lock on its file says so,
// and how often it lets the window paint while it waits.
//
// Another process holds the file's lock (a flock, as another instance of the
// program saving it takes; a lock of lockf, as other programs take) for about a
// second, and the save waits for it, then saves. The save's hooks
// (platform::SetSaveWaitHooks, which the program points at its log line and at
// the painting of its windows) note when they are called, on the steady clock:
//   first_line_ms   from the save's call to the wait's line (the begins hook);
//   first_paint_ms  from that line to the first call of the waiting hook;
//   longest_gap_ms  the longest time between two successive calls of the
//                   waiting hook: the longest the window goes without painting;
//   paints          the calls of the waiting hook in one save.
// Each kind of lock is met three times; the counters give the best of the
// three (the least), and the worst_ ones the most.
//
// The tests assert the order of these calls; the times are here. The program
// fails (exits 1) when a save did not wait or did not save, or at generous
// bounds on the best of three, which a loaded machine still keeps: the line
// later than 500 ms, or the window without painting for more than 100 ms (the
// save tries the locks, and calls the waiting hook, every 10 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file_replacement.h"
#include "tests/support/lock_holder.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kHeld = 1000ms;
constexpr double kFirstLineBoundMs = 500;
constexpr double kGapBoundMs = 100;

std::string folder;
bool failed = false;

double Ms(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

struct Figures {
  double firstLine = 1e30;
  double firstPaint = 1e30;
  double longestGap = 1e30;
  double paints = 1e30;
  double worstFirstLine = 0;
  double worstFirstPaint = 0;
  double worstGap = 0;
};

void Fail(benchmark::State& state, const char* why) {
  failed = true;
  state.SkipWithError(why);
}

// With a flock held, or a lock of lockf.
void BM_SaveWaitsForALock(benchmark::State& state, bool lockf) {
  const std::string path = folder + (lockf ? "/lockf.bin" : "/flock.bin");
  Figures figures;
  for (auto _ : state) {
    std::ofstream(path, std::ios::binary) << "the other program's";
    qeltest::LockHeldElsewhere other(
        path, lockf ? qeltest::LockHeldElsewhere::kLockf : qeltest::LockHeldElsewhere::kFlock, kHeld);
    if (!other.Held()) {
      Fail(state, "the other process took no lock");
      break;
    }
    Clock::time_point told{};
    std::vector<Clock::time_point> paints;
    paints.reserve(1024);
    platform::SetSaveWaitHooks(
        {[&](const std::string&, std::chrono::milliseconds, platform::SaveKind) { told = Clock::now(); },
         [&] { paints.push_back(Clock::now()); }});
    const Clock::time_point start = Clock::now();
    const platform::SaveResult result = platform::ReplaceFileContent(path, "ours");
    const Clock::time_point end = Clock::now();
    platform::SetSaveWaitHooks({});
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    other.LetGo();
    if (!result.saved) {
      Fail(state, "the save failed");
      break;
    }
    if (told == Clock::time_point{} || paints.empty()) {
      Fail(state, "the save did not wait");
      break;
    }
    double gap = 0;
    for (size_t i = 1; i < paints.size(); ++i) gap = std::max(gap, Ms(paints[i] - paints[i - 1]));
    figures.firstLine = std::min(figures.firstLine, Ms(told - start));
    figures.firstPaint = std::min(figures.firstPaint, Ms(paints.front() - told));
    figures.longestGap = std::min(figures.longestGap, gap);
    figures.paints = std::min(figures.paints, static_cast<double>(paints.size()));
    figures.worstFirstLine = std::max(figures.worstFirstLine, Ms(told - start));
    figures.worstFirstPaint = std::max(figures.worstFirstPaint, Ms(paints.front() - told));
    figures.worstGap = std::max(figures.worstGap, gap);
  }
  if (state.error_occurred()) return;
  state.counters["first_line_ms"] = figures.firstLine;
  state.counters["first_paint_ms"] = figures.firstPaint;
  state.counters["longest_gap_ms"] = figures.longestGap;
  state.counters["paints"] = figures.paints;
  state.counters["worst_first_line_ms"] = figures.worstFirstLine;
  state.counters["worst_first_paint_ms"] = figures.worstFirstPaint;
  state.counters["worst_gap_ms"] = figures.worstGap;
  if (figures.firstLine > kFirstLineBoundMs || figures.longestGap > kGapBoundMs) {
    failed = true;
    std::printf("%s: the wait's line came after %.1f ms (at most %.0f), or the window went %.1f ms without painting "
                "(at most %.0f), in the best of three saves\n",
                lockf ? "lockf" : "flock", figures.firstLine, kFirstLineBoundMs, figures.longestGap, kGapBoundMs);
  }
}

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/qel-save-wait-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  folder = pattern;
  benchmark::Initialize(&argc, argv);
  for (const bool lockf : {false, true}) {
    benchmark::RegisterBenchmark(lockf ? "save waiting for a lock of lockf" : "save waiting for a flock",
                                 BM_SaveWaitsForALock, lockf)
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder);
  return failed ? 1 : 0;
}
