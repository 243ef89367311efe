#!/usr/bin/env bash
# A newcomer's first launch on a real X server with a tray host: the tray
# icon shows, the welcome window opens and says no backend is configured, and
# SIGTERM ends the run cleanly. Skips (77) when the X tools are missing.
# Usage: tray_newcomer_check.sh <velmo executable> <artifact folder>
set -uo pipefail

# Runs inside the virtual X server: a tray host, the program, then the checks
# that need the display. A script of its own, since xvfb-run's shell does not
# pass exported functions on.
if [ "${1:-}" = "--inside" ]; then
  trayer --edge top --align right --widthtype request --height 24 --SetDockType true &
  tray=$!
  for _ in $(seq 1 40); do
    xwininfo -root -tree | grep -q '"panel" "trayer"' && break
    sleep 0.25
  done
  "$velmo" &
  app=$!
  # Bounded waits rather than a fixed pause: a loaded machine can take many
  # seconds to bring a sanitized build's first window up.
  status=0
  shown=false
  for _ in $(seq 1 120); do
    if xwininfo -root -tree | grep -q '"Welcome to Velmo"'; then shown=true; break; fi
    sleep 0.5
  done
  if ! $shown; then
    echo "FAIL: no window titled \"Welcome to Velmo\""
    status=1
  fi
  # The tray's own report is logged a second after start; wait for it before
  # ending the run so the check reads what the program saw, not how fast it was.
  for _ in $(seq 1 60); do
    grep -qF 'Status button @1s' "$XDG_CONFIG_HOME/velmo/defaults.json" 2>/dev/null && break
    sleep 0.5
  done
  import -window root "$artifacts/tray_newcomer.png" || echo "note: no screenshot"
  kill -TERM "$app"
  wait "$app"
  kill "$tray" 2>/dev/null
  exit $status
fi

velmo=$1
artifacts=$2
for tool in xvfb-run trayer xwininfo import; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/bootstrap.sh adds it)"; exit 77; }
done

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$artifacts"
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache
unset VELMO_BACKEND_URL QT_QPA_PLATFORM WAYLAND_DISPLAY
# A bus address that answers nothing: with none set, D-Bus would start a
# session bus on the new display and its keyring would prompt.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$home/no-session-bus

export velmo artifacts
xvfb-run -a -s "-screen 0 1280x800x24" "$0" --inside
status=$?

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
