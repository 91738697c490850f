#!/usr/bin/env bash
# CI: ThreadSanitizer over the suites whose code crosses threads: the USB reader and the link
# (test_link), the loops' hand-off from other threads and the timer threads (test_platform), the
# shared variables between threads and processes (test_share) and the panel's Qt loop
# (test_panel's loop tests). Only those targets are built. Every process started by the tests
# (share_peer, zt7ctl, the simulator) is built with ThreadSanitizer too and writes its reports
# beside the test's own; any report fails the run.
#   scripts/ci-tsan.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-tsan}

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT7_SANITIZE_THREAD=ON -DZT7_BENCH=OFF \
    >/dev/null
cmake --build "$dir" -j"$(nproc)" --target test_link test_platform test_share test_panel

logs=$(cd "$dir" && pwd)/tsan-reports
rm -rf "$logs"
mkdir -p "$logs"
export TSAN_OPTIONS="log_path=$logs/tsan second_deadlock_stack=1 history_size=4"

# The runtime maps its shadow memory at fixed places; with more address randomisation than it
# knows (vm.mmap_rnd_bits above 28 on newer kernels) it stops with "unexpected memory mapping".
# Without randomisation for these processes it always finds its room.
run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
    run=(setarch "$(uname -m)" -R)
fi

cd "$dir"
status=0
"${run[@]}" ctest --output-on-failure -j2 --timeout 900 -L '^test_(link|platform|share)$' || status=1
"${run[@]}" ctest --output-on-failure -j2 --timeout 900 -L '^test_panel$' \
    -R '^(QtLoopTest|SpawnTest|SpawnScripts)\.' || status=1

if compgen -G "$logs/tsan.*" >/dev/null; then
    echo "ThreadSanitizer reports:"
    cat "$logs"/tsan.*
    status=1
fi
exit $status
