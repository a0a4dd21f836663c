#!/bin/sh
# Runs a test program inside a private D-Bus session with a throwaway,
# unlocked gnome-keyring daemon, under a throwaway home that is removed
# afterwards; the daemon ends with its session bus. Without the daemon or dbus-run-session the test is told why, so
# that it skips with that reason.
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
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -m 700 "$scratch/home" "$scratch/runtime"
HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" XDG_DATA_HOME="$scratch/home/.local/share" \
  XDG_CONFIG_HOME="$scratch/home/.config" \
  dbus-run-session -- sh -c '
    printf "throwaway" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 ||
      export GLOWMARK_SECRET_SERVICE_MISSING="gnome-keyring-daemon did not start"
    exec "$@"
  ' sh "$@"
