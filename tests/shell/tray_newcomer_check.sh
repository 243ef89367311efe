#!/usr/bin/env bash
# A newcomer's first launch on a virtual X server with a tray host: the tray
# icon shows, the welcome window opens and says no backend is configured, and
# SIGTERM ends the run cleanly. Skips (77) when the X tools are missing.
# Each wait takes at most 20 s times VELMO_CHECK_BUILD_SLOWDOWN and
# VELMO_CHECK_LOAD_SLOWDOWN (as velmo_session.sh's), and none goes on past
# VELMO_CHECK_DEADLINE seconds from the start, when that is set.
# Usage: tray_newcomer_check.sh <build folder> <artifact folder>
set -uo pipefail

velmo=$1/src/shell/velmo
artifacts=$2
for tool in Xvfb flock trayer xwininfo import; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/bootstrap.sh adds it)"; exit 77; }
done
# shellcheck source=../support/program_check.sh
source "$(dirname "$0")/../support/program_check.sh"
check_waits 20 "${VELMO_CHECK_DEADLINE:-}"

fail_line() {
  local note=""
  ! past_deadline || note=" (the check's deadline of ${deadline}s passed)"
  echo "FAIL: $*$note"
}

home=$(mktemp -d)
tray="" app=""
cleanup() {
  if [ -n "$app" ]; then kill -KILL "$app" 2>/dev/null; wait "$app" 2>/dev/null; fi
  if [ -n "$tray" ]; then kill -TERM "$tray" 2>/dev/null; wait "$tray" 2>/dev/null; fi
  close_display
  rm -rf "$home"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
mkdir -p "$artifacts"
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache
unset VELMO_BACKEND_URL QT_QPA_PLATFORM WAYLAND_DISPLAY
# A bus address that answers nothing: with none set, D-Bus would start a
# session bus on the new display and its keyring would prompt.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$home/no-session-bus

next_limit
if ! open_display "$limit" "$home/xvfb.log" "$home/xvfb-retry.log"; then
  fail_line "the virtual X server did not start ($why_no_display)"
  exit 1
fi
trayer --edge top --align right --widthtype request --height 24 --SetDockType true >"$home/trayer.log" 2>&1 &
tray=$!
panel() { grep -q '"panel" "trayer"' <<<"$(xwininfo -root -tree)"; }
await "panel || ! kill -0 $tray 2>/dev/null"
if ! panel; then
  fail_line "the tray host did not start: $(tail -n 1 "$home/trayer.log")"
  exit 1
fi

"$velmo" &
app=$!
status=0
if ! await "grep -q '\"Welcome to Velmo\"' <<<\"\$(xwininfo -root -tree)\""; then
  fail_line "no window titled \"Welcome to Velmo\" showed within ${limit}s"
  status=1
fi
# The tray's own report is logged a second after start; wait for it before
# ending the run so the check reads what the program saw, not how fast it was.
await "grep -qF 'Status button @1s' '$XDG_CONFIG_HOME/velmo/defaults.json' 2>/dev/null"
import -window root "$artifacts/tray_newcomer.png" || echo "note: no screenshot"
kill -TERM "$app"
if ! await "! kill -0 $app 2>/dev/null"; then
  fail_line "the program did not end within ${limit}s of SIGTERM"
  exit 1
fi
wait "$app"
app=""

log=$XDG_CONFIG_HOME/velmo/defaults.json
expect() {
  if ! grep -qF -- "$1" "$log" 2>/dev/null; then
    echo "FAIL: the defaults lack: $1"
    status=1
  fi
}
expect 'Status button @1s: window=true visible=true'
expect "No backend is configured, so you can"
expect '"app.runningMarker": false'
exit $status
