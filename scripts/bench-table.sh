#!/usr/bin/env bash
# bench-table.sh [BUILD-DIR] [REPETITIONS]: runs every benchmark of a build in one go and prints
# a Markdown table of the medians (wall time, CPU time and the counters), with the machine, its
# load before and after, and the commit. Used for bench/README.md. Takes about fifteen minutes at 5
# repetitions (BM_IdleCpu runs the driver for 12 s per repetition and port; the latency runs,
# two each, feed 1200 scans at 50 or 100 a second).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
reps=${2:-5}
src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
benches=(bench_share bench_link bench_proc bench_touch bench_app bench_latency)
for b in "${benches[@]}"; do
  if [ ! -x "$build/bin/$b" ]; then
    echo "bench-table.sh: $build/bin/$b missing: build with -DZT7_BENCH=ON" >&2
    exit 1
  fi
done

model=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
cpus=$(nproc)
hypervisor=$(lscpu | sed -n 's/^Hypervisor vendor: *//p' | head -1)
[ -n "$hypervisor" ] && model="$model ($hypervisor guest)"
commit=$(git -C "$src" rev-parse --short HEAD 2>/dev/null || echo unknown)
[ -n "$(git -C "$src" status --porcelain -- src bench 2>/dev/null)" ] && commit="$commit (with changes)"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
# One benchmark per run: the CSV report wants the same counters on every row.
for b in "${benches[@]}"; do
  "$build/bin/$b" --benchmark_list_tests | while read -r name; do
    # The latency runs last 12-24 s each and carry their own spread (p50/p99/max): two do.
    r=$reps; [ "$b" = bench_latency ] && r=2
    "$build/bin/$b" --benchmark_filter="^$name\$" --benchmark_repetitions="$r" \
      --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null </dev/null |
      awk -F, -v bin="$b" '
        function unq(s) { gsub(/"/, "", s); return s }
        /^name,/ { for (i = 1; i <= NF; ++i) col[i] = unq($i); n = NF; next }
        {
          name = unq($1)
          if (name !~ /_median$/) next
          sub(/_median$/, "", name)
          extra = ""
          for (i = 11; i <= n; ++i)
            if ($i != "") extra = extra (extra == "" ? "" : ", ") col[i] "=" sprintf("%.4g", $i)
          printf "| %s | %s | %.4g %s | %.4g %s | %s |\n", bin, name, $3, $5, $4, $5, extra
        }'
  done >>"$rows"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo "Machine: $model, $cpus cores; load average $load_before before, $load_after after."
echo "Build: $(basename "$build") of $commit; medians of $reps repetitions; $(date -u +%Y-%m-%d)."
echo "Command: scripts/bench-table.sh $(basename "$build") $reps"
echo
echo "| Binary | Benchmark | Wall time | CPU time | Counters |"
echo "|---|---|---|---|---|"
cat "$rows"
