#!/bin/sh
# Runs a test program inside a private D-Bus session with a throwaway,
# unlocked gnome-keyring daemon, under a throwaway home that is removed
# afterwards; the daemon ends with its session bus. Without the daemon or dbus-run-session the test is told why, so
# that it skips with that reason.
#
# The keyring asks for its password through a prompt window. With
# GLOWMARK_KEYRING_PROMPT set, a private X display (Xvfb) lets that prompt
# really open, and nobody answers it unless the test does: the test sees a
# keyring that waits for as long as its user likes. Without Xvfb the program
# is told so in GLOWMARK_KEYRING_PROMPT_MISSING. Without the setting no prompt
# can open, and a locked keyring answers at once.
set -u
export GLOWMARK_THROWAWAY_SECRET_SERVICE=1
for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    export GLOWMARK_SECRET_SERVICE_MISSING="$tool is not installed"
    exec "$@"
  fi
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/glowmark-keyring.XXXXXX") || exit 1
chmod 700 "$scratch"
display_pid=
cleanup() {
  [ -n "$display_pid" ] && kill "$display_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT INT TERM
mkdir -m 700 "$scratch/home" "$scratch/runtime"

unset DISPLAY WAYLAND_DISPLAY
if [ -z "${GLOWMARK_KEYRING_PROMPT:-}" ]; then
  :
elif command -v Xvfb >/dev/null 2>&1; then
  # The server picks a free display number and writes it once it listens.
  Xvfb -displayfd 9 -nolisten tcp -screen 0 800x600x24 9>"$scratch/display" >/dev/null 2>&1 &
  display_pid=$!
  tries=0
  while [ ! -s "$scratch/display" ] && [ "$tries" -lt 100 ] && kill -0 "$display_pid" 2>/dev/null; do
    sleep 0.1
    tries=$((tries + 1))
  done
  if [ -s "$scratch/display" ]; then
    export DISPLAY=":$(cat "$scratch/display")"
  else
    export GLOWMARK_KEYRING_PROMPT_MISSING="Xvfb did not start"
  fi
else
  export GLOWMARK_KEYRING_PROMPT_MISSING="Xvfb is not installed"
fi

HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_HOME="$scratch/home/.local/share" \
  XDG_CONFIG_HOME="$scratch/home/.config" \
  dbus-run-session -- sh -c '
    printf "throwaway" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 ||
      export GLOWMARK_SECRET_SERVICE_MISSING="gnome-keyring-daemon did not start"
    "$@"
  ' sh "$@"
exit $?
