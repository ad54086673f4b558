#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: once in a normal build
# and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

bash scripts/build.sh build
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600

bash scripts/build.sh build-asan -DVESK_SANITIZE=ON -DVESK_BUILD_BENCH=OFF
# The runs over real network file systems (sshfs, GlusterFS) test the shares
# and the locks' timing rather than the code's memory use, and take minutes
# each: they run once, in the build above.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 900 -E 'reliability_(sshfs|gluster|large_mailbox)'

