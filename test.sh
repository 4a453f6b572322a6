#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with ctest.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/build.sh
mkdir -p build
./scripts/setup-test-user.sh build/test-user.env
for extra in scripts/test.d/*.sh; do
  [ -e "$extra" ] && bash "$extra"
done
cd build
ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"
