# shellcheck shell=bash disable=SC2034  # the SSHFS_PAIR_ variables are read by the caller
# One directory served by a throwaway sshd (with its sftp subsystem) on a
# random loopback port and mounted twice with sshfs, with the caching a user
# would keep (sshfs's defaults). Throwaway host and user keys live in a
# scratch directory made here. Sourced, not run:
#
#   source scripts/sshfs-pair.sh
#   sshfs_pair_start PARENT     the scratch directory is made in PARENT (/tmp, say)
#   ... "$SSHFS_PAIR_SRV" is the served directory, "$SSHFS_PAIR_M1" and
#   ... "$SSHFS_PAIR_M2" its two mounts, "$SSHFS_PAIR_PORT" sshd's port
#   sshfs_pair_stop             unmounts, stops sshd, removes the scratch directory
#
# Call sshfs_pair_start as a condition (if, ||). It returns 0 with both
# mounts up, 77 when FUSE cannot be used on this machine, 1 when setting up
# failed; on failure SSHFS_PAIR_WHY says why and whatever was started is
# already taken down. Missing packages are installed when running as root.
# The start sets an EXIT trap that calls sshfs_pair_stop, so the mounts and
# sshd go however the caller ends. sshfs_pair_stop may be called any number
# of times, and nothing in it fails, so that it runs whole under set -e too.

SSHFS_PAIR_DIR="" SSHFS_PAIR_SRV="" SSHFS_PAIR_M1="" SSHFS_PAIR_M2="" SSHFS_PAIR_PORT="" SSHFS_PAIR_WHY=""
_sshfs_pair_sshd_pid=""
_sshfs_pair_fusermount=""

sshfs_pair_stop() {
  local m
  for m in "$SSHFS_PAIR_M1" "$SSHFS_PAIR_M2"; do
    [ -n "$m" ] || continue
    if mountpoint -q "$m"; then
      "$_sshfs_pair_fusermount" -u "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
    fi
  done
  if [ -n "$_sshfs_pair_sshd_pid" ]; then
    if kill "$_sshfs_pair_sshd_pid" 2>/dev/null; then wait "$_sshfs_pair_sshd_pid" 2>/dev/null || true; fi
    _sshfs_pair_sshd_pid=""
  fi
  if [ -n "$SSHFS_PAIR_DIR" ]; then rm -rf "$SSHFS_PAIR_DIR" || true; fi
  SSHFS_PAIR_DIR="" SSHFS_PAIR_SRV="" SSHFS_PAIR_M1="" SSHFS_PAIR_M2="" SSHFS_PAIR_PORT=""
  return 0
}

# _sshfs_pair_fail STATUS WHY: takes down what was started and returns STATUS.
_sshfs_pair_fail() {
  SSHFS_PAIR_WHY=$2
  sshfs_pair_stop
  return "$1"
}

# _sshfs_pair_sshd PORT: starts sshd on 127.0.0.1:PORT and waits until it
# takes a login; fails when it does not bind or does not answer.
_sshfs_pair_sshd() {
  local port=$1 dir=$SSHFS_PAIR_DIR
  cat >"$dir/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $dir/host_key
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
AuthenticationMethods publickey
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
StrictModes no
UsePAM no
Subsystem sftp internal-sftp
LogLevel ERROR
EOF
  /usr/sbin/sshd -D -e -f "$dir/sshd_config" 2>"$dir/sshd.log" &
  _sshfs_pair_sshd_pid=$!
  local ssh_opts=(-o IdentityFile="$dir/user_key" -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null
                  -o BatchMode=yes -o LogLevel=ERROR -p "$port")
  local _
  for _ in $(seq 50); do
    if ! kill -0 "$_sshfs_pair_sshd_pid" 2>/dev/null; then
      wait "$_sshfs_pair_sshd_pid" 2>/dev/null
      _sshfs_pair_sshd_pid=""
      return 1
    fi
    ssh "${ssh_opts[@]}" "$(id -un)@127.0.0.1" true 2>/dev/null && return 0
    sleep 0.1
  done
  kill "$_sshfs_pair_sshd_pid" 2>/dev/null
  wait "$_sshfs_pair_sshd_pid" 2>/dev/null
  _sshfs_pair_sshd_pid=""
  return 1
}

sshfs_pair_start() {
  local parent=$1
  SSHFS_PAIR_WHY=""
  [ -c /dev/fuse ] || { SSHFS_PAIR_WHY="/dev/fuse is missing: FUSE is not available on this machine"; return 77; }

  local need=()
  [ -x /usr/sbin/sshd ] || need+=(openssh-server)
  command -v ssh-keygen >/dev/null || need+=(openssh-client)
  command -v sshfs >/dev/null || need+=(sshfs)
  if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
      SSHFS_PAIR_WHY="missing ${need[*]}; install them (scripts/install-deps.sh)"
      return 1
    fi
    echo "Installing: ${need[*]}"
    if ! { DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
           DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"; } >/dev/null; then
      SSHFS_PAIR_WHY="could not install ${need[*]}"
      return 1
    fi
  fi
  _sshfs_pair_fusermount=$(command -v fusermount3 || command -v fusermount) ||
    { SSHFS_PAIR_WHY="no fusermount"; return 1; }

  SSHFS_PAIR_DIR=$(mktemp -d "$parent/vesk-sshfs-XXXXXX") ||
    { SSHFS_PAIR_DIR=""; SSHFS_PAIR_WHY="could not make a scratch directory in $parent"; return 1; }
  trap sshfs_pair_stop EXIT
  local dir=$SSHFS_PAIR_DIR
  SSHFS_PAIR_SRV=$dir/srv SSHFS_PAIR_M1=$dir/m1 SSHFS_PAIR_M2=$dir/m2
  mkdir -p "$SSHFS_PAIR_SRV" "$SSHFS_PAIR_M1" "$SSHFS_PAIR_M2"

  ssh-keygen -q -t ed25519 -N '' -f "$dir/host_key" || { _sshfs_pair_fail 1 "ssh-keygen"; return; }
  ssh-keygen -q -t ed25519 -N '' -f "$dir/user_key" || { _sshfs_pair_fail 1 "ssh-keygen"; return; }
  cp "$dir/user_key.pub" "$dir/authorized_keys"
  chmod 600 "$dir/authorized_keys"
  if [ "$(id -u)" -eq 0 ]; then
    mkdir -p /run/sshd  # sshd's privilege separation directory
  fi

  # A free port: sshd is tried on random high ports until one binds.
  local p _
  for _ in $(seq 20); do
    p=$((20000 + RANDOM % 40000))
    if _sshfs_pair_sshd "$p"; then SSHFS_PAIR_PORT=$p; break; fi
  done
  [ -n "$SSHFS_PAIR_PORT" ] || { _sshfs_pair_fail 1 "sshd did not start: $(cat "$dir/sshd.log")"; return; }

  local m
  for m in "$SSHFS_PAIR_M1" "$SSHFS_PAIR_M2"; do
    if ! sshfs -o IdentityFile="$dir/user_key",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null \
         -o BatchMode=yes,port="$SSHFS_PAIR_PORT" "$(id -un)@127.0.0.1:$SSHFS_PAIR_SRV" "$m" 2>"$dir/sshfs.log"; then
      if grep -qiE "^fuse:|fusermount3?:" "$dir/sshfs.log"; then
        _sshfs_pair_fail 77 "FUSE mounts are not permitted here: $(head -1 "$dir/sshfs.log")"
        return
      fi
      _sshfs_pair_fail 1 "sshfs: $(cat "$dir/sshfs.log")"
      return
    fi
  done
  return 0
}
