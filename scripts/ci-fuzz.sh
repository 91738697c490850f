#!/usr/bin/env bash
# CI: builds the libFuzzer targets with clang-16 (ASan and UBSan on) and runs each on its seed
# corpus for a short budget, two at a time. A crash, a sanitizer report, a leak or a time-out of
# any target fails the run; its input is kept under <build-dir>/findings with the command that
# replays it.
#   scripts/ci-fuzz.sh [build-dir] [seconds per target]     (default build-fuzz, 25)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-${ZT7_FUZZ_SECONDS:-25}}

bash scripts/deps.sh --fuzz
if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang-16 CXX=clang++-16 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZT7_FUZZ=ON -DZT7_TESTS=OFF -DZT7_BENCH=OFF -DZT7_PANEL=OFF >/dev/null
fi
echo "== building the fuzz targets in $build"
cmake --build "$build" --target fuzz_targets -j"$(nproc)" >/dev/null

findings="$PWD/$build/findings"
runs="$PWD/$build/fuzz-runs"
rm -rf "$findings" "$runs"
mkdir -p "$findings" "$runs"
targets=()
for d in fuzz/corpus/*/; do targets+=("$(basename "$d")"); done

run_one() {
    local t=$1
    mkdir -p "$runs/$t/corpus" "$findings/$t"
    # New inputs go to a scratch folder; the seeds in the tree are only read.
    "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/$t/" \
        "$runs/$t/corpus" "fuzz/corpus/$t" > "$runs/$t/log" 2>&1
}

echo "== running ${#targets[@]} targets for ${seconds} s each"
failed=()
pids=()
names=()
for t in "${targets[@]}"; do
    run_one "$t" &
    pids+=($!)
    names+=("$t")
    # Two at a time: one per core.
    if [ ${#pids[@]} -ge 2 ]; then
        for i in "${!pids[@]}"; do
            if wait "${pids[$i]}"; then :; else failed+=("${names[$i]}"); fi
        done
        pids=()
        names=()
    fi
done
for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then :; else failed+=("${names[$i]}"); fi
done

for t in "${targets[@]}"; do
    runs_done=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$runs/$t/log" | grep -o '[0-9]*$' || echo "?")
    cov=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$runs/$t/log" | grep -o 'cov: [0-9]*' | tail -1 || true)
    printf '   %-8s %8s executions  %s\n' "$t" "${runs_done:-?}" "${cov:-}"
done
if [ ${#failed[@]} -gt 0 ]; then
    for t in "${failed[@]}"; do
        echo "ci-fuzz: FAILED: fuzz_$t found a fault; its report:" >&2
        grep -E -A30 'ERROR|runtime error|deadly signal|==[0-9]+==' "$runs/$t/log" | head -60 >&2 || tail -40 "$runs/$t/log" >&2
        for a in "$findings/$t"/*; do
            [ -e "$a" ] && echo "   replay: $build/bin/fuzz_$t $a" >&2
        done
    done
    exit 1
fi
echo "== fuzzing passed"
