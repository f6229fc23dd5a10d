#!/bin/sh
# Configures a build folder with Ninja and lld:
#
#   sh scripts/configure.sh FOLDER [cmake options ...]
#
# A folder a Makefile generator made before is configured afresh.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
if [ -f "$dir/CMakeCache.txt" ] && ! grep -q "^CMAKE_GENERATOR:INTERNAL=Ninja$" "$dir/CMakeCache.txt"; then
  rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
fi
exec cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld "$@"
