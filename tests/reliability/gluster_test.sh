#!/usr/bin/env bash
# Many stations on a GlusterFS volume: three bricks on this machine kept as
# replicas (replica 3) by a private glusterd on 127.0.0.2, the volume mounted
# twice with FUSE, half the stations on each mount. The mailboxes are checked
# through a third mount that caches nothing, so that the check sees what the
# bricks hold.
#
#   gluster_test.sh nocache|defaults STATION_DRIVER [options of the many-stations scenario...]
#
# nocache: the kernel keeps no attributes, entries, misses or pages of the
# volume, and the volume runs without its performance translators.
# defaults: Debian's mount and volume settings, as a user would have them.
#
# The lock race, then many stations, then the breakers and pause scenarios
# where the driver has them; each in a mail folder of its own.
#
# Exit status: the first failing run's (0 when every check held), 77 when
# FUSE or GlusterFS cannot run here (the test is then skipped), 1 when setting
# up failed.
set -uo pipefail

# shellcheck source=tests/reliability/rig.sh
source "$(dirname "$0")/rig.sh"

[ $# -ge 2 ] || fail "usage: gluster_test.sh nocache|defaults STATION_DRIVER [options...]"
mode=$1 driver=$2
shift 2
case $mode in nocache | defaults) ;; *) fail "mode is nocache or defaults, not $mode" ;; esac
export PATH="/usr/sbin:/sbin:$PATH"

[ -c /dev/fuse ] || skip "/dev/fuse is missing: FUSE is not available on this machine"
[ "$(id -u)" -eq 0 ] || skip "glusterd and its bricks need root"
needs glusterd:glusterfs-server glusterfs:glusterfs-client

vol=vesk
scratch=$(mktemp -d /tmp/vesk-gluster-XXXXXX)
m1=$scratch/m1 m2=$scratch/m2 v=$scratch/v
bricks=("$scratch/b1" "$scratch/b2" "$scratch/b3")
glusterd_pid=""
cli() { timeout 60 gluster --mode=script --glusterd-sock="$scratch/run/glusterd.socket" --log-file="$scratch/cli.log" "$@"; }

# The daemons that glusterd and the mounts left running: each names its pid
# file, inside the scratch directory, on its command line.
own_pids() {
  local f pid
  for f in "$scratch"/*.pid "$scratch"/run/*/*/*.pid; do
    pid=$(cat "$f" 2>/dev/null) || continue
    [ -n "$pid" ] && grep -qF "$scratch" "/proc/$pid/cmdline" 2>/dev/null && echo "$pid"
  done
}
cleanup() {
  local m b sockets left=()
  # timeout hands the signal on to the driver and its stations.
  [ -n "$run_pid" ] && kill "$run_pid" 2>/dev/null && wait "$run_pid" 2>/dev/null
  # Bricks and the self-heal daemon keep their sockets in /var/run/gluster after they stop.
  sockets=$(for pid in $(own_pids); do tr '\0' '\n' <"/proc/$pid/cmdline" | sed -n '/^-S$/{n;p}'; done)
  for m in "$m1" "$m2" "$v"; do
    mountpoint -q "$m" && { umount "$m" 2>/dev/null || umount -l "$m"; }
  done
  if [ -n "$glusterd_pid" ]; then
    cli volume stop $vol force >/dev/null 2>&1 && cli volume delete $vol >/dev/null 2>&1
    kill "$glusterd_pid" 2>/dev/null
    wait "$glusterd_pid" 2>/dev/null
  fi
  mapfile -t left < <(own_pids)
  if [ ${#left[@]} -gt 0 ]; then
    kill "${left[@]}" 2>/dev/null
    for _ in $(seq 50); do
      [ -n "$(own_pids)" ] || break
      sleep 0.1
    done
    mapfile -t left < <(own_pids)
    [ ${#left[@]} -gt 0 ] && kill -KILL "${left[@]}" 2>/dev/null
  fi
  [ -n "$sockets" ] && xargs -d '\n' rm -f <<<"$sockets"
  for b in "${bricks[@]}"; do
    b=${b#/}
    rm -f "/var/log/glusterfs/bricks/${b//\//-}.log"
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
mkdir -p "$scratch/glusterd" "$scratch/run" "$m1" "$m2" "$v" "${bricks[@]}"

# A glusterd of its own: its state, pid files and command socket stay in the
# scratch directory, it and the bricks it starts listen on 127.0.0.2 only, and
# without hook scripts a volume's start and stop change nothing else here.
start=$SECONDS
cat >"$scratch/glusterd.vol" <<EOF
volume management
    type mgmt/glusterd
    option working-directory $scratch/glusterd
    option run-directory $scratch/run
    option glusterd-sockfile $scratch/run/glusterd.socket
    option transport-type socket
    option transport.socket.bind-address 127.0.0.2
    option transport.socket.listen-port 24007
    option ping-timeout 0
    option event-threads 1
end-volume
EOF
glusterd -N -f "$scratch/glusterd.vol" -l "$scratch/glusterd.log" &
glusterd_pid=$!
for _ in $(seq 100); do
  cli volume list >/dev/null 2>&1 && break
  kill -0 "$glusterd_pid" 2>/dev/null || { glusterd_pid=""; fail "glusterd stopped: $(tail -3 "$scratch/glusterd.log")"; }
  sleep 0.1
done
cli volume list >/dev/null 2>&1 || fail "glusterd does not answer: $(tail -3 "$scratch/glusterd.log")"

# localhost and 127.0.0.1 are refused as a brick's host, the rest of 127/8 is taken as this
# machine; force because the bricks are on the root file system.
cli volume create $vol replica 3 "${bricks[@]/#/127.0.0.2:}" force >/dev/null || fail "volume create"
if [ "$mode" = nocache ]; then
  for x in write-behind read-ahead readdir-ahead io-cache quick-read open-behind stat-prefetch nl-cache; do
    cli volume set $vol performance.$x off >/dev/null || fail "volume set performance.$x off"
  done
fi
cli volume start $vol >/dev/null || fail "volume start: $(tail -3 "$scratch/glusterd.log")"
for _ in $(seq 100); do
  [ "$(cli volume status $vol | grep -cE '^Brick .* Y +[0-9]+ *$')" -eq 3 ] && break
  sleep 0.1
done
[ "$(cli volume status $vol | grep -cE '^Brick .* Y +[0-9]+ *$')" -eq 3 ] || fail "bricks are not online: $(cli volume status $vol)"

# The glusterfs client as mount -t glusterfs runs it; its own options are
# given to it directly because mount.glusterfs passes fopen-keep-cache=off on
# as "==off", which the client refuses.
uncached=(--attribute-timeout=0 --entry-timeout=0 --negative-timeout=0 --fopen-keep-cache=off --direct-io-mode=enable)
mount_volume() {  # MOUNTPOINT [client options...]
  local m=$1
  shift
  if ! glusterfs --process-name fuse --volfile-server=127.0.0.2 --volfile-id=$vol \
       --log-file="$m.log" -p "$m.pid" "$@" "$m" 2>"$m.err"; then
    if grep -qiE "fuse.*(permission|not permitted|/dev/fuse)" "$m.err" "$m.log" 2>/dev/null; then
      skip "FUSE mounts are not permitted here: $(head -1 "$m.err")"
    fi
    fail "glusterfs $m: $(cat "$m.err"; tail -3 "$m.log")"
  fi
  for _ in $(seq 100); do
    mountpoint -q "$m" && break
    sleep 0.1
  done
  # The first call waits until the client has reached a brick; a write
  # needs all three (the replica's quorum), which may take a few seconds more
  # ("Transport endpoint is not connected" until then).
  timeout 20 stat "$m/." >/dev/null 2>&1 || fail "$m is not mounted: $(tail -3 "$m.log")"
  local probe="$m/.ready-$$"
  for _ in $(seq 100); do
    timeout 5 sh -c "echo x > '$probe' && rm -f '$probe'" 2>/dev/null && return 0
    sleep 0.2
  done
  fail "$m takes no writes: $(tail -3 "$m.log")"
}
if [ "$mode" = nocache ]; then
  mount_volume "$m1" "${uncached[@]}"
  mount_volume "$m2" "${uncached[@]}"
else
  mount_volume "$m1"
  mount_volume "$m2"
fi
# The checking mount also has its performance translators forward every call
# untouched, so that it never answers from a cache whatever the volume's settings.
through=()
for x in write-behind read-ahead readdir-ahead io-cache quick-read open-behind md-cache nl-cache; do
  through+=(--xlator-option="*-$x.pass-through=true")
done
mount_volume "$v" "${uncached[@]}" "${through[@]}"
echo "glusterfs $(glusterfs --version | head -1 | cut -d' ' -f2), $mode, set up in $((SECONDS - start)) s:" \
     "$(grep " $m1 " /proc/mounts | cut -d' ' -f3,4)"
translators=$(sed -n 's/.*type performance\///p' "$m1.log" | sort -u | tr '\n' ' ')
echo "performance translators on the stations' mounts: ${translators:-none}"

# Each run is bounded here, below the test's own limit, so that the mounts,
# the volume and glusterd are always taken down by this script. It runs in
# the background so that a signal to this script is acted on at once.
run() {  # SECONDS SCENARIO [options...]
  local limit=$1 scenario=$2
  shift 2
  mkdir "$v/mail-$scenario" || fail "mkdir $v/mail-$scenario"
  bounded "$limit" "$scenario" "$driver" "$scenario" --dir "$m1/mail-$scenario" --dir "$m2/mail-$scenario" \
    --verify "$v/mail-$scenario" "$@"
}
# VESK_SCENARIOS names the scenarios to run (all by default), for a closer look at one.
wanted() { [[ " ${VESK_SCENARIOS:-race many breakers pause} " == *" $1 "* ]]; }
# The racers wait for the lock as deliveries do: here a removed lock looks
# taken from the other mount for up to a second, longer than a refresh waits.
wanted race && run 45 race --senders 8 --messages 100 --wait on
wanted many && run 150 many "$@"
# A breakers round takes one to two seconds here without caches (50 rounds:
# 47 to 85 s on 15 cores), more on a smaller or busier machine: the limit
# only stops a hang.
wanted breakers && run 180 breakers --senders 6 --messages 50
wanted pause && run 45 pause --senders 4 --messages 40 --hold 10
exit $status
