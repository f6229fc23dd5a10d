#!/bin/sh
# Builds everything and runs every test, in two builds that both treat every
# compiler warning as an error:
#  1. clang with AddressSanitizer, UndefinedBehaviorSanitizer and the fuzzers'
#     coverage: the whole suite runs under the sanitizers, then every fuzz target
#     a few seconds from its seeds, as a regression;
#  2. g++, optimised: the whole tree once more (its warnings), the tests that
#     cannot run under the sanitizers and the benchmarks' checks.
# Each stage prints its time.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$top/scripts/install-deps.sh"

started=$(date +%s)
stage_start=$started
stage() {
  now=$(date +%s)
  [ -z "${stage_name:-}" ] || echo "=== $stage_name: $((now - stage_start)) s"
  stage_name=$1
  stage_start=$now
  [ -z "$stage_name" ] || echo "=== $stage_name"
}

stage "sanitizer build"
CC=clang CXX=clang++ cmake -S "$top" -B "$top/build/asan" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DQEL_SANITIZE=ON -DQEL_BUILD_FUZZ=ON -DQEL_BUILD_TESTS=ON \
  -DQEL_BUILD_BENCH=OFF
cmake --build "$top/build/asan" -j"$jobs"

stage "tests under the sanitizers"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$top/build/asan" -j"$jobs" --output-on-failure -LE nosan

stage "fuzz targets"
QEL_FUZZ_BUILD="$top/build/asan" "$top/scripts/fuzz.sh" 5

stage "optimised build"
cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DQEL_BUILD_TESTS=ON -DQEL_BUILD_BENCH=ON
cmake --build "$top/build/release" -j"$jobs"

stage "tests without the sanitizers and benchmarks"
ctest --test-dir "$top/build/release" -j"$jobs" --output-on-failure -L nosan --no-tests=ignore
"$top/build/release/command_stream_bench" --benchmark_min_time=0.2
"$top/build/release/loaders_bench"

stage ""
echo "=== all stages: $(($(date +%s) - started)) s"
times
