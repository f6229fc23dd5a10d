#!/bin/sh
# Builds everything and runs every test, in two builds that both treat every
# compiler warning as an error:
#  1. clang with AddressSanitizer, UndefinedBehaviorSanitizer and the fuzzers'
#     coverage: the whole suite runs under the sanitizers, then every fuzz target
#     a few seconds from its seeds, as a regression;
#  2. g++, optimised: the program, the tests that cannot run under the sanitizers
#     and the benchmarks' checks (the rest of the tests are compiled by clang in 1;
#     a g++ build of them is `cmake --build build/release`).
# Each stage prints its time, and the processor time used so far.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$top/scripts/install-deps.sh"

started=$(date +%s)
stage_start=$started
stage() {
  now=$(date +%s)
  if [ -n "${stage_name:-}" ]; then
    echo "=== $stage_name: $((now - stage_start)) s"
    times
  fi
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
cmake --build "$top/build/release" -j"$jobs" --target qelmar6 qel_nosan_tests command_stream_bench loaders_bench

stage "tests without the sanitizers and benchmarks"
ctest --test-dir "$top/build/release" -j"$jobs" --output-on-failure -L nosan --no-tests=ignore
"$top/build/release/command_stream_bench" --benchmark_min_time=0.2
"$top/build/release/loaders_bench"

stage ""
echo "=== all stages: $(($(date +%s) - started)) s"
