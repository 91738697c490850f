#!/usr/bin/env bash
# CI: builds the Debian package in a build folder (default: build, as ./test.sh leaves it) and
# checks it as a user installing it would: its file list and control fields, the default settings
# still appended to the packaged (stripped) programs, the desktop entry, lintian, and the unpacked
# driver and panel run as an unprivileged user without --dir, which must settle in
# ~/.config/zt7.
#   scripts/ci-package.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

bash scripts/deps.sh --package
if [ ! -f "$build/CMakeCache.txt" ]; then
    bash scripts/build.sh "$build"
fi
cmake --build "$build" -j"$(nproc)" >/dev/null

work=$(mktemp -d)
ns="zt7ci-$$"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    # A driver started by the panel outlives it: found by this run's namespace.
    for f in $(grep -lsz "ZT7_SHM_NAMESPACE=$ns" /proc/[0-9]*/environ 2>/dev/null); do
        p=${f#/proc/}; kill -9 "${p%/environ}" 2>/dev/null || true
    done
    rm -rf "$work"
    rm -f /dev/shm/*"$ns"* 2>/dev/null || true
}
trap cleanup EXIT
fail() { echo "ci-package: FAILED: $*" >&2; exit 1; }

echo "== cpack -G DEB"
rm -f "$build"/zt7_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/zt7_*.deb)
echo "   $deb ($(du -k "$deb" | cut -f1) KiB)"

echo "== file list"
dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sed 's|^\./||' | sort > "$work/files"
sort > "$work/expected" <<'LIST'
usr/bin/ZT7_Control_En
usr/bin/ZT7_DRIVER
usr/bin/zt7-annote
usr/bin/zt7-sensor-sim
usr/bin/zt7ctl
usr/lib/modules-load.d/zt7-uinput.conf
usr/lib/systemd/user/zt7-driver.service
usr/lib/udev/rules.d/60-zt7-sensor.rules
usr/lib/udev/rules.d/60-zt7-uinput.rules
usr/share/applications/zt7-control.desktop
usr/share/doc/zt7/README.md
usr/share/doc/zt7/changelog.gz
usr/share/doc/zt7/copyright
usr/share/icons/hicolor/scalable/apps/zt7-control.svg
usr/share/man/man1/ZT7_Control_En.1.gz
usr/share/man/man1/ZT7_DRIVER.1.gz
usr/share/man/man1/zt7-annote.1.gz
usr/share/man/man1/zt7-sensor-sim.1.gz
usr/share/man/man1/zt7ctl.1.gz
LIST
diff -u "$work/expected" "$work/files" || fail "the package's file list differs (- expected, + packaged)"

echo "== control fields"
depends=$(dpkg-deb -f "$deb" Depends)
echo "   Depends: $depends"
for d in fonts-noto-cjk libhidapi-hidraw0 libc6 libqt6widgets6; do
    grep -q "\b$d\b" <<<"$depends" || fail "Depends lacks $d"
done
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no description"
for s in postinst postrm; do
    grep -q "udevadm control --reload" <<<"$(dpkg-deb -I "$deb" "$s")" || fail "$s does not reload udev"
done
grep -q "modprobe uinput" <<<"$(dpkg-deb -I "$deb" postinst)" || fail "postinst does not load uinput"

echo "== unpacked: defaults appended to the stripped programs, unit, desktop entry"
root="$work/root"
dpkg-deb -x "$deb" "$root"
chmod 755 "$work"
bin="$root/usr/bin"
for p in ZT7_DRIVER ZT7_Control_En; do
    # (grep reads whole outputs: with pipefail an early grep -q exit would fail the pipe.)
    grep -q '\.symtab' <<<"$(readelf -S "$bin/$p")" && fail "$p is not stripped"
    grep -q 'ZT7\.INI' <<<"$("$bin/zt7-annote" list "$bin/$p")" || fail "$p lost its default ZT7.INI"
    echo "   $p: stripped, carries ZT7.INI"
done
grep -qx 'ExecStart=/usr/bin/ZT7_DRIVER' "$root/usr/lib/systemd/user/zt7-driver.service" \
    || fail "the user unit does not start /usr/bin/ZT7_DRIVER"
desktop-file-validate "$root/usr/share/applications/zt7-control.desktop" \
    || fail "desktop-file-validate"
echo "   desktop-file-validate: passed"

echo "== lintian"
lintian --fail-on error --no-tag-display-limit "$deb" || fail "lintian reports errors"

echo "== unpacked driver as an unprivileged user, no --dir"
# The unpacked programs' folder is not the user's to write: settings go to ~/.config/zt7.
chmod 555 "$bin"
# As root the programs run as nobody (setpriv execs them: $! is the program's own id).
as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
make_home() {
    mkdir -p "$1"
    [ "$(id -u)" -eq 0 ] && chown 65534:65534 "$1"
    return 0
}
home="$work/home"
make_home "$home"
userenv=(env -i "HOME=$home" PATH=/usr/bin:/bin "ZT7_SHM_NAMESPACE=$ns" ZT7_NO_PRIORITY=1)
"${as_user[@]}" "${userenv[@]}" "$bin/ZT7_DRIVER" --check > "$work/check.out" || true
sed 's/^/   check | /' "$work/check.out"
grep -q "settings folder: $home/.config/zt7 does not exist yet" "$work/check.out" \
    || fail "the check does not name ~/.config/zt7"
"${as_user[@]}" "${userenv[@]}" "$bin/ZT7_DRIVER" --mouse=none 2> "$work/driver.err" &
pids+=($!)
ini="$home/.config/zt7/ZT7.INI"
for _ in $(seq 200); do grep -q 'Version=ZT7\.0\.0\.92' "$ini" 2>/dev/null && break; sleep 0.1; done
kill -TERM "${pids[-1]}"; wait "${pids[-1]}" || true
sed 's/^/   driver | /' "$work/driver.err"
grep -q 'ZT7_DRIVER: stopped' "$work/driver.err" || fail "the driver did not stop cleanly on SIGTERM"
grep -q 'Version=ZT7\.0\.0\.92' "$ini" || fail "the driver did not write $ini"
[ "$(stat -c %a "$home/.config/zt7")" = 700 ] || fail "~/.config/zt7 is not private (0700)"
grep -q "settings in $ini (the program's folder $bin is not writable" "$work/driver.err" \
    || fail "the driver does not say which folder it uses and why"
echo "   $ini written by the driver, folder mode 700"

echo "== unpacked panel (offscreen) as an unprivileged user: the driver it starts uses its folder"
home2="$work/home2"
make_home "$home2"
"${as_user[@]}" env -i "HOME=$home2" PATH=/usr/bin:/bin "ZT7_SHM_NAMESPACE=$ns-p" ZT7_NO_PRIORITY=1 \
    QT_QPA_PLATFORM=offscreen "$bin/ZT7_Control_En" > "$work/panel.out" 2>&1 &
pids+=($!)
ini2="$home2/.config/zt7/ZT7.INI"
for _ in $(seq 300); do grep -q 'Version=ZT7\.0\.0\.92' "$ini2" 2>/dev/null && break; sleep 0.1; done
grep -q 'Version=ZT7\.0\.0\.92' "$ini2" || { cat "$work/panel.out"; fail "no driver-written $ini2"; }
echo "   $ini2 written by the driver the panel started"
# The driver outlives the panel: stop it through its command channel once it has settled (two
# heartbeats), as the panel's stop would.
ctl=("${as_user[@]}" env -i "HOME=$home2" "ZT7_SHM_NAMESPACE=$ns-p" "$bin/zt7ctl")
for _ in $(seq 100); do
    beat=$("${ctl[@]}" get Status HeartBeat Int --timeout 1 2>/dev/null || true)
    [ "${beat:-0}" -ge 2 ] 2>/dev/null && break; sleep 0.1
done
"${ctl[@]}" status Terminate >/dev/null || fail "zt7ctl status Terminate"
ended=""
for _ in $(seq 100); do
    rc=0; "${ctl[@]}" get Status HeartBeat Int --timeout 1 >/dev/null 2>&1 || rc=$?
    [ "$rc" -eq 3 ] && ended=1 && break; sleep 0.1
done
[ -n "$ended" ] || fail "the driver the panel started did not stop on Terminate"
kill -TERM "${pids[-1]}" 2>/dev/null; wait "${pids[-1]}" 2>/dev/null || true
echo "   stopped through zt7ctl status Terminate"

echo "== package checks passed"
