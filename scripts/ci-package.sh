#!/usr/bin/env bash
# CI: builds the Debian package as the README does (a build folder configured with
# -DZT7_TESTS=OFF -DZT7_BENCH=OFF, default build-pkg; an existing build folder is used as it is) and
# checks it as a user installing it would: its file list and control fields, the default settings
# still appended to the packaged (stripped) programs, the desktop entries and the user unit,
# lintian, and the unpacked driver and panel run as an unprivileged user without --dir, which
# must settle in ~/.config/zt7. As root (the throw-away CI machine) it then installs the package
# with apt, so that its Depends resolve and its maintainer scripts run, runs the installed driver
# as an unprivileged user, and removes and purges the package again. ZT7_CI_NO_INSTALL=1 leaves
# that out (a machine that is not throw-away).
#   scripts/ci-package.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-pkg}

bash scripts/deps.sh --package
if [ ! -f "$build/CMakeCache.txt" ]; then
    echo "== build as the README does: bash scripts/build.sh $build -DZT7_TESTS=OFF -DZT7_BENCH=OFF"
    bash scripts/build.sh "$build" -DZT7_TESTS=OFF -DZT7_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc)" >/dev/null
echo "   $build: $(grep -E '^ZT7_(TESTS|BENCH):' "$build/CMakeCache.txt" | tr '\n' ' ')"

work=$(mktemp -d)
ns="zt7ci-$$"
pids=()
installed_here=""
cleanup() {
    if [ -n "$installed_here" ]; then apt-get purge -y -qq zt7 >/dev/null 2>&1 || true; fi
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
etc/xdg/autostart/zt7-driver.desktop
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
# The summary line alone is always there: the body must be too.
description=$(dpkg-deb -f "$deb" Description)
[ "$(wc -l <<<"$description")" -gt 5 ] && grep -q "ZT7_DRIVER --check tells what" <<<"$description" \
    || fail "the description has no body text: $description"
for s in postinst postrm; do
    grep -q "udevadm control --reload" <<<"$(dpkg-deb -I "$deb" "$s")" || fail "$s does not reload udev"
done
grep -q "modprobe uinput" <<<"$(dpkg-deb -I "$deb" postinst)" || fail "postinst does not load uinput"
grep -qx "/etc/xdg/autostart/zt7-driver.desktop" <<<"$(dpkg-deb -I "$deb" conffiles)" \
    || fail "the autostart entry is not a conffile"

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
for d in usr/share/applications/zt7-control.desktop etc/xdg/autostart/zt7-driver.desktop; do
    desktop-file-validate "$root/$d" || fail "desktop-file-validate $d"
done
echo "   desktop-file-validate: passed (menu entry, autostart entry)"

echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"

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
"${ctl[@]}" status Terminate --wait --timeout 10 \
    || fail "the driver the panel started did not stop on zt7ctl status Terminate --wait"
kill -TERM "${pids[-1]}" 2>/dev/null; wait "${pids[-1]}" 2>/dev/null || true
echo "   stopped through zt7ctl status Terminate --wait"

if [ "$(id -u)" -ne 0 ] || [ -n "${ZT7_CI_NO_INSTALL:-}" ]; then
    echo "== apt install: not done (needs root on a throw-away machine)"
    echo "== package checks passed"
    exit 0
fi
if dpkg-query -W -f='${Status}' zt7 2>/dev/null | grep -q "install ok installed"; then
    fail "zt7 is installed already: this check installs and purges it, on a throw-away machine only"
fi

echo "== apt-get install ./$(basename "$deb"): Depends resolve, postinst runs"
# As the README does, but without the recommended udev: every desktop has it, and here it would
# pull an upgrade of systemd onto the machine. The scripts must pass where no udev daemon runs.
if [ -S /run/udev/control ]; then udev="a udev daemon runs"; else udev="no udev daemon runs"; fi
echo "   $udev here"
installed_here=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$(realpath "$deb")" \
    > "$work/apt-install.log" 2>&1 \
    || { cat "$work/apt-install.log"; fail "apt-get install ./$(basename "$deb")"; }
grep -q "Setting up zt7 " "$work/apt-install.log" || { cat "$work/apt-install.log"; fail "zt7 not set up"; }
dpkg-query -W -f='${Status}\n' zt7 | grep -qx "install ok installed" || fail "zt7 is not installed"
dpkg -L zt7 | grep -v '^/\.$' | sed 's|^/||' | while read -r f; do [ -d "/$f" ] || echo "$f"; done \
    | sort > "$work/installed"
diff -u "$work/expected" "$work/installed" || fail "the installed files differ from the package's list"
grep -qx "/etc/xdg/autostart/zt7-driver.desktop [0-9a-f]*" <<<"$(dpkg-query -W -f='${Conffiles}\n' zt7 | sed 's/^ //')" \
    || fail "dpkg does not keep the autostart entry as a conffile"
echo "   installed: $(dpkg-query -W -f='${Version}' zt7), every file in place"

echo "== the user unit as installed"
unit=/usr/lib/systemd/user/zt7-driver.service
if command -v systemd-analyze >/dev/null; then
    verify=$(systemd-analyze verify --man=no "$unit" 2>&1) || true
    [ -z "$verify" ] || fail "systemd-analyze verify $unit: $verify"
    echo "   systemd-analyze verify: no remarks"
else
    echo "   systemd-analyze missing: unit not verified"
fi

echo "== installed driver as an unprivileged user, no --dir"
home3="$work/home3"
make_home "$home3"
env3=(env -i "HOME=$home3" PATH=/usr/bin:/bin "ZT7_SHM_NAMESPACE=$ns-i" ZT7_NO_PRIORITY=1)
"${as_user[@]}" "${env3[@]}" ZT7_DRIVER --check > "$work/check3.out" || true
sed 's/^/   check | /' "$work/check3.out"
# The shipped defaults select USB: the hidapi library the package depends on must be usable.
grep -q "USB sensors are unavailable" "$work/check3.out" && fail "the installed driver has no working hidapi"
grep -Eq "port: USB \(port 9\): (no USB sensor found|[0-9]+ matching HID device)" "$work/check3.out" \
    || fail "the installed driver's check does not look for USB sensors"
grep -q "settings folder: $home3/.config/zt7 does not exist yet: the driver creates it at start (the program's folder /usr/bin is an installed system folder" "$work/check3.out" \
    || fail "the installed driver's check does not name ~/.config/zt7 and why"
"${as_user[@]}" "${env3[@]}" ZT7_DRIVER --mouse=none 2> "$work/driver3.err" &
pids+=($!)
ini3="$home3/.config/zt7/ZT7.INI"
for _ in $(seq 200); do grep -q 'Version=ZT7\.0\.0\.92' "$ini3" 2>/dev/null && break; sleep 0.1; done
"${as_user[@]}" env -i "HOME=$home3" PATH=/usr/bin:/bin "ZT7_SHM_NAMESPACE=$ns-i" zt7ctl status Terminate --wait --timeout 10 \
    || { cat "$work/driver3.err"; fail "the installed driver did not stop on zt7ctl status Terminate --wait"; }
wait "${pids[-1]}" || fail "the installed driver ended with status $?"
sed 's/^/   driver | /' "$work/driver3.err"
grep -q 'Version=ZT7\.0\.0\.92' "$ini3" || fail "the installed driver did not write $ini3"
grep -q "settings in $ini3 (the program's folder /usr/bin is an installed system folder" "$work/driver3.err" \
    || fail "the installed driver does not say which folder it uses and why"
grep -q "USB sensors (port 9) are unavailable" "$work/driver3.err" && fail "the installed driver says USB is unavailable"
echo "   $ini3 written by the installed driver; stopped through zt7ctl status Terminate --wait"

echo "== apt-get remove zt7, then purge: postrm runs"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q zt7 > "$work/apt-remove.log" 2>&1 \
    || { cat "$work/apt-remove.log"; fail "apt-get remove zt7"; }
[ ! -e /usr/bin/ZT7_DRIVER ] || fail "/usr/bin/ZT7_DRIVER is still there after remove"
[ -e /etc/xdg/autostart/zt7-driver.desktop ] || fail "remove dropped the conffile (only purge may)"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q zt7 > "$work/apt-purge.log" 2>&1 \
    || { cat "$work/apt-purge.log"; fail "apt-get purge zt7"; }
installed_here=""
[ ! -e /etc/xdg/autostart/zt7-driver.desktop ] || fail "the autostart entry is still there after purge"
[ -z "$(dpkg-query -W -f='${Status}' zt7 2>/dev/null | grep -v 'not-installed')" ] \
    || fail "zt7 is still known to dpkg: $(dpkg-query -W -f='${Status}' zt7)"
echo "   removed and purged ($udev)"

echo "== package checks passed"
