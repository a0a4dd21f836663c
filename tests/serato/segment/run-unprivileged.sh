#!/usr/bin/env bash
# Runs a test program that needs an ordinary user: as root it runs as the user
# "glowmark-test" (scripts/setup.sh creates it), or as nobody when that user is
# missing. Both programs are copied into a private scratch folder that the user
# owns, so build trees in folders it cannot enter do not matter. The shared
# state that the fixture producer makes lives at a path fixed by the user id,
# so runs of the same user are serialized, and whatever a crashed run left is
# removed before and after.
#
#   run-unprivileged.sh TEST-PROGRAM FIXTURE-PRODUCER [--copy=NAME=PATH...] [gtest arguments...]
#
# Each --copy puts PATH (a file, or a folder with its contents) into the scratch
# folder as NAME, and the test finds it through GLOWMARK_COPY_NAME (NAME in capitals).
set -euo pipefail
program=$1
producer=$2
shift 2
copies=()
while [ $# -gt 0 ] && [ "${1#--copy=}" != "$1" ]; do
  copies+=("${1#--copy=}")
  shift
done

run=()
if [ "$(id -u)" -eq 0 ]; then
  if id glowmark-test >/dev/null 2>&1; then
    uid=$(id -u glowmark-test)
    gid=$(id -g glowmark-test)
  else
    uid=65534
    gid=65534
  fi
  run=(setpriv --reuid="$uid" --regid="$gid" --clear-groups --)
else
  uid=$(id -u)
fi

scratch=$(mktemp -d /tmp/glowmark-serato.XXXXXX)
cleanup() {
  "${run[@]}" "$scratch/producer" --remove-stale >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

cp "$program" "$scratch/tests"
cp "$producer" "$scratch/producer"
copied=()
for copy in ${copies[@]+"${copies[@]}"}; do
  name=${copy%%=*}
  cp -RL "${copy#*=}" "$scratch/$name"
  chmod -R u+rwX,go-w "$scratch/$name"
  copied+=("GLOWMARK_COPY_$(printf %s "$name" | tr '[:lower:]-' '[:upper:]_')=$scratch/$name")
done
mkdir -m 0700 "$scratch/runtime"
chmod 0755 "$scratch/tests" "$scratch/producer"
chmod 0700 "$scratch"
if [ "$(id -u)" -eq 0 ]; then chown -R "$uid:$gid" "$scratch"; fi

if exec 9>>"/tmp/glowmark-serato-tests-$uid.lock"; then flock -w 600 9 || true; fi
"${run[@]}" "$scratch/producer" --remove-stale >/dev/null 2>&1 || true

cd "$scratch"
env HOME="$scratch" TMPDIR="$scratch" XDG_RUNTIME_DIR="$scratch/runtime" GLOWMARK_SERATO_PRODUCER="$scratch/producer" \
  ${copied[@]+"${copied[@]}"} "${run[@]}" "$scratch/tests" "$@"
