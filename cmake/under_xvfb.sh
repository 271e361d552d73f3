#!/bin/sh
# Runs a test program on a fresh virtual X display. Ends with 77 (the CTest
# skip code of ostrel_screenshot_test) where xvfb-run is not installed.
if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run is not installed: skipped"
  exit 77
fi
# Start the search for a free display at a random number, so that test runs
# sharing the machine seldom race for the same one (xvfb-run -a moves on when
# the display it picked is taken meanwhile).
first=$(awk 'BEGIN { srand(); print 100 + int(rand() * 800) }')
# No session bus (a socket that is not there): given no address, libdbus would
# start one for the display by forking the test program, whose fork can hang
# before it execs while another thread holds a lock (see NoSessionBus in
# tests/runner/virtual_display.h).
export DBUS_SESSION_BUS_ADDRESS="unix:path=${TMPDIR:-/tmp}/ostrel-no-session-bus"
exec xvfb-run -a -n "$first" -s "-screen 0 1280x1024x24 -nolisten tcp" "$@"
