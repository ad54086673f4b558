#!/usr/bin/env bash
# Installs the Debian packages Vesk Mail needs, in two sets:
#   install-deps.sh --run     what building and running the two programs needs
#   install-deps.sh --test    what only the tests, the benchmarks and the package checks need
#   install-deps.sh           both (as does giving both options)
# Quick when everything is already there: apt is only called for what is
# missing. Only apt and the locale step run as root (through sudo when the
# caller is not root).
set -euo pipefail

RUN_PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev libgl-dev libglx-dev libopengl-dev libgl1-mesa-dev
  # The Debian package (cmake --build DIR --target package): CPack's
  # dependency computation, dpkg-shlibdeps, and the file utility it uses.
  dpkg-dev file
)

TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-apps imagemagick
  # The smoke test on Wayland: a compositor nested on Xvfb, Qt's Wayland
  # platform, and the keys sent to it through the X server.
  weston qt6-wayland xdotool
  clang libclang-rt-14-dev
  strace hyperfine dbus
  openssh-server openssh-client sshfs
  glusterfs-server glusterfs-client
  moosefs-master moosefs-chunkserver moosefs-client
  # The CephFS rig: a one-node cluster, its FUSE client, and libfaketime for
  # the client whose clock runs behind.
  ceph-mon ceph-mgr ceph-osd ceph-mds ceph-fuse faketime
  # The accessibility test reads the program's tree over AT-SPI.
  at-spi2-core gir1.2-atspi-2.0 python3-gi
  locales
  # The print test reads the PDF it printed back with pdftotext.
  poppler-utils
  # The package check: the checkers of the package, its desktop entry and
  # its metainfo.
  lintian desktop-file-utils appstream
  # The mail readers that open the client's mbox export in its tests.
  mailutils mutt python3
)

want_run=0
want_test=0
for arg in "$@"; do
  case "$arg" in
    --run) want_run=1 ;;
    --test) want_test=1 ;;
    *) echo "usage: install-deps.sh [--run] [--test]" >&2; exit 2 ;;
  esac
done
if [ $want_run -eq 0 ] && [ $want_test -eq 0 ]; then
  want_run=1
  want_test=1
fi

packages=()
[ $want_run -eq 1 ] && packages+=("${RUN_PACKAGES[@]}")
[ $want_test -eq 1 ] && packages+=("${TEST_PACKAGES[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The time-text tests check that dates stay English under a German locale.
if [ $want_test -eq 1 ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "note: could not generate de_DE.UTF-8; that test will skip"
fi
