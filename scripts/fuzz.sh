#!/usr/bin/env bash
# Builds the mailbox fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a bounded time, starting from
# the starting corpus in fuzz/corpus. New inputs go to the build directory, so
# the committed corpus stays as it is; a crash leaves its input there too.
#
#   scripts/fuzz.sh [--seconds N] [--build DIR]
#
# Exit status 0 when nothing was found, 77 when clang++ is missing (the
# CTest run then counts it as skipped), the fuzzer's status otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60
build=build-fuzz
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "usage: scripts/fuzz.sh [--seconds N] [--build DIR]" >&2; exit 2 ;;
  esac
done
command -v clang++ >/dev/null || { echo "SKIPPED: clang++ is not installed (scripts/install-deps.sh installs it)"; exit 77; }

mkdir -p "$build/corpus"
sources=(fuzz/fuzz_mailbox.cpp
         store/globals.cpp store/records.cpp store/maildir.cpp store/locks.cpp store/mailbox.cpp store/list.cpp store/share.cpp
         store/names.cpp store/users.cpp store/timetext.cpp store/listline.cpp store/savetext.cpp store/replies.cpp
         platform/system/files.cpp platform/system/profile.cpp platform/system/memory.cpp platform/system/text.cpp
         platform/system/time.cpp platform/system/msgbox.cpp platform/system/process.cpp)
clang++ -std=c++20 -g -O1 -I. -Wall -Wextra \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer \
  "${sources[@]}" -o "$build/fuzz_mailbox"

# -timeout: one input that takes seconds is a hang; -max_len: past the
# largest record, so several records and cuts of them fit.
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  "$build/fuzz_mailbox" -max_total_time="$seconds" -timeout=10 -max_len=40000 -rss_limit_mb=2048 \
  -artifact_prefix="$build/" -print_final_stats=1 "$build/corpus" fuzz/corpus
