#!/usr/bin/env bash
# Many stations over a real network file system: one directory served by sshd
# (with its sftp subsystem) on a loopback port, mounted twice with sshfs with
# the caching a user would keep (sshfs's defaults), half the stations on each
# mount. Throwaway host and user keys live in a scratch directory.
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

[ -c /dev/fuse ] || skip "/dev/fuse is missing: FUSE is not available on this machine"

need=()
[ -x /usr/sbin/sshd ] || need+=(openssh-server)
command -v ssh-keygen >/dev/null || need+=(openssh-client)
command -v sshfs >/dev/null || need+=(sshfs)
if [ ${#need[@]} -gt 0 ]; then
  [ "$(id -u)" -eq 0 ] || fail "missing ${need[*]}; install them (scripts/install-deps.sh)"
  echo "Installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${need[@]}"; } >/dev/null ||
    fail "could not install ${need[*]}"
fi
fusermount=$(command -v fusermount3 || command -v fusermount) || fail "no fusermount"

scratch=$(mktemp -d /tmp/vesk-sshfs-XXXXXX)
sshd_pid=""
cleanup() {
  for m in "$scratch/m1" "$scratch/m2"; do
    mountpoint -q "$m" && { "$fusermount" -u "$m" 2>/dev/null || umount -l "$m" 2>/dev/null; }
  done
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null && wait "$sshd_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/srv" "$scratch/m1" "$scratch/m2"

ssh-keygen -q -t ed25519 -N '' -f "$scratch/host_key" || fail "ssh-keygen"
ssh-keygen -q -t ed25519 -N '' -f "$scratch/user_key" || fail "ssh-keygen"
cp "$scratch/user_key.pub" "$scratch/authorized_keys"
chmod 600 "$scratch/authorized_keys"
[ "$(id -u)" -eq 0 ] && mkdir -p /run/sshd  # sshd's privilege separation directory

# A free port: sshd is tried on random high ports until one binds.
start_sshd() {
  local port=$1
  cat >"$scratch/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $scratch/host_key
PidFile $scratch/sshd.pid
AuthorizedKeysFile $scratch/authorized_keys
AuthenticationMethods publickey
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
Subsystem sftp internal-sftp
LogLevel ERROR
EOF
  /usr/sbin/sshd -D -e -f "$scratch/sshd_config" 2>"$scratch/sshd.log" &
  sshd_pid=$!
  for _ in $(seq 50); do
    kill -0 "$sshd_pid" 2>/dev/null || { wait "$sshd_pid" 2>/dev/null; sshd_pid=""; return 1; }
    ssh_opts=(-o IdentityFile="$scratch/user_key" -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null
              -o BatchMode=yes -o LogLevel=ERROR -p "$port")
    ssh "${ssh_opts[@]}" "$(id -un)@127.0.0.1" true 2>/dev/null && return 0
    sleep 0.1
  done
  kill "$sshd_pid" 2>/dev/null; wait "$sshd_pid" 2>/dev/null; sshd_pid=""
  return 1
}
port=""
for _ in $(seq 20); do
  p=$((20000 + RANDOM % 40000))
  if start_sshd "$p"; then port=$p; break; fi
done
[ -n "$port" ] || fail "sshd did not start: $(cat "$scratch/sshd.log")"

for m in m1 m2; do
  if ! sshfs -o IdentityFile="$scratch/user_key",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null \
       -o BatchMode=yes,port="$port" "$(id -un)@127.0.0.1:$scratch/srv" "$scratch/$m" 2>"$scratch/sshfs.log"; then
    if grep -qiE "^fuse:|fusermount3?:" "$scratch/sshfs.log"; then
      skip "FUSE mounts are not permitted here: $(head -1 "$scratch/sshfs.log")"
    fi
    fail "sshfs: $(cat "$scratch/sshfs.log")"
  fi
done
echo "sshd on 127.0.0.1:$port; $scratch/srv mounted twice: $(sshfs --version 2>&1 | tr '\n' ' ')"

# Each run is bounded here, below the test's own limit, so that the mounts
# and sshd are always taken down by this script.
mounts=(--dir "$scratch/m1" --dir "$scratch/m2" --verify "$scratch/srv")
timeout 60 "$driver" race "${mounts[@]}" --senders 8 --messages 100 || exit 1
rm -f "$scratch/srv"/*
timeout 200 "$driver" many "${mounts[@]}" "$@" || exit 1
# Stale locks over the share: breakers at once, and a holder stopped past the
# stale age in the middle of a delete's copy while others deliver.
rm -f "$scratch/srv"/*
timeout 120 "$driver" breakers "${mounts[@]}" --senders 6 --messages 30 || exit 1
rm -f "$scratch/srv"/*
timeout 120 "$driver" pause "${mounts[@]}" --senders 4 --messages 20 --hold 40 --stop-in delete || exit 1
# The new-mail check: a watcher on one mount sees the other mount's
# deliveries and deletes within 5 s, though sshfs keeps attributes of its own.
rm -f "$scratch/srv"/*
timeout 120 "$driver" newmail --dir "$scratch/m1" --dir "$scratch/m2" --messages 9
