#!/usr/bin/env bash
# The main job: the touch-screen driver running on a simulated sensor. Installs what is missing,
# builds, starts zt7-sensor-sim on a pseudo-terminal with a scripted session (taps, presses,
# drags, holds, two fingers), and runs ZT7_DRIVER on it with ready settings (sensor on COM1, mouse
# output on, a press holds the left button) and the log sink, so the mouse moves and clicks it
# would make scroll by. Ends by itself after about half a minute, cleans up and prints what each
# gesture did.
#   ./run.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")"
seconds=${1:-30}

# ZT7_BIN=<folder> runs programs already built there instead of installing and building.
if [ -z "${ZT7_BIN:-}" ]; then
    bash scripts/deps.sh
    bash scripts/build.sh build
fi
bin=${ZT7_BIN:-$PWD/build/bin}

work=$(mktemp -d)
ns="zt7demo-$$"
sim_pid=""
drv_pid=""
cleanup() {
    [ -n "$drv_pid" ] && kill "$drv_pid" 2>/dev/null && wait "$drv_pid" 2>/dev/null || true
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
    rm -rf "$work"
    rm -f /dev/shm/"$ns"-* 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# An isolated set of shared variables and its own single-instance lock: a driver already running
# for this user is not disturbed.
export ZT7_SHM_NAMESPACE=$ns
export ZT7_COM1=$work/sensor
cp demo/ZT7.INI "$work/ZT7.INI"
session=$work/session.log
: > "$session"

echo "== ZT7 demonstration: simulated sensor -> ZT7_DRIVER -> mouse actions (log sink), ${seconds} s"
echo "   settings folder $work (ZT7.INI from demo/ZT7.INI, which explains the settings)"
echo "   sensor on COM1 = $ZT7_COM1"
echo "   Finger and pointer positions are fractions of the screen: (0, 0) top left, (1, 1) bottom"
echo "   right; the pointer's 0-65535 values are shown beside them."
echo

# Sensor: what the finger does, prefixed "sensor |". It outlives the driver, so the driver is
# stopped while its sensor is still there and the end reads clean.
"$bin/zt7-sensor-sim" --script demo --link "$work/sensor" --duration "$((seconds + 30))" \
    > >(sed -u 's/^/sensor | /' | tee -a "$session") 2>&1 &
sim_pid=$!
for _ in $(seq 100); do [ -e "$work/sensor" ] && break; sleep 0.05; done

# A pointer move with its position as fractions of the screen, line by line as they come.
annotate() {
    local line x y
    while IFS= read -r line; do
        if [[ $line =~ ^mouse\ move\ ([0-9]+)\ ([0-9]+)$ ]]; then
            x=$(( (BASH_REMATCH[1] * 100 + 32767) / 65535 ))
            y=$(( (BASH_REMATCH[2] * 100 + 32767) / 65535 ))
            printf 'mouse  | %s  = (%d.%02d, %d.%02d)\n' "$line" $((x / 100)) $((x % 100)) $((y / 100)) $((y % 100))
        else
            printf 'mouse  | %s\n' "$line"
        fi
    done
}

# Driver: mouse actions on stdout ("mouse  |", with the position as a fraction of the screen),
# status and messages on stderr ("driver |"). The raw reset captions ("Comms 3 (…)") are left
# out: the status line counts them ("resets 5, last Comms 5").
"$bin/ZT7_DRIVER" --dir="$work" --mouse=log --verbose \
    > >(annotate | tee -a "$session") \
    2> >(sed -u -E '/^ZT7_DRIVER: (Comms|AutoReset[A-Za-z]*) [0-9]+ \(/d; s/^ZT7_DRIVER: /driver | /' >&2) &
drv_pid=$!

for _ in $(seq "$seconds"); do
    sleep 1
    kill -0 "$drv_pid" 2>/dev/null || break
done
echo
echo "== asking the driver to stop through its command channel (zt7ctl status Terminate --wait)"
echo "== stop asked" >> "$session"
"$bin/zt7ctl" status Terminate --wait >/dev/null || kill "$drv_pid" 2>/dev/null || true
wait "$drv_pid" || true
drv_pid=""
kill "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
sim_pid=""
sleep 0.2

# Each gesture with the mouse actions that followed it, up to the next gesture.
echo
echo "== what each gesture did (positions as fractions of the screen; \"unpr.\": moves before the"
echo "   first left press, made while only touching)"
awk '
function flush_row() {
    if (name == "") return
    printf "%7s  %-46s %5d %7d %6d/%-4d %5d   %s\n", at, name, moves, before, downs, ups, rights, last
}
BEGIN {
    printf "%7s  %-46s %5s %7s %11s %5s   %s\n", "time", "gesture (finger at)", "moves", "(unpr.)", "left dn/up", "right", "pointer ended at"
}
# Once the driver has left, a gesture the sensor still announces reaches nobody.
/^== stop asked/ { stopping = 1; next }
stopping && /^sensor \| t= *[0-9.]+ s  host closed the port/ { flush_row(); name = ""; closed = 1; next }
!closed && /^sensor \| t= *[0-9.]+ s  (tap|touch then press|drag|hold|two fingers|stroke)/ {
    flush_row()
    at = $4 " s"
    name = $0
    sub(/^sensor \| t= *[0-9.]+ s  /, "", name)
    moves = before = downs = ups = rights = 0
    last = "-"
    next
}
name != "" && /^mouse  \| mouse move/ { moves++; if (downs == 0) before++; last = $(NF-1) " " $NF; next }
name != "" && /^mouse  \| mouse left down/ { downs++; next }
name != "" && /^mouse  \| mouse left up/ { ups++; next }
name != "" && /^mouse  \| mouse right down/ { rights++; next }
END { flush_row() }
' "$session"

moves=$(grep -c '^mouse  | mouse move' "$session" || true)
downs=$(grep -c '^mouse  | mouse left down' "$session" || true)
ups=$(grep -c '^mouse  | mouse left up' "$session" || true)
rights=$(grep -c '^mouse  | mouse right down' "$session" || true)
echo
echo "== done: $moves pointer moves, $downs left presses, $ups left releases, $rights right clicks"
echo "   (run ZT7_DRIVER --mouse=uinput or under X with --mouse=xtest to drive the real pointer)"
