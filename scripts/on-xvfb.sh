#!/bin/sh
# Runs a command on an X screen of its own (Xvfb, 1024x768, 24-bit colour) with
# a window manager (openbox), as a desktop shows windows:
#
#   scripts/on-xvfb.sh [--no-window-manager] [--depth BITS] COMMAND [ARGUMENT ...]
#
# The command starts once the window manager runs; the screen and the window
# manager end with it. The exit code is the command's. With
# --no-window-manager the screen has none (the command may be its own). With
# --depth the screen has that depth instead of 24: 16 (5, 6 and 5 bits of red,
# green and blue in 16 bits a pixel) or 30 (10 bits each in 32 bits a pixel);
# a depth of 24 takes 32 bits a pixel.
set -eu
manage=yes
depth=24
while :; do
  case "${1:-}" in
    --no-window-manager) manage=no; shift ;;
    --depth) depth=$2; shift 2 ;;
    *) break ;;
  esac
done
dir=$(mktemp -d)
server=""
manager=""
finish() {
  [ -z "$manager" ] || kill "$manager" 2>/dev/null || true
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap finish EXIT
trap 'exit 1' INT TERM

# Waits up to five seconds until a check passes, while the process it waits
# for runs: await NAME PROCESS LOG CHECK [ARGUMENT ...].
await() {
  name=$1 process=$2 log=$3
  shift 3
  waited=0
  until "$@"; do
    if [ "$waited" -ge 100 ] || ! kill -0 "$process" 2>/dev/null; then
      echo "on-xvfb.sh: $name did not start:" >&2
      cat "$log" >&2
      exit 1
    fi
    sleep 0.05
    waited=$((waited + 1))
  done
}

# Xvfb writes the number of the display it took once it takes clients.
Xvfb -displayfd 3 -screen 0 1024x768x"$depth" -nolisten tcp 3>"$dir/display" >"$dir/server.log" 2>&1 &
server=$!
await Xvfb "$server" "$dir/server.log" grep -qs . "$dir/display"
DISPLAY=:$(cat "$dir/display")
export DISPLAY

# The window manager names its window on the root window once it manages the screen.
managing() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
if [ "$manage" = yes ]; then
  openbox --sm-disable >"$dir/manager.log" 2>&1 &
  manager=$!
  await "the window manager" "$manager" "$dir/manager.log" managing
fi

status=0
"$@" || status=$?
exit "$status"
