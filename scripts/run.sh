#!/bin/sh
# Builds the program and starts it with the data folder as its working folder.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
sh "$top/scripts/configure.sh" "$top/build/release" -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=OFF -DQEL_BUILD_TESTS=OFF -DQEL_BUILD_BENCH=OFF
cmake --build "$top/build/release" -j"$(nproc)" --target qelmar6
cd "$top/data"
exec "$top/build/release/qelmar6" "$@"
