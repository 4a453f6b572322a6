#!/usr/bin/env bash
# Builds the benchmarks and runs them all, then prints one table: for each comparison the
# project's figure, the reference's, the per-round ratio or difference (or, for an absolute goal,
# the samples): median, with min / max; the goal and whether it is met. Each program's full output is kept in build/bench/<program>.log. Benchmarks
# never fail the tests and are not run by ./test.sh. This script fails when any benchmark fails:
# it cannot be built, it ends with an error, or it reports no figure. An unmet goal is a figure,
# not a failure; a figure with the goal "-" is shown for information. Beside each figure the
# machine's load average (1 minute) when its program started and ended. Start-up, icon, idle and
# memory need Xvfb and openbox (scripts/install-deps.sh). Peer benchmarks (engine, icon, tick,
# idle, memory) log in to the test sshd, so this needs root like ./test.sh.
# Arguments name benchmark programs to run (default: all).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "${TESSARO_JOBS:-4}" --target benchmarks
./scripts/setup-test-user.sh build/test-user.env

programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  for b in bench_connect_stall bench_engine bench_icon bench_tick bench_idle bench_memory bench_startup bench_settings bench_archive bench_model_files bench_import_memory bench_update_form; do
    [ -x "build/bench/$b" ] && programs+=("$b")
  done
fi
results=$(mktemp)
trap 'rm -f "$results"' EXIT
status=0
# The machine's load (1-minute average) when each program starts and ends, beside its figures.
load() { cut -d' ' -f1 /proc/loadavg; }
for b in "${programs[@]}"; do
  echo "running $b ..." >&2
  before=$(load)
  ok=1
  if ! "build/bench/$b" >"build/bench/$b.log" 2>&1 || ! grep -q '^RESULT' "build/bench/$b.log"; then
    echo "$b failed; its output is in build/bench/$b.log" >&2
    tail -5 "build/bench/$b.log" >&2
    ok=0
    status=1
  fi
  after=$(load)
  [ $ok = 1 ] || printf 'RESULT\t%s\tfailed\t-\t-\t-\t-\t%s / %s\n' "$b" "$before" "$after" >>"$results"
  grep '^RESULT' "build/bench/$b.log" | sed "s|\$|\t$before / $after|" >>"$results" || true
done
echo
echo "| benchmark | project | reference | per pair or per sample: median (min / max) | goal | met | load |"
echo "|---|---|---|---|---|---|---|"
cut -f2- "$results" | awk -F'\t' '{ printf "| %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6, $7 }'
exit $status
