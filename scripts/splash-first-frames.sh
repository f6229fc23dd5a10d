#!/bin/sh
# Starts the program again and again on an X screen of its own with a window
# manager (scripts/on-xvfb.sh), without a programmer, and tells for each start
# whether the splash's first frame on the screen was its picture, as
# tools/first_frame sees it reading the screen every 3 ms:
#
#   scripts/splash-first-frames.sh [STARTS]      (20 starts by default)
#
# Builds the program and the tool first (the optimised build); QEL_PROGRAM
# names another build of the program to start instead. The pictures each
# start showed in the splash's place are kept in
# build/release/splash-first-frames/N/ (frame-1.png the first frame).
# Exit code 0 when every start showed the picture first, and alone.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/release"
if [ -z "${QEL_ON_XVFB:-}" ]; then
  "$top/scripts/install-deps.sh"
  sh "$top/scripts/configure.sh" "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j3 --target qelmar6 first_frame >/dev/null
  QEL_ON_XVFB=1 exec "$top/scripts/on-xvfb.sh" "$0" "$@"
fi

starts=${1:-20}
program=${QEL_PROGRAM:-$build/qelmar6}
out="$build/splash-first-frames"
rm -rf "$out"
good=0
i=1
while [ "$i" -le "$starts" ]; do
  dir="$out/$i"
  mkdir -p "$dir"
  "$build/first_frame" "$dir" >"$dir/frames.txt" &
  watcher=$!
  # The program starts once the watcher has the screen without it.
  until grep -q ready "$dir/frames.txt" || ! kill -0 "$watcher" 2>/dev/null; do sleep 0.01; done
  (cd "$top/data" && QT_QPA_PLATFORM=xcb exec "$program") >"$dir/program.log" 2>&1 &
  started=$!
  if wait "$watcher"; then good=$((good + 1)); fi
  kill "$started" 2>/dev/null || true
  wait "$started" 2>/dev/null || true
  echo "start $i: $(tail -n 1 "$dir/frames.txt")"
  i=$((i + 1))
done
echo "$good of $starts starts showed the splash's picture as its first frame"
[ "$good" -eq "$starts" ]
