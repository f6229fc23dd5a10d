#!/bin/sh
# Builds the data-file readers' libFuzzer target with clang and runs it for a
# bounded time: sh scripts/fuzz-loaders.sh [seconds, default 60] [jobs, default 1].
# The corpus grows in build/fuzz/corpus-loaders (seeded from fuzz/corpus/loaders);
# a crashing input is written to build/fuzz/ and the script fails.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
jobs=${2:-1}
build="$top/build/fuzz"
"$top/scripts/install-deps.sh"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQEL_BUILD_FUZZ=ON \
  -DQEL_BUILD_GUI=OFF -DQEL_BUILD_TESTS=OFF -DQEL_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)" --target loaders_fuzz
corpus="$build/corpus-loaders"
mkdir -p "$corpus"
cp "$top"/fuzz/corpus/loaders/* "$corpus"/
cd "$build"
exec "$build/loaders_fuzz" -max_total_time="$seconds" -max_len=2048 -timeout=10 -rss_limit_mb=4096 \
  -jobs="$jobs" -workers="$jobs" -artifact_prefix="$build/" "$corpus"
