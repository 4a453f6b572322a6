#!/usr/bin/env bash
# Installs what is missing, configures and builds into ./build: everything (tests and benchmarks
# too), or with --programs only the programs (Tessaro, Ambrivo, Pravlo, libSetrimo). Further
# arguments go to cmake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=()
if [ "${1:-}" = "--programs" ]; then
  shift
  targets=(--target programs)
fi
./scripts/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja "$@" >/dev/null
cmake --build build -j "$jobs" "${targets[@]}"
