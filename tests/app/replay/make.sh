#!/usr/bin/env bash
# make.sh BUILD-DIR STEP...: remakes the replay-equality session or its expectations.
#   recording  long-session.tar.xz: the simulator's demonstration script (every kind of touch in
#              turn, two fingers included) for 197.6 s at 50 frames/s, seed 16, ending untouched,
#              with four link restarts (length-0 records) added between touches
#   expect     stages.txt and actions.txt: what the build in BUILD-DIR does with the session
# Both use BUILD-DIR/bin/zt7-sensor-sim and BUILD-DIR/bin/zt7-replay-expect. Expectations are
# written once, by the build before a change that must not alter the output; never to make a
# failing comparison pass.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: make.sh BUILD-DIR recording|expect...}" && pwd)
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

for step in "$@"; do
  case $step in
  recording)
    "$build/bin/zt7-sensor-sim" --offline --quiet --script demo --seed 16 --duration 197.6 \
      --log "$tmp/sim.LOG"
    "$build/bin/zt7-replay-expect" restarts "$tmp/sim.LOG" "$tmp/long-session.LOG" \
      50740 83840 134220 184340
    # A frame record is 69 bytes: the delta filter lines each wire up with itself.
    tar -C "$tmp" --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -cf - \
      long-session.LOG | xz -9e --delta=dist=69 --lzma2=preset=9e >"$here/long-session.tar.xz"
    ;;
  expect)
    tar -C "$tmp" -xJf "$here/long-session.tar.xz"
    # The commit the build was made from, and whether its sources had changes of their own.
    src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
    commit=$(git -C "$src" rev-parse --short HEAD 2>/dev/null || echo "an unknown commit")
    if [ -n "$(git -C "$src" status --porcelain -- src 2>/dev/null)" ]; then
      commit="$commit with changes to src/"
    fi
    "$build/bin/zt7-replay-expect" expect "$tmp/long-session.LOG" "$here/ZT7.INI" "$here" \
      "the build of $commit"
    ;;
  *)
    echo "make.sh: unknown step $step (recording or expect)" >&2
    exit 2
    ;;
  esac
done
