# What the file-system rigs (gluster_test.sh, moosefs_test.sh,
# cephfs_test.sh) share, sourced by each: how they skip and fail, install
# what is missing, and run one scenario of the station driver bounded in time.
# shellcheck shell=bash

SKIP=77
skip() { echo "SKIPPED: $*"; exit $SKIP; }
fail() { echo "FAILED: $*"; exit 1; }

# needs COMMAND:PACKAGE...: installs (quietly, as root) the packages whose
# command is missing; skips the test when they cannot be installed.
needs() {
  local pair missing=()
  for pair in "$@"; do
    command -v "${pair%%:*}" >/dev/null || missing+=("${pair#*:}")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >/dev/null ||
    skip "could not install ${missing[*]}"
}

# bounded SECONDS NAME COMMAND...: runs the command in the background (so
# that a signal to the rig is acted on at once: its cleanup kills $run_pid),
# killed 5 s after SECONDS if it has not ended by then, so that the rig
# always takes its servers down itself. The first failing run's status is
# kept in $status.
status=0 run_pid=""
bounded() {
  local limit=$1 name=$2 rc
  shift 2
  timeout -k 5 "$limit" "$@" &
  run_pid=$!
  wait "$run_pid"
  rc=$?
  run_pid=""
  # 124: timeout stopped it; 137: it was still there 5 s later and was killed.
  { [ $rc -eq 124 ] || [ $rc -eq 137 ]; } && echo "FAILED: $name did not end within $limit s"
  echo "$name: exit status $rc"
  [ $status -ne 0 ] || status=$rc
}
