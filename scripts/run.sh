#!/usr/bin/env bash
# Installs what building and running needs, builds the program and the
# client (no tests, no benchmarks) in build-run/, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --run
bash scripts/build.sh build-run -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCH=OFF
if [ -x build-run/app/veskmail ]; then
  exec build-run/app/veskmail "$@"
fi
exec build-run/cli/veskmail-cli --help
