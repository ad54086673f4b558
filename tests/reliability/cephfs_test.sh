#!/usr/bin/env bash
# Many stations on CephFS: a one-node Ceph cluster of its own on 127.0.0.6
# (one monitor, one manager, one OSD keeping its objects in memory, one
# metadata server, pools of one copy), the file system mounted twice with
# ceph-fuse, half the stations on each mount. The mailboxes are checked
# through a third mount that keeps no pages. A fourth mount runs with its
# wall clock 90 s behind (libfaketime), for a holder whose lock files are
# stamped that far back: CephFS takes a file's times from the client that
# wrote it.
#
#   cephfs_test.sh STATION_DRIVER [options of the many-stations scenario...]
#
# The lock race, many stations, the breakers, holders paused for 10 s and
# 40 s and in a delete, the new-mail check, crash trials, and the skewed
# holder; each in a mail folder of its own.
#
# The metadata server runs with mds_early_reply = false: with Debian's
# default (true) it answers a create or a rename before its journal entry is
# safe, and another client that looks at the file then waits for the next
# journal flush, up to 5 s: every lock taken on one mount and seen from the
# other stalled that long, and deliveries took up to 15 s.
#
# Cephx is off (auth_*_required = none): nothing but this machine reaches
# 127.0.0.6, and no keyring has to be made or handed to the clients.
#
# Everything (configuration, monitor, OSD and MDS data, admin sockets, pid
# files, logs) stays in a scratch directory; /etc/ceph and /var/lib/ceph are
# never used.
#
# Exit status: the first failing run's (0 when every check held), 77 when
# FUSE or Ceph cannot run here (the test is then skipped), 1 when setting up
# failed.
set -uo pipefail

# shellcheck source=tests/reliability/rig.sh
source "$(dirname "$0")/rig.sh"

[ $# -ge 1 ] || fail "usage: cephfs_test.sh STATION_DRIVER [options...]"
driver=$1
shift
export PATH="/usr/sbin:/sbin:$PATH"

[ -c /dev/fuse ] || skip "/dev/fuse is missing: FUSE is not available on this machine"
[ "$(id -u)" -eq 0 ] || skip "the Ceph daemons and FUSE mounts of this rig need root"
needs ceph-mon:ceph-mon ceph-mgr:ceph-mgr ceph-osd:ceph-osd ceph-mds:ceph-mds ceph-fuse:ceph-fuse faketime:faketime

addr=127.0.0.6
skew=90  # seconds the skewed client's clock is behind
scratch=$(mktemp -d /tmp/vesk-cephfs-XXXXXX)
m1=$scratch/m1 m2=$scratch/m2 v=$scratch/v s=$scratch/s
mounts=("$m1" "$m2" "$v" "$s")
export CEPH_CONF=$scratch/ceph.conf
daemon_pids=() mount_pids=()
# A command to the monitor, bounded: it waits for ever when none answers.
c() { timeout 30 ceph --connect-timeout 20 "$@"; }

# The ceph-fuse processes: each names its pid file, inside the scratch
# directory, on its command line (the skewed one runs under faketime's).
fuse_pids() {
  local m pid
  for m in "${mounts[@]}"; do
    pid=$(cat "$m.pid" 2>/dev/null) || continue
    [ -n "$pid" ] && grep -qF "$m.pid" "/proc/$pid/cmdline" 2>/dev/null && echo "$pid"
  done
}
stop_pids() {  # PIDS...: TERM, a few seconds, then KILL
  local pid left
  [ $# -gt 0 ] || return 0
  kill "$@" 2>/dev/null
  for _ in $(seq 50); do
    left=0
    for pid in "$@"; do kill -0 "$pid" 2>/dev/null && left=1; done
    [ "$left" -eq 0 ] && break
    sleep 0.1
  done
  kill -KILL "$@" 2>/dev/null
  for pid in "$@"; do wait "$pid" 2>/dev/null; done
}
cleanup() {
  local m pids
  # timeout hands the signal on to the driver and its stations.
  [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null && wait "$run_pid" 2>/dev/null
  for m in "${mounts[@]}"; do
    mountpoint -q "$m" && { fusermount -u "$m" 2>/dev/null || umount -l "$m"; }
  done
  mapfile -t pids < <(fuse_pids)
  stop_pids "${pids[@]}" "${mount_pids[@]}"
  # The OSD keeps its objects in memory: nothing of it needs to be kept.
  [ ${#daemon_pids[@]} -gt 0 ] && kill -KILL "${daemon_pids[@]}" 2>/dev/null
  for pid in "${daemon_pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
mkdir -p "$scratch"/{run,log,mon-a,mgr-x,osd-0,mds-a} "${mounts[@]}"

# Another cluster's monitor there would take this one's commands.
(exec 3<>"/dev/tcp/$addr/3300") 2>/dev/null && fail "$addr:3300 is taken: another Ceph monitor runs there"
start=$SECONDS
fsid=$(cat /proc/sys/kernel/random/uuid)
# $name is the daemon's or client's name (mon.a, osd.0, client.admin).
cat >"$CEPH_CONF" <<EOF
[global]
fsid = $fsid
mon_host = v2:$addr:3300
public_addr = $addr
ms_bind_msgr1 = false
auth_cluster_required = none
auth_service_required = none
auth_client_required = none
run_dir = $scratch/run
admin_socket = $scratch/run/\$name.asok
pid_file = $scratch/run/\$name.pid
log_file = $scratch/log/\$name.log
mon_cluster_log_file = default=$scratch/log/\$channel.log cluster=$scratch/log/cluster.log
crash_dir = $scratch/crash
keyring = $scratch/keyring
mon_data = $scratch/mon-\$id
mgr_data = $scratch/mgr-\$id
osd_data = $scratch/osd-\$id
mds_data = $scratch/mds-\$id
osd_objectstore = memstore
osd_pool_default_size = 1
osd_pool_default_min_size = 1
osd_pool_default_pg_num = 8
osd_pool_default_pg_autoscale_mode = off
osd_crush_chooseleaf_type = 0
mon_allow_pool_size_one = true
mon_warn_on_pool_no_redundancy = false
mon_data_avail_warn = 1
mon_data_avail_crit = 1
# A reply only once the metadata journal has it, so that another client's
# look at a new or renamed file is answered at once (see the top).
mds_early_reply = false
[client]
admin_socket = $scratch/run/\$name.\$pid.asok
log_file = $scratch/log/\$name.\$pid.log
EOF

start_daemon() {  # PROGRAM ID: in the foreground of a background job, so that its pid is ours
  "$1" -f -i "$2" >"$scratch/log/$1.$2.out" 2>&1 &
  daemon_pids+=($!)
}
wait_for() {  # WHAT SECONDS COMMAND...: runs COMMAND until it succeeds
  local what=$1 limit=$2 t
  shift 2
  for ((t = 0; t < limit * 5; t++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  fail "$what: $(tail -3 "$scratch"/log/*.out 2>/dev/null)"
}
monmaptool --create --addv a "[v2:$addr:3300]" --fsid "$fsid" "$scratch/monmap" >/dev/null || fail "monmaptool"
ceph-mon --mkfs -i a --monmap "$scratch/monmap" >"$scratch/log/mkfs.out" 2>&1 ||
  fail "ceph-mon --mkfs: $(tail -3 "$scratch/log/mkfs.out")"
start_daemon ceph-mon a
wait_for "the monitor does not answer" 30 c mon stat
start_daemon ceph-mgr x
osd_uuid=$(cat /proc/sys/kernel/random/uuid)
osd_id=$(c osd new "$osd_uuid") || fail "osd new"
ceph-osd -i "$osd_id" --mkfs --osd-uuid "$osd_uuid" >"$scratch/log/osd-mkfs.out" 2>&1 ||
  fail "ceph-osd --mkfs: $(tail -3 "$scratch/log/osd-mkfs.out")"
start_daemon ceph-osd "$osd_id"
{ c osd pool create vesk_meta && c osd pool create vesk_data && c fs new vesk vesk_meta vesk_data; } \
  >"$scratch/log/fs-new.out" 2>&1 || fail "the file system: $(tail -3 "$scratch/log/fs-new.out")"
start_daemon ceph-mds a
mds_active() { c mds stat | grep -q "up:active"; }
wait_for "the metadata server does not become active" 60 mds_active

# Each mount has an admin socket, pid file and log of its own (all are
# client.admin), and is used once it takes writes.
fuse_wrap=()  # a command that the next mount's ceph-fuse runs under
mount_fs() {  # MOUNTPOINT [ceph-fuse options...]
  local m=$1 probe
  shift
  "${fuse_wrap[@]}" ceph-fuse -f --admin-socket "$m.asok" --pid-file "$m.pid" --log-file "$m.log" "$@" "$m" \
    >"$m.out" 2>&1 &
  mount_pids+=($!)
  for _ in $(seq 150); do
    mountpoint -q "$m" && break
    kill -0 "${mount_pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  if ! mountpoint -q "$m"; then
    grep -qiE "fuse.*(permission|not permitted)|/dev/fuse" "$m.out" "$m.log" 2>/dev/null &&
      skip "FUSE mounts are not permitted here: $(head -1 "$m.out")"
    fail "ceph-fuse $m: $(tail -3 "$m.out" "$m.log" 2>/dev/null)"
  fi
  probe="$m/.ready-$$"
  for _ in $(seq 100); do
    timeout 5 sh -c "echo x > '$probe' && rm -f '$probe'" 2>/dev/null && return 0
    sleep 0.2
  done
  fail "$m takes no writes: $(tail -3 "$m.log")"
}
mount_fs "$m1"
mount_fs "$m2"
# The checking mount keeps no pages: every read goes to the OSD.
mount_fs "$v" --fuse_disable_pagecache=true --client_oc=false
# The skewed client: libfaketime sets ceph-fuse's wall clock 90 s back, and
# with it the times of every file that this mount creates or writes. Its
# monotonic clock stays true, as on a station whose clock is set wrong: with
# that one shifted too, the client's timers (which wait on it) stopped
# firing, so it stopped renewing its caps, and a minute after the mount a
# write waited for caps for ever.
fuse_wrap=(env FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f "-${skew}s")
mount_fs "$s"
fuse_wrap=()
echo "ceph $(ceph-fuse --version | cut -d' ' -f3), set up in $((SECONDS - start)) s on $addr:" \
     "$(grep " $m1 " /proc/mounts | cut -d' ' -f3,4)"

# Each run is bounded here, below the test's own limit (the bounds add up to
# 730 s; the runs take about 230 s), so that the mounts and the cluster are
# always taken down by this script. It runs in the background so that a
# signal to this script is acted on at once.
# A run without a --dir of its own has its stations on m1 and m2 and is
# checked through v, in the mail folder mail-NAME.
run() {  # SECONDS SCENARIO NAME [options...]
  local limit=$1 scenario=$2 name=$3 args
  shift 3
  args=("$@")
  [[ " $* " == *" --dir "* ]] || args=(--dir "$m1/mail-$name" --dir "$m2/mail-$name" --verify "$v/mail-$name" "$@")
  mkdir "$v/mail-$name" || fail "mkdir $v/mail-$name"
  bounded "$limit" "$name" "$driver" "$scenario" "${args[@]}"
}
# VESK_SCENARIOS names the runs to make (all by default), for a closer look at one.
wanted() { [[ " ${VESK_SCENARIOS:-race many breakers pause10 pause40 pausedelete newmail crash skew} " == *" $1 "* ]]; }
wanted race && run 60 race race --senders 8 --messages 100 --wait on
wanted many && run 120 many many "$@"
wanted breakers && run 120 breakers breakers --senders 6 --messages 50
wanted pause10 && run 45 pause pause10 --senders 4 --messages 40 --hold 10
wanted pause40 && run 75 pause pause40 --senders 4 --messages 40 --hold 40
wanted pausedelete && run 75 pause pausedelete --senders 4 --messages 40 --hold 40 --stop-in delete
wanted newmail && run 45 newmail newmail --dir "$m1/mail-newmail" --dir "$m2/mail-newmail" --messages 9
wanted crash && run 90 crash crash --dir "$m1/mail-crash" --trials 200 --seconds 60
# The holder on the skewed mount, the senders on another, watching its lock
# as the program does: kept and renewed for 40 s, then killed.
wanted skew && run 100 skew skew --dir "$s/mail-skew" --dir "$m2/mail-skew" --verify "$v/mail-skew" \
  --senders 4 --messages 10 --hold 40
exit $status
