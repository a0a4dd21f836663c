#!/bin/sh
# The application loads FFmpeg's and OpenCV's libraries only when it first uses them: a run
# that ends before any movie or cut-out (a refused argument) loads none of them, and the
# check modes that play movies and cut out photos show that the first use loads them.
# Skipped (77) when the application is linked to them directly (sanitizer builds, other
# machines than x86-64).
app=$(readlink -f "$1")
photo=$2
if readelf -d "$app" | grep -Eq 'NEEDED.*(libavcodec|libopencv_core)'; then
  echo "linked directly to the libraries: skipped"
  exit 77
fi
loaded=$(LD_DEBUG=libs "$app" --serato-unknown-switch 2>&1 >/dev/null | grep -E 'calling init: .*(libav|libsw|libopencv)')
if [ -n "$loaded" ]; then
  echo "loaded at start:"
  echo "$loaded"
  exit 1
fi
echo "no movie or cut-out library loaded at start"

# The first cut-out loads OpenCV and works (the check modes do the same for the movies).
if [ ! -f "$photo" ]; then
  echo "no fixture photo: the cut-out was not tried"
  exit 0
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/.build"
answer=$(cd "$scratch" && "$app" --cutout-test "$photo" 2>&1)
case "$answer" in
  *"CUTOUT SUCCEEDED"*) echo "the first cut-out loaded its libraries" ;;
  *) echo "the cut-out failed: $answer"; exit 1 ;;
esac
