#!/bin/sh
# Builds everything and runs every test, in two builds that both treat every
# compiler warning as an error (and fail on any other warning a build prints):
#  1. clang with AddressSanitizer, UndefinedBehaviorSanitizer and the fuzzers'
#     coverage: every program; the whole suite runs under the sanitizers (the
#     walks over every chip of the device lists on a sample of the chips, the
#     splash on an X screen of its own with a window manager), then every fuzz
#     target a few seconds from its seeds, as a regression;
#  2. g++, optimised: the program, the walks (which run there whole), the tests
#     that cannot run under the sanitizers and the benchmarks; g++ reads the other
#     test and fuzz sources for their syntax and warnings.
# Each stage prints its time, and the processor time used so far.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
# Fewer jobs than processors: on the machines this runs on, a job per processor
# takes little less time in all than one per two processors, at up to twice the
# processor time. The builds run three jobs per four processors, the tests one
# per two.
jobs=$(( $(nproc) / 2 ))
[ "$jobs" -ge 1 ] || jobs=1
build_jobs=$(( $(nproc) * 3 / 4 ))
[ "$build_jobs" -ge 1 ] || build_jobs=1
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

# A build whose output names a warning fails, as a compiler warning does.
build() {
  log="$1/build.log"
  shift
  if ! cmake --build "$@" >"$log" 2>&1; then
    cat "$log"
    exit 1
  fi
  tail -n 1 "$log"
  if grep -i "warning:" "$log"; then
    echo "The build printed a warning (above): every warning fails the test command."
    exit 1
  fi
}

# Both builds use Ninja and lld (scripts/configure.sh).
configure() {
  dir=$1
  shift
  sh "$top/scripts/configure.sh" "$dir" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DQEL_BUILD_TESTS=ON "$@"
}

stage "sanitizer build"
# Line tables are all the sanitizers' reports need, at a fraction of the cost
# of full debugging information.
CC=clang CXX=clang++ configure "$top/build/asan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only \
  -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -DQEL_SANITIZE=ON -DQEL_BUILD_FUZZ=ON -DQEL_BUILD_BENCH=ON
build "$top/build/asan" "$top/build/asan" -j"$build_jobs"

stage "tests under the sanitizers"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$top/build/asan" -j"$jobs" --output-on-failure -LE nosan

stage "fuzz targets"
QEL_FUZZ_BUILD="$top/build/asan" "$top/scripts/fuzz.sh" 5

stage "optimised build"
CC=gcc CXX=g++ configure "$top/build/release" -DCMAKE_BUILD_TYPE=Release -DQEL_BUILD_BENCH=ON
build "$top/build/release" "$top/build/release" -j"$build_jobs" --target qelmar6 make_splash first_frame qel_walk_tests \
  qel_nosan_tests command_stream_bench loaders_bench in_place_save_bench save_wait_bench qel_gnu_syntax_check

stage "walks, tests without the sanitizers and benchmarks"
ctest --test-dir "$top/build/release" -j"$jobs" --output-on-failure -L "nosan|walk" --no-tests=ignore
"$top/build/release/command_stream_bench" --benchmark_min_time=0.2
"$top/build/release/loaders_bench"
# A save in place of 256 MiB beside cp and sync (QEL_SAVE_BENCH_MIB=1024 for a GiB).
(cd "$top/build/release" && QEL_SAVE_BENCH_MIB=256 ./in_place_save_bench)
# A save that waits for another program's lock: how soon it says so, how often it paints.
"$top/build/release/save_wait_bench"

stage ""
echo "=== all stages: $(($(date +%s) - started)) s"
