#!/usr/bin/env bash
# Takes the README's pictures (docs/images/): the main window and the Send and
# Read dialogs of bob's station, with a few messages from alice and carol in
# his mailbox. The program runs on a virtual X display (Xvfb), framed by a
# window manager when one is installed (openbox or twm), and ImageMagick's
# import takes each window from the screen. QT_SCALE_FACTOR, when set, is the
# program's (the screen grows by it), for pictures of a dense screen;
# VESK_SHOTS=every-dialog takes every dialog of the program instead.
#   scripts/screenshots.sh [BUILD_DIR] [PICTURE_DIR]   (defaults: build-shots, docs/images)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${1:-build-shots}
OUT=$(realpath -m "${2:-$ROOT/docs/images}")

bash scripts/install-deps.sh
# The window manager only frames the pictures; the tests do not need it.
if ! command -v openbox >/dev/null; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get install -y -qq --no-install-recommends openbox >/dev/null || true
fi

cmake -S . -B "$BUILD" -DVESK_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target veskmail-cli dialog_tests >/dev/null
CLI=$BUILD/cli/veskmail-cli
STATION=$BUILD/tests/dialogs/dialog_tests

WORK=$(mktemp -d /tmp/veskmail-shots-XXXXXX)
XVFB_PID=""
WM_PID=""
cleanup() {
  [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# Bob's mailbox: three messages, the middle one already read.
MAIL=$WORK/mail
mkdir -p "$MAIL"
export VESKMAIL_PROFILE=$WORK/bob.ini
"$CLI" setup bob "$MAIL"
printf 'Shall we meet at noon?\nThe usual place, by the window.\n\nAlice\n' |
  "$CLI" --user alice send bob --title "Lunch on Friday"
printf 'The minutes of Monday are in the shared folder.\n' |
  "$CLI" --user carol send bob --title "Minutes of the Monday meeting"
"$CLI" read 2 >/dev/null
printf 'The printer on the second floor is back.\n' |
  "$CLI" --user alice send bob --title "Printer fixed"

# A virtual screen, and a window manager for the frames and captions.
exec 3>"$WORK/display"
SCREEN=$(awk -v f="${QT_SCALE_FACTOR:-1}" 'BEGIN { printf "%dx%d", 1024 * f, 768 * f }')
Xvfb -displayfd 3 -screen 0 "${SCREEN}x24" -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$WORK/display")"
if command -v openbox >/dev/null; then
  openbox --sm-disable >/dev/null 2>&1 &
  WM_PID=$!
elif command -v twm >/dev/null; then
  twm >/dev/null 2>&1 &
  WM_PID=$!
else
  echo "screenshots: no window manager (openbox or twm): the windows have no frames" >&2
fi
sleep 1

mkdir -p "$OUT"
QT_QPA_PLATFORM=xcb VESK_STATION_SCRIPT="${VESK_SHOTS:-screenshots}" VESK_STATION_MAIL="$MAIL" VESK_STATION_SAVE="$OUT" \
  "$STATION" >"$WORK/station.log" 2>&1 || { cat "$WORK/station.log" >&2; exit 1; }
ls -l "$OUT"
