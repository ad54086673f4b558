#!/usr/bin/env bash
# Builds the Debian package in BUILD_DIR, installs it as a user would, tries
# the installed client (its help, a send and list round trip on a scratch
# mail directory and profile) and the program without a display, checks the
# package with lintian and its desktop entry and metainfo with their
# validators, and removes it again (unless it was installed before).
#   scripts/check-package.sh [BUILD_DIR]      (default: build)
# apt runs as root, through sudo when the caller is not root.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath "${1:-build}")
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
APT=($SUDO env DEBIAN_FRONTEND=noninteractive apt-get -y -qq)

step() { echo "check-package: $*"; }
fail() { echo "check-package: FAILED: $*" >&2; exit 1; }

step "building the package"
rm -f "$BUILD"/veskmail_*.deb
cmake --build "$BUILD" --target package > "$BUILD/package.log" 2>&1 || { cat "$BUILD/package.log"; fail "cpack"; }
debs=("$BUILD"/veskmail_*_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single veskmail_<version>_<arch>.deb in $BUILD"
DEB=${debs[0]}
step "$(basename "$DEB")"

WORK=$(mktemp -d /tmp/veskmail-package-XXXXXX)
was_installed=0
dpkg-query -W -f='${Status}' veskmail 2>/dev/null | grep -q "install ok installed" && was_installed=1
installed=0
cleanup() {
  if [ $installed -eq 1 ] && [ $was_installed -eq 0 ]; then
    step "removing the package"
    "${APT[@]}" remove veskmail >/dev/null || echo "check-package: could not remove veskmail" >&2
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

step "installing it"
# Without recommends: what the package depends on is what it needs to run,
# and nothing is fetched that the machine does not have already.
"${APT[@]}" --no-install-recommends install "$DEB" > "$WORK/apt.log" 2>&1 || { cat "$WORK/apt.log"; fail "apt-get install"; }
installed=1

CLI=/usr/bin/veskmail-cli
step "the installed client"
"$CLI" --help | grep -q "^Usage: veskmail-cli" || fail "veskmail-cli --help"
export VESKMAIL_PROFILE=$WORK/alice.ini
mkdir "$WORK/mail"
"$CLI" setup alice "$WORK/mail" >/dev/null || fail "setup"
printf 'Does the package work?\n' | "$CLI" send alice --title "Round trip" || fail "send"
"$CLI" list | grep -q "Round trip" || fail "the message sent is not listed"
"$CLI" read 1 | grep -q "^Does the package work?$" || fail "the message read is not the one sent"
bash -c "source /usr/share/bash-completion/completions/veskmail-cli && complete -p veskmail-cli" >/dev/null ||
  fail "the bash completion does not load"
for page in veskmail veskmail-cli; do
  [ -s "/usr/share/man/man1/$page.1.gz" ] || fail "no manual page $page(1)"
done

step "the installed program without a display"
status=0
errors=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/veskmail 2>&1 >/dev/null) || status=$?
[ $status -eq 1 ] && [[ "$errors" == *"no graphical display"* ]] || fail "veskmail without a display: $status, $errors"

step "lintian"
# Errors fail; warnings are shown. Lintian warns when run as root (as CI is).
status=0
report=$(lintian --fail-on error "$DEB" 2>&1) || status=$?
grep -v "root privileges is not recommended" <<<"$report" || true
[ $status -eq 0 ] || fail "lintian found errors"

step "desktop-file-validate"
desktop-file-validate /usr/share/applications/veskmail.desktop || fail "the desktop entry"

step "appstreamcli validate (its warnings are shown, errors fail)"
# Exit 3 means warnings or errors: the errors are its lines that begin "E:".
status=0
report=$(appstreamcli validate --no-net --no-color /usr/share/metainfo/veskmail.metainfo.xml 2>&1) || status=$?
echo "$report"
[ $status -eq 0 ] || [ $status -eq 3 ] || fail "appstreamcli exited with $status"
! grep -q "^E:" <<<"$report" || fail "the metainfo has errors"

step "passed"
