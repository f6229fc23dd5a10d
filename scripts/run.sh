#!/bin/sh
# Builds the program and starts it with the data folder as its working folder.
# On a built tree little comes before the start: one query for the packages
# (install-deps.sh), no run of cmake where the build folder is configured as
# asked (configure.sh), and Ninja, the folder's generator, called directly; it
# runs cmake again by itself where a CMakeLists.txt or the list of sources
# changed.
set -eu
# The checkout's top, found without starting another program.
case "$0" in
  */*) top=$(cd "${0%/*}/.." && pwd) ;;
  *) top=$(cd .. && pwd) ;;
esac
"$top/scripts/install-deps.sh"
# The optimised build folder of the test command (scripts/test.sh), configured
# alike: after either one, the other finds it configured and built.
CC=gcc CXX=g++ sh "$top/scripts/configure.sh" "$top/build/release" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DQEL_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=Release -DQEL_BUILD_BENCH=ON
cd "$top/build/release"
ninja -j"$(nproc)" qelmar6
cd "$top/data"
exec "$top/build/release/qelmar6" "$@"
