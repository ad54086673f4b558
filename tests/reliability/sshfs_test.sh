#!/usr/bin/env bash
# Many stations over a real network file system: one directory served by sshd
# (with its sftp subsystem) on a loopback port, mounted twice with sshfs with
# the caching a user would keep (sshfs's defaults), half the stations on each
# mount. Throwaway host and user keys live in a scratch directory; the setup
# and its teardown are scripts/sshfs-pair.sh, shared with the benchmarks.
#
#   sshfs_test.sh STATION_DRIVER [options of the many-stations scenario...]
#
# First a lock race over the two mounts, then the many-stations scenario,
# then many breakers at one stale lock and a holder stopped past the stale age.
#
# Exit status: the driver's (0 when every check held), 77 when FUSE is not
# available here (the test is then skipped), 1 when setting up failed.
set -uo pipefail

SKIP=77
driver=$1
shift

skip() { echo "SKIPPED: $*"; exit $SKIP; }
fail() { echo "FAILED: $*"; exit 1; }

# shellcheck source=scripts/sshfs-pair.sh source-path=SCRIPTDIR/../..
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/sshfs-pair.sh"
sshfs_pair_start /tmp || {
  status=$?
  [ "$status" -eq 77 ] && skip "$SSHFS_PAIR_WHY"
  fail "$SSHFS_PAIR_WHY"
}
srv=$SSHFS_PAIR_SRV m1=$SSHFS_PAIR_M1 m2=$SSHFS_PAIR_M2
echo "sshd on 127.0.0.1:$SSHFS_PAIR_PORT; $srv mounted twice: $(sshfs --version 2>&1 | tr '\n' ' ')"

# Each run is bounded here, below the test's own limit, so that the mounts
# and sshd are always taken down by this script.
mounts=(--dir "$m1" --dir "$m2" --verify "$srv")
timeout 60 "$driver" race "${mounts[@]}" --senders 8 --messages 100 || exit 1
rm -f "$srv"/*
timeout 200 "$driver" many "${mounts[@]}" "$@" || exit 1
# Stale locks over the share: breakers at once, and a holder stopped past the
# stale age in the middle of a delete's copy while others deliver.
rm -f "$srv"/*
timeout 120 "$driver" breakers "${mounts[@]}" --senders 6 --messages 30 || exit 1
rm -f "$srv"/*
timeout 120 "$driver" pause "${mounts[@]}" --senders 4 --messages 20 --hold 40 --stop-in delete || exit 1
# The new-mail check: a watcher on one mount sees the other mount's
# deliveries and deletes within 5 s, though sshfs keeps attributes of its own.
rm -f "$srv"/*
timeout 120 "$driver" newmail --dir "$m1" --dir "$m2" --messages 9
