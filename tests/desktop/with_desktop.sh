#!/bin/sh
# Runs a command on a private X server (Xvfb, one 1920x1080 screen) with a
# small window manager (openbox), in a scratch home. Exits 77 (skipped) when
# Xvfb, openbox or xdotool is not installed; otherwise with the command's status.
set -u
for tool in Xvfb openbox xdotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed: skipped"; exit 77; }
done

scratch=$(mktemp -d)
xvfb=""
wm=""
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The server picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb=$!
i=0
until [ -s "$scratch/display" ]; do
  i=$((i + 1))
  if [ "$i" -gt 200 ] || ! kill -0 "$xvfb" 2>/dev/null; then
    echo "Xvfb did not start:"; cat "$scratch/xvfb.log"; exit 1
  fi
  sleep 0.05
done
DISPLAY=":$(head -n 1 "$scratch/display")"
export DISPLAY

# openbox runs its start-up command once it manages the screen.
openbox --sm-disable --startup "touch $scratch/wm-ready" >"$scratch/wm.log" 2>&1 &
wm=$!
i=0
until [ -e "$scratch/wm-ready" ]; do
  i=$((i + 1))
  if [ "$i" -gt 200 ] || ! kill -0 "$wm" 2>/dev/null; then
    echo "openbox did not start:"; cat "$scratch/wm.log"; exit 1
  fi
  sleep 0.05
done

mkdir -p "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"
HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_HOME="$scratch/home/data" \
  XDG_CACHE_HOME="$scratch/home/cache" XDG_CONFIG_HOME="$scratch/home/config" QT_QPA_PLATFORM=xcb \
  "$@"
status=$?
exit $status
