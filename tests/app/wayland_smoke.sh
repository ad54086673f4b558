#!/usr/bin/env bash
# The window program on a Wayland compositor, driven by keys as a person
# would: weston nested on Xvfb (its X11 backend gives it a seat with a
# keyboard), on a socket of its own in a scratch runtime directory; the
# program on it with QT_QPA_PLATFORM=wayland and no X display to fall back
# to. xdotool types on the Xvfb display into weston's X window, and weston
# hands the keys to the program's focused window. The program opens Send,
# sends a message to its own user, which veskmail-cli then finds in the
# mailbox, and ends with Ctrl+Q; the place kept in the profile stays as it
# was, only the window's size may change.
#
#   wayland_smoke.sh VESKMAIL VESKMAIL_CLI
#
# Exit status: 0 when every check held, 1 when one failed, 77 when Xvfb,
# weston, xdotool or Qt's Wayland platform cannot run here (skipped).
set -uo pipefail

SKIP=77
skip() { echo "SKIPPED: $*"; exit $SKIP; }
fail() {
  echo "FAILED: $*"
  [ -s "${scratch:-}/veskmail.log" ] && grep -v '^\[' "$scratch/veskmail.log" | tail -20
  exit 1
}

[ $# -eq 2 ] || fail "usage: wayland_smoke.sh VESKMAIL VESKMAIL_CLI"
veskmail=$1 cli=$2
for tool in Xvfb weston xdotool; do
  command -v $tool >/dev/null || skip "$tool is not installed"
done

STEP_LIMIT=30          # seconds a step may take before it counts as failed
PLACE_KEPT="211 196"   # the place an X desktop left the main window at
SOCKET=vesk-smoke-0    # weston's socket, in the scratch runtime directory
TITLE="Hello from Wayland"
MAIN_OPENED='set_title\("VeskMail"\)'   # in the protocol log, as the main window is made
SEND_OPENED='set_title\("Send Mail: '  # and the Send dialog
MENU_SHOWN='xdg_popup@[0-9]+\.configure\('  # and as the compositor shows a menu

scratch=$(mktemp -d /tmp/vesk-wayland-XXXXXX)
xvfb_pid="" weston_pid="" veskmail_pid=""
running() { kill -0 "$1" 2>/dev/null; }
# Ends a process of this script's: SIGTERM, and SIGKILL after five seconds.
stop() {
  local tries=50
  kill "$1" 2>/dev/null || return 0
  while running "$1" && [ $tries -gt 0 ]; do
    tries=$((tries - 1))
    sleep 0.1
  done
  kill -9 "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
cleanup() {
  local pid
  for pid in $veskmail_pid $weston_pid $xvfb_pid; do stop "$pid"; done
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Runs the command given until it succeeds, for at most STEP_LIMIT seconds;
# a command that fails with NEVER will not succeed later either.
NEVER=99
wait_for() {
  local tries=$((STEP_LIMIT * 10)) status
  until "$@"; do
    status=$?
    tries=$((tries - 1))
    [ $status -ne $NEVER ] && [ $tries -gt 0 ] || return 1
    sleep 0.1
  done
}

# The X display, on the first number free.
: >"$scratch/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for grep -q '[0-9]' "$scratch/display" || skip "Xvfb did not start: $(tail -3 "$scratch/xvfb.log")"
export DISPLAY=":$(cat "$scratch/display")"

# weston in a window of that display, the compositor of a runtime directory of its own.
export XDG_RUNTIME_DIR=$scratch/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
weston --backend=x11-backend.so --socket=$SOCKET --width=1024 --height=768 --idle-time=0 --no-config \
  >"$scratch/weston.log" 2>&1 &
weston_pid=$!
wait_for test -S "$XDG_RUNTIME_DIR/$SOCKET" || skip "weston did not start: $(tail -3 "$scratch/weston.log")"
weston_window=$(wait_for xdotool search --class "Weston Compositor" 2>/dev/null | head -1)
[ -n "$weston_window" ] || skip "weston's X window did not show"
# The keys typed on this display go to weston's window from now on: given
# again later, the focus would go out of weston and back, and weston could
# be left thinking it has none.
xdotool windowfocus --sync "$weston_window" || skip "weston's X window does not take the focus"

# A user of a mail directory, and the place an X desktop kept.
export VESKMAIL_PROFILE=$scratch/veskmail.ini
printf '[Vesk Mail]\nVeskMail Window=%s 600 350\n' "$PLACE_KEPT" >"$VESKMAIL_PROFILE"
mkdir "$scratch/mail"
"$cli" setup alice "$scratch/mail" >"$scratch/setup.log" 2>&1 || fail "setup: $(cat "$scratch/setup.log")"

# The program on weston alone; the client library's log of the protocol
# says which of its windows have the keyboard.
env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=$SOCKET WAYLAND_DEBUG=client \
  "$veskmail" >"$scratch/veskmail.log" 2>&1 &
veskmail_pid=$!

# Whether, after the last line of the protocol log that matches the
# pattern $1, a window of the program got the keyboard and kept it.
focused_after() {
  running "$veskmail_pid" || return $NEVER
  MARK=$1 awk '
    $0 ~ ENVIRON["MARK"] { after = 1; focus = 0 }
    after && /wl_keyboard@[0-9]+\.enter\(/ { focus = 1 }
    after && /wl_keyboard@[0-9]+\.leave\(/ { focus = 0 }
    END { exit !(after && focus) }' "$scratch/veskmail.log"
}
# How many lines of the protocol log match the pattern $1; more than $2 yet.
count() { grep -cE "$1" "$scratch/veskmail.log"; }
more_than() { running "$veskmail_pid" || return $NEVER; [ "$(count "$1")" -gt "$2" ]; }
# The xdg_toplevel whose caption the line matching the pattern $1 set.
toplevel_of() { grep -E "$1" "$scratch/veskmail.log" | head -1 | sed -n 's/.*xdg_toplevel@\([0-9]*\)\.set_title.*/\1/p'; }
lists_title() { "$cli" list 2>/dev/null | grep -qF "$TITLE"; }
ended() { ! running "$veskmail_pid"; }

if ! wait_for focused_after "$MAIN_OPENED"; then
  grep -q 'Could not find the Qt platform plugin "wayland"' "$scratch/veskmail.log" &&
    skip "Qt's Wayland platform (qt6-wayland) is not installed"
  fail "the main window did not get the keyboard"
fi
# The menu's popup takes the keyboard with the serial of the key that
# opened it; a key released before the compositor heard of the popup would
# be newer, and the compositor would close it at once. So the keys stay down
# until the menu shows.
menus=$(count "$MENU_SHOWN")
xdotool keydown alt+f
wait_for more_than "$MENU_SHOWN" "$menus" || fail "Alt+F did not open the File menu"
xdotool keyup alt+f
xdotool key s
wait_for focused_after "$SEND_OPENED" || fail "Alt+F, S did not open Send"
# The compositor was told the dialog is the main window's, to place it over it.
main=$(toplevel_of "$MAIN_OPENED") send=$(toplevel_of "$SEND_OPENED")
grep -q "xdg_toplevel@$send\.set_parent(xdg_toplevel@$main)" "$scratch/veskmail.log" ||
  fail "the Send dialog (xdg_toplevel@$send) was not made the main window's (xdg_toplevel@$main)"
xdotool type --delay 30 alice
xdotool key Tab
xdotool type --delay 30 "$TITLE"
xdotool key Tab
xdotool type --delay 30 "typed on weston"
xdotool key alt+s
wait_for lists_title || fail "the message sent did not arrive in alice's mailbox"
wait_for focused_after 'xdg_toplevel@[0-9]+\.destroy\(' || fail "the main window did not get the keyboard back"
xdotool key ctrl+q
wait_for ended || fail "Ctrl+Q did not end the program"
wait "$veskmail_pid"
status=$?
veskmail_pid=""
[ $status -eq 0 ] || fail "the program ended with $status"

kept=$(sed -n 's/^VeskMail Window=//p' "$VESKMAIL_PROFILE")
[[ $kept =~ ^$PLACE_KEPT\ [0-9]+\ [0-9]+$ ]] || fail "the profile keeps the window at \"$kept\", not at $PLACE_KEPT"
echo "PASSED: sent and received on weston, ended with Ctrl+Q; the window kept at \"$kept\""
