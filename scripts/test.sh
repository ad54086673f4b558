#!/usr/bin/env bash
# Installs what building, running and testing need, builds, and runs every
# test: once in a normal build, whose Debian package is then built,
# installed, tried and checked (scripts/check-package.sh), and once under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --run --test
jobs=$(nproc)
# The user's own files (trash, sent mail, drafts) that the tests' deletes and
# sends keep go into a folder of the run's own, never into the home of
# whoever runs them; the tests that look at them set their own.
XDG_DATA_HOME=$(mktemp -d "${TMPDIR:-/tmp}/veskmail-test-data-XXXXXX")
export XDG_DATA_HOME
trap 'rm -rf "$XDG_DATA_HOME"' EXIT

# Both builds treat warnings as errors: the code stays clean under -Wall -Wextra.
bash scripts/build.sh build -DVESK_BUILD_TESTS=ON -DVESK_WERROR=ON
# Every test carries a label (tests/CMakeLists.txt), so that `ctest -L` leaves
# none out: `-LE .` leaves out each test with any label and lists the rest.
if ctest --test-dir build -N -LE . | grep '^ *Test *#'; then
  echo "test.sh: the tests above carry no label (see tests/CMakeLists.txt)" >&2
  exit 1
fi
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600

bash scripts/check-package.sh build

bash scripts/build.sh build-asan -DVESK_SANITIZE=ON -DVESK_BUILD_TESTS=ON -DVESK_BUILD_BENCH=OFF -DVESK_WERROR=ON
# The runs over real network file systems (label network: sshfs, GlusterFS,
# MooseFS, CephFS)
# test the shares and the locks' timing rather than the code's memory use,
# and the mailbox past 4 GiB is minutes of disk work: they run once, in the
# build above.
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 900 -LE network -E reliability_large_mailbox
