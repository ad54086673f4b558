#!/usr/bin/env bash
# Installs what building, running and testing need, builds, and runs every
# test: once in a normal build, whose Debian package is then built,
# installed, tried and checked (scripts/check-package.sh), and once under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --run --test
jobs=$(nproc)

bash scripts/build.sh build -DVESK_BUILD_TESTS=ON
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600

bash scripts/check-package.sh build

bash scripts/build.sh build-asan -DVESK_SANITIZE=ON -DVESK_BUILD_TESTS=ON -DVESK_BUILD_BENCH=OFF
# The runs over real network file systems (sshfs, GlusterFS) test the shares
# and the locks' timing rather than the code's memory use, and take minutes
# each: they run once, in the build above.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 900 -E 'reliability_(sshfs|gluster|large_mailbox)'
