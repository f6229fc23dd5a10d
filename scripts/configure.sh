#!/bin/sh
# Configures a build folder with Ninja and lld:
#
#   sh scripts/configure.sh FOLDER [cmake options ...]
#
# A folder a Makefile generator made before is configured afresh. A folder
# already configured as asked is left as it is, without running cmake: it has
# a build.ninja and the rules that includes, its cache was made by Ninja from
# this checkout, and the cache holds each option given (-DNAME=VALUE or
# -DNAME:TYPE=VALUE) with the value given, and the linker options below. Any
# other form of option makes cmake run. The build runs cmake again by itself
# when a CMakeLists.txt, another file cmake read, the cache or the list of
# sources changed.
set -eu
# The checkout's top, found without starting another program.
case "$0" in
  */*) top=$(cd "${0%/*}/.." && pwd) ;;
  *) top=$(cd .. && pwd) ;;
esac
dir=$1
shift
cache="$dir/CMakeCache.txt"
set -- -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld "$@"

# Whether the cache holds every option given, with the value given.
configured() {
  [ -f "$dir/build.ninja" ] && [ -f "$dir/CMakeFiles/rules.ninja" ] && [ -f "$cache" ] || return 1
  for option in "$@"; do
    case "$option" in
      -D?*=*) ;;
      *) return 1 ;;
    esac
  done
  awk -v top="$top" '
    BEGIN {
      for (i = 2; i < ARGC; i++) {
        option = substr(ARGV[i], 3)
        split_at = index(option, "=")
        name = substr(option, 1, split_at - 1)
        sub(/:.*/, "", name)
        wanted[name] = substr(option, split_at + 1)
      }
      wanted["CMAKE_GENERATOR"] = "Ninja"
      wanted["CMAKE_HOME_DIRECTORY"] = top
      ARGC = 2
    }
    /^[A-Za-z_0-9.+-]+(:[A-Z]+)?=/ {
      split_at = index($0, "=")
      name = substr($0, 1, split_at - 1)
      sub(/:.*/, "", name)
      if (name in wanted) {
        if (substr($0, split_at + 1) == wanted[name]) found[name] = 1
      }
    }
    END {
      for (name in wanted) if (!(name in found)) exit 1
    }' "$cache" "$@"
}

configured "$@" && exit 0
if [ -f "$cache" ] && ! grep -q "^CMAKE_GENERATOR:INTERNAL=Ninja$" "$cache"; then
  rm -rf "$cache" "$dir/CMakeFiles"
fi
exec cmake -S "$top" -B "$dir" -G Ninja "$@"
