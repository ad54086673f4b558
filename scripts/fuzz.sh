#!/usr/bin/env bash
# Builds the mailbox fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a bounded time, starting from
# the starting corpus in fuzz/corpus. New inputs go to the build directory, so
# the committed corpus stays as it is; a crash leaves its input there too.
#
#   scripts/fuzz.sh [--seconds N] [--build DIR] [--werror]
#
# The target is a CMake build of its own in DIR/cmake (clang, VESK_FUZZ), so
# it compiles the store's files as the CMakeLists.txt name them; --werror
# treats compiler warnings as errors, as the test command's builds do.
#
# Exit status 0 when nothing was found, 77 when clang++ is missing (the
# CTest run then counts it as skipped), the fuzzer's status otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60
build=build-fuzz
werror=OFF
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --werror) werror=ON; shift ;;
    *) echo "usage: scripts/fuzz.sh [--seconds N] [--build DIR] [--werror]" >&2; exit 2 ;;
  esac
done
command -v clang++ >/dev/null || { echo "SKIPPED: clang++ is not installed (scripts/install-deps.sh installs it)"; exit 77; }

mkdir -p "$build/corpus"
# -O1 without NDEBUG: fast enough to fuzz, and every check of the code stays in.
CC=clang CXX=clang++ cmake -S . -B "$build/cmake" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g -O1" \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DVESK_FUZZ=ON -DVESK_WERROR="$werror" \
  -DVESK_BUILD_GUI=OFF -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCH=OFF > "$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build/cmake" -j"$(nproc)" --target fuzz_mailbox > "$build/build.log" 2>&1 ||
  { cat "$build/build.log"; exit 1; }

# -timeout: one input that takes seconds is a hang; -max_len: past the
# largest record, so several records and cuts of them fit.
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  "$build/cmake/fuzz/fuzz_mailbox" -max_total_time="$seconds" -timeout=10 -max_len=40000 -rss_limit_mb=2048 \
  -artifact_prefix="$build/" -print_final_stats=1 "$build/corpus" fuzz/corpus
