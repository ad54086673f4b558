#!/usr/bin/env bash
# The program as a screen reader meets it: atspi_test.py on a display of
# its own (Xvfb) and a private session bus, which starts the accessibility
# bus when asked. atspi_test.sh VESKMAIL VESKMAIL_CLI. Exit 77 (skipped)
# when a package it needs is missing.
set -u
python=${VESK_PYTHON:-/usr/bin/python3}  # the system's, which has the GObject bindings
missing=""
for tool in xvfb-run xauth dbus-run-session; do
  command -v "$tool" > /dev/null || missing="$missing $tool"
done
[ -x /usr/libexec/at-spi-bus-launcher ] || missing="$missing at-spi2-core"
if ! "$python" -c "import gi; gi.require_version('Atspi', '2.0'); from gi.repository import Atspi" 2> /dev/null; then
  missing="$missing python3-gi+gir1.2-atspi-2.0"
fi
if [ -n "$missing" ]; then
  echo "skipped: missing$missing"
  exit 77
fi
# The bus comes second, so that the accessibility bus it starts (and its
# registry, which makes the key presses) knows the display.
exec xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$python" "$(dirname "$0")/atspi_test.py" "$@"
