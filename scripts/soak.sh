#!/usr/bin/env bash
# Soak run: the real programs together, under faults, for a while; then the figures.
#   scripts/soak.sh [minutes] [build-dir]       (default: 10 minutes, build-asan)
#
# - zt7-sensor-sim plays the random script on a pseudo-terminal, switching between raw and sparse
#   packets, with bursts of line garbage, and hangs its terminal up and makes a new one now and
#   then;
# - ZT7_DRIVER runs under ASan, LSan and UBSan with the log mouse sink;
# - ZT7_Control_En (offscreen) attaches and leaves every few seconds, now and then killed with -9;
# - zt7ctl storms: Save, Load, Reset, LogRecord, LogPlay, LogStop, random and out-of-range
#   setting writes, some of them killed with -9 mid-write;
# - the driver is killed with -9 and restarted three times.
#
# It fails on: a sanitizer report or a crash of any of the programs; a left or right button still
# down RELEASE_MS (2000) after the fingers lift, the link drops or the driver is told to let go;
# a ZT7.INI that is not complete and parseable after a Save; a restarted driver that is not
# master within TAKEOVER_MS (2000); the driver's memory or descriptors growing after start-up.
# The programs of build-dir are used (built with -DZT7_SANITIZE=ON when the folder has none).
# SOAK_SEED fixes the random choices; the work folder is kept when the run fails (or with
# SOAK_KEEP=1).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
minutes=${1:-10}
build=${2:-build-asan}
release_ms=${RELEASE_MS:-2000}
takeover_ms=${TAKEOVER_MS:-2000}
seed=${SOAK_SEED:-$(( $$ % 30000 + 1 ))}
RANDOM=$seed

bin=$root/$build/bin
programs=(ZT7_DRIVER ZT7_Control_En zt7ctl zt7-sensor-sim)
missing=0
for p in "${programs[@]}"; do [ -x "$bin/$p" ] || missing=1; done
if [ $missing = 1 ]; then
    echo "== building the sanitized programs in $build"
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT7_SANITIZE=ON -DZT7_BENCH=OFF >/dev/null || exit 1
    cmake --build "$build" --target "${programs[@]}" -j"$(nproc)" >/dev/null || exit 1
fi

work=$(mktemp -d /tmp/zt7soak-XXXXXX)
settings=$work/settings
ns="zt7soak-$$"
mkdir -p "$settings" "$work/san" "$work/run"
chmod 700 "$work/run"
cp demo/ZT7.INI "$settings/ZT7.INI"

# An isolated set of shared variables and its own single-instance lock; the sensor on COM1.
export ZT7_SHM_NAMESPACE=$ns XDG_RUNTIME_DIR=$work/run ZT7_NO_PRIORITY=1 ZT7_COM1=$work/sensor
export QT_QPA_PLATFORM=offscreen
# Every report lands in a file of its own: the run passes only with none.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:quarantine_size_mb=1:log_path=$work/san/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$work/san/ubsan"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"

failures=()
fail() {
    failures+=("$*")
    echo "soak: FAILED: $*" >&2
}
now_ms() {
    local t=${EPOCHREALTIME/./}
    echo "${t:0:-3}"
}
event() { echo "$(now_ms) $*" >> "$work/soak.events"; }
# Each line of the driver's mouse sink with the wall-clock ms it arrived at.
stamp() {
    local line t
    while IFS= read -r line; do
        t=${EPOCHREALTIME/./}
        printf '%s %s\n' "${t:0:-3}" "$line"
    done
}
# zt7ctl as a user runs it; its refusals (no master during a restart, a value not kept) are part
# of the storm, but a crash or a hang is a fault.
ctl() {
    local st=0
    event ctl "$@"
    timeout 15 "$bin/zt7ctl" "$@" > /dev/null 2>> "$work/zt7ctl.err" || st=$?
    if [ "$st" = 124 ]; then fail "zt7ctl $* hung"; elif [ "$st" -gt 128 ]; then fail "zt7ctl $* crashed (status $st)"; fi
    return 0
}

sim_pid="" drv_pid="" panel_pid=""
cleanup() {
    for p in $panel_pid $drv_pid $sim_pid; do { kill -9 "$p" && wait "$p"; } 2>/dev/null; done
    # A driver the panel started, found by this run's namespace.
    for f in $(grep -lsz "ZT7_SHM_NAMESPACE=$ns" /proc/[0-9]*/environ 2>/dev/null); do
        p=${f#/proc/}; kill -9 "${p%/environ}" 2>/dev/null
    done
    rm -f /dev/shm/"$ns"-* 2>/dev/null
    if [ ${#failures[@]} -eq 0 ] && [ -z "${SOAK_KEEP:-}" ]; then
        rm -rf "$work"
    else
        echo "soak: logs kept in $work" >&2
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A process of ours that ended by itself: its status and last words.
ended() {
    local what=$1 pid=$2 st=0
    wait "$pid" 2>/dev/null || st=$?
    fail "$what (pid $pid) ended by itself with status $st"
}

sim_n=0
start_sim() {
    sim_n=$((sim_n + 1))
    # Levels held within 30 counts of each other, as a sensor sending sparse packets keeps them.
    "$bin/zt7-sensor-sim" --script random --seed "$seed" --link "$work/sensor" --quiet \
        --levels 160:190 --switch-every 8 --garbage-every 6 --hangup-every 45 --hangup-for 1.5 \
        --events "$work/sim.events" > "$work/sim.$sim_n.out" 2> "$work/sim.$sim_n.err" &
    sim_pid=$!
    for _ in $(seq 100); do [ -e "$work/sensor" ] && break; sleep 0.05; done
}

drv_n=0 restarts=0 takeover_max=0 takeovers=""
start_driver() {
    drv_n=$((drv_n + 1))
    local t0
    t0=$(now_ms)
    "$bin/ZT7_DRIVER" --dir="$settings" --mouse=log --verbose \
        > >(stamp > "$work/mouse.$drv_n") 2> >(stamp > "$work/driver.$drv_n.err") &
    drv_pid=$!
    drv_start=$t0
    event driver-start "$drv_pid"
    # Master once zt7ctl finds it ready and answering.
    until timeout 5 "$bin/zt7ctl" get Status HeartBeat Int --timeout 0.5 > /dev/null 2>&1; do
        if ! kill -0 "$drv_pid" 2>/dev/null; then ended "ZT7_DRIVER" "$drv_pid"; return 1; fi
        if [ $(( $(now_ms) - t0 )) -gt 20000 ]; then fail "driver $drv_n not master after 20 s"; return 1; fi
        sleep 0.05
    done
    local took=$(( $(now_ms) - t0 ))
    takeovers+="${takeovers:+, }$took"
    if [ "$drv_n" -gt 1 ]; then
        [ "$took" -gt "$takeover_max" ] && takeover_max=$took
        [ "$took" -gt "$takeover_ms" ] && fail "restarted driver $drv_n master only after $took ms (bound $takeover_ms)"
    fi
    return 0
}
kill_driver() {
    event driver-kill
    kill -9 "$drv_pid" 2>/dev/null
    wait "$drv_pid" 2>/dev/null
    restarts=$((restarts + 1))
}

panel_n=0 panel_leaves=0 panel_kills=0 panel_since=0
panel_toggle() {
    if [ -z "$panel_pid" ]; then
        panel_n=$((panel_n + 1))
        "$bin/ZT7_Control_En" --dir="$settings" > "$work/panel.$panel_n.out" 2>&1 &
        panel_pid=$!
        panel_since=$(now_ms)
        event panel-start "$panel_pid"
        return
    fi
    # Attached for a few seconds at least: a signal before it could set up its handling would
    # end any program.
    [ $(( $(now_ms) - panel_since )) -ge 3000 ] || return
    local st=0
    if [ $((RANDOM % 5)) = 0 ]; then
        event panel-kill
        kill -9 "$panel_pid" 2>/dev/null
        wait "$panel_pid" 2>/dev/null
        panel_kills=$((panel_kills + 1))
    else
        event panel-stop
        kill -TERM "$panel_pid" 2>/dev/null
        wait "$panel_pid" 2>/dev/null || st=$?
        [ "$st" = 0 ] || fail "panel $panel_n did not leave cleanly on SIGTERM (status $st)"
        panel_leaves=$((panel_leaves + 1))
    fi
    panel_pid=""
}

# ZT7.INI after a Save: every line a section, a key or a comment, every key of the first complete
# file there once, the identification written.
ini_keys() {
    awk '{ sub(/\r$/, "") }
         /^\[.*\]$/ { sec = substr($0, 2, length($0) - 2); next }
         /^[^;=][^=]*=/ { print sec "/" substr($0, 1, index($0, "=") - 1) }' "$1" | sort
}
check_ini() {
    local f=$settings/ZT7.INI bad
    bad=$(awk '{ sub(/\r$/, "") }
               /^$/ || /^;/ || /^\[[^]]+\]$/ || /^[^=]+=/ { next }
               { print "line " NR ": " $0 }' "$f" | head -3)
    [ -z "$bad" ] || fail "ZT7.INI after Save $saves is not parseable: $bad"
    grep -q '^Version=ZT7\.0\.0\.92' "$f" || fail "ZT7.INI after Save $saves lacks [General] Version"
    if ! diff -q <(ini_keys "$f") "$work/ini.keys" > /dev/null; then
        fail "ZT7.INI after Save $saves is not complete: $(diff <(ini_keys "$f") "$work/ini.keys" | head -3 | tr '\n' ' ')"
    fi
}

saves=0 loads=0 resets=0 records=0 plays=0 stops=0
writes=0 killed_writes=0 play_until=0
command_step() {
    case $((RANDOM % 8)) in
        0 | 1)
            saves=$((saves + 1))
            ctl status Save --wait --timeout 5
            check_ini ;;
        # Carried out once zt7ctl returns: the driver has let go of the button by then.
        2) loads=$((loads + 1)); ctl status Load --wait; event let-go load ;;
        3) resets=$((resets + 1)); ctl status Reset --wait; event let-go reset ;;
        4) records=$((records + 1)); ctl status LogRecord ;;
        5)
            plays=$((plays + 1))
            event play-start
            ctl status LogPlay
            play_until=$(( $(now_ms) + 1000 + RANDOM % 3000 )) ;;
        *) stops=$((stops + 1)); ctl status LogStop --wait; event play-stop; play_until=0 ;;
    esac
}

# A setting written with a value in or out of its range, then put back. Writes that make the
# driver let go of the button are marked, so that a button held through them counts.
setting_step() {
    local sec name type value restore="" letgo=""
    case $((RANDOM % 10)) in
        0) sec=Output name=PressType type=Int value=$(( RANDOM % 12 - 2 )) restore=6 letgo=mode ;;
        1) sec=Output name=Enabled type=Bool value=0 restore=1 letgo=output-off ;;
        2) sec=Comm name=Port type=Int value=$(( RANDOM % 3 == 0 ? 250 : RANDOM % 9 + 2 )) restore=1 letgo=port ;;
        3)
            sec=Output name=StartDelay type=Int value=$(( RANDOM % 2 ? 120 : -7 )) restore=0
            # Only a delay still to come holds the output back (and lets go of the button).
            [ "$value" = 120 ] && [ $(( $(now_ms) - drv_start )) -lt 110000 ] && letgo=start-delay ;;
        4) sec=Damped name=SnapRadius type=Float value=$(( RANDOM % 2 ? -1 : 1000000 )) restore=0.05 ;;
        5) sec=Edge name=TopGain type=Float value=$(( RANDOM % 40 - 20 )) restore=0 ;;
        6) sec=DeWiggle name=Inner type=Float value=$(( RANDOM % 2 ? -3 : 7 )) restore=0.505 ;;
        7) sec=Comm name=Baud type=Int value=$(( RANDOM % 20 - 5 )) restore=4 ;;
        8) sec=Edge name=LeftGain type=Float value=nan restore=0 ;;
        *) sec=Sense name=TouchRatio type=Float value=0.$(( RANDOM % 10 )) restore=0.1 ;;
    esac
    writes=$((writes + 1))
    [ "$value" = "$restore" ] && letgo=""
    if [ $((RANDOM % 4)) = 0 ]; then
        event ctl-killed set "$sec" "$name" "$value"
        # Killed mid-write: a holder of the variable's lock that never lets go of it.
        "$bin/zt7ctl" set "$sec" "$name" "$type" "$value" > /dev/null 2>&1 &
        local p=$!
        sleep "0.0$((RANDOM % 10))"
        kill -9 "$p" 2>/dev/null
        wait "$p" 2>/dev/null
        killed_writes=$((killed_writes + 1))
    else
        # Handled once zt7ctl returns: the driver has let go of the button by then.
        ctl set "$sec" "$name" "$type" "$value" --timeout 3
        [ -n "$letgo" ] && event let-go "$letgo"
    fi
    sleep "0.$((RANDOM % 10))"
    ctl set "$sec" "$name" "$type" "$restore" --timeout 3
}

# The driver's resident memory (kB) and open descriptors, every few seconds.
sample() {
    local rss fds
    rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$drv_pid/status" 2>/dev/null) || return
    fds=$(ls "/proc/$drv_pid/fd" 2>/dev/null | wc -l)
    [ -n "$rss" ] && echo "$(now_ms) $drv_n $(( $(now_ms) - drv_start )) $rss $fds" >> "$work/samples"
}

echo "== soak: $minutes min with $bin (seed $seed), work folder $work"
start_sim
start_driver || { echo "soak: the driver does not start" >&2; exit 1; }
sleep 1
ini_keys "$settings/ZT7.INI" > "$work/ini.keys"
[ -s "$work/ini.keys" ] || fail "the driver wrote no settings file at start"

t_start=$(now_ms)
t_end=$(( t_start + minutes * 60000 ))
# Three kill -9s of the driver, early on: the last run of the driver is the longest, for the
# memory and descriptor figures.
kills=($(( t_start + (t_end - t_start) * 15 / 100 )) $(( t_start + (t_end - t_start) * 30 / 100 ))
       $(( t_start + (t_end - t_start) * 45 / 100 )))
next_sample=0
iterations=0
while [ "$(now_ms)" -lt "$t_end" ]; do
    iterations=$((iterations + 1))
    now=$(now_ms)
    if ! kill -0 "$sim_pid" 2>/dev/null; then ended zt7-sensor-sim "$sim_pid"; start_sim; fi
    if ! kill -0 "$drv_pid" 2>/dev/null; then
        ended ZT7_DRIVER "$drv_pid"
        start_driver || break
    fi
    if [ -n "$panel_pid" ] && ! kill -0 "$panel_pid" 2>/dev/null; then
        ended ZT7_Control_En "$panel_pid"
        panel_pid=""
    fi
    if [ ${#kills[@]} -gt 0 ] && [ "$now" -ge "${kills[0]}" ]; then
        kills=("${kills[@]:1}")
        kill_driver
        start_driver || break
        continue
    fi
    if [ "$play_until" -gt 0 ] && [ "$now" -ge "$play_until" ]; then
        stops=$((stops + 1)); ctl status LogStop --wait; event play-stop; play_until=0
    fi
    if [ "$now" -ge "$next_sample" ]; then sample; next_sample=$(( now + 5000 )); fi
    case $((RANDOM % 10)) in
        0 | 1 | 2) command_step ;;
        3 | 4) setting_step ;;
        5 | 6) panel_toggle ;;
        *) sleep "0.$(( RANDOM % 7 + 3 ))" ;;
    esac
done

echo "== winding down"
[ -n "$panel_pid" ] && panel_toggle
ctl status LogStop
event play-stop
ctl set Comm Port Int 1 --timeout 3
sleep 2
sample
quiet_fds=$(ls "/proc/$drv_pid/fd" 2>/dev/null | wc -l)
ctl status Terminate --wait --timeout 10
st=0
wait "$drv_pid" || st=$?
[ "$st" = 0 ] || fail "the driver did not end cleanly on Terminate (status $st)"
event driver-end
kill -TERM "$sim_pid" 2>/dev/null
st=0
wait "$sim_pid" || st=$?
[ "$st" = 0 ] || fail "zt7-sensor-sim did not end cleanly (status $st)"
sim_pid="" drv_pid=""
sleep 0.5

# --- checks on what was recorded --------------------------------------------------------------

reports=$(ls "$work/san" | wc -l)
if [ "$reports" -gt 0 ]; then
    fail "$reports sanitizer report(s)"
    for f in "$work/san"/*; do echo "--- $f"; head -40 "$f"; done >&2
fi

# Buttons: every press let go within the bound after the fingers lift, the link drops, the
# driver is told to let go or playback stops; a killed driver takes its buttons with it.
{
    awk '{ print $1, "sim", $2 }' "$work/sim.events"
    awk '{ print $1, "soak", $2, $3 }' "$work/soak.events"
    for f in "$work"/mouse.*; do awk '$2 == "mouse" { print $1, "mouse", $3, $4 }' "$f"; done
} | sort -n -s -k1,1 > "$work/timeline"
read -r presses rights checked worst late < <(awk -v bound="$release_ms" -v slow="$work/releases" '
    function demand(t, why) { if ((left || right) && !due) { due = t + bound; since = t; reason = why } }
    function overdue(t) {
        if (due && t > due && (left || right)) {
            late++
            if (late <= 5) printf("still held %d ms after %s at %s\n", t - since, reason, since) > "/dev/stderr"
            due = 0
        }
    }
    { t = $1; overdue(t) }
    $2 == "sim" && $3 == "up" { finger = 0; lift = t; if (!play) demand(t, "the fingers lifted") }
    $2 == "sim" && $3 == "down" {
        finger = 1
        # A lift too short for the driver to see does not ask for a release.
        if (due && reason == "the fingers lifted" && t - lift < 300) due = 0
    }
    $2 == "sim" && $3 == "hangup" { demand(t, "the link dropped") }
    $2 == "soak" && $3 == "let-go" { demand(t, "let-go " $4) }
    $2 == "soak" && $3 == "play-start" { play = 1; if (reason == "the fingers lifted") due = 0 }
    $2 == "soak" && $3 == "play-stop" { play = 0; demand(t, "playback stopped") }
    $2 == "soak" && ($3 == "driver-kill" || $3 == "driver-start") { left = 0; right = 0; due = 0 }
    $2 == "mouse" && $4 == "down" { if ($3 == "left") { left = 1; presses++ } else { right = 1; rights++ } }
    $2 == "mouse" && $4 == "up" {
        if (due) { checked++; if (t - since > worst) worst = t - since; print t - since, since, reason > slow }
        if ($3 == "left") left = 0; else right = 0
        if (!left && !right) due = 0
    }
    END {
        if (left || right) { late++; print "a button still down when the driver ended" > "/dev/stderr" }
        printf "%d %d %d %d %d\n", presses, rights, checked, worst, late
    }' "$work/timeline" 2> "$work/late")
[ "${late:-1}" = 0 ] || fail "$late press(es) not released within $release_ms ms: $(head -3 "$work/late" | tr '\n' ';')"
actions=$(cat "$work"/mouse.* | grep -c ' mouse ')

# Memory and descriptors of the longest run of the driver: nothing may grow after start-up. Its
# second half must add no more than 2 MB (or 3 %) of resident memory; descriptors may rise by a
# recording or playback file (and its temporary) at most, and are back where they started once
# all is quiet.
inc=$(awk '{ if (!($2 in first)) first[$2] = $3; last[$2] = $3 }
           END { for (i in last) if (last[i] - first[i] >= span) { span = last[i] - first[i]; best = i }
                 print best + 0 }' "$work/samples")
read -r span rss0 rss_mid rss1 fd0 fdmax < <(awk -v inc="$inc" '
    $2 == inc && $3 >= 20000 { t[++k] = $3; r[k] = $4; f[k] = $5 }
    END {
        if (k < 2) { print 0, 0, 0, 0, 0, 0; exit }
        mid = int((k + 1) / 2); fmin = f[1]; fmax = f[1]
        for (i = 1; i <= k; i++) { if (f[i] > fmax) fmax = f[i]; if (i <= 3 && f[i] < fmin) fmin = f[i] }
        print t[k] - t[1], r[1], r[mid], r[k], fmin, fmax
    }' "$work/samples")
if [ "${span:-0}" -gt 0 ]; then
    grow=$(( rss1 - rss_mid ))
    allowed=$(( rss_mid * 3 / 100 > 2048 ? rss_mid * 3 / 100 : 2048 ))
    [ "$grow" -le "$allowed" ] || fail "driver $inc resident memory grew by $grow kB over the second half of its run ($rss_mid -> $rss1 kB)"
    [ "$fdmax" -le $(( fd0 + 2 )) ] || fail "driver $inc descriptors rose from $fd0 to $fdmax"
    [ "${quiet_fds:-0}" -le "$fd0" ] || fail "driver $inc ends with $quiet_fds descriptors, $fd0 after start-up"
fi

crashes=$(grep -c "ended by itself" <<<"${failures[*]:-}" || true)
hangups=$(grep -c ' hangup' "$work/sim.events" || true)
garbage=$(grep -c ' garbage' "$work/sim.events" || true)
switches=$(grep -cE ' (raw|sparse)$' "$work/sim.events" || true)
echo "== soak figures ($minutes min, seed $seed)"
echo "   iterations $iterations"
echo "   mouse actions $actions: left presses $presses, right clicks $rights; releases timed $checked, longest ${worst} ms after a lift, drop or let-go (bound $release_ms ms), late $late"
echo "   saves $saves (ZT7.INI complete and parseable after each), loads $loads, resets $resets, recordings $records, playbacks $plays, stops $stops"
echo "   setting writes $writes, mostly out of range (killed mid-write: $killed_writes)"
echo "   panel: $panel_n attaches, $panel_leaves left on SIGTERM, $panel_kills killed with -9"
echo "   driver: $restarts kill -9 restarts; master after $takeovers ms (restarts at most $takeover_max ms, bound $takeover_ms)"
echo "   sensor: $hangups hang-ups, $garbage garbage bursts, $switches raw/sparse switches"
echo "   driver $inc over $(( span / 1000 )) s: resident memory ${rss0} kB after start-up, ${rss_mid} kB half-way, ${rss1} kB at the end; descriptors ${fd0} after start-up, at most ${fdmax}, ${quiet_fds} when quiet at the end"
echo "   sanitizer reports $reports, crashes $crashes"
if [ ${#failures[@]} -gt 0 ]; then
    echo "== soak FAILED (${#failures[@]}):" >&2
    printf '   %s\n' "${failures[@]}" >&2
    exit 1
fi
echo "== soak passed"
