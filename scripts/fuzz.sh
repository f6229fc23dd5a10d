#!/bin/sh
# Builds the libFuzzer targets of fuzz/ with clang (build/fuzz) and runs each for
# a bounded time:
#
#   sh scripts/fuzz.sh [seconds per target, default 60] [target ...]
#
# (every target when none is named, e.g. sh scripts/fuzz.sh 600 data_file_fuzz).
# A target starts from its seeds in fuzz/corpus/<target>; what it finds new goes
# to build/fuzz/corpus/<target>. A crashing, hanging or memory-hungry input is
# written to build/fuzz/<target>-crash-* (-timeout-*, -oom-*). One line per
# target gives its executions and crashes; the script fails after the last
# target when any target crashed. The targets run side by side, one per
# processor.
#
# QEL_FUZZ_BUILD names another build folder configured with -DQEL_BUILD_FUZZ=ON
# (the test command's sanitizer build): the targets are built and run there.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)

# Inputs large enough to cross the 64 KiB blocks in which the readers take files.
max_len() {
  case "$1" in
    data_file_fuzz|record_diff_fuzz|jedec_fuse_map_fuzz|project_file_fuzz) echo 150000 ;;
    ic_library_fuzz|bitstream_fuzz|large_pld_fuzz|placement_picture_fuzz) echo 70000 ;;
    *) echo 16384 ;;
  esac
}

# Runs one target: prints its line (and the end of its log after a crash);
# fails when it crashed.
run_one() {
  build=$1 seconds=$2 target=$3
  corpus="$build/corpus/$target"
  log="$build/$target.log"
  mkdir -p "$corpus"
  rm -f "$build/$target"-crash-* "$build/$target"-timeout-* "$build/$target"-oom-* "$build/$target"-leak-*
  result=0
  (cd "$build" && "./$target" -max_total_time="$seconds" -max_len="$(max_len "$target")" -timeout=20 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$build/$target-" \
    "$corpus" "$top/fuzz/corpus/$target") >"$log" 2>&1 || result=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  [ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9][0-9]*\).*/\1/p' "$log" | tail -n 1)
  crashes=$(find "$build" -maxdepth 1 \( -name "$target-crash-*" -o -name "$target-timeout-*" -o -name "$target-oom-*" \
    -o -name "$target-leak-*" \) | wc -l)
  if [ "$result" -ne 0 ] && [ "$crashes" -eq 0 ]; then crashes=1; fi
  printf '%-26s %12s executions in %ss, %s crashes\n' "$target" "${runs:-0}" "$seconds" "$crashes"
  [ "$crashes" -eq 0 ] || { tail -n 40 "$log"; return 1; }
}

if [ "${1:-}" = "--one" ]; then
  shift
  run_one "$@"
  exit
fi

seconds=${1:-60}
[ $# -gt 0 ] && shift
build="${QEL_FUZZ_BUILD:-$top/build/fuzz}"
"$top/scripts/install-deps.sh"

if [ $# -gt 0 ]; then
  targets="$*"
else
  targets=$(cd "$top/fuzz" && ls *_fuzz.cpp | sed 's/\.cpp$//')
fi

if [ -z "${QEL_FUZZ_BUILD:-}" ]; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_BUILD_FUZZ=ON \
    -DQEL_BUILD_GUI=OFF -DQEL_BUILD_TESTS=OFF -DQEL_BUILD_BENCH=OFF >/dev/null
fi
# shellcheck disable=SC2086
cmake --build "$build" -j"$(nproc)" --target $targets

status=0
# shellcheck disable=SC2086
printf '%s\n' $targets | xargs -P "$(nproc)" -I{} sh "$0" --one "$build" "$seconds" {} >"$build/fuzz-summary.txt" || status=1
printf '\nFuzzing summary:\n'
cat "$build/fuzz-summary.txt"
exit $status
