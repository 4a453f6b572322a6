#!/usr/bin/env bash
# Installs what is missing, builds the programs (not the tests and benchmarks, ./test.sh builds
# those) and starts Tessaro from the build's program folder.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/build.sh --programs
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display (DISPLAY or WAYLAND_DISPLAY is not set)." >&2
  echo "Start Tessaro on a desktop, or try it headless with: xvfb-run ./build/bin/Tessaro" >&2
  exit 1
fi
exec ./build/bin/Tessaro "$@"
