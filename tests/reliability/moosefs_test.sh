#!/usr/bin/env bash
# Many stations on a MooseFS volume: a private master and one chunkserver on
# 127.0.0.5, the volume mounted twice with mfsmount (FUSE), half the stations
# on each mount. The mailboxes are checked through a third mount that caches
# nothing, so that the check sees what the master and the chunkserver hold.
#
#   moosefs_test.sh nocache|defaults STATION_DRIVER [options of the many-stations scenario...]
#
# nocache: the stations' mounts keep no attributes, entries, directory
# listings or misses, and read and write file data directly (no page cache).
# defaults: Debian's mount options, as a user would have them: attributes and
# directory listings kept for a second, entries and misses not kept, file
# data cached where the master allows it (mfscachemode=AUTO).
#
# The lock race, many stations, the breakers, a holder paused for less and
# for more than the stale age and one paused in a delete, the new-mail check
# across the mounts and stations killed with SIGKILL; each in a mail folder
# of its own.
#
# Exit status: the first failing run's (0 when every check held), 77 when
# FUSE or MooseFS cannot run here (the test is then skipped), 1 when setting
# up failed.
set -uo pipefail

# shellcheck source=tests/reliability/rig.sh
source "$(dirname "$0")/rig.sh"

[ $# -ge 2 ] || fail "usage: moosefs_test.sh nocache|defaults STATION_DRIVER [options...]"
mode=$1 driver=$2
shift 2
case $mode in nocache | defaults) ;; *) fail "mode is nocache or defaults, not $mode" ;; esac
export PATH="/usr/sbin:/sbin:$PATH"

[ -c /dev/fuse ] || skip "/dev/fuse is missing: FUSE is not available on this machine"
[ "$(id -u)" -eq 0 ] || skip "the master, the chunkserver and mfsmount run as root here"
needs mfsmaster:moosefs-master mfschunkserver:moosefs-chunkserver mfsmount:moosefs-client
empty_metadata=/var/lib/mfs/metadata.mfs.empty
[ -r $empty_metadata ] || skip "$empty_metadata is missing: moosefs-master is not installed whole"

# The master refuses chunkservers on 127.0.0.0/8 and the chunkserver refuses
# a master there, but not 0.0.0.0, which Linux connects to the caller's own
# bound address: the chunkserver, bound to the rig's address, dials its
# master at 0.0.0.0; the master tells the mounts that the chunkserver is at
# 0.0.0.0 (its remap of the rig's address), and the mounts, bound to the same
# address, reach it there.
ip=127.0.0.5
scratch=$(mktemp -d /tmp/vesk-moosefs-XXXXXX)
m1=$scratch/m1 m2=$scratch/m2 v=$scratch/v
master_pid="" chunkserver_pid=""
mount_pids=()

# Waits up to SECONDS for the processes to end, then kills those left.
end_processes() {  # SECONDS PID...
  local limit=$1 pid left
  shift
  [ $# -gt 0 ] || return 0
  kill "$@" 2>/dev/null
  for _ in $(seq $((limit * 10))); do
    left=""
    for pid in "$@"; do kill -0 "$pid" 2>/dev/null && left=1; done
    [ -n "$left" ] || break
    sleep 0.1
  done
  kill -KILL "$@" 2>/dev/null
  for pid in "$@"; do wait "$pid" 2>/dev/null; done
}
cleanup() {
  local m
  # timeout hands the signal on to the driver and its stations.
  [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null && wait "$run_pid" 2>/dev/null
  for m in "$m1" "$m2" "$v"; do
    mountpoint -q "$m" && { umount "$m" 2>/dev/null || umount -l "$m"; }
  done
  # An unmounted mfsmount closes its session with the master before it ends.
  end_processes 5 "${mount_pids[@]}"
  # The master writes its metadata out when told to stop, which takes a few seconds.
  end_processes 15 $chunkserver_pid $master_pid
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
mkdir -p "$scratch/master" "$scratch/chunkserver" "$scratch/hdd" "$m1" "$m2" "$v"

# Both daemons run in the foreground as children of this script, their
# configuration, data, lock files and log (their standard error) in the
# scratch directory. Where a syslog runs their messages also reach it, named
# vesk-mfsmaster and vesk-mfschunkserver.
start=$SECONDS
cp $empty_metadata "$scratch/master/metadata.mfs"
echo "$ip / rw,alldirs,maproot=0:0" >"$scratch/mfsexports.cfg"
: >"$scratch/mfstopology.cfg"
cat >"$scratch/mfsmaster.cfg" <<EOF
WORKING_USER = root
WORKING_GROUP = root
SYSLOG_IDENT = vesk-mfsmaster
DATA_PATH = $scratch/master
EXPORTS_FILENAME = $scratch/mfsexports.cfg
TOPOLOGY_FILENAME = $scratch/mfstopology.cfg
MATOML_LISTEN_HOST = $ip
MATOCS_LISTEN_HOST = $ip
MATOCL_LISTEN_HOST = $ip
REMAP_BITS = 32
REMAP_SOURCE_IP_CLASS = $ip
REMAP_DESTINATION_IP_CLASS = 0.0.0.0
EOF
echo "$scratch/hdd" >"$scratch/mfshdd.cfg"
cat >"$scratch/mfschunkserver.cfg" <<EOF
WORKING_USER = root
WORKING_GROUP = root
SYSLOG_IDENT = vesk-mfschunkserver
DATA_PATH = $scratch/chunkserver
HDD_CONF_FILENAME = $scratch/mfshdd.cfg
BIND_HOST = $ip
MASTER_HOST = 0.0.0.0
CSSERV_LISTEN_HOST = $ip
EOF
# What went wrong by a log: its errors, else its last lines (a daemon that
# gives up writes pages of clean-up after the reason). mfsmount always says
# it cannot raise its open files limit, which is no fault.
why() {  # LOG
  grep -iE "can't|error|fail|refus|denied|not permitted" "$1" | grep -v "open file limit" | head -3 | grep . ||
    tail -3 "$1"
}
# Returns once the log shows PATTERN; fails when the daemon ends or the log does not show it within 10 s.
await_log() {  # PID LOG PATTERN WHAT
  for _ in $(seq 100); do
    grep -q "$3" "$2" && return 0
    kill -0 "$1" 2>/dev/null || fail "$4 stopped: $(why "$2")"
    sleep 0.1
  done
  fail "$4 did not start: $(why "$2")"
}
mfsmaster -c "$scratch/mfsmaster.cfg" -f start >"$scratch/master.log" 2>&1 &
master_pid=$!
await_log $master_pid "$scratch/master.log" "main master server module: listen on $ip" mfsmaster
mfschunkserver -c "$scratch/mfschunkserver.cfg" -f start >"$scratch/chunkserver.log" 2>&1 &
chunkserver_pid=$!
await_log $chunkserver_pid "$scratch/master.log" "chunkserver register end" mfschunkserver

# mfsmount in the foreground as a child of this script. The tools' proxy and
# the connection to the master are kept on the rig's address, which the
# master's exports admit.
uncached=(mfsattrcacheto=0 mfsxattrcacheto=0 mfsentrycacheto=0 mfsdirentrycacheto=0 mfsnegentrycacheto=0
          mfscachemode=DIRECT)
mount_volume() {  # MOUNTPOINT [mount options...]; leaves the options it gave in opts
  local m=$1 pid
  opts="mfsproxy=$ip,mfsbind=$ip"
  shift
  [ $# -gt 0 ] && opts+=$(printf ',%s' "$@")
  mfsmount -f -H $ip -o "$opts" "$m" >"$m.log" 2>&1 &
  pid=$!
  mount_pids+=("$pid")
  for _ in $(seq 100); do
    mountpoint -q "$m" && break
    if ! kill -0 "$pid" 2>/dev/null; then
      grep -qiE "fuse.*(permission|not permitted|/dev/fuse)" "$m.log" &&
        skip "FUSE mounts are not permitted here: $(grep -iE 'fuse' "$m.log" | head -1)"
      fail "mfsmount $m: $(why "$m.log")"
    fi
    sleep 0.1
  done
  mountpoint -q "$m" || fail "$m is not mounted: $(why "$m.log")"
  # The chunkserver takes writes once the master knows its free space.
  local probe="$m/.ready-$$"
  for _ in $(seq 50); do
    timeout 5 sh -c "echo x > '$probe' && rm -f '$probe'" 2>/dev/null && return 0
    sleep 0.2
  done
  fail "$m takes no writes: $(why "$m.log"; why "$scratch/chunkserver.log")"
}
mount_volume "$v" "${uncached[@]}"
# One chunkserver holds one copy; the folders made below take this goal from the root.
mfssetgoal 1 "$v" >/dev/null || fail "mfssetgoal 1 $v"
if [ "$mode" = nocache ]; then
  mount_volume "$m1" "${uncached[@]}"
  mount_volume "$m2" "${uncached[@]}"
else
  mount_volume "$m1"
  mount_volume "$m2"
fi
echo "MooseFS $(mfsmaster -v | sed -n 's/^version: \([^ ]*\).*/\1/p'), $mode, set up in $((SECONDS - start)) s;" \
     "the stations' mounts: mfsmount -o $opts; $(grep " $m1 " /proc/mounts | cut -d' ' -f3,4)"

# Each run is bounded here, below the test's own limit (the bounds add up to
# 625 s; the runs take about 150 s), so that the mounts, the chunkserver and
# the master are always taken down by this script. It runs in the background
# so that a signal to this script is acted on at once.
run() {  # SECONDS FOLDER SCENARIO [options...]
  local limit=$1 folder=$2 scenario=$3 views
  shift 3
  mkdir "$v/mail-$folder" || fail "mkdir $v/mail-$folder"
  case $scenario in
    crash) views=(--dir "$m1/mail-$folder") ;;
    newmail) views=(--dir "$m1/mail-$folder" --dir "$m2/mail-$folder") ;;
    *) views=(--dir "$m1/mail-$folder" --dir "$m2/mail-$folder" --verify "$v/mail-$folder") ;;
  esac
  bounded "$limit" "$folder" "$driver" "$scenario" "${views[@]}" "$@"
}
# VESK_SCENARIOS names the folders to run (all by default), for a closer look at one.
wanted() { [[ " ${VESK_SCENARIOS:-race many breakers pause-short pause-long pause-delete newmail crash} " == *" $1 "* ]]; }
# A lock removed through one mount is gone at once for the other, so the
# racers give up at a taken lock as a refresh does rather than wait.
wanted race && run 45 race race --senders 8 --messages 100
wanted many && run 120 many many "$@"
wanted breakers && run 90 breakers breakers --senders 6 --messages 50
wanted pause-short && run 45 pause-short pause --senders 4 --messages 40 --hold 10
wanted pause-long && run 75 pause-long pause --senders 4 --messages 40 --hold 40
wanted pause-delete && run 75 pause-delete pause --senders 4 --messages 40 --hold 40 --stop-in delete
wanted newmail && run 45 newmail newmail --messages 9
# The trials stop at 200 or after 100 s, whichever comes first.
wanted crash && run 130 crash crash --trials 200 --seconds 100

# The daemons' and the mounts' largest resident sizes, for the rig's footprint.
peak_kb=0
for pid in $master_pid $chunkserver_pid "${mount_pids[@]}"; do
  kb=$(sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$pid/status" 2>/dev/null)
  peak_kb=$((peak_kb + ${kb:-0}))
done
echo "peak memory of the master, the chunkserver and the three mounts: $((peak_kb / 1024)) MiB;" \
     "$((SECONDS - start)) s in all"
exit $status
