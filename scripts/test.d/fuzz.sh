#!/usr/bin/env bash
# Fuzzes the settings-file reader for a bounded time (TESSARO_FUZZ_SECONDS, default 25) in a
# clang build of its own (build-fuzz) with AddressSanitizer, LeakSanitizer and UBSan. A crash, a
# leak or a broken round trip fails the run; the input that caused it is kept in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${TESSARO_FUZZ_SECONDS:-25}
jobs=${TESSARO_JOBS:-$(nproc)}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTESSARO_FUZZ=ON \
  -DTESSARO_BUILD_TESTS=OFF -DTESSARO_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target settings_fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cp fuzz/corpus/settings/* "$work/corpus/"
echo "Fuzzing the settings-file reader for ${seconds} s"
TMPDIR="$work" build-fuzz/fuzz/settings_fuzz "$work/corpus" -dict=fuzz/settings.dict \
  -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 -timeout=10 -detect_leaks=1 \
  -artifact_prefix=build-fuzz/ -print_final_stats=1 2>"$work/log" || {
  tail -60 "$work/log"
  echo "settings_fuzz failed; the input is in build-fuzz/"
  exit 1
}
grep -E '^stat::number_of_executed_units|^Done' "$work/log" || true
