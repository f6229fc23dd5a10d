#!/bin/sh
# Builds everything and runs every test: the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the tests that cannot run under the sanitizers
# and the benchmarks' checks in a plain optimised build. Both builds treat every
# compiler warning as an error. Last, every fuzz target runs a few seconds.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$top/scripts/install-deps.sh"

cmake -S "$top" -B "$top/build/asan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DQEL_SANITIZE=ON -DQEL_BUILD_TESTS=ON -DQEL_BUILD_BENCH=OFF
cmake --build "$top/build/asan" -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$top/build/asan" -j"$jobs" --output-on-failure -LE nosan

cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DQEL_BUILD_TESTS=ON -DQEL_BUILD_BENCH=ON
cmake --build "$top/build/release" -j"$jobs"
ctest --test-dir "$top/build/release" -j"$jobs" --output-on-failure -L nosan --no-tests=ignore
"$top/build/release/command_stream_bench" --benchmark_min_time=0.2
"$top/build/release/loaders_bench"

# Every fuzz target for a few seconds from its seeds, as a regression.
"$top/scripts/fuzz.sh" 5
