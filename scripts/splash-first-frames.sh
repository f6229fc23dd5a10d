#!/bin/sh
# Starts the program again and again on an X screen of its own with a window
# manager (scripts/on-xvfb.sh) and a desktop of one colour, without a
# programmer, and tells for each start what the first frame on the screen of
# each of its windows was, as tools/first_frame sees it following them: the
# splash (its picture?), the box that says no programmer was found, and the
# main window (their own picture, or the desktop through them, and for how
# long). The watcher closes the box once it has settled, at the odd starts as
# its frame's close button does and at the even ones with Return, as a user at
# the keyboard does; each way has its own counts:
#
#   scripts/splash-first-frames.sh [--depth BITS] [--load] [STARTS]
#
# STARTS is 20 by default (10 each way). --depth gives the screen's depth: 24 (the default,
# 32 bits a pixel), 16 (16 bits a pixel) or 30 (10 bits a colour in 32 bits a
# pixel). --load keeps every processor busy (one busy loop each) while the
# program starts. Builds the program and the tool first (the optimised build);
# QEL_PROGRAM names another build of the program to start instead. What each
# start showed is kept in build/release/splash-first-frames/N/ (frames.txt,
# and the frames of each window as PNG files).
# Exit code 0 when at every start the splash and the main window came, every
# showing of every window was read, and every window's first frame was its own.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/release"
depth=24
load=no
while :; do
  case "${1:-}" in
    --depth) depth=$2; shift 2 ;;
    --load) load=yes; shift ;;
    *) break ;;
  esac
done
if [ -z "${QEL_ON_XVFB:-}" ]; then
  "$top/scripts/install-deps.sh"
  sh "$top/scripts/configure.sh" "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j3 --target qelmar6 first_frame >/dev/null
  [ "$load" = no ] || set -- --load "$@"
  QEL_ON_XVFB=1 exec "$top/scripts/on-xvfb.sh" --depth "$depth" "$0" --depth "$depth" "$@"
fi

starts=${1:-20}
program=${QEL_PROGRAM:-$build/qelmar6}
out="$build/splash-first-frames"
rm -rf "$out"
mkdir -p "$out"
loops=""
finish() {
  for loop in $loops; do kill "$loop" 2>/dev/null || true; done
}
trap finish EXIT
if [ "$load" = yes ]; then
  n=0
  while [ "$n" -lt "$(nproc)" ]; do
    sh -c 'while :; do :; done' &
    loops="$loops $!"
    n=$((n + 1))
  done
fi

# The watcher reads a window between the program's requests to map and unmap
# it: where it may, it runs before the other processes.
boost=""
if [ "$(nice -n -10 nice 2>/dev/null)" = -10 ]; then boost="nice -n -10"; fi
# How the box is closed at a start, and the words for it.
way_of() { if [ $(($1 % 2)) -eq 1 ]; then echo close-button; else echo return; fi; }
said() { if [ "$1" = return ]; then echo "with Return"; else echo "with its close button"; fi; }
good=0
good_close_button=0
good_return=0
i=1
while [ "$i" -le "$starts" ]; do
  dir="$out/$i"
  mkdir -p "$dir"
  way=$(way_of "$i")
  $boost "$build/first_frame" --close-with "$way" "$dir" >"$dir/frames.txt" &
  watcher=$!
  # The program starts once the watcher follows the screen.
  until grep -q ready "$dir/frames.txt" || ! kill -0 "$watcher" 2>/dev/null; do sleep 0.01; done
  (cd "$top/data" && QT_QPA_PLATFORM=xcb exec "$program") >"$dir/program.log" 2>&1 &
  started=$!
  if wait "$watcher"; then
    good=$((good + 1))
    if [ "$way" = return ]; then good_return=$((good_return + 1)); else good_close_button=$((good_close_button + 1)); fi
  fi
  kill "$started" 2>/dev/null || true
  wait "$started" 2>/dev/null || true
  echo "start $i (the box closed $(said "$way")):"
  grep -v '^ready$' "$dir/frames.txt" | sed 's/^/  /'
  i=$((i + 1))
done

# For each way of closing the box and each kind of window: the starts where
# every showing of it was read and had its own first frame, those where a
# showing was not read (or it never came), and the longest the desktop showed
# through it; and the starts where the splash showed again after the box, and
# where that showing was read with its own first frame.
echo "depth $depth, $([ "$load" = yes ] && echo "every processor busy" || echo "no load added"), $starts starts:"
for way in close-button return; do
  files=""
  n=0
  i=1
  while [ "$i" -le "$starts" ]; do
    if [ "$(way_of "$i")" = "$way" ]; then
      files="$files $out/$i/frames.txt"
      n=$((n + 1))
    fi
    i=$((i + 1))
  done
  [ "$n" -gt 0 ] || continue
  echo "  the box closed $(said "$way"), $n starts:"
  for kind in splash dialog main; do
    # shellcheck disable=SC2086 # the list of files
    awk -v kind="$kind" -v starts="$n" '
      FNR == 1 { start++ }
      $1 == kind && / showing [0-9]+ at / {
        seen[start] = 1
        if ($NF == "seen") unread[start] = 1
        else if ($NF != "good") bad[start] = 1
        if (/ showing 2 at /) { again++; if ($NF == "good") againGood++ }
        for (f = 1; f < NF; f++) if ($f == "desktop" && $(f + 2) == "ms;" && $(f + 1) + 0 > worst) worst = $(f + 1) + 0
      }
      END {
        n = 0; missing = 0
        for (s = 1; s <= starts; s++) {
          if (!(s in seen) || (s in unread)) missing++
          else if (!(s in bad)) n++
        }
        printf "    %-6s %d of %d starts with its own first frame at every showing, not seen (at a showing) at %d;" \
          " the desktop showed at most %.1f ms\n", kind, n, starts, missing, worst
        if (kind == "splash")
          printf "    the splash showed again after the box at %d of %d starts, read with its own first frame at %d\n",
            again, starts, againGood
      }' $files
  done
  if [ "$way" = return ]; then way_good=$good_return; else way_good=$good_close_button; fi
  echo "    $way_good of $n starts good"
done
echo "$good of $starts starts: the splash and the main window came, every showing of every window was read, and every" \
  "window's first frame was its own"
[ "$good" -eq "$starts" ]
